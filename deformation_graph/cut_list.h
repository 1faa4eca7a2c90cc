#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "deformation_graph/deformation_graph.h"

// The vertex-node list of one vertex, cut to its cap nearest entries while it
// is filled, so that it never holds more than cap entries, and takes storage
// for the entries it holds, not for the cap. Entries come in ascending node
// order, so up to cap entries the list is the full list in that order, as the
// full list left uncut. Beyond, it holds the cap entries smallest in
// (distance, node), which is the first cap entries of a stable sort by
// distance. That is what sorting the full list by distance and cutting it
// (keep_nearest) gives whenever that sort keeps equal distances in order
// (always for lists of up to 16 entries, where the sort is an insertion
// sort), and whenever the kept distances differ from one another and from
// every dropped one; finish tells which.
class CutList {
public:
    // Offers the next entry of the list.
    //   list      in/out: the list, changed only through this object
    //   node      node index, above every node offered before
    //   distance  the node's distance, not NaN
    //   cap       largest number of entries kept, at least 1, the same at
    //             every call
    void add(IndexWeightList& list, int node, double distance, std::size_t cap) {
        if (++m_count > cap) {
            add_beyond_cap(list, node, distance, cap);
            return;
        }
        // The storage grows with the entries held, never past the cap.
        if (list.size() == list.capacity())
            list.reserve(std::min(cap, std::max(kFirstRoom, 2 * list.capacity())));
        list.emplace_back(node, distance);
    }

    // Puts the list in its final order once every entry is offered.
    //   list  in/out: the list filled by add
    //   cap   as given to add
    // Returns false when the list might differ from the full list sorted by
    // distance and cut to cap, and then it must be filled again in full: at
    // least whenever more than 16 and more than cap entries were offered and
    // two kept entries, or a kept and a dropped one, share a distance.
    bool finish(IndexWeightList& list, std::size_t cap);

private:
    // Room taken for a list's first entry: the default cap.
    static constexpr std::size_t kFirstRoom = 6;

    // add for a list that already holds cap entries.
    void add_beyond_cap(IndexWeightList& list, int node, double distance, std::size_t cap);

    std::uint32_t m_count = 0;  // entries offered so far
    bool m_tied = false;        // two kept distances, or a dropped and the farthest kept, equal
};
