#include "deformation_graph/build_deformation_graph.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>

#include "deformation_graph/cut_list.h"
#include "memory/large_pages.h"

namespace {

void clear_graph(DeformationGraph& graph) {
    graph.m_nodes.resize(0, 0);
    graph.m_node_vertex.clear();
    graph.m_node_neighbours.clear();
    graph.m_vertex_nodes.clear();
    graph.m_radius = 0.0;
}

// How many of the vertex_count vertices no face uses.
int count_off_faces(const FastMarching& marching, Eigen::Index vertex_count) {
    int count = 0;
    for (int v = 0; v < static_cast<int>(vertex_count); ++v)
        if (!marching.on_a_face(v)) ++count;
    return count;
}

// A vertex drawn at random among those that a face uses (any vertex when
// none is).
int random_start_vertex(const FastMarching& marching, Eigen::Index vertex_count) {
    std::random_device source;
    std::mt19937 generator(static_cast<std::mt19937::result_type>(source()));
    const int off_faces = count_off_faces(marching, vertex_count);
    if (off_faces == 0 || off_faces == static_cast<int>(vertex_count)) {
        std::uniform_int_distribution<int> pick(0, static_cast<int>(vertex_count) - 1);
        return pick(generator);
    }
    std::uniform_int_distribution<int> pick(0, static_cast<int>(vertex_count) - off_faces - 1);
    int skip = pick(generator);
    int v = 0;
    for (;; ++v) {
        if (marching.on_a_face(v) && skip-- == 0) break;
    }
    return v;
}

// One march per node within the radius, filling the node-neighbour lists and
// the vertex-node lists; with vertex_cap > 0 the vertex-node lists are cut to
// their vertex_cap nearest entries as they are filled. Prints the line of each
// node when print is set. Returns false when a cut list might differ from the
// full list sorted and cut (then the lists must be filled again in full).
bool link_by_marches(DeformationGraph& graph, FastMarching& marching, const Eigen::MatrixXd& V,
                     const Eigen::MatrixXi& F, const std::vector<int>& node_of_vertex,
                     int vertex_cap, bool print) {
    std::vector<FastMarchingVertex>& records = marching.m_vertices;
    const double radius = marching.m_params.m_radius;
    const std::size_t node_total = graph.m_node_vertex.size();
    graph.m_node_neighbours.clear();
    graph.m_vertex_nodes.clear();
    graph.m_node_neighbours.resize(node_total);
    reserve_on_large_pages(graph.m_vertex_nodes, records.size());
    graph.m_vertex_nodes.resize(records.size());
    const std::size_t cap = vertex_cap > 0 ? static_cast<std::size_t>(vertex_cap) : 0;
    std::vector<CutList> cut;
    assign_on_large_pages(cut, cap > 0 ? records.size() : 0, CutList());

    for (FastMarchingVertex& r : records) r.reset();
    std::vector<int> inside;
    // One bit per vertex, set for the reached vertices within the radius and
    // cleared as they are read back in ascending order. A vertex that the
    // march did not reach is never within, whatever the radius.
    std::vector<std::uint64_t> within((records.size() + 63) / 64, 0);
    for (std::size_t k = 0; k < node_total; ++k) {
        const int v = graph.m_node_vertex[k];
        // Every record the previous march changed is among its touched ones.
        for (int i : marching.touched()) records[static_cast<std::size_t>(i)].reset();
        marching.march(V, F, {v});
        if (print) std::cout << "costruct deformation graph:" << v << "\n";

        inside.clear();
        std::size_t low = within.size(), high = 0;
        for (int d : marching.touched()) {
            if (!(records[static_cast<std::size_t>(d)].m_distance < radius)) continue;
            const std::size_t word = static_cast<std::size_t>(d) / 64;
            within[word] |= std::uint64_t{1} << (static_cast<std::size_t>(d) % 64);
            low = std::min(low, word);
            high = std::max(high, word);
        }
        for (std::size_t word = low; word <= high && word < within.size(); ++word) {
            for (std::uint64_t bits = within[word]; bits != 0; bits &= bits - 1)
                inside.push_back(static_cast<int>(word * 64) + __builtin_ctzll(bits));
            within[word] = 0;
        }
        for (int d : inside) {
            const std::size_t at = static_cast<std::size_t>(d);
            const double distance = records[at].m_distance;
            const int other = node_of_vertex[at];
            if (d != v && other >= 0) graph.m_node_neighbours[k].emplace_back(other, distance);
            if (cap > 0) {
                cut[at].add(graph.m_vertex_nodes[at], static_cast<int>(k), distance, cap);
            } else {
                graph.m_vertex_nodes[at].emplace_back(static_cast<int>(k), distance);
            }
        }
    }
    for (std::size_t d = 0; d < cut.size(); ++d)
        if (!cut[d].finish(graph.m_vertex_nodes[d], cap)) return false;
    return true;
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
    return detail::sample_graph_nodes_from(graph, marching, V, F,
                                           random_start_vertex(marching, V.rows()), node_count,
                                           radius_coef, node_neighbour_count, vertex_node_count);
}

double detail::sample_graph_nodes_from(DeformationGraph& graph, FastMarching& marching,
                                       const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                       int start_vertex, int node_count, double radius_coef,
                                       int node_neighbour_count, int vertex_node_count) {
    if (V.rows() == 0 || start_vertex < 0 || start_vertex >= V.rows()) {
        clear_graph(graph);
        return 0.0;
    }
    // Vertices that no face uses lie on no surface: no march reaches them and
    // no node goes on them, so they keep their positions.
    const int off_faces = count_off_faces(marching, V.rows());
    if (off_faces > 0) {
        std::cerr << "warning: " << off_faces << " of " << V.rows()
                  << " vertices are used by no face; they get no graph node and keep their "
                     "positions"
                  << std::endl;
    }
    if (off_faces == V.rows()) {
        clear_graph(graph);
        graph.m_nodes.resize(0, 3);
        graph.m_vertex_nodes.resize(static_cast<std::size_t>(V.rows()));
        return 0.0;
    }
    if (!marching.on_a_face(start_vertex)) {
        clear_graph(graph);
        return 0.0;
    }
    // The sampling reaches the whole of every component it marches on,
    // however large the mesh; the per-node marches get their radius later.
    marching.m_params.m_radius = std::numeric_limits<double>::infinity();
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
    // Only vertices that a front reached count (on a mesh large enough their
    // distances pass 1e15, the distance of an unreached vertex).
    double q = 0.0;
    for (const FastMarchingVertex& r : records) {
        if (r.m_source >= 0 && r.m_distance > q &&
            r.m_distance < std::numeric_limits<double>::infinity())
            q = r.m_distance;
    }
    std::cout << "the everage mad_dist distance from a seed is:" << q << "\n";

    const double radius = q * radius_coef;
    marching.m_params.m_radius = radius;
    if (marching.m_params.m_bound != nullptr) marching.release_bound();
    graph.m_radius = radius;

    const std::size_t node_total = graph.m_node_vertex.size();
    const std::size_t vertex_total = static_cast<std::size_t>(V.rows());
    graph.m_nodes.resize(static_cast<Eigen::Index>(node_total), 3);
    std::vector<int> node_of_vertex(vertex_total, -1);
    for (std::size_t j = 0; j < node_total; ++j) {
        const int v = graph.m_node_vertex[j];
        node_of_vertex[static_cast<std::size_t>(v)] = static_cast<int>(j);
        graph.m_nodes.row(static_cast<Eigen::Index>(j)) = V.row(v);
    }

    // The sampled vertices now live in graph.m_node_vertex.
    marching.m_seeds.clear();
    const bool cut_vertex_lists =
        vertex_node_count > 0 && vertex_total > static_cast<std::size_t>(vertex_node_count);
    // The vertex-node lists are cut while they are filled; when that cannot
    // be shown to match cutting the full lists, they are filled again in full.
    if (!cut_vertex_lists ||
        !link_by_marches(graph, marching, V, F, node_of_vertex, vertex_node_count, true)) {
        link_by_marches(graph, marching, V, F, node_of_vertex, 0, !cut_vertex_lists);
        if (cut_vertex_lists) keep_nearest(graph.m_vertex_nodes, vertex_node_count);
    }
    if (node_neighbour_count > 0 && node_total > static_cast<std::size_t>(node_neighbour_count)) {
        keep_nearest(graph.m_node_neighbours, node_neighbour_count);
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
