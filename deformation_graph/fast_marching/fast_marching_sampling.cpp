// Farthest-point sampling on the fast-marching distances. The farthest vertex
// is kept in a max tree over the distances, so each pick costs only the
// vertices that the previous march changed rather than a scan of the mesh.
#include <cmath>
#include <iostream>
#include <limits>

#include "deformation_graph/fast_marching/fast_marching.h"
#include "memory/large_pages.h"

namespace {

// Ranking key: a vertex that no front has reached wins over every reached
// one, however large its distance; a distance that is not a number never wins.
double key_of(const std::vector<FastMarchingVertex>& records, int v) {
    const FastMarchingVertex& r = records[static_cast<std::size_t>(v)];
    if (r.m_source < 0) return std::numeric_limits<double>::infinity();
    return std::isnan(r.m_distance) ? -std::numeric_limits<double>::infinity() : r.m_distance;
}

// The bound of a record: its distance, and no bound at all while no front has
// reached it.
double bound_of(const FastMarchingVertex& r) {
    return r.m_source < 0 ? std::numeric_limits<double>::infinity() : r.m_distance;
}

// The better of two tree entries: the larger key, the lower index on ties
// (a is always the lower index); -1 marks an empty leaf.
int better(const std::vector<FastMarchingVertex>& records, int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return key_of(records, b) > key_of(records, a) ? b : a;
}

}  // namespace

void FastMarching::sync_bound(bool since_last_pick) {
    const std::size_t n = m_vertices.size();
    const bool own = m_params.m_bound == m_bound_storage.data() && m_bound_storage.size() == n;
    const bool incremental = since_last_pick && own && m_far_leaves >= n &&
                             m_far_tree.size() == 2 * m_far_leaves &&
                             m_synced_march + 1 == m_march_count && m_touched.size() < n / 8;
    if (incremental) {
        // The parents of the changed leaves, then theirs, level by level, each
        // node once.
        if (m_far_mark.size() != m_far_tree.size())
            assign_on_large_pages(m_far_mark, m_far_tree.size(), char{0});
        m_far_level.clear();
        for (int v : m_touched) {
            m_params.m_bound[v] = bound_of(m_vertices[static_cast<std::size_t>(v)]);
            const std::size_t node = (m_far_leaves + static_cast<std::size_t>(v)) / 2;
            if (node >= 1 && !m_far_mark[node]) {
                m_far_mark[node] = 1;
                m_far_level.push_back(node);
            }
        }
        while (!m_far_level.empty()) {
            m_far_next.clear();
            for (std::size_t node : m_far_level) {
                m_far_mark[node] = 0;
                m_far_tree[node] =
                    better(m_vertices, m_far_tree[2 * node], m_far_tree[2 * node + 1]);
                const std::size_t parent = node / 2;
                if (parent >= 1 && !m_far_mark[parent]) {
                    m_far_mark[parent] = 1;
                    m_far_next.push_back(parent);
                }
            }
            m_far_level.swap(m_far_next);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) m_params.m_bound[i] = bound_of(m_vertices[i]);
        m_far_leaves = 1;
        while (m_far_leaves < n) m_far_leaves *= 2;
        assign_on_large_pages(m_far_tree, 2 * m_far_leaves, -1);
        // A vertex that no face uses can be neither reached nor left: it is
        // never the farthest.
        for (std::size_t i = 0; i < n; ++i)
            if (on_a_face(static_cast<int>(i))) m_far_tree[m_far_leaves + i] = static_cast<int>(i);
        for (std::size_t node = m_far_leaves - 1; node >= 1; --node) {
            m_far_tree[node] = better(m_vertices, m_far_tree[2 * node], m_far_tree[2 * node + 1]);
        }
    }
    m_synced_march = m_march_count;
}

std::pair<int, double> FastMarching::farthest_point(const Eigen::MatrixXd& V,
                                                    const Eigen::MatrixXi& F) {
    // A caller may have changed any record since the last pick.
    return pick_farthest(V, F, false);
}

std::pair<int, double> FastMarching::pick_farthest(const Eigen::MatrixXd& V,
                                                   const Eigen::MatrixXi& F, bool since_last_pick) {
    if (m_params.m_bound == nullptr) {
        assign_on_large_pages(m_bound_storage, m_vertices.size(), 0.0);
        m_params.m_bound = m_bound_storage.data();
        m_synced_march = -1;
    }
    sync_bound(since_last_pick);

    // Only a distance above 0 beats the start value, the lowest vertex on a
    // face; ties go to the lowest index.
    double best = 0.0;
    int pick = 0;
    const int top = m_far_tree.empty() ? -1 : m_far_tree[1];
    if (top >= 0 && key_of(m_vertices, top) > best) {
        best = m_vertices[static_cast<std::size_t>(top)].m_distance;
        pick = top;
    } else {
        const int count = static_cast<int>(m_vertices.size());
        for (int v = 0; v < count; ++v) {
            if (on_a_face(v)) {
                pick = v;
                break;
            }
        }
    }

    march(V, F, {pick});
    std::cout << "max dist:=" << best << "\n";
    return {pick, best};
}

std::vector<std::pair<int, double>> FastMarching::sample_farthest(const Eigen::MatrixXd& V,
                                                                  const Eigen::MatrixXi& F,
                                                                  const std::vector<int>& seeds,
                                                                  int count) {
    march(V, F, seeds);
    std::vector<char> is_seed(m_vertices.size(), 0);
    for (int s : m_seeds) is_seed[static_cast<std::size_t>(s)] = 1;
    std::vector<std::pair<int, double>> picked;
    for (int i = 0; i < count; ++i) {
        // The first pick cannot know what a caller changed before this call.
        const std::pair<int, double> pick = pick_farthest(V, F, i > 0);
        if (pick.first < 0 || static_cast<std::size_t>(pick.first) >= is_seed.size()) break;
        // A pick that is already a seed lies at distance 0 and its march
        // changed nothing, so every further pick would be the same vertex.
        if (is_seed[static_cast<std::size_t>(pick.first)]) {
            m_seeds.pop_back();
            break;
        }
        is_seed[static_cast<std::size_t>(pick.first)] = 1;
        picked.push_back(pick);
    }
    return picked;
}

void FastMarching::release_bound() {
    if (m_params.m_bound == m_bound_storage.data()) {
        std::vector<double>().swap(m_bound_storage);
    }
    std::vector<int>().swap(m_far_tree);
    std::vector<char>().swap(m_far_mark);
    std::vector<std::size_t>().swap(m_far_level);
    std::vector<std::size_t>().swap(m_far_next);
    m_far_leaves = 0;
    m_synced_march = -1;
    m_params.m_bound = nullptr;
}
