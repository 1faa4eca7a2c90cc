#pragma once

#include <cstddef>
#include <vector>

struct FastMarchingVertex;

// The marching front: a binary min-heap of vertex indices keyed by the
// records' distances. Every record in it knows its slot, so a lowered
// distance is restored by sifting that one entry up. Each entry keeps a copy
// of its record's distance, so that sifting compares entries side by side.
class FrontHeap {
public:
    bool empty() const { return m_items.empty(); }
    // The vertex pop would return now; the front must not be empty.
    int top() const { return m_items.front().vertex; }
    // Empties the front, marking its records as out of it.
    void clear(std::vector<FastMarchingVertex>& records);

    // Adds vertex v (record v of records) to the front.
    void push(int v, std::vector<FastMarchingVertex>& records);

    // Removes and returns the vertex with the smallest distance.
    int pop(std::vector<FastMarchingVertex>& records);

    // Restores the order after the distance of vertex v, in the front, fell.
    void lowered(int v, std::vector<FastMarchingVertex>& records);

private:
    void sift_up(std::size_t slot, std::vector<FastMarchingVertex>& records);
    void sift_down(std::size_t slot, std::vector<FastMarchingVertex>& records);

    struct Entry {
        double distance;  // the record's distance when pushed or last lowered
        int vertex;
    };
    std::vector<Entry> m_items;
};
