// Node sampling and graph construction: agreement with the plain build, the
// console text, the linking rules and the edge cases of sampling.
#include "deformation_graph/build_deformation_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/deformation_graph/plain_fast_marching.h"
#include "tests/support/test_meshes.h"

namespace {

struct Built {
    DeformationGraph graph;
    double result = 0.0;
    std::string out;
    std::string err;
};

Built build_from(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int start, int node_count,
                 double radius_coef, int neighbour_cap, int vertex_cap) {
    Built b;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b.result = detail::build_deformation_graph_from(b.graph, V, F, start, node_count, radius_coef,
                                                    neighbour_cap, vertex_cap);
    b.err = testing::internal::GetCapturedStderr();
    b.out = testing::internal::GetCapturedStdout();
    return b;
}

int count_lines(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') ++n;
    }
    return n;
}

// The record's invariants as the builder must leave them.
void expect_sound_graph(const DeformationGraph& g, const Eigen::MatrixXd& V) {
    const std::size_t N = g.m_node_vertex.size();
    ASSERT_EQ(static_cast<std::size_t>(g.m_nodes.rows()), N);
    ASSERT_EQ(g.m_node_neighbours.size(), N);
    ASSERT_EQ(g.m_vertex_nodes.size(), static_cast<std::size_t>(V.rows()));
    for (std::size_t j = 0; j < N; ++j) {
        const int v = g.m_node_vertex[j];
        ASSERT_GE(v, 0);
        ASSERT_LT(v, V.rows());
        EXPECT_EQ(g.m_nodes.row(static_cast<Eigen::Index>(j)), V.row(v));
        for (const auto& e : g.m_node_neighbours[j]) {
            ASSERT_GE(e.first, 0);
            ASSERT_LT(static_cast<std::size_t>(e.first), N);
            EXPECT_NE(g.m_node_vertex[static_cast<std::size_t>(e.first)], v);
            EXPECT_LT(e.second, g.m_radius);
        }
    }
    for (const auto& list : g.m_vertex_nodes) {
        for (const auto& e : list) {
            ASSERT_GE(e.first, 0);
            ASSERT_LT(static_cast<std::size_t>(e.first), N);
            EXPECT_GE(e.second, 0.0);
            EXPECT_LT(e.second, g.m_radius);
        }
    }
}

struct PlainCase {
    const char* name;
    int node_count;
    double radius_coef;
    int neighbour_cap, vertex_cap;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
    *os << c.name;
}

class AgreesWithPlainBuild : public testing::TestWithParam<PlainCase> {};

TEST_P(AgreesWithPlainBuild, SameGraphAndText) {
    const PlainCase& c = GetParam();
    Eigen::MatrixXd V, V2;
    Eigen::MatrixXi F, F2;
    make_sphere(3, 1.0, V, F);
    make_grid(12, 9, 1.0, 0.8, V2, F2);
    append_mesh(V, F, V2, F2);
    jitter_vertices(V, 0.01, 3);
    const int start = 17;

    Built fast =
        build_from(V, F, start, c.node_count, c.radius_coef, c.neighbour_cap, c.vertex_cap);
    Built plain;
    testing::internal::CaptureStdout();
    plain.result = plain_build(plain.graph, V, F, start, c.node_count, c.radius_coef,
                               c.neighbour_cap, c.vertex_cap);
    plain.out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(fast.result, plain.result);
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.graph.m_radius, plain.graph.m_radius);
    EXPECT_EQ(fast.graph.m_node_vertex, plain.graph.m_node_vertex);
    EXPECT_EQ(fast.graph.m_nodes, plain.graph.m_nodes);
    EXPECT_EQ(fast.graph.m_node_neighbours, plain.graph.m_node_neighbours);
    EXPECT_EQ(fast.graph.m_vertex_nodes, plain.graph.m_vertex_nodes);
    expect_sound_graph(fast.graph, V);
    EXPECT_EQ(fast.graph.m_node_vertex.size(), static_cast<std::size_t>(c.node_count + 1));
}

