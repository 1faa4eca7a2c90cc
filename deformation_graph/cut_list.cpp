#include "deformation_graph/cut_list.h"

namespace {

// Order of the kept entries: by distance, then by node. Beyond the cap the
// list is a heap in this order, the farthest entry on top.
bool nearer(const std::pair<int, double>& a, const std::pair<int, double>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
}

}  // namespace

void CutList::add_beyond_cap(IndexWeightList& list, int node, double distance, std::size_t cap) {
    if (m_count == cap + 1) std::make_heap(list.begin(), list.end(), nearer);
    const double farthest = list.front().second;
    // A later node comes after every kept one of equal distance: it is kept
    // only when strictly nearer than the farthest kept.
    if (!(distance < farthest)) {
        if (distance == farthest) m_tied = true;
        return;
    }
    std::pop_heap(list.begin(), list.end(), nearer);
    list.back() = {node, distance};
    std::push_heap(list.begin(), list.end(), nearer);
    // The dropped entry ties with the farthest one kept.
    if (list.front().second == farthest) m_tied = true;
}

bool CutList::finish(IndexWeightList& list, std::size_t cap) {
    if (m_count <= cap) return true;
    std::sort_heap(list.begin(), list.end(), nearer);
    for (std::size_t i = 1; i < list.size() && !m_tied; ++i)
        if (list[i - 1].second == list[i].second) m_tied = true;
    return m_count <= 16 || !m_tied;
}
