/*
 * Builds deformation graphs from straight-line distances for the tests, along with the LiftedBar
 * fixture and helpers that add a node no vertex uses. make_hand_graph copies the node positions
 * from their vertices, links every pair of nodes closer than the radius in both directions, and
 * gives each vertex its k + 1 nearest nodes with normalised weights. LiftedBar sets such a graph
 * and its handles on a FaceMesh.
 */
#include "tests/deform/hand_graph.h"

#include <algorithm>
#include <utility>

#include "tests/support/test_meshes.h"

DeformationGraph make_hand_graph(const Eigen::MatrixXd& V, const std::vector<int>& node_vertices,
                                 double radius, int k) {
    DeformationGraph graph;
    const int N = static_cast<int>(node_vertices.size());
    graph.m_nodes.resize(N, 3);
    graph.m_node_vertex = node_vertices;
    graph.m_radius = radius;
    for (int j = 0; j < N; ++j) graph.m_nodes.row(j) = V.row(node_vertices[j]);

    // The neighbour lists are filled in index order, with each entry storing the distance. A pair
    // inside the radius therefore appears once in each node's list.
    graph.m_node_neighbours.assign(N, {});
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) {
            const double d = (graph.m_nodes.row(i) - graph.m_nodes.row(j)).norm();
            if (i != j && d < radius) graph.m_node_neighbours[j].emplace_back(i, d);
        }
    }

    // k + 1 nodes are taken, so that the farthest one, which gets weight 0, only sets the scale.
    // The count is capped at the number of nodes.
    const int take = std::min(k + 1, N);
    graph.m_vertex_nodes.assign(V.rows(), {});
    for (int v = 0; v < V.rows(); ++v) {
        std::vector<std::pair<double, int>> by_distance;
        for (int j = 0; j < N; ++j)
            by_distance.emplace_back((graph.m_nodes.row(j) - V.row(v)).norm(), j);
        // The pairs sort by distance, and ties go by node index.
        std::partial_sort(by_distance.begin(), by_distance.begin() + take, by_distance.end());
        const double dmax = by_distance[take - 1].first;
        IndexWeightList& list = graph.m_vertex_nodes[v];
        double sum = 0.0;
        for (int i = 0; i < take; ++i) {
            // Worked: distances 0 and 1 with dmax 1 give w = 1 and 0, so after normalising the
            // weights are 1 and 0. With a single node taken, or all taken nodes at distance 0, w
            // is 1.
            const double w = (take > 1 && dmax > 0) ? (1.0 - by_distance[i].first / dmax) : 1.0;
            list.emplace_back(by_distance[i].second, w * w);
            sum += w * w;
        }
        // When every taken node is at the same distance, every w is 0, as for vertex 2 of
        // TwoNodes. The nodes then share the weight equally.
        if (sum == 0.0) {
            for (auto& entry : list) entry.second = 1.0, sum += 1.0;
        }
        for (auto& entry : list) entry.second /= sum;
    }
    return graph;
}

LiftedBar::LiftedBar(int nx, double lift) : mesh(&V, &F, DefMeshParams()) {
    make_box(nx, 2, 2, 4.0, 1.0, 1.0, V, F);
    std::vector<int> nodes;
    for (int i = 0; i < V.rows(); ++i) {
        const bool low_edge = V(i, 1) == 0.0 && V(i, 2) == 0.0;
        const bool high_edge = V(i, 1) == 1.0 && V(i, 2) == 1.0;
        if (low_edge || high_edge) nodes.push_back(i);
    }
    mesh.m_graph = make_hand_graph(V, nodes, 1.6, 4);
    for (int i = 0; i < V.rows(); ++i) {
        // The base end (x = 0) is held at rest, and the tip end (x = 4) is held at its rest
        // position raised by lift along z.
        if (V(i, 0) == 0.0) mesh.m_handles[i] = V.row(i).transpose();
        if (V(i, 0) == 4.0) mesh.m_handles[i] = V.row(i).transpose() + Eigen::Vector3d(0, 0, lift);
    }
    mesh.set_handles(mesh.m_handles);
    rest = V;
}

double LiftedBar::handle_error() const {
    double worst = 0.0;
    for (const auto& handle : mesh.m_handles) {
        worst = std::max(worst, (V.row(handle.first).transpose() - handle.second).norm());
    }
    return worst;
}

// The new node is placed on vertex 0 with an empty neighbour list. m_vertex_nodes is left as it
// is, so no vertex lists the node.
int add_lone_node(FaceMesh& mesh) {
    DeformationGraph& g = mesh.m_graph;
    const int N = static_cast<int>(g.m_nodes.rows());
    g.m_nodes.conservativeResize(N + 1, 3);
    g.m_nodes.row(N) << 10, 10, 10;
    g.m_node_vertex.push_back(0);
    g.m_node_neighbours.emplace_back();
    return N;
}

void unsolvable_lone_node(FaceMesh& mesh) {
    mesh.m_params.m_I_weight = 0.0;
    add_lone_node(mesh);
}
