// Fuzzes the deformation-graph file reader, and the weights the run derives
// from a graph it accepted.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "deformation_graph/deformation_graph.h"
#include "fuzz/fuzz_input_file.h"

namespace {

void check_lists(const IndexWeightLists& lists, size_t node_count) {
    for (const IndexWeightList& list : lists)
        for (const auto& entry : list) {
            fuzz_check(entry.first >= 0 && static_cast<size_t>(entry.first) < node_count,
                       "every list entry names a node");
            fuzz_check(std::isfinite(entry.second), "every distance is finite");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = write_fuzz_input(data, size, ".txt");
    DeformationGraph graph;
    graph.m_radius = 7.25;
    graph.m_node_vertex = {0};
    graph.m_nodes.setZero(1, 3);
    graph.m_node_neighbours.resize(1);
    graph.m_vertex_nodes.resize(2);

    const GraphFileStatus status = graph.load_with_status(path);
    fuzz_check(status != GraphFileStatus::not_opened, "an existing file opens");
    if (status != GraphFileStatus::loaded) {
        fuzz_check(graph.m_radius == 7.25 && graph.m_node_vertex.size() == 1 &&
                       graph.m_nodes.rows() == 1 && graph.m_node_neighbours.size() == 1 &&
                       graph.m_vertex_nodes.size() == 2,
                   "a refused file leaves the graph unchanged");
        return 0;
    }

    const size_t node_count = graph.m_node_vertex.size();
    const size_t vertex_count = graph.m_vertex_nodes.size();
    fuzz_check(static_cast<size_t>(graph.m_nodes.rows()) == node_count &&
                   graph.m_nodes.cols() == 3 && graph.m_node_neighbours.size() == node_count,
               "node positions, node vertices and node-neighbour lists agree in number");
    for (int vertex : graph.m_node_vertex)
        fuzz_check(vertex >= 0 && static_cast<size_t>(vertex) < vertex_count,
                   "every node sits on a vertex");
    for (Eigen::Index i = 0; i < graph.m_nodes.size(); ++i)
        fuzz_check(std::isfinite(graph.m_nodes.data()[i]), "every node position is finite");
    fuzz_check(std::isfinite(graph.m_radius), "the radius is finite");
    check_lists(graph.m_node_neighbours, node_count);
    check_lists(graph.m_vertex_nodes, node_count);

    // The run blends with these weights: they must be finite and
    // non-negative, and sum to 1 for every vertex that has nodes.
    for (IndexWeightList& list : graph.m_vertex_nodes) {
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
