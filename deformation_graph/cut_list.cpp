#include "deformation_graph/cut_list.h"

namespace {

// Caps up to this keep the full list sorted and insert by moving the farther
// entries along, which costs little at such lengths; larger caps keep a heap,
// so that an entry costs the logarithm of the cap rather than the cap.
constexpr std::size_t kSortedCap = 32;

// Order of the kept entries: by distance, then by node.
bool nearer(const std::pair<int, double>& a, const std::pair<int, double>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
}

// The cap entries of a list in node order, sorted by distance, equal ones
// kept in node order: in (distance, node) order.
void sort_by_insertion(IndexWeightList& list) {
    for (auto r = list.begin() + 1; r < list.end(); ++r) {
        const std::pair<int, double> moving = *r;
        auto at = r;
        for (; at > list.begin() && moving.second < (at - 1)->second; --at) *at = *(at - 1);
        *at = moving;
    }
}

}  // namespace

void CutList::add_beyond_cap(IndexWeightList& list, int node, double distance, std::size_t cap) {
    const bool sorted = cap <= kSortedCap;
    if (m_count == cap + 1) {
        if (sorted)
            sort_by_insertion(list);
        else
            std::make_heap(list.begin(), list.end(), nearer);
    }
    // The farthest kept entry: last of the sorted list, top of the heap.
    const double farthest = sorted ? list.back().second : list.front().second;
    // A later node comes after every kept one of equal distance: it is kept
    // only when strictly nearer than the farthest kept.
    if (!(distance < farthest)) {
        if (distance == farthest) m_tied = true;
        return;
    }
    if (sorted) {
        auto at = list.end() - 1;
        while (at != list.begin() && distance < (at - 1)->second) --at;
        std::move_backward(at, list.end() - 1, list.end());
        *at = {node, distance};
    } else {
        std::pop_heap(list.begin(), list.end(), nearer);
        list.back() = {node, distance};
        std::push_heap(list.begin(), list.end(), nearer);
    }
    // The dropped entry ties with the farthest one kept.
    if ((sorted ? list.back().second : list.front().second) == farthest) m_tied = true;
}

bool CutList::finish(IndexWeightList& list, std::size_t cap) {
    if (m_count <= cap) return true;
    if (cap > kSortedCap) std::sort_heap(list.begin(), list.end(), nearer);
    for (std::size_t i = 1; i < list.size() && !m_tied; ++i)
        if (list[i - 1].second == list[i].second) m_tied = true;
    return m_count <= 16 || !m_tied;
}