// On a regular grid many nodes lie at exactly the same distance from a
// vertex, and with a wide radius the lists run far past 16 entries, where the
// sort of the plain build may reorder equal distances: the lists must still
// come out as the plain build's.
TEST(AgreesWithPlainBuildOnTies, LongListsWithEqualDistances) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(16, 16, 1.0, 1.0, V, F);
    for (const int vertex_cap : {6, 20}) {
        SCOPED_TRACE("vertex cap " + std::to_string(vertex_cap));
        Built fast = build_from(V, F, 0, 80, 6.0, 6, vertex_cap);
        DeformationGraph plain;
        testing::internal::CaptureStdout();
        plain_build(plain, V, F, 0, 80, 6.0, 6, vertex_cap);
        EXPECT_EQ(fast.out, testing::internal::GetCapturedStdout());
        EXPECT_EQ(fast.graph.m_node_neighbours, plain.m_node_neighbours);
        EXPECT_EQ(fast.graph.m_vertex_nodes, plain.m_vertex_nodes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgreesWithPlainBuild,
    testing::Values(PlainCase{"Defaults", 40, 2.1, 6, 6}, PlainCase{"Uncut", 25, 2.1, 0, 0},
                    PlainCase{"WideRadius", 10, 4.0, 3, 4}, PlainCase{"OneNode", 0, 2.1, 6, 6},
                    // Vertex-node lists of far more than 16 entries, cut to 20.
                    PlainCase{"LongListsCut", 60, 6.0, 6, 20}),
    [](const testing::TestParamInfo<PlainCase>& p) { return std::string(p.param.name); });

TEST(BuildDeformationGraph, ConsoleTextInOrder) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(6, 6, 1.0, 1.0, V, F);
    const Built b = build_from(V, F, 3, 4, 2.1, 6, 6);
    const std::string connectivity =
        "has build the vertex_triangle connectivity!\n"
        "has build the triangle_triangle connectivity!\n";
    EXPECT_EQ(b.out.rfind(connectivity, 0), 0u);
    EXPECT_EQ(count_lines(b.out, "max dist:="), 4);
    EXPECT_EQ(count_lines(b.out, "the everage mad_dist distance from a seed is:"), 1);
    EXPECT_EQ(count_lines(b.out, "costruct deformation graph:"), 5);
    EXPECT_LT(b.out.rfind("max dist:="), b.out.find("the everage"));
    EXPECT_LT(b.out.find("the everage"), b.out.find("costruct"));
    std::string expected_tail;
    for (int v : b.graph.m_node_vertex)
        expected_tail += "costruct deformation graph:" + std::to_string(v) + "\n";
    EXPECT_EQ(b.out.substr(b.out.size() - expected_tail.size()), expected_tail);
    // The radius is the returned distance times the coefficient.
    EXPECT_EQ(b.graph.m_radius, b.result * 2.1);
    EXPECT_NE(b.out.find("the everage mad_dist distance from a seed is:" +
                         [&] {
                             std::ostringstream s;
                             s << b.result;
                             return s.str();
                         }() +
                         "\n"),
              std::string::npos);
}

TEST(BuildDeformationGraph, OneNodeIsTheStartVertex) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(4, 4, 4.0, 4.0, V, F);
    const Built b = build_from(V, F, 0, 0, 1.0, 6, 6);
    EXPECT_EQ(count_lines(b.out, "max dist:="), 0);
    EXPECT_EQ(b.graph.m_node_vertex, std::vector<int>{0});
    EXPECT_TRUE(b.graph.m_node_neighbours[0].empty());
    // q is the distance of the farthest corner, and with a coefficient of 1
    // that corner lies exactly at the radius: it is not linked.
    EXPECT_NEAR(b.result, 4.0 * std::sqrt(2.0), 0.5);
    EXPECT_EQ(b.graph.m_radius, b.result);
    EXPECT_TRUE(b.graph.m_vertex_nodes[24].empty());
    for (int v = 0; v < 24; ++v) {
        ASSERT_EQ(b.graph.m_vertex_nodes[static_cast<std::size_t>(v)].size(), 1u);
        EXPECT_EQ(b.graph.m_vertex_nodes[static_cast<std::size_t>(v)][0].first, 0);
    }
    EXPECT_EQ(b.graph.m_vertex_nodes[0][0].second, 0.0);
}

