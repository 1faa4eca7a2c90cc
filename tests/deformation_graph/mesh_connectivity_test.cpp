// Vertex-vertex, vertex-face and face-face adjacency on small hand-made face
// lists whose answers are known.
#include "deformation_graph/fast_marching/mesh_connectivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "deformation_graph/fast_marching/fast_marching.h"
#include "tests/support/test_meshes.h"

namespace {

using Lists = std::vector<std::vector<int>>;

Eigen::MatrixXi faces(const std::vector<std::vector<int>>& rows) {
    Eigen::MatrixXi F(static_cast<Eigen::Index>(rows.size()), 3);
    for (std::size_t f = 0; f < rows.size(); ++f)
        for (int j = 0; j < 3; ++j)
            F(static_cast<Eigen::Index>(f), j) = rows[f][static_cast<std::size_t>(j)];
    return F;
}

struct ConnectivityCase {
    const char* name;
    std::vector<std::vector<int>> F;
    int vertex_count;
    Lists VV, VF;
    std::vector<std::vector<int>> TT, TTi;
};

void PrintTo(const ConnectivityCase& c, std::ostream* os) {
    *os << c.name;
}

class Connectivity : public testing::TestWithParam<ConnectivityCase> {};

TEST_P(Connectivity, BuildsKnownAdjacency) {
    const ConnectivityCase& c = GetParam();
    IndexLists VV, VF;
    Eigen::MatrixXi TT, TTi;
    const Eigen::MatrixXi F = faces(c.F);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(build_connectivity(F, VV, VF, TT, TTi, c.vertex_count));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "has build the vertex_triangle connectivity!\n"
              "has build the triangle_triangle connectivity!\n");
    EXPECT_EQ(VV.to_vectors(), c.VV);
    EXPECT_EQ(VF.to_vectors(), c.VF);
    EXPECT_EQ(TT, faces(c.TT));
    EXPECT_EQ(TTi, faces(c.TTi));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Connectivity,
    testing::Values(ConnectivityCase{"SingleTriangle",
                                     {{0, 1, 2}},
                                     -1,
                                     {{1, 2}, {0, 2}, {0, 1}},
                                     {{0}, {0}, {0}},
                                     {{-1, -1, -1}},
                                     {{-1, -1, -1}}},
                    ConnectivityCase{"TwoTriangles",
                                     {{0, 1, 2}, {2, 1, 3}},
                                     -1,
                                     {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}},
                                     {{0}, {0, 1}, {0, 1}, {1}},
                                     {{-1, 1, -1}, {0, -1, -1}},
                                     {{-1, 0, -1}, {1, -1, -1}}},
                    // Edge 0-1 shared by three faces: 0 -> 1, 1 -> 2, 2 -> 1.
                    ConnectivityCase{"EdgeOfThreeFaces",
                                     {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
                                     -1,
                                     {{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 1}, {0, 1}, {0, 1}},
                                     {{0, 1, 2}, {0, 1, 2}, {0}, {1}, {2}},
                                     {{1, -1, -1}, {2, -1, -1}, {1, -1, -1}},
                                     {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}}},
                    // Vertex 1 is unused but below the largest entry: an empty list.
                    ConnectivityCase{"UnusedVertexBelowLargest",
                                     {{0, 2, 3}},
                                     -1,
                                     {{2, 3}, {}, {0, 3}, {0, 2}},
                                     {{0}, {}, {0}, {0}},
                                     {{-1, -1, -1}},
                                     {{-1, -1, -1}}},
                    // A face naming vertex 0 twice: 0 is its own neighbour, listed in the
                    // face twice, and the face pairs with itself across its two 0-1 edges.
                    ConnectivityCase{"RepeatedCorner",
                                     {{0, 1, 0}},
                                     -1,
                                     {{0, 1}, {0}},
                                     {{0, 0}, {0}},
                                     {{0, 0, -1}},
                                     {{1, 0, -1}}},
                    // Faces naming a vertex outside [0, vertex_count), or a negative one,
                    // are left out of every structure.
                    ConnectivityCase{"FacesOutsideTheMeshLeftOut",
                                     {{0, 1, 2}, {2, 1, 7}, {1, 2, -1}, {2, 1, 3}},
                                     4,
                                     {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}},
                                     {{0}, {0, 3}, {0, 3}, {3}},
                                     {{-1, 3, -1}, {-1, -1, -1}, {-1, -1, -1}, {0, -1, -1}},
                                     {{-1, 0, -1}, {-1, -1, -1}, {-1, -1, -1}, {1, -1, -1}}}),
    [](const testing::TestParamInfo<ConnectivityCase>& p) { return std::string(p.param.name); });

TEST(Connectivity, UnusedVertexAboveLargestHasNoLists) {
    Eigen::MatrixXd V = Eigen::MatrixXd::Zero(5, 3);
    FastMarching marching;
    testing::internal::CaptureStdout();
    marching.init(V, faces({{0, 1, 2}}));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(marching.m_VV.size(), 3u);
    EXPECT_EQ(marching.m_VF.size(), 3u);
    EXPECT_EQ(marching.m_vertices.size(), 5u);
}

