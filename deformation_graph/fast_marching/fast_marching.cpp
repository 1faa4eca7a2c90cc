#include "deformation_graph/fast_marching/fast_marching.h"

#include <algorithm>
#include <cassert>

#include "deformation_graph/fast_marching/fast_marching_update.h"

void FastMarching::init(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    // Connectivity kept from an earlier mesh must not name vertices this one
    // lacks.
    if (m_TT.rows() != F.rows() || m_VV.size() > static_cast<std::size_t>(V.rows())) {
        build_connectivity(V, F);
    }
    find_face_others(F);
    copy_points(V);
    m_front.clear(m_vertices);
    m_vertices.assign(static_cast<std::size_t>(V.rows()), FastMarchingVertex());
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
        m_vertices[i].m_index = static_cast<int>(i);
        m_vertices[i].reset();
    }
    m_seeds.clear();
    m_touched.clear();
    m_repeated_seeds.clear();
    // An installed bound array of our own follows the new vertex count and is
    // refilled completely on the next farthest point.
    if (m_params.m_bound != nullptr && m_params.m_bound == m_bound_storage.data()) {
        m_bound_storage.resize(m_vertices.size());
        m_params.m_bound = m_bound_storage.data();
    }
    m_synced_march = -1;
}

void FastMarching::find_face_others(const Eigen::MatrixXi& F) {
    m_face_others.resize(m_VF.m_items.size() * 2);
    for (std::size_t v = 0; v < m_VF.size(); ++v) {
        const int n = static_cast<int>(v);
        for (std::size_t e = m_VF.m_starts[v]; e < m_VF.m_starts[v + 1]; ++e) {
            // The first corner that is v, as a face naming v twice is listed twice.
            const int t = m_VF.m_items[e];
            int* others = &m_face_others[2 * e];
            if (t >= F.rows()) {
                // Lists kept from a mesh with more faces (F has no rows).
                others[0] = others[1] = n;
            } else if (F(t, 0) == n) {
                others[0] = F(t, 1);
                others[1] = F(t, 2);
            } else if (F(t, 1) == n) {
                others[0] = F(t, 2);
                others[1] = F(t, 0);
            } else {
                others[0] = F(t, 0);
                others[1] = F(t, 1);
            }
        }
    }
}

void FastMarching::copy_points(const Eigen::MatrixXd& V) {
    m_points.assign(3 * static_cast<std::size_t>(V.rows()), 0.0);
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        for (Eigen::Index c = 0; c < V.cols() && c < 3; ++c)
            m_points[static_cast<std::size_t>(3 * i + c)] = V(i, c);
    m_points_of = V.data();
}

bool FastMarching::build_connectivity(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    if (V.rows() == 0 || F.rows() == 0) return false;
    return ::build_connectivity(F, m_VV, m_VF, m_TT, m_TTi, static_cast<int>(V.rows()));
}

bool FastMarching::may_enter(const FastMarchingVertex& record, double d) const {
    return m_params.m_bound == nullptr || !(d > m_params.m_bound[record.m_index]);
}

void FastMarching::on_frozen(FastMarchingVertex&) {}

void FastMarching::march(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                         const std::vector<int>& seeds) {
    // Every record a march did not enter is still far, so only the ones the
    // last march entered need setting back.
    for (int i : m_touched)
        m_vertices[static_cast<std::size_t>(i)].m_state = FastMarchingVertex::far;
    m_touched.clear();
    m_front.clear(m_vertices);
    m_repeated_seeds.clear();
    ++m_march_count;

    const int record_count = static_cast<int>(m_vertices.size());
    for (int s : seeds) {
        if (s < 0 || s >= record_count) continue;
        FastMarchingVertex& seed = m_vertices[static_cast<std::size_t>(s)];
        if (seed.m_state == FastMarchingVertex::trial) {
            // A seed named again enters the front once more after its first
            // turn; all seeds share the distance 0, so it comes up again at once.
            m_repeated_seeds.push_back(s);
        } else {
            seed.m_state = FastMarchingVertex::trial;
            m_touched.push_back(s);
        }
        seed.m_source = s;
        seed.m_distance = 0.0;
        if (seed.m_heap_slot < 0) {
            m_front.push(s, m_vertices);
        } else {
            m_front.lowered(s, m_vertices);
        }
        m_seeds.push_back(s);
    }

    // The connectivity may have been rebuilt since init, and V may be
    // another matrix.
    if (m_face_others.size() != 2 * m_VF.m_items.size()) find_face_others(F);
    if (m_points_of != V.data() || m_points.size() != 3 * static_cast<std::size_t>(V.rows()))
        copy_points(V);
    const double* points = m_points.data();
    const auto position = [points](int i) -> Eigen::Vector3d {
        return Eigen::Map<const Eigen::Vector3d>(points + 3 * static_cast<std::size_t>(i));
    };
    const std::size_t list_count = m_VV.size();
    const double* cost = m_params.m_cost;
    while (!m_front.empty()) {
        const int ci = m_front.pop(m_vertices);
        FastMarchingVertex* cur = &m_vertices[static_cast<std::size_t>(ci)];
        assert(cur != nullptr && "pCurVert != 0");
        cur->m_state = FastMarchingVertex::frozen;
        if (cur->m_distance >= m_params.m_radius) break;
        on_frozen(*cur);
        const int source = cur->m_source;

        if (static_cast<std::size_t>(ci) < list_count) {
            for (int n : m_VV[static_cast<std::size_t>(ci)]) {
                FastMarchingVertex& nb = m_vertices[static_cast<std::size_t>(n)];
                // A frozen neighbour never changes, whatever its faces offer.
                if (nb.m_state == FastMarchingVertex::frozen) continue;
                const std::size_t at = static_cast<std::size_t>(n);
                double d = kUnreachedDistance;
                const double factor = cost != nullptr ? cost[n] : 1.0;
                const std::size_t last = m_VF.m_starts[at + 1];
                for (std::size_t e = m_VF.m_starts[at]; e < last; ++e) {
                    const int t = m_VF.m_items[e];
                    const int* others = &m_face_others[2 * e];
                    const FastMarchingVertex* p1 = &m_vertices[static_cast<std::size_t>(others[0])];
                    const FastMarchingVertex* p2 = &m_vertices[static_cast<std::size_t>(others[1])];
                    assert(p1 != nullptr && p2 != nullptr && "pVert1 != NULL&&pVert2 != NULL");
                    if (p1->m_distance > p2->m_distance) std::swap(p1, p2);
                    if (d > p1->m_distance) {
                        const double c = fast_marching_update::update_triangle_at(
                            position, V, F, m_TT, m_TTi, m_vertices, t, nb, *p1, *p2, source,
                            factor, true);
                        if (c < d) d = c;
                    }
                }
                if (nb.m_state == FastMarchingVertex::far) {
                    if (may_enter(nb, d)) {
                        nb.m_distance = d;
                        nb.m_state = FastMarchingVertex::trial;
                        nb.m_source = source;
                        m_touched.push_back(n);
                        m_front.push(n, m_vertices);
                    }
                } else if (nb.m_distance >= d) {
                    nb.m_distance = d;
                    nb.m_source = source;
                    m_front.lowered(n, m_vertices);
                }
            }
        }

        if (!m_repeated_seeds.empty()) {
            const auto again = std::find(m_repeated_seeds.begin(), m_repeated_seeds.end(), ci);
            if (again != m_repeated_seeds.end()) {
                m_repeated_seeds.erase(again);
                m_front.push(ci, m_vertices);
            }
        }
    }
    // Records left in the front keep their trial state; forget their slots.
    m_front.clear(m_vertices);
}