TEST(BuildDeformationGraph, SecondComponentIsPickedFirstAtUnreachedDistance) {
    Eigen::MatrixXd V, V2;
    Eigen::MatrixXi F, F2;
    make_grid(3, 3, 1.0, 1.0, V, F);
    make_grid(2, 2, 1.0, 1.0, V2, F2);
    V2.col(2).array() += 5.0;
    append_mesh(V, F, V2, F2);
    const Built b = build_from(V, F, 5, 3, 2.1, 6, 6);
    EXPECT_EQ(b.out.find("max dist:=1e+15\n"), b.out.find("max dist:="));
    ASSERT_EQ(b.graph.m_node_vertex.size(), 4u);
    EXPECT_EQ(b.graph.m_node_vertex[1], 16);  // lowest vertex of the second grid
    expect_sound_graph(b.graph, V);
    // Every vertex is linked only to nodes of its own component.
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
        for (const auto& e : b.graph.m_vertex_nodes[static_cast<std::size_t>(v)]) {
            EXPECT_EQ(v >= 16, b.graph.m_node_vertex[static_cast<std::size_t>(e.first)] >= 16);
        }
    }
}

struct ScaleCase {
    const char* name;
    double scale;
    // Whether the scale is a power of two, by which every product and root of
    // the build scales exactly, so that the graph must scale exactly too.
    bool exact;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaledMesh : public testing::TestWithParam<ScaleCase> {};

// However large the mesh, the sampling reaches the whole of both components
// (the second one is picked as unreached, also where the first one's
// distances pass 1e15), every vertex gets its nodes, and the graph is the one
// of the mesh at size 1 with every distance scaled.
TEST_P(ScaledMesh, GivesTheGraphOfTheMeshAtSizeOneScaled) {
    const ScaleCase& c = GetParam();
    Eigen::MatrixXd V, V2;
    Eigen::MatrixXi F, F2;
    make_box(3, 3, 18, 1.0, 1.0, 6.0, V, F);
    make_grid(3, 3, 1.0, 1.0, V2, F2);
    V2.col(0).array() += 3.0;
    append_mesh(V, F, V2, F2);
    jitter_vertices(V, 0.01, 4);
    const Eigen::MatrixXd big = c.scale * V;
    const Built unit = build_from(V, F, 5, 40, 2.1, 6, 6);
    const Built scaled = build_from(big, F, 5, 40, 2.1, 6, 6);
    EXPECT_EQ(scaled.err, "");
    expect_sound_graph(scaled.graph, big);
    EXPECT_EQ(count_lines(scaled.out, "max dist:=1e+15\n"), 1);
    EXPECT_EQ(count_lines(scaled.out, "max dist:="), 40);

    // Equal, exactly or to a relative 1e-12.
    const auto same = [&c](double at_size_one, double value) {
        if (c.exact) return value == at_size_one * c.scale;
        return std::fabs(value - at_size_one * c.scale) <= 1e-12 * std::fabs(value);
    };
    EXPECT_PRED2(same, unit.result, scaled.result);
    EXPECT_PRED2(same, unit.graph.m_radius, scaled.graph.m_radius);
    ASSERT_EQ(scaled.graph.m_node_vertex, unit.graph.m_node_vertex);
    const auto same_lists = [&](const IndexWeightLists& a, const IndexWeightLists& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].size(), b[i].size()) << "list " << i;
            for (std::size_t j = 0; j < a[i].size(); ++j) {
                EXPECT_EQ(a[i][j].first, b[i][j].first) << "list " << i;
                EXPECT_PRED2(same, a[i][j].second, b[i][j].second) << "list " << i;
            }
        }
    };
    same_lists(unit.graph.m_node_neighbours, scaled.graph.m_node_neighbours);
    same_lists(unit.graph.m_vertex_nodes, scaled.graph.m_vertex_nodes);
    for (const IndexWeightList& list : scaled.graph.m_vertex_nodes) EXPECT_FALSE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledMesh,
    testing::Values(ScaleCase{"TwoToThe40", 0x1p40, true},
                    // Distances beyond 1e15, the distance of an unreached vertex.
                    ScaleCase{"TwoToThe60", 0x1p60, true},
                    // Squared lengths of the triangle update beyond the largest double.
                    ScaleCase{"TwoToThe500", 0x1p500, true},
                    ScaleCase{"TwoToThe1000", 0x1p1000, true}, ScaleCase{"E12", 1e12, false},
                    ScaleCase{"E150", 1e150, false}, ScaleCase{"E300", 1e300, false}),
    [](const testing::TestParamInfo<ScaleCase>& p) { return std::string(p.param.name); });