TEST(Connectivity, EmptyInputChangesAndPrintsNothing) {
    IndexLists VV, VF;
    build_vertex_vertex(faces({{0, 1, 2}}), VV);
    build_vertex_triangle(faces({{0, 1, 2}}), VF);
    Eigen::MatrixXi TT = Eigen::MatrixXi::Constant(1, 3, 5), TTi = TT;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(build_connectivity(Eigen::MatrixXi(0, 3), VV, VF, TT, TTi));
    FastMarching marching;
    EXPECT_FALSE(marching.build_connectivity(Eigen::MatrixXd(0, 3), faces({{0, 1, 2}})));
    EXPECT_FALSE(marching.build_connectivity(Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXi(0, 3)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(VV.to_vectors(), (Lists{{1, 2}, {0, 2}, {0, 1}}));
    EXPECT_EQ(VF.to_vectors(), (Lists{{0}, {0}, {0}}));
    EXPECT_EQ(TT, Eigen::MatrixXi::Constant(1, 3, 5));
    EXPECT_EQ(marching.m_VV.size(), 0u);
    EXPECT_EQ(marching.m_TT.rows(), 0);
}

// The face pairing on larger meshes against the plain rule: sort the edge
// records (a, b, face, edge) and link consecutive records of one edge.
TEST(Connectivity, FacePairingFollowsTheSortedEdgeRecords) {
    std::vector<std::pair<std::string, std::pair<Eigen::MatrixXd, Eigen::MatrixXi>>> meshes;
    for (AwkwardMesh kind : {AwkwardMesh::edge_of_three_faces, AwkwardMesh::repeated_vertex,
                             AwkwardMesh::duplicated_faces, AwkwardMesh::holes}) {
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        make_awkward_mesh(kind, V, F);
        meshes.push_back({"awkward " + std::to_string(static_cast<int>(kind)), {V, F}});
    }
    {
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        make_bumpy_sphere(6, 0.1, V, F);
        // Faces in a scrambled order, so that edge groups are not filled in
        // vertex order.
        Eigen::MatrixXi G(F.rows(), 3);
        for (Eigen::Index f = 0; f < F.rows(); ++f) G.row(f) = F.row((f * 97) % F.rows());
        meshes.push_back({"scrambled sphere", {V, G}});
    }
    {
        // One vertex on 300 faces: its group of edge records is long enough
        // for the sort of high valences, and comes in reverse.
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        make_fan(300, V, F);
        meshes.push_back({"reversed fan", {V, F.colwise().reverse().eval()}});
        // Every face twice, once reversed, in a scrambled order: each spoke
        // on four faces, each rim edge on two, equal b in long runs.
        Eigen::MatrixXi G(2 * F.rows(), 3);
        for (Eigen::Index f = 0; f < G.rows(); ++f) {
            const Eigen::Index g = (f * 101) % G.rows();
            G.row(f) = F.row(g / 2);
            if (g % 2 == 1) std::swap(G(f, 1), G(f, 2));
        }
        meshes.push_back({"doubled fan", {V, G}});
        // Fins on every third spoke (three faces on an edge), and faces that
        // name the centre twice, mixed in from the end.
        Eigen::MatrixXi H = F.colwise().reverse();
        for (int k = 0; k < 300; k += 3) {
            H.conservativeResize(H.rows() + 2, 3);
            H.row(H.rows() - 2) << 0, k + 1, 301 + k / 3;
            H.row(H.rows() - 1) << k + 1, 0, 0;
        }
        V.conservativeResize(401, 3);
        meshes.push_back({"fan with fins", {V, H}});
    }
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.first);
        const Eigen::MatrixXi& F = mesh.second.second;
        std::vector<std::array<int, 4>> records;
        for (int f = 0; f < F.rows(); ++f)
            for (int i = 0; i < 3; ++i)
                records.push_back({std::min(F(f, i), F(f, (i + 1) % 3)),
                                   std::max(F(f, i), F(f, (i + 1) % 3)), f, i});
        std::sort(records.begin(), records.end());
        Eigen::MatrixXi TT_plain = Eigen::MatrixXi::Constant(F.rows(), 3, -1), TTi_plain = TT_plain;
        for (std::size_t k = 1; k < records.size(); ++k) {
            const auto &p = records[k - 1], &q = records[k];
            if (p[0] != q[0] || p[1] != q[1]) continue;
            TT_plain(p[2], p[3]) = q[2];
            TT_plain(q[2], q[3]) = p[2];
            TTi_plain(p[2], p[3]) = q[3];
            TTi_plain(q[2], q[3]) = p[3];
        }
        Eigen::MatrixXi TT, TTi;
        build_triangle_triangle(F, TT, TTi);
        EXPECT_EQ(TT, TT_plain);
        EXPECT_EQ(TTi, TTi_plain);
    }
}

}  // namespace
