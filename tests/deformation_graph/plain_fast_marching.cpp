/*
 * Builds a deformation graph by fast marching on a triangle mesh, in a plain form that the tests
 * compare against. plain_march grows a front outward from the seeds; each vertex popped from the
 * heap is frozen, and its neighbours get a distance from their incident triangles.
 * plain_farthest_point caps that march with the previous distances, so the distances become
 * distances to the nearest seed. plain_build chains these steps: one march from the start vertex,
 * node_count farthest-point picks, and then one march per node to gather what lies within the
 * radius. Every march appends its seeds to m.m_seeds.
 */
#include "tests/deformation_graph/plain_fast_marching.h"

#include <algorithm>
#include <iostream>

#include "deformation_graph/build_deformation_graph.h"

using Vertex = FastMarchingVertex;

// The front propagation in its plain form: every state set far, a heap of
// record pointers, rebuilt in full whenever a trial distance falls.
void plain_march(FastMarching& m, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                 const std::vector<int>& seeds) {
    // Only the states are cleared; distances from an earlier march stay and serve as bounds and as
    // the corners' values below.
    for (Vertex& r : m.m_vertices) r.m_state = Vertex::far;
    std::vector<Vertex*> front;
    // Comparing with > makes the std heap functions keep the smallest distance at the front.
    const auto below = [](const Vertex* a, const Vertex* b) {
        return a->m_distance > b->m_distance;
    };
    for (int s : seeds) {
        Vertex& r = m.m_vertices[static_cast<std::size_t>(s)];
        r.m_state = Vertex::trial;
        r.m_source = s;
        r.m_distance = 0.0;
        front.push_back(&r);
        m.m_seeds.push_back(s);
    }
    std::make_heap(front.begin(), front.end(), below);
    while (!front.empty()) {
        std::pop_heap(front.begin(), front.end(), below);
        Vertex* cur = front.back();
        front.pop_back();
        cur->m_state = Vertex::frozen;
        // Popped records past the radius end the march; what remains in the front stays trial.
        if (cur->m_distance >= m.m_params.m_radius) break;
        if (static_cast<std::size_t>(cur->m_index) >= m.m_VV.size()) continue;
        for (int n : m.m_VV[static_cast<std::size_t>(cur->m_index)]) {
            Vertex& nb = m.m_vertices[static_cast<std::size_t>(n)];
            double d = kUnreachedDistance;
            // Orders each incident triangle so i1 and i2 are the corners other than n, in cyclic
            // order: for triangle (4,7,9) and n=7, i1=9 and i2=4.
            for (int t : m.m_VF[static_cast<std::size_t>(n)]) {
                int i1 = F(t, 0), i2 = F(t, 1);
                if (F(t, 0) == n) {
                    i1 = F(t, 1);
                    i2 = F(t, 2);
                } else if (F(t, 1) == n) {
                    i1 = F(t, 2);
                    i2 = F(t, 0);
                }
                const Vertex* p1 = &m.m_vertices[static_cast<std::size_t>(i1)];
                const Vertex* p2 = &m.m_vertices[static_cast<std::size_t>(i2)];
                if (p1->m_distance > p2->m_distance) std::swap(p1, p2);
                // A triangle is tried only when its nearer corner lies below the best distance
                // found so far.
                if (d > p1->m_distance) {
                    const double c =
                        FastMarching::update_triangle(V, F, m.m_TT, m.m_TTi, m.m_vertices, t, nb,
                                                      *p1, *p2, cur->m_source, 1.0, true);
                    if (c < d) d = c;
                }
            }
            if (nb.m_state == Vertex::far) {
                // A far neighbour joins the front only when d does not exceed its bound. A refused
                // one stays far with its old distance and can be tried again from another popped
                // vertex.
                if (m.m_params.m_bound == nullptr || !(d > m.m_params.m_bound[n])) {
                    nb.m_distance = d;
                    nb.m_state = Vertex::trial;
                    nb.m_source = cur->m_source;
                    front.push_back(&nb);
                    std::push_heap(front.begin(), front.end(), below);
                }
            } else if (nb.m_state == Vertex::trial && nb.m_distance >= d) {
                nb.m_distance = d;
                nb.m_source = cur->m_source;
                std::make_heap(front.begin(), front.end(), below);
            }
        }
    }
}