// The bar with vertices that no face uses before, inside and after its own:
// they get no node and no list, one warning gives their count, and the graph
// on the other vertices is the graph of the bar alone.
TEST(BuildDeformationGraph, VerticesOnNoFaceGetNoNode) {
    Eigen::MatrixXd bar;
    Eigen::MatrixXi bar_faces;
    make_box(3, 3, 12, 1.0, 1.0, 4.0, bar, bar_faces);
    jitter_vertices(bar, 0.01, 6);
    const Eigen::Index n = bar.rows();
    // 50 unused vertices first, 50 after the bar's first half, 50 last.
    std::vector<int> new_index(static_cast<std::size_t>(n));
    Eigen::MatrixXd V(n + 150, 3);
    std::vector<bool> used(static_cast<std::size_t>(n + 150), false);
    Eigen::Index row = 0;
    const auto add_unused = [&] {
        for (int i = 0; i < 50; ++i, ++row) V.row(row) << 10.0 + i, -5.0, 3.0;
    };
    add_unused();
    for (Eigen::Index v = 0; v < n; ++v, ++row) {
        if (v == n / 2) add_unused();
        new_index[static_cast<std::size_t>(v)] = static_cast<int>(row);
        used[static_cast<std::size_t>(row)] = true;
        V.row(row) = bar.row(v);
    }
    add_unused();
    Eigen::MatrixXi F = bar_faces;
    for (Eigen::Index i = 0; i < F.size(); ++i)
        F.data()[i] = new_index[static_cast<std::size_t>(F.data()[i])];
    const std::string warning = "warning: 150 of " + std::to_string(V.rows()) +
                                " vertices are used by no face; they get no graph node and keep "
                                "their positions\n";

    for (const int start : {0, static_cast<int>(n / 2), static_cast<int>(n - 1)}) {
        SCOPED_TRACE("start " + std::to_string(start));
        const Built alone = build_from(bar, bar_faces, start, 20, 2.1, 6, 6);
        const Built b = build_from(V, F, new_index[static_cast<std::size_t>(start)], 20, 2.1, 6, 6);
        EXPECT_EQ(b.err, warning);
        expect_sound_graph(b.graph, V);
        std::vector<int> expected_nodes;
        for (int v : alone.graph.m_node_vertex)
            expected_nodes.push_back(new_index[static_cast<std::size_t>(v)]);
        EXPECT_EQ(b.graph.m_node_vertex, expected_nodes);
        EXPECT_EQ(b.result, alone.result);
        EXPECT_EQ(b.graph.m_radius, alone.graph.m_radius);
        EXPECT_EQ(b.graph.m_node_neighbours, alone.graph.m_node_neighbours);
        for (Eigen::Index v = 0; v < n; ++v)
            EXPECT_EQ(b.graph.m_vertex_nodes[static_cast<std::size_t>(
                          new_index[static_cast<std::size_t>(v)])],
                      alone.graph.m_vertex_nodes[static_cast<std::size_t>(v)]);
        for (Eigen::Index v = 0; v < V.rows(); ++v) {
            if (!used[static_cast<std::size_t>(v)]) {
                EXPECT_TRUE(b.graph.m_vertex_nodes[static_cast<std::size_t>(v)].empty());
            }
        }
        EXPECT_EQ(count_lines(b.out, "max dist:="), 20);
    }

    // A start that no face uses is no start: the graph stays empty.
    const Built off = build_from(V, F, 0, 20, 2.1, 6, 6);
    EXPECT_TRUE(off.graph.m_node_vertex.empty());
    EXPECT_EQ(count_lines(off.out, "max dist:="), 0);
}

