// Fuzzes the deformation-graph file reader, and the weights the run derives
// from a graph it accepted.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deformation_graph/deformation_graph.h"
#include "fuzz/fuzz_input_file.h"

namespace {

// Checks each (index, distance) pair of every list: the index must lie in [0, node_count) and the
// distance must be finite. Empty lists and an empty set of lists pass.
void check_lists(const IndexWeightLists& lists, size_t node_count) {
    for (const IndexWeightList& list : lists)
        for (const auto& entry : list) {
            fuzz_check(entry.first >= 0 && static_cast<size_t>(entry.first) < node_count,
                       "every list entry names a node");
            fuzz_check(std::isfinite(entry.second), "every distance is finite");
        }
}

}  // namespace

// The graph is first filled with a recognisable state: one node on vertex 0 at the origin, one
// neighbour list, two vertex lists and a radius of 7.25. A refused file must leave exactly these
// sizes and this radius.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    DeformationGraph graph;
    graph.m_radius = 7.25;
    graph.m_node_vertex = {0};
    graph.m_nodes.setZero(1, 3);
    graph.m_node_neighbours.resize(1);
    graph.m_vertex_nodes.resize(2);

    // Loaded without a mesh, so node positions come from the file alone. The input file was just
    // written, so not_opened would mean the reader failed to open an existing file.
    const GraphFileStatus status = graph.load_with_status(path);
    fuzz_check(status != GraphFileStatus::not_opened, "an existing file opens");
    // Any status other than loaded counts as a refusal, and a refusal must change nothing in the
    // marker state set above.
    if (status != GraphFileStatus::loaded) {
        fuzz_check(graph.m_radius == 7.25 && graph.m_node_vertex.size() == 1 &&
                       graph.m_nodes.rows() == 1 && graph.m_node_neighbours.size() == 1 &&
                       graph.m_vertex_nodes.size() == 2,
                   "a refused file leaves the graph unchanged");
        return 0;
    }

    // The node count is the length of m_node_vertex and the vertex count is the number of vertex
    // lists; both are then checked against the other arrays.
    const size_t node_count = graph.m_node_vertex.size();
    const size_t vertex_count = graph.m_vertex_nodes.size();
    fuzz_check(static_cast<size_t>(graph.m_nodes.rows()) == node_count &&
                   graph.m_nodes.cols() == 3 && graph.m_node_neighbours.size() == node_count,
               "node positions, node vertices and node-neighbour lists agree in number");
    for (int vertex : graph.m_node_vertex)
        fuzz_check(vertex >= 0 && static_cast<size_t>(vertex) < vertex_count,
                   "every node sits on a vertex");
    // data() walks all node_count * 3 coordinates, whatever the storage order.
    for (Eigen::Index i = 0; i < graph.m_nodes.size(); ++i)
        fuzz_check(std::isfinite(graph.m_nodes.data()[i]), "every node position is finite");
    fuzz_check(std::isfinite(graph.m_radius), "the radius is finite");
    check_lists(graph.m_node_neighbours, node_count);
    check_lists(graph.m_vertex_nodes, node_count);
    // Only graphs that a solve can use load.
    for (size_t j = 0; j < node_count; ++j)
        for (const auto& entry : graph.m_node_neighbours[j])
            fuzz_check(static_cast<size_t>(entry.first) != j,
                       "no node is among its own neighbours");
    // At least one vertex list must be non-empty; together with node_count > 0 below, a loaded
    // graph always links some vertex to a node.
    bool links_a_vertex = false;
    for (const IndexWeightList& list : graph.m_vertex_nodes)
        if (!list.empty()) links_a_vertex = true;
    fuzz_check(node_count > 0 && links_a_vertex, "some vertex is linked to a node");

    // The mesh the file was written for: every node on its vertex. Loading
    // against it must succeed unless two nodes on one vertex disagree.
    Eigen::MatrixXd V = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(vertex_count), 3);
    // Marks which vertices already received a node position. Vertices with no node keep the zero
    // row.
    std::vector<char> placed(vertex_count, 0);
    bool nodes_agree = true;
    for (size_t j = 0; j < node_count; ++j) {
        const Eigen::Index v = graph.m_node_vertex[j];
        const Eigen::Index row = static_cast<Eigen::Index>(j);
        // The comparison must come before the row is overwritten. For example, nodes 0 and 1 on
        // vertex 4 at (1,0,0) and (2,0,0) clear nodes_agree, because V keeps only the second
        // position.
        if (placed[static_cast<size_t>(v)] && V.row(v) != graph.m_nodes.row(row))
            nodes_agree = false;
        V.row(v) = graph.m_nodes.row(row);
        placed[static_cast<size_t>(v)] = 1;
    }
    DeformationGraph against_mesh;
    // Passing V loads the same file against the mesh rebuilt from its own nodes.
    const GraphFileStatus mesh_status = against_mesh.load_with_status(path, &V);
    // Only agreeing nodes oblige the load to succeed; when two nodes on one vertex disagree,
    // either outcome passes.
    fuzz_check(mesh_status == GraphFileStatus::loaded || !nodes_agree,
               "a graph loads against the mesh its nodes lie on");
    if (mesh_status == GraphFileStatus::loaded) {
        // The node vertices must match those of the load without a mesh.
        fuzz_check(against_mesh.m_node_vertex == graph.m_node_vertex,
                   "loading against a mesh gives the same graph");
        for (size_t j = 0; j < node_count; ++j) {
            const Eigen::Index row = static_cast<Eigen::Index>(j);
            // Exact equality: every node loaded against a mesh takes its vertex's row unchanged.
            fuzz_check(against_mesh.m_nodes.row(row) == V.row(graph.m_node_vertex[j]),
                       "a node loaded against a mesh lies exactly on its vertex");
        }
    }

    // The run blends with these weights: they must be finite and
    // non-negative, and sum to 1 for every vertex that has nodes.
    for (IndexWeightList& list : graph.m_vertex_nodes) {
        // Turns this list's distances into weights in place. An empty list stays empty and is
        // exempt from the sum check; any other list must sum to 1 within 1e-9.
        distances_to_weights(list);
        double sum = 0.0;
        for (const auto& entry : list) {
            fuzz_check(std::isfinite(entry.second) && entry.second >= 0.0,
                       "every weight is finite and non-negative");
            sum += entry.second;
        }
        fuzz_check(list.empty() || std::fabs(sum - 1.0) < 1e-9, "the weights sum to 1");
    }
    return 0;
}
