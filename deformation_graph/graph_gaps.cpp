/*
 * Counts what a deformation graph leaves unlinked. It first merges the mesh's vertices into parts
 * with a disjoint-set forest over the faces, then counts the nodes of each part at its
 * representative. It returns two counts: nodes with no neighbour tie in a part holding more than
 * one node, and vertices without node links in a part holding any node.
 */
#include "deformation_graph/graph_gaps.h"

#include <cstddef>
#include <numeric>
#include <vector>

namespace {

// Parts of a mesh as a disjoint-set forest over its vertices.
class Parts {
public:
    explicit Parts(std::size_t vertex_count) : m_parent(vertex_count) {
        std::iota(m_parent.begin(), m_parent.end(), 0);
    }

    // The representative vertex of v's part.
    int find(int v) {
        while (m_parent[static_cast<std::size_t>(v)] != v) {
            int& parent = m_parent[static_cast<std::size_t>(v)];
            parent = m_parent[static_cast<std::size_t>(parent)];  // halves the path
            v = parent;
        }
        return v;
    }

    void join(int a, int b) {
        a = find(a);
        b = find(b);
        // The smaller root becomes the parent, so every representative is the smallest vertex
        // index of its part.
        if (a != b) m_parent[static_cast<std::size_t>(a < b ? b : a)] = a < b ? a : b;
    }

private:
    std::vector<int> m_parent;
};

}  // namespace

GraphGaps find_graph_gaps(const DeformationGraph& graph, const Eigen::MatrixXi& F,
                          Eigen::Index vertex_count) {
    GraphGaps gaps;
    const std::size_t vertices = static_cast<std::size_t>(vertex_count);
    Parts parts(vertices);
    const auto in_range = [vertex_count](int v) { return v >= 0 && v < vertex_count; };
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        for (Eigen::Index c = 1; c < F.cols(); ++c) {
            // Each face joins its corner 0 with each later corner, so a face whose corner 0 is out
            // of range joins nothing.
            if (in_range(F(f, 0)) && in_range(F(f, c))) parts.join(F(f, 0), F(f, c));
        }
    }

    // Nodes per part, counted at each part's representative vertex.
    std::vector<int> nodes_in_part(vertices, 0);
    for (const int v : graph.m_node_vertex)
        ++nodes_in_part[static_cast<std::size_t>(parts.find(v))];

    const std::size_t node_count = graph.m_node_vertex.size();
    std::vector<bool> tied(node_count, false);
    for (std::size_t j = 0; j < node_count && j < graph.m_node_neighbours.size(); ++j) {
        for (const auto& entry : graph.m_node_neighbours[j]) {
            // A non-empty list ties both its owner and every node it names, so a node named only
            // in other lists still counts as tied.
            tied[j] = true;
            tied[static_cast<std::size_t>(entry.first)] = true;
        }
    }
    for (std::size_t j = 0; j < node_count; ++j) {
        const int part = parts.find(graph.m_node_vertex[j]);
        // A node alone on its part is no gap.
        if (!tied[j] && nodes_in_part[static_cast<std::size_t>(part)] > 1) ++gaps.lone_nodes;
    }
    for (std::size_t v = 0; v < vertices && v < graph.m_vertex_nodes.size(); ++v) {
        const int part = parts.find(static_cast<int>(v));
        // Vertices beyond the size of m_vertex_nodes are not examined.
        if (graph.m_vertex_nodes[v].empty() && nodes_in_part[static_cast<std::size_t>(part)] > 0)
            ++gaps.unlinked_vertices;
    }
    return gaps;
}