// The random start vertex is drawn among the vertices that a face uses, here
// 3 of 63.
TEST(BuildDeformationGraph, RandomStartIsOnAFace) {
    Eigen::MatrixXd V = Eigen::MatrixXd::Zero(63, 3);
    for (Eigen::Index v = 0; v < V.rows(); ++v) V(v, 0) = static_cast<double>(v);
    V(31, 1) = 1.0;
    Eigen::MatrixXi F(1, 3);
    F << 30, 31, 32;
    for (int i = 0; i < 20; ++i) {
        DeformationGraph g;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        build_deformation_graph(g, V, F, 0, 2.1, 6, 6);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(g.m_node_vertex.size(), 1u);
        EXPECT_GE(g.m_node_vertex[0], 30);
        EXPECT_LE(g.m_node_vertex[0], 32);
        EXPECT_EQ(count_lines(err, "warning: 60 of 63 vertices are used by no face"), 1) << err;
    }
}

// Without a vertex that a face uses (no faces, or faces naming vertices that
// V lacks) there is no surface to put a node on: a graph without nodes, an
// empty list for every vertex, and the warning.
TEST(BuildDeformationGraph, NoVertexOnAFaceGivesNoNodes) {
    const Eigen::MatrixXd V = Eigen::MatrixXd::Random(5, 3);
    Eigen::MatrixXi outside(1, 3);
    outside << 5, 6, 7;
    for (const Eigen::MatrixXi& F : {Eigen::MatrixXi(0, 3), outside}) {
        SCOPED_TRACE(F.rows());
        DeformationGraph g;
        g.m_node_vertex = {0, 1};
        g.m_radius = 3.0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(build_deformation_graph(g, V, F, 10, 2.1, 6, 6), 0.0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "warning: 5 of 5 vertices are used by no face; they get no graph node and keep "
                  "their positions\n");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count_lines(out, "max dist:="), 0);
        EXPECT_EQ(count_lines(out, "costruct deformation graph:"), 0);
        EXPECT_EQ(g.m_nodes.rows(), 0);
        EXPECT_TRUE(g.m_node_vertex.empty());
        EXPECT_TRUE(g.m_node_neighbours.empty());
        ASSERT_EQ(g.m_vertex_nodes.size(), 5u);
        for (const auto& list : g.m_vertex_nodes) EXPECT_TRUE(list.empty());
        EXPECT_EQ(g.m_radius, 0.0);
    }
}

