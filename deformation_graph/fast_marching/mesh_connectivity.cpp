#include "deformation_graph/fast_marching/mesh_connectivity.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "memory/large_pages.h"

namespace {

bool face_is_usable(const Eigen::MatrixXi& F, Eigen::Index f, int vertex_count) {
    for (int j = 0; j < 3; ++j) {
        const int v = F(f, j);
        if (v < 0 || (vertex_count >= 0 && v >= vertex_count)) return false;
    }
    return true;
}

// Largest entry over the usable faces, or -1 when there is none.
int largest_index(const Eigen::MatrixXi& F, int vertex_count) {
    int largest = -1;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        for (int j = 0; j < 3; ++j) largest = std::max(largest, F(f, j));
    }
    return largest;
}

// starts without its last entry: the fill positions of the lists.
std::vector<std::size_t> copy_on_large_pages(const std::vector<std::size_t>& starts) {
    std::vector<std::size_t> fill;
    reserve_on_large_pages(fill, starts.size() - 1);
    fill.assign(starts.begin(), starts.end() - 1);
    return fill;
}

// Turns per-list counts (in starts[1..]) into offsets.
void counts_to_offsets(std::vector<std::size_t>& starts) {
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
}

// One undirected edge of a face within the group of its smaller vertex: the
// larger vertex and 3 * face + edge index.
struct EdgeRecord {
    std::uint32_t b;
    std::uint32_t face_edge;
};

// Groups of edge records up to this size are sorted by insertion.
constexpr std::ptrdiff_t kInsertionGroup = 32;

}  // namespace

std::vector<std::vector<int>> IndexLists::to_vectors() const {
    std::vector<std::vector<int>> out(size());
    for (std::size_t i = 0; i < size(); ++i) out[i].assign((*this)[i].begin(), (*this)[i].end());
    return out;
}

void build_vertex_vertex(const Eigen::MatrixXi& F, IndexLists& VV, int vertex_count) {
    const int lists = largest_index(F, vertex_count) + 1;
    std::vector<std::size_t> starts;
    assign_on_large_pages(starts, static_cast<std::size_t>(lists) + 1, std::size_t{0});
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        // Every corner lies on two edges of its face.
        for (int j = 0; j < 3; ++j) starts[static_cast<std::size_t>(F(f, j)) + 1] += 2;
    }
    counts_to_offsets(starts);
    std::vector<int> items;
    assign_on_large_pages(items, starts.back(), 0);
    std::vector<std::size_t> fill = copy_on_large_pages(starts);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        for (int j = 0; j < 3; ++j) {
            const int s = F(f, j);
            const int t = F(f, (j + 1) % 3);
            items[fill[static_cast<std::size_t>(s)]++] = t;
            items[fill[static_cast<std::size_t>(t)]++] = s;
        }
    }
    // Sort and de-duplicate every list, compacting the items in place.
    std::size_t out = 0;
    for (int v = 0; v < lists; ++v) {
        const std::size_t begin = starts[static_cast<std::size_t>(v)];
        const std::size_t end = starts[static_cast<std::size_t>(v) + 1];
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin),
                  items.begin() + static_cast<std::ptrdiff_t>(end));
        starts[static_cast<std::size_t>(v)] = out;
        for (std::size_t i = begin; i < end; ++i) {
            if (i == begin || items[i] != items[i - 1]) items[out++] = items[i];
        }
    }
    starts[static_cast<std::size_t>(lists)] = out;
    // The lists' own storage, just large enough.
    std::vector<int> kept;
    reserve_on_large_pages(kept, out);
    kept.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(out));
    items.swap(kept);
    VV.m_starts.swap(starts);
    VV.m_items.swap(items);
}

void build_vertex_triangle(const Eigen::MatrixXi& F, IndexLists& VF, int vertex_count) {
    const int lists = largest_index(F, vertex_count) + 1;
    std::vector<std::size_t> starts;
    assign_on_large_pages(starts, static_cast<std::size_t>(lists) + 1, std::size_t{0});
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        for (int j = 0; j < 3; ++j) ++starts[static_cast<std::size_t>(F(f, j)) + 1];
    }
    counts_to_offsets(starts);
    std::vector<int> items;
    assign_on_large_pages(items, starts.back(), 0);
    std::vector<std::size_t> fill = copy_on_large_pages(starts);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        for (int j = 0; j < 3; ++j)
            items[fill[static_cast<std::size_t>(F(f, j))]++] = static_cast<int>(f);
    }
    VF.m_starts.swap(starts);
    VF.m_items.swap(items);
}