std::pair<int, double> plain_farthest_point(FastMarching& m, const Eigen::MatrixXd& V,
                                            const Eigen::MatrixXi& F, std::vector<double>& bound) {
    const std::size_t n = m.m_vertices.size();
    bound.resize(n);
    double best = 0.0;
    int pick = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bound[i] = m.m_vertices[i].m_distance;
        if (m.m_vertices[i].m_distance > best) {
            best = m.m_vertices[i].m_distance;
            pick = static_cast<int>(i);
        }
    }
    // bound lives in the caller's vector; plain_build clears it before the per-node marches.
    m.m_params.m_bound = bound.data();
    plain_march(m, V, F, {pick});
    return {pick, best};
}

double plain_build(DeformationGraph& graph, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                   int start_vertex, int node_count, double radius_coef, int node_neighbour_count,
                   int vertex_node_count) {
    FastMarching m;
    m.init(V, F);
    const std::size_t n = static_cast<std::size_t>(V.rows());
    // start_vertex also enters m_seeds, so the graph gets node_count+1 nodes.
    plain_march(m, V, F, {start_vertex});
    std::vector<double> bound;
    for (int c = 0; c < node_count; ++c)
        std::cout << "max dist:=" << plain_farthest_point(m, V, F, bound).second << "\n";
    graph.m_node_vertex = m.m_seeds;

    double q = 0.0;
    for (const Vertex& r : m.m_vertices)
        if (r.m_distance < 1e15 && r.m_distance > q) q = r.m_distance;
    std::cout << "the everage mad_dist distance from a seed is:" << q << "\n";
    // For example, q=2.0 and radius_coef=1.5 give a radius of 3.0.
    m.m_params.m_radius = q * radius_coef;
    m.m_params.m_bound = nullptr;
    graph.m_radius = q * radius_coef;
    const std::size_t nodes = graph.m_node_vertex.size();
    graph.m_node_neighbours.assign(nodes, {});
    graph.m_vertex_nodes.assign(n, {});
    graph.m_nodes.resize(static_cast<Eigen::Index>(nodes), 3);
    std::vector<int> node_of_vertex(n, -1);
    for (std::size_t j = 0; j < nodes; ++j) {
        node_of_vertex[static_cast<std::size_t>(graph.m_node_vertex[j])] = static_cast<int>(j);
        graph.m_nodes.row(static_cast<Eigen::Index>(j)) = V.row(graph.m_node_vertex[j]);
    }
    for (std::size_t k = 0; k < nodes; ++k) {
        const int v = graph.m_node_vertex[k];
        for (Vertex& r : m.m_vertices) r.reset();
        plain_march(m, V, F, {v});
        std::cout << "costruct deformation graph:" << v << "\n";
        for (std::size_t d = 0; d < n; ++d) {
            const double dist = m.m_vertices[d].m_distance;
            // This skips vertices that are unreached or at or beyond the radius.
            if (!(dist < m.m_params.m_radius)) continue;
            // A node is not its own neighbour, yet it still lists itself among its vertex's nodes
            // at distance 0.
            if (static_cast<int>(d) != v && node_of_vertex[d] >= 0)
                graph.m_node_neighbours[k].emplace_back(node_of_vertex[d], dist);
            graph.m_vertex_nodes[d].emplace_back(static_cast<int>(k), dist);
        }
    }
    // Trimming happens only for a positive count smaller than the number of candidate lists'
    // owners.
    if (node_neighbour_count > 0 && nodes > static_cast<std::size_t>(node_neighbour_count))
        keep_nearest(graph.m_node_neighbours, node_neighbour_count);
    if (vertex_node_count > 0 && n > static_cast<std::size_t>(vertex_node_count))
        keep_nearest(graph.m_vertex_nodes, vertex_node_count);
    return q;
}