TEST(BuildDeformationGraph, MoreNodesThanVertices) {
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    // From vertex 1, vertex 2 (sqrt 2 away) is picked before 0 (1 away); then
    // every distance is 0, the next pick is vertex 0 again and the sampling
    // stops there, however many nodes were asked for.
    for (int node_count : {3, 5, 2000000000}) {
        SCOPED_TRACE(node_count);
        const Built b = build_from(V, F, 1, node_count, 2.1, 6, 6);
        EXPECT_EQ(b.graph.m_node_vertex, (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(count_lines(b.out, "max dist:="), 3);
        EXPECT_EQ(count_lines(b.out, "max dist:=0\n"), 1);
        EXPECT_EQ(count_lines(b.out, "costruct deformation graph:"), 3);
        EXPECT_EQ(b.err,
                  "warning: every vertex lies at distance 0 from a graph node after 3 "
                  "nodes; the other " +
                      std::to_string(node_count + 1 - 3) +
                      " nodes asked for would only repeat a vertex and are not placed\n");
        EXPECT_EQ(b.result, 0.0);
        EXPECT_EQ(b.graph.m_radius, 0.0);
        for (const auto& list : b.graph.m_node_neighbours) EXPECT_TRUE(list.empty());
        for (const auto& list : b.graph.m_vertex_nodes) EXPECT_TRUE(list.empty());
    }
    // One node per vertex exactly: no pick repeats, nothing is said.
    const Built exact = build_from(V, F, 1, 2, 2.1, 6, 6);
    EXPECT_EQ(exact.graph.m_node_vertex, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(exact.err, "");
}

// Any node count ends once no pick can add a vertex: every vertex carries at
// most one node, also where coincident vertices lie at distance 0 from a node
// without being one, or vertices belong to no face.
TEST(BuildDeformationGraph, HugeNodeCountPlacesEachVertexAtMostOnce) {
    struct Mesh {
        const char* name;
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        bool every_vertex;  // whether every vertex on a face ends up carrying a node
        int off_faces;      // vertices that no face uses: they never carry one
    };
    std::vector<Mesh> meshes;
    meshes.push_back({"grid", {}, {}, true, 0});
    make_grid(6, 5, 1.0, 1.0, meshes.back().V, meshes.back().F);
    const std::pair<const char*, AwkwardMesh> awkward[] = {
        {"zero area and needle", AwkwardMesh::zero_area_and_needle},
        {"unreferenced vertices", AwkwardMesh::unreferenced_vertices},
        {"several components", AwkwardMesh::several_components},
        {"repeated vertex", AwkwardMesh::repeated_vertex}};
    for (const auto& kind : awkward) {
        meshes.push_back({kind.first,
                          {},
                          {},
                          kind.second != AwkwardMesh::zero_area_and_needle,
                          kind.second == AwkwardMesh::unreferenced_vertices ? 3 : 0});
        make_awkward_mesh(kind.second, meshes.back().V, meshes.back().F);
    }
    for (const Mesh& m : meshes) {
        SCOPED_TRACE(m.name);
        const Built b = build_from(m.V, m.F, 3, 2000000000, 2.1, 6, 6);
        const std::vector<int>& nodes = b.graph.m_node_vertex;
        EXPECT_EQ(std::set<int>(nodes.begin(), nodes.end()).size(), nodes.size());
        if (m.every_vertex) {
            EXPECT_EQ(nodes.size(), static_cast<std::size_t>(m.V.rows() - m.off_faces));
        } else {
            // A vertex coincident with a node's vertex lies at distance 0.
            EXPECT_LT(nodes.size(), static_cast<std::size_t>(m.V.rows()));
        }
        EXPECT_EQ(count_lines(b.out, "max dist:="), static_cast<int>(nodes.size()));
        EXPECT_EQ(count_lines(b.err, "warning: every vertex lies at distance 0"), 1);
        expect_sound_graph(b.graph, m.V);
    }
}

TEST(BuildDeformationGraph, ListsOrderedByIndexUntilCut) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(10, 10, 1.0, 1.0, V, F);
    jitter_vertices(V, 0.01, 9);
    const Built uncut = build_from(V, F, 0, 15, 2.1, 0, 0);
    const Built cut = build_from(V, F, 0, 15, 2.1, 3, 2);
    expect_sound_graph(uncut.graph, V);
    expect_sound_graph(cut.graph, V);
    ASSERT_EQ(uncut.graph.m_node_vertex, cut.graph.m_node_vertex);
    const auto& nv = uncut.graph.m_node_vertex;
    bool some_cut = false;
    for (std::size_t k = 0; k < nv.size(); ++k) {
        const IndexWeightList& full = uncut.graph.m_node_neighbours[k];
        const IndexWeightList& kept = cut.graph.m_node_neighbours[k];
        for (std::size_t i = 1; i < full.size(); ++i) {
            EXPECT_LT(nv[static_cast<std::size_t>(full[i - 1].first)],
                      nv[static_cast<std::size_t>(full[i].first)]);
        }
        if (full.size() <= 3) {
            EXPECT_EQ(kept, full);
        } else {
            some_cut = true;
            IndexWeightList sorted = full;
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.second < b.second; });
            sorted.resize(3);
            EXPECT_EQ(kept, sorted);
        }
    }
    EXPECT_TRUE(some_cut);
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
        const IndexWeightList& full = uncut.graph.m_vertex_nodes[static_cast<std::size_t>(v)];
        for (std::size_t i = 1; i < full.size(); ++i) EXPECT_LT(full[i - 1].first, full[i].first);
        EXPECT_EQ(cut.graph.m_vertex_nodes[static_cast<std::size_t>(v)].size(),
                  std::min<std::size_t>(full.size(), 2));
    }
    // A node's own vertex lists that node at distance 0, first after the cut.
    for (std::size_t k = 0; k < nv.size(); ++k) {
        const IndexWeightList& list = cut.graph.m_vertex_nodes[static_cast<std::size_t>(nv[k])];
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0], std::make_pair(static_cast<int>(k), 0.0));
    }
}

