#include "deformation_graph/fast_marching/front_heap.h"

#include "deformation_graph/fast_marching/fast_marching.h"

void FrontHeap::clear(std::vector<FastMarchingVertex>& records) {
    for (int v : m_items) records[static_cast<std::size_t>(v)].m_heap_slot = -1;
    m_items.clear();
}

void FrontHeap::push(int v, std::vector<FastMarchingVertex>& records) {
    m_items.push_back(v);
    records[static_cast<std::size_t>(v)].m_heap_slot = static_cast<int>(m_items.size() - 1);
    sift_up(m_items.size() - 1, records);
}

int FrontHeap::pop(std::vector<FastMarchingVertex>& records) {
    const int top = m_items.front();
    records[static_cast<std::size_t>(top)].m_heap_slot = -1;
    const int last = m_items.back();
    m_items.pop_back();
    if (!m_items.empty()) {
        m_items[0] = last;
        records[static_cast<std::size_t>(last)].m_heap_slot = 0;
        sift_down(0, records);
    }
    return top;
}

void FrontHeap::lowered(int v, std::vector<FastMarchingVertex>& records) {
    const int slot = records[static_cast<std::size_t>(v)].m_heap_slot;
    if (slot >= 0) sift_up(static_cast<std::size_t>(slot), records);
}

void FrontHeap::sift_up(std::size_t slot, std::vector<FastMarchingVertex>& records) {
    const int v = m_items[slot];
    const double d = records[static_cast<std::size_t>(v)].m_distance;
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        const int p = m_items[parent];
        if (!(records[static_cast<std::size_t>(p)].m_distance > d)) break;
        m_items[slot] = p;
        records[static_cast<std::size_t>(p)].m_heap_slot = static_cast<int>(slot);
        slot = parent;
    }
    m_items[slot] = v;
    records[static_cast<std::size_t>(v)].m_heap_slot = static_cast<int>(slot);
}

void FrontHeap::sift_down(std::size_t slot, std::vector<FastMarchingVertex>& records) {
    const std::size_t n = m_items.size();
    const int v = m_items[slot];
    const double d = records[static_cast<std::size_t>(v)].m_distance;
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= n) break;
        double cd = records[static_cast<std::size_t>(m_items[child])].m_distance;
        if (child + 1 < n) {
            const double rd = records[static_cast<std::size_t>(m_items[child + 1])].m_distance;
            if (rd < cd) {
                ++child;
                cd = rd;
            }
        }
        if (!(cd < d)) break;
        m_items[slot] = m_items[child];
        records[static_cast<std::size_t>(m_items[slot])].m_heap_slot = static_cast<int>(slot);
        slot = child;
    }
    m_items[slot] = v;
    records[static_cast<std::size_t>(v)].m_heap_slot = static_cast<int>(slot);
}
