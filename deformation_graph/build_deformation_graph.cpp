#include "deformation_graph/build_deformation_graph.h"

#include <algorithm>
#include <iostream>
#include <random>

namespace {

void clear_graph(DeformationGraph& graph) {
    graph.m_nodes.resize(0, 0);
    graph.m_node_vertex.clear();
    graph.m_node_neighbours.clear();
    graph.m_vertex_nodes.clear();
    graph.m_radius = 0.0;
}

int random_start_vertex(Eigen::Index vertex_count) {
    std::random_device source;
    std::mt19937 generator(static_cast<std::mt19937::result_type>(source()));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(vertex_count) - 1);
    return pick(generator);
}

}  // namespace

double build_deformation_graph(DeformationGraph& graph, const Eigen::MatrixXd& V,
                               const Eigen::MatrixXi& F, int node_count, double radius_coef,
                               int node_neighbour_count, int vertex_node_count) {
    FastMarching marching;
    marching.init(V, F);
    return sample_graph_nodes(graph, marching, V, F, node_count, radius_coef, node_neighbour_count,
                              vertex_node_count);
}

double sample_graph_nodes(DeformationGraph& graph, FastMarching& marching, const Eigen::MatrixXd& V,
                          const Eigen::MatrixXi& F, int node_count, double radius_coef,
                          int node_neighbour_count, int vertex_node_count) {
    if (V.rows() == 0) {
        clear_graph(graph);
        return 0.0;
    }
    return detail::sample_graph_nodes_from(graph, marching, V, F, random_start_vertex(V.rows()),
                                           node_count, radius_coef, node_neighbour_count,
                                           vertex_node_count);
}

double detail::sample_graph_nodes_from(DeformationGraph& graph, FastMarching& marching,
                                       const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                       int start_vertex, int node_count, double radius_coef,
                                       int node_neighbour_count, int vertex_node_count) {
    if (V.rows() == 0 || start_vertex < 0 || start_vertex >= V.rows()) {
        clear_graph(graph);
        return 0.0;
    }
    const std::size_t picked = marching.sample_farthest(V, F, {start_vertex}, node_count).size();
    if (picked < static_cast<std::size_t>(std::max(node_count, 0))) {
        std::cerr << "warning: every vertex lies at distance 0 from a graph node after "
                  << picked + 1 << " nodes; the other " << node_count - picked
                  << " nodes asked for would only repeat a vertex and are not placed" << std::endl;
    }
    graph.m_node_vertex = marching.m_seeds;
    return link_graph_nodes(graph, marching, V, F, radius_coef, node_neighbour_count,
                            vertex_node_count);
}

double detail::build_deformation_graph_from(DeformationGraph& graph, const Eigen::MatrixXd& V,
                                            const Eigen::MatrixXi& F, int start_vertex,
                                            int node_count, double radius_coef,
                                            int node_neighbour_count, int vertex_node_count) {
    FastMarching marching;
    marching.init(V, F);
    return sample_graph_nodes_from(graph, marching, V, F, start_vertex, node_count, radius_coef,
                                   node_neighbour_count, vertex_node_count);
}

double link_graph_nodes(DeformationGraph& graph, FastMarching& marching, const Eigen::MatrixXd& V,
                        const Eigen::MatrixXi& F, double radius_coef, int node_neighbour_count,
                        int vertex_node_count) {
    std::vector<FastMarchingVertex>& records = marching.m_vertices;
    double q = 0.0;
    for (const FastMarchingVertex& r : records) {
        if (r.m_distance < kUnreachedDistance && r.m_distance > q) q = r.m_distance;
    }
    std::cout << "the everage mad_dist distance from a seed is:" << q << "\n";

    const double radius = q * radius_coef;
    marching.m_params.m_radius = radius;
    if (marching.m_params.m_bound != nullptr) marching.release_bound();
    graph.m_radius = radius;

    const std::size_t node_total = graph.m_node_vertex.size();
    const std::size_t vertex_total = static_cast<std::size_t>(V.rows());
    graph.m_node_neighbours.clear();
    graph.m_vertex_nodes.clear();
    graph.m_nodes.resize(static_cast<Eigen::Index>(node_total), 3);
    graph.m_node_neighbours.resize(node_total);
    graph.m_vertex_nodes.resize(vertex_total);

    std::vector<int> node_of_vertex(vertex_total, -1);
    for (std::size_t j = 0; j < node_total; ++j) {
        const int v = graph.m_node_vertex[j];
        node_of_vertex[static_cast<std::size_t>(v)] = static_cast<int>(j);
        graph.m_nodes.row(static_cast<Eigen::Index>(j)) = V.row(v);
    }

    // The sampled vertices now live in graph.m_node_vertex.
    marching.m_seeds.clear();
    for (FastMarchingVertex& r : records) r.reset();
    // Unreached vertices hold 1e15 after a reset; only a radius above that
    // would take them in, and then every vertex must be looked at.
    const bool within_march = !(radius > kUnreachedDistance);
    std::vector<int> inside;
    for (std::size_t k = 0; k < node_total; ++k) {
        const int v = graph.m_node_vertex[k];
        // Every record the previous march changed is among its touched ones.
        for (int i : marching.touched()) records[static_cast<std::size_t>(i)].reset();
        marching.march(V, F, {v});
        std::cout << "costruct deformation graph:" << v << "\n";

        inside.clear();
        if (within_march) {
            for (int d : marching.touched()) {
                if (records[static_cast<std::size_t>(d)].m_distance < radius) inside.push_back(d);
            }
            std::sort(inside.begin(), inside.end());
        } else {
            for (std::size_t d = 0; d < records.size(); ++d) {
                if (records[d].m_distance < radius) inside.push_back(static_cast<int>(d));
            }
        }
        for (int d : inside) {
            const double distance = records[static_cast<std::size_t>(d)].m_distance;
            const int other = node_of_vertex[static_cast<std::size_t>(d)];
            if (d != v && other >= 0) graph.m_node_neighbours[k].emplace_back(other, distance);
            graph.m_vertex_nodes[static_cast<std::size_t>(d)].emplace_back(static_cast<int>(k),
                                                                           distance);
        }
    }

    if (node_neighbour_count > 0 && node_total > static_cast<std::size_t>(node_neighbour_count)) {
        keep_nearest(graph.m_node_neighbours, node_neighbour_count);
    }
    if (vertex_node_count > 0 && vertex_total > static_cast<std::size_t>(vertex_node_count)) {
        keep_nearest(graph.m_vertex_nodes, vertex_node_count);
    }
    return q;
}

void keep_nearest(IndexWeightLists& lists, int cap) {
    if (cap < 0) return;
    const std::size_t keep = static_cast<std::size_t>(cap);
    for (IndexWeightList& list : lists) {
        if (list.size() <= keep) continue;
        std::sort(list.begin(), list.end(),
                  [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
                      return a.second < b.second;
                  });
        list.resize(keep);
        list.shrink_to_fit();
    }
}