// A vertex-node list takes storage for the entries it holds, not for its
// cap: a cap far above the lists' lengths costs no more than a small one.
TEST(BuildDeformationGraph, VertexListStorageFollowsItsEntries) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(40, 40, 1.0, 1.0, V, F);
    jitter_vertices(V, 0.005, 5);
    for (const int vertex_cap : {6, 1000}) {
        SCOPED_TRACE("vertex cap " + std::to_string(vertex_cap));
        const Built b = build_from(V, F, 0, 30, 2.1, 6, vertex_cap);
        expect_sound_graph(b.graph, V);
        for (const IndexWeightList& list : b.graph.m_vertex_nodes) {
            ASSERT_LE(list.size(), static_cast<std::size_t>(vertex_cap));
            ASSERT_LE(list.capacity(), std::max<std::size_t>(6, 2 * list.size()));
        }
    }
}

TEST(BuildDeformationGraph, MeshWithoutVerticesGivesEmptyGraph) {
    DeformationGraph g;
    g.m_nodes = Eigen::MatrixXd::Ones(2, 3);
    g.m_node_vertex = {0, 1};
    g.m_node_neighbours.resize(2);
    g.m_vertex_nodes.resize(4);
    g.m_radius = 3.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        build_deformation_graph(g, Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3), 120, 2.1, 6, 6),
        0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g.m_nodes.rows(), 0);
    EXPECT_TRUE(g.m_node_vertex.empty());
    EXPECT_TRUE(g.m_node_neighbours.empty());
    EXPECT_TRUE(g.m_vertex_nodes.empty());
    EXPECT_EQ(g.m_radius, 0.0);
}

TEST(BuildDeformationGraph, RandomStartGivesSoundGraph) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_cylinder(16, 6, 1.0, 2.0, V, F);
    DeformationGraph g;
    testing::internal::CaptureStdout();
    const double q = build_deformation_graph(g, V, F, 8, 2.1, 6, 6);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(q, 0.0);
    EXPECT_EQ(g.m_node_vertex.size(), 9u);
    EXPECT_EQ(std::set<int>(g.m_node_vertex.begin(), g.m_node_vertex.end()).size(), 9u);
    expect_sound_graph(g, V);
    for (const auto& list : g.m_vertex_nodes) {
        EXPECT_FALSE(list.empty());
        EXPECT_LE(list.size(), 6u);
    }
}

TEST(KeepNearest, CutsOnlyLongerLists) {
    IndexWeightLists lists = {{{0, 0.5}, {1, 0.1}, {2, 0.3}}, {{4, 0.9}, {3, 0.2}}, {}};
    keep_nearest(lists, 2);
    EXPECT_EQ(lists[0], (IndexWeightList{{1, 0.1}, {2, 0.3}}));
    EXPECT_EQ(lists[1], (IndexWeightList{{4, 0.9}, {3, 0.2}}));
    EXPECT_TRUE(lists[2].empty());
}

}  // namespace