void build_triangle_triangle(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi,
                             int vertex_count) {
    // The edge records (smaller vertex a, larger vertex b, 3 * face + edge
    // index), ordered by a, then b, then face and edge: a counting sort on a
    // keeps the records of one a in face order, and each such group is then
    // sorted on (b, face and edge); no two records share both, so the order
    // is the same whichever sort makes it. A group usually holds a few edges
    // and is sorted by insertion; a vertex of high valence gets a sort whose
    // cost does not grow with the square of its group.
    const int lists = largest_index(F, vertex_count) + 1;
    std::vector<std::size_t> starts;
    assign_on_large_pages(starts, static_cast<std::size_t>(lists) + 1, std::size_t{0});
    auto edge_of = [&](Eigen::Index f, int i, std::uint32_t& a, std::uint32_t& b) {
        a = static_cast<std::uint32_t>(F(f, i));
        b = static_cast<std::uint32_t>(F(f, (i + 1) % 3));
        if (a > b) std::swap(a, b);
    };
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (!face_is_usable(F, f, vertex_count)) continue;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t a, b;
            edge_of(f, i, a, b);
            ++starts[a + 1];
        }
    }
    counts_to_offsets(starts);
    std::vector<EdgeRecord> records;
    assign_on_large_pages(records, starts.back(), EdgeRecord{0, 0});
    {
        std::vector<std::size_t> fill = copy_on_large_pages(starts);
        for (Eigen::Index f = 0; f < F.rows(); ++f) {
            if (!face_is_usable(F, f, vertex_count)) continue;
            for (int i = 0; i < 3; ++i) {
                std::uint32_t a, b;
                edge_of(f, i, a, b);
                records[fill[a]++] = {
                    b, static_cast<std::uint32_t>(f) * 3 + static_cast<std::uint32_t>(i)};
            }
        }
    }
    for (Eigen::MatrixXi* M : {&TT, &TTi}) {
        M->resize(F.rows(), 3);
        advise_large_pages(M->data(), static_cast<std::size_t>(M->size()) * sizeof(int));
        M->setConstant(-1);
    }
    for (std::size_t a = 0; a < static_cast<std::size_t>(lists); ++a) {
        EdgeRecord* first = records.data() + starts[a];
        EdgeRecord* last = records.data() + starts[a + 1];
        if (last - first > kInsertionGroup) {
            std::sort(first, last, [](const EdgeRecord& x, const EdgeRecord& y) {
                return x.b < y.b || (x.b == y.b && x.face_edge < y.face_edge);
            });
        } else {
            for (EdgeRecord* r = first + 1; r < last; ++r) {
                const EdgeRecord moving = *r;
                EdgeRecord* at = r;
                for (; at > first && moving.b < (at - 1)->b; --at) *at = *(at - 1);
                *at = moving;
            }
        }
        for (EdgeRecord* r = first + 1; r < last; ++r) {
            if ((r - 1)->b != r->b) continue;
            const Eigen::Index f0 = static_cast<Eigen::Index>((r - 1)->face_edge / 3);
            const int i0 = static_cast<int>((r - 1)->face_edge % 3);
            const Eigen::Index f1 = static_cast<Eigen::Index>(r->face_edge / 3);
            const int i1 = static_cast<int>(r->face_edge % 3);
            TT(f0, i0) = static_cast<int>(f1);
            TT(f1, i1) = static_cast<int>(f0);
            TTi(f0, i0) = i1;
            TTi(f1, i1) = i0;
        }
    }
}

bool build_connectivity(const Eigen::MatrixXi& F, IndexLists& VV, IndexLists& VF,
                        Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi, int vertex_count) {
    if (F.rows() == 0) return false;
    build_vertex_vertex(F, VV, vertex_count);
    build_vertex_triangle(F, VF, vertex_count);
    std::cout << "has build the vertex_triangle connectivity!\n";
    build_triangle_triangle(F, TT, TTi, vertex_count);
    std::cout << "has build the triangle_triangle connectivity!\n";
    return true;
}
