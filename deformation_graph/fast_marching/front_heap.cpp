/*
 * Keeps the marching front as a binary min-heap in m_items and writes every moved entry's slot
 * back into its record's m_heap_slot, so a record holds its index in m_items, or -1 once it leaves
 * through pop or clear. push and lowered sift an entry up; pop moves the last entry to the root
 * and sifts it down. Every call must pass the same records vector.
 */
#include "deformation_graph/fast_marching/front_heap.h"

#include "deformation_graph/fast_marching/fast_marching.h"

void FrontHeap::clear(std::vector<FastMarchingVertex>& records) {
    // Only the records in the front are reset, so the cost follows the front's size, not the
    // record count.
    for (const Entry& e : m_items) records[static_cast<std::size_t>(e.vertex)].m_heap_slot = -1;
    m_items.clear();
}

void FrontHeap::push(int v, std::vector<FastMarchingVertex>& records) {
    m_items.push_back({records[static_cast<std::size_t>(v)].m_distance, v});
    records[static_cast<std::size_t>(v)].m_heap_slot = static_cast<int>(m_items.size() - 1);
    sift_up(m_items.size() - 1, records);
}

int FrontHeap::pop(std::vector<FastMarchingVertex>& records) {
    // The front must not be empty: front() on an empty vector is undefined.
    const int top = m_items.front().vertex;
    records[static_cast<std::size_t>(top)].m_heap_slot = -1;
    // The last entry is copied before pop_back destroys it; when the top was the only entry,
    // nothing else moves.
    const Entry last = m_items.back();
    m_items.pop_back();
    if (!m_items.empty()) {
        m_items[0] = last;
        records[static_cast<std::size_t>(last.vertex)].m_heap_slot = 0;
        sift_down(0, records);
    }
    return top;
}

void FrontHeap::lowered(int v, std::vector<FastMarchingVertex>& records) {
    const int slot = records[static_cast<std::size_t>(v)].m_heap_slot;
    // A vertex outside the front is ignored. Only sifting up follows, so the new distance must not
    // be larger than the old one.
    if (slot < 0) return;
    m_items[static_cast<std::size_t>(slot)].distance =
        records[static_cast<std::size_t>(v)].m_distance;
    sift_up(static_cast<std::size_t>(slot), records);
}

void FrontHeap::sift_up(std::size_t slot, std::vector<FastMarchingVertex>& records) {
    const Entry moving = m_items[slot];
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        // Written as !(a > b), so an equal distance stops the climb, and so does a NaN.
        if (!(m_items[parent].distance > moving.distance)) break;
        m_items[slot] = m_items[parent];
        records[static_cast<std::size_t>(m_items[slot].vertex)].m_heap_slot =
            static_cast<int>(slot);
        slot = parent;
    }
    m_items[slot] = moving;
    records[static_cast<std::size_t>(moving.vertex)].m_heap_slot = static_cast<int>(slot);
}

void FrontHeap::sift_down(std::size_t slot, std::vector<FastMarchingVertex>& records) {
    const std::size_t n = m_items.size();
    const Entry moving = m_items[slot];
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= n) break;
        double cd = m_items[child].distance;
        if (child + 1 < n) {
            // The right child only when strictly nearer, chosen without a
            // branch (the outcome is a coin toss).
            const double rd = m_items[child + 1].distance;
            // On equal distances the left child is kept.
            const bool right = rd < cd;
            child += right ? 1 : 0;
            cd = right ? rd : cd;
        }
        // The entry stops above a child that is not strictly nearer.
        if (!(cd < moving.distance)) break;
        m_items[slot] = m_items[child];
        records[static_cast<std::size_t>(m_items[slot].vertex)].m_heap_slot =
            static_cast<int>(slot);
        slot = child;
    }
    m_items[slot] = moving;
    records[static_cast<std::size_t>(moving.vertex)].m_heap_slot = static_cast<int>(slot);
}
