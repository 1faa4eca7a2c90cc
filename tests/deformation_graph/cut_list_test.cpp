// The vertex-node list cut while it is filled, against the full list sorted
// by distance and cut (keep_nearest), on hand-made and on random lists with
// many equal distances.
#include "deformation_graph/cut_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "deformation_graph/build_deformation_graph.h"

namespace {

// Fills a list through CutList from the full list (ascending nodes).
//   exact  out: what finish returns
IndexWeightList cut_while_filling(const IndexWeightList& full, std::size_t cap, bool& exact) {
    IndexWeightList list;
    CutList cut;
    for (const auto& e : full) cut.add(list, e.first, e.second, cap);
    exact = cut.finish(list, cap);
    return list;
}

TEST(CutList, HandSolvedLists) {
    const IndexWeightList full = {{0, 0.5}, {1, 0.1}, {2, 0.3}, {4, 0.2}};
    bool exact = false;
    // Up to the cap the list stays in node order.
    EXPECT_EQ(cut_while_filling(full, 4, exact), full);
    EXPECT_TRUE(exact);
    EXPECT_EQ(cut_while_filling(full, 2, exact), (IndexWeightList{{1, 0.1}, {4, 0.2}}));
    EXPECT_TRUE(exact);
    EXPECT_EQ(cut_while_filling(full, 1, exact), (IndexWeightList{{1, 0.1}}));
    EXPECT_TRUE(exact);
    // Of two equal distances at the cut the earlier node stays.
    EXPECT_EQ(cut_while_filling({{0, 0.5}, {1, 0.3}, {2, 0.3}}, 1, exact),
              (IndexWeightList{{1, 0.3}}));
    EXPECT_TRUE(exact);  // 3 entries: the sort keeps equal distances in order
}

// Random lists of 1 to 128 entries, distances drawn from a few values (many
// equal) or from many, caps from 1 to past the length. Whenever finish says
// so, the list equals the full list sorted and cut; in any case it holds the
// first cap entries of a stable sort by distance (all entries, in node order,
// up to the cap), and its storage follows its entries, not the cap.
TEST(CutList, MatchesTheFullListSortedAndCut) {
    std::mt19937 random(20240607u);
    int exact_with_ties = 0, inexact = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int length = std::uniform_int_distribution<int>(1, 128)(random);
        const int values = std::uniform_int_distribution<int>(1, 3 * length)(random);
        const std::size_t cap =
            static_cast<std::size_t>(std::uniform_int_distribution<int>(1, length + 3)(random));
        IndexWeightList full;
        for (int k = 0, node = 0; k < length; ++k) {
            node += std::uniform_int_distribution<int>(1, 3)(random);
            full.emplace_back(node, 0.125 * std::uniform_int_distribution<int>(0, values)(random));
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        bool exact = false;
        const IndexWeightList list = cut_while_filling(full, cap, exact);

        IndexWeightList stable = full;
        if (stable.size() > cap) {
            std::stable_sort(stable.begin(), stable.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
            stable.resize(cap);
        }
        ASSERT_EQ(list, stable);
        ASSERT_LE(list.capacity(), std::min(cap, std::max<std::size_t>(6, 2 * list.size())));

        IndexWeightLists sorted = {full};
        keep_nearest(sorted, static_cast<int>(cap));
        if (exact) {
            ASSERT_EQ(list, sorted[0]);
            IndexWeightList by_distance = full;
            std::sort(by_distance.begin(), by_distance.end(),
                      [](const auto& a, const auto& b) { return a.second < b.second; });
            if (full.size() > 16 && full.size() > cap &&
                std::adjacent_find(by_distance.begin(), by_distance.end(),
                                   [](const auto& a, const auto& b) {
                                       return a.second == b.second;
                                   }) != by_distance.end())
                ++exact_with_ties;
        } else {
            ++inexact;
        }
    }
    // Both answers occur, and some long lists with equal distances (beyond
    // the cut) are found exact.
    EXPECT_GT(exact_with_ties, 0);
    EXPECT_GT(inexact, 0);
}

// Long lists whose only equal distances are one pair at the cut: one of the
// two is kept and one dropped, and the sort of the full list may keep either.
TEST(CutList, OnePairOfEqualDistancesAtTheCut) {
    std::mt19937 random(7u);
    int exact = 0, differ = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int length = std::uniform_int_distribution<int>(17, 100)(random);
        const int cap = std::uniform_int_distribution<int>(1, length - 1)(random);
        std::vector<int> rank(static_cast<std::size_t>(length));
        for (int k = 0; k < length; ++k) rank[static_cast<std::size_t>(k)] = k;
        std::shuffle(rank.begin(), rank.end(), random);
        IndexWeightList full;
        for (int k = 0; k < length; ++k) {
            // Ranks cap - 1 and cap share a distance.
            const int r = rank[static_cast<std::size_t>(k)];
            full.emplace_back(k, 0.5 * (r == cap ? cap - 1 : r));
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        bool is_exact = false;
        const IndexWeightList list =
            cut_while_filling(full, static_cast<std::size_t>(cap), is_exact);
        IndexWeightLists sorted = {full};
        keep_nearest(sorted, cap);
        if (list != sorted[0]) ++differ;
        if (is_exact) {
            ++exact;
            ASSERT_EQ(list, sorted[0]);
        }
    }
    EXPECT_GT(differ, 0);
    EXPECT_EQ(exact, 0);
}

}  // namespace
