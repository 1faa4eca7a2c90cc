// What a graph leaves unlinked within the parts of its mesh: nodes tied to no
// other node where another shares their part, and vertices linked to no node
// in a part that holds one.
#include "deformation_graph/graph_gaps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// Ten vertices: a strip of four triangles (vertices 0 to 5), a lone triangle
// (6, 7, 8) and vertex 9, which no face uses.
Eigen::MatrixXi three_parts() {
    Eigen::MatrixXi F(5, 3);
    F << 0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 6, 7, 8;
    return F;
}
constexpr int kVertices = 10;

struct GapCase {
    const char* name;
    std::vector<int> node_vertex;
    IndexWeightLists node_neighbours;
    std::vector<int> linked;  // vertices whose list holds node 0
    GraphGaps expected;
};
void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class FindGraphGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(FindGraphGaps, CountsWhatALargerRadiusWouldLink) {
    const GapCase& c = GetParam();
    DeformationGraph graph;
    graph.m_node_vertex = c.node_vertex;
    graph.m_nodes = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(c.node_vertex.size()), 3);
    graph.m_node_neighbours = c.node_neighbours;
    graph.m_vertex_nodes.resize(kVertices);
    for (const int v : c.linked) graph.m_vertex_nodes[static_cast<size_t>(v)] = {{0, 0.5}};
    const GraphGaps gaps = find_graph_gaps(graph, three_parts(), kVertices);
    EXPECT_EQ(gaps.lone_nodes, c.expected.lone_nodes);
    EXPECT_EQ(gaps.unlinked_vertices, c.expected.unlinked_vertices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindGraphGaps,
    ::testing::Values(
        GapCase{"every node and vertex of the strip linked",
                {0, 5},
                {{{1, 2.0}}, {{0, 2.0}}},
                {0, 1, 2, 3, 4, 5},
                {0, 0}},
        GapCase{"two nodes of the strip without neighbours",
                {0, 5, 3},
                {{}, {}, {}},
                {0, 1, 2, 3, 4, 5},
                {3, 0}},
        // The smoothness term of node 0 ties node 1 as well.
        GapCase{
            "a link one way ties both nodes", {0, 5}, {{{1, 2.0}}, {}}, {0, 1, 2, 3, 4, 5}, {0, 0}},
        GapCase{"a node alone on its part",
                {0, 5, 7},
                {{{1, 2.0}}, {{0, 2.0}}, {}},
                {0, 1, 2, 3, 4, 5, 6, 7, 8},
                {0, 0}},
        GapCase{"vertices of the strip linked to no node",
                {0, 5},
                {{{1, 2.0}}, {{0, 2.0}}},
                {0, 1, 5},
                {0, 3}},
        // The lone triangle and vertex 9 hold no node: no radius reaches them.
        GapCase{
            "parts without nodes and a vertex on no face", {1}, {{}}, {0, 1, 2, 3, 4, 5}, {0, 0}},
        GapCase{"gaps in two parts", {0, 5, 6, 8}, {{}, {}, {}, {}}, {0, 5, 6, 8}, {4, 5}}),
    case_name<GapCase>);

}  // namespace
