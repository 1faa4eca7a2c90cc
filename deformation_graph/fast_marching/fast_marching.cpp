#include "deformation_graph/fast_marching/fast_marching.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "deformation_graph/fast_marching/fast_marching_update.h"
#include "memory/large_pages.h"

namespace {

// Uninitialised memory for an array of the given size, aligned to 2 MB pages
// and asked for on them when that large. Returns nullptr when the memory
// cannot be had.
void* allocate_on_large_pages(std::size_t bytes) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    advise_large_pages(p, rounded);
    return p;
}

// The power of two by which the positions of V are divided for its geometry:
// 0 for a mesh less than 2^64 across on every axis, else the exponent that
// brings its widest extent to below 2^64. A mesh with a coordinate that is not
// finite, or an extent beyond the largest double, is left as it is.
int length_exponent(const Eigen::MatrixXd& V) {
    double half_extent = 0.0;
    for (Eigen::Index c = 0; c < V.cols() && c < 3 && V.rows() > 0; ++c) {
        // Halves first, so that the extent of any finite coordinates is finite.
        const double half = 0.5 * V.col(c).maxCoeff() - 0.5 * V.col(c).minCoeff();
        if (!std::isfinite(half)) return 0;
        half_extent = std::max(half_extent, half);
    }
    if (half_extent < 0x1p63) return 0;
    return std::ilogb(half_extent) - 62;
}

}  // namespace

void FastMarching::FreeMemory::operator()(void* p) const {
    std::free(p);
}

void FastMarching::init(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    // Connectivity kept from an earlier mesh must not name vertices this one
    // lacks.
    if (m_TT.rows() != F.rows() || m_VV.size() > static_cast<std::size_t>(V.rows())) {
        build_connectivity(V, F);
    }
    find_corners(V, F);
    m_front.clear(m_vertices);
    assign_on_large_pages(m_vertices, static_cast<std::size_t>(V.rows()), FastMarchingVertex());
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

void FastMarching::find_corners(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    m_length_exponent = length_exponent(V);
    if (m_length_exponent != 0) {
        m_scaled_positions = V;
        for (Eigen::Index i = 0; i < V.size(); ++i)
            m_scaled_positions.data()[i] = std::ldexp(V.data()[i], -m_length_exponent);
    } else {
        m_scaled_positions.resize(0, 0);
    }
    const Eigen::MatrixXd& P = m_length_exponent != 0 ? m_scaled_positions : V;
    const auto position = [&P](int i) -> Eigen::Vector3d {
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        for (Eigen::Index c = 0; c < P.cols() && c < 3; ++c) p(c) = P(i, c);
        return p;
    };

    if (m_corner_count != m_VF.m_items.size()) {
        m_corners.reset();
        m_corner_count = m_VF.m_items.size();
        void* memory = allocate_on_large_pages(m_corner_count * sizeof(Corner));
        if (memory == nullptr) throw std::bad_alloc();
        Corner* corners = static_cast<Corner*>(memory);
        for (std::size_t e = 0; e < m_corner_count; ++e) new (corners + e) Corner;
        m_corners.reset(corners);
    }
    m_unfoldings.clear();
    m_unfolding_starts.assign(m_VF.size() + 1, 0);
    for (std::size_t v = 0; v < m_VF.size(); ++v) {
        const int n = static_cast<int>(v);
        m_unfolding_starts[v] = static_cast<int>(m_unfoldings.size());
        for (std::size_t e = m_VF.m_starts[v]; e < m_VF.m_starts[v + 1]; ++e) {
            // The first corner that is v, as a face naming v twice is listed twice.
            const int t = m_VF.m_items[e];
            Corner& corner = m_corners[e];
            int* others = corner.m_other;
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
            fast_marching_update::corner_geometry(position(n), position(others[0]),
                                                  position(others[1]), corner.m_length[0],
                                                  corner.m_length[1], corner.m_cos);
            if (m_length_exponent != 0) {
                corner.m_length[0] = std::ldexp(corner.m_length[0], m_length_exponent);
                corner.m_length[1] = std::ldexp(corner.m_length[1], m_length_exponent);
            }
            if (corner.m_cos < 0.0) {
                Unfolding u{};
                u.m_entry = e;
                u.m_vertex[0] = u.m_vertex[1] = -2;
                m_unfoldings.push_back(u);
            }
        }
    }
    m_unfolding_starts[m_VF.size()] = static_cast<int>(m_unfoldings.size());
    m_corners_of = V.data();
    m_corners_rows = V.rows();
}

const FastMarching::Unfolding& FastMarching::unfolding(const Eigen::MatrixXd& V,
                                                       const Eigen::MatrixXi& F, int c,
                                                       std::size_t e, int first) {
    const std::size_t at = static_cast<std::size_t>(c);
    std::size_t i = static_cast<std::size_t>(m_unfolding_starts[at]);
    while (m_unfoldings[i].m_entry != e) ++i;
    Unfolding& u = m_unfoldings[i];
    if (u.m_vertex[first] == -2) {
        const Corner& corner = m_corners[e];
        u.m_vertex[first] = fast_marching_update::unfold_walk(
            m_length_exponent != 0 ? m_scaled_positions : V, F, m_TT, m_TTi, m_VF.m_items[e], c,
            corner.m_other[first], corner.m_other[1 - first], u.m_length[first], u.m_cos_a[first],
            u.m_cos_b[first]);
        if (u.m_vertex[first] >= 0 && m_length_exponent != 0)
            u.m_length[first] = std::ldexp(u.m_length[first], m_length_exponent);
    }
    return u;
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
    if (m_corner_count != m_VF.m_items.size() || m_corners_of != V.data() ||
        m_corners_rows != V.rows())
        find_corners(V, F);
    const Corner* corners = m_corners.get();
    FastMarchingVertex* records = m_vertices.data();
    const std::size_t* starts = m_VF.m_starts.data();
    const std::size_t* ring_starts = m_VV.m_starts.data();
    const int* ring_items = m_VV.m_items.data();
    const std::size_t list_count = m_VV.size();
    const double* cost = m_params.m_cost;
    const int exponent = m_length_exponent;
    while (!m_front.empty()) {
        const int ci = m_front.pop(m_vertices);
        // The vertex that will most likely come next: ask for its neighbour
        // list now, and for the neighbours' records and face starts once
        // this vertex is done.
        int coming = -1;
        if (!m_front.empty() && static_cast<std::size_t>(m_front.top()) < list_count) {
            coming = m_front.top();
            __builtin_prefetch(ring_items + ring_starts[static_cast<std::size_t>(coming)]);
        }
        FastMarchingVertex* cur = &records[static_cast<std::size_t>(ci)];
        assert(cur != nullptr && "pCurVert != 0");
        cur->m_state = FastMarchingVertex::frozen;
        if (cur->m_distance >= m_params.m_radius) break;
        on_frozen(*cur);
        const int source = cur->m_source;

        if (static_cast<std::size_t>(ci) < list_count) {
            // Ask for the faces of every neighbour at once, so that their
            // loads overlap rather than wait for one another.
            for (int n : m_VV[static_cast<std::size_t>(ci)]) {
                const std::size_t at = static_cast<std::size_t>(n);
                const char* first = reinterpret_cast<const char*>(corners + starts[at]);
                const char* last = reinterpret_cast<const char*>(corners + starts[at + 1]);
                for (; first < last; first += 64) __builtin_prefetch(first);
            }
            const IndexLists::List ring = m_VV[static_cast<std::size_t>(ci)];
            for (std::size_t j = 0; j < ring.size(); ++j) {
                const int n = ring[j];
                if (j + 1 < ring.size()) {
                    // The records the next neighbour's faces name.
                    const std::size_t next = static_cast<std::size_t>(ring[j + 1]);
                    for (std::size_t e = starts[next]; e < starts[next + 1]; ++e) {
                        __builtin_prefetch(records + corners[e].m_other[0]);
                        __builtin_prefetch(records + corners[e].m_other[1]);
                    }
                }
                FastMarchingVertex& nb = records[static_cast<std::size_t>(n)];
                // A frozen neighbour never changes, whatever its faces offer.
                if (nb.m_state == FastMarchingVertex::frozen) continue;
                const std::size_t at = static_cast<std::size_t>(n);
                // No candidate yet; whatever a face offers is below it, also
                // on a mesh whose distances reach 1e15.
                double d = std::numeric_limits<double>::infinity();
                const double k = cost != nullptr ? cost[n] : 1.0;
                const std::size_t last = starts[at + 1];
                for (std::size_t e = starts[at]; e < last; ++e) {
                    // The triangle update of FastMarching::update_triangle on
                    // the corner's stored geometry, A the other corner with
                    // the smaller or equal distance.
                    const Corner& corner = corners[e];
                    const FastMarchingVertex* p1 =
                        &records[static_cast<std::size_t>(corner.m_other[0])];
                    const FastMarchingVertex* p2 =
                        &records[static_cast<std::size_t>(corner.m_other[1])];
                    assert(p1 != nullptr && p2 != nullptr && "pVert1 != NULL&&pVert2 != NULL");
                    int first = 0;
                    if (p1->m_distance > p2->m_distance) {
                        std::swap(p1, p2);
                        first = 1;
                    }
                    if (!(d > p1->m_distance)) continue;
                    const FastMarchingVertex& A = *p1;
                    const FastMarchingVertex& B = *p2;
                    if (A.m_state == FastMarchingVertex::far &&
                        B.m_state == FastMarchingVertex::far)
                        continue;
                    const bool a_valid =
                        A.m_state != FastMarchingVertex::far && A.m_source == source;
                    const bool b_valid =
                        B.m_state != FastMarchingVertex::far && B.m_source == source;
                    const double TA = A.m_distance;
                    const double TB = B.m_distance;
                    const double ca = corner.m_length[first];
                    const double cb = corner.m_length[1 - first];
                    double c;
                    if (!a_valid) {
                        if (!b_valid) continue;
                        c = TB + cb * k;
                    } else if (!b_valid) {
                        c = TA + ca * k;
                    } else {
                        const double cos_t = corner.m_cos;
                        const Unfolding* u = nullptr;
                        int p = -1;
                        if (cos_t < 0.0) {
                            u = &unfolding(V, F, n, e, first);
                            p = u->m_vertex[first];
                        }
                        if (p >= 0 && records[static_cast<std::size_t>(p)].m_state !=
                                          FastMarchingVertex::far) {
                            const double TP = records[static_cast<std::size_t>(p)].m_distance;
                            const double l = u->m_length[first];
                            c = std::min(fast_marching_update::two_point_update(
                                             TA, TP, l, ca, u->m_cos_a[first], k, exponent),
                                         fast_marching_update::two_point_update(
                                             TP, TB, cb, l, u->m_cos_b[first], k, exponent));
                        } else {
                            c = fast_marching_update::two_point_update(TA, TB, cb, ca, cos_t, k,
                                                                       exponent);
                        }
                    }
                    if (c < d) d = c;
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

        if (coming >= 0 && !m_front.empty() && m_front.top() == coming) {
            for (int n : m_VV[static_cast<std::size_t>(coming)]) {
                __builtin_prefetch(records + n);
                __builtin_prefetch(starts + n);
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
