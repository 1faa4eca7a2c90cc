#include "sparse/normal_product.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "sparse/ccs_ops.h"
#include "tests/sparse/expect_identical.h"
#include "tests/sparse/normal_matrix.h"
#include "tests/sparse/owned_matrix.h"
#include "tests/sparse/random_lists.h"

namespace {

using Path = NormalProduct::Path;

// The normal product of the column lists through plan and through
// ccs_product_lower must agree bit for bit, and plan must have formed it by
// the given path: the blocks are not silently left aside.
void expect_same_as_generic(NormalProduct& plan, const CcsColumnLists& lists, int unknowns,
                            Path path) {
    Matrix Jt(ccs_from_columns(lists, unknowns));
    Matrix J(ccs_transpose(Jt.p));
    Matrix fast(plan.lower(Jt.p, J.p));
    EXPECT_EQ(plan.last_path(), path);
    Matrix generic(ccs_product_lower(Jt.p, J.p));
    expect_identical(fast.p, generic.p);
}

// The path of the product of a step of a solve: the first finds the
// pattern, the later ones only sum values into its blocks.
Path path_of_step(int step) {
    return step == 0 ? Path::new_pattern : Path::same_pattern;
}

// Values span many magnitudes and both signs, and include zeros of both
// signs, so that any other order of the sums, or another start of a sum,
// changes some bit.
constexpr RandomValues kValues = {20, true};

// Same pattern, new values: what successive steps of a solve hand over.
void new_values(std::mt19937& rng, CcsColumnLists& lists) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (auto& list : lists)
        for (auto& entry : list)
            entry.second = unit(rng) * std::ldexp(1.0, static_cast<int>(unit(rng) * 30));
}

TEST(NormalProduct, DeformationJacobiansOfOneSolveMatchTheGenericProduct) {
    for (int nodes : {1, 5, 40, 121}) {
        SCOPED_TRACE(nodes);
        NormalProduct plan;
        EXPECT_EQ(plan.last_path(), Path::generic);
        // The first product finds the pattern, the later ones only sum values.
        for (unsigned seed = 1; seed <= 3; ++seed)
            expect_same_as_generic(plan, deformation_jacobian_rows(nodes, seed), 12 * nodes,
                                   path_of_step(static_cast<int>(seed) - 1));
    }
}

// Columns in coordinate triples, as the three position rows of a handle:
// per triple a few random nodes (a node may come twice), per node some of
// its x unknowns (matrix row 0: node rows 0, 1, 2; translation: row 9) in
// random order, and the y and z columns on the corresponding rows of the
// second and third matrix row and translation, with the same values. About
// one node in four takes all four x unknowns in order, as a handle's blend
// does.
// Between the triples stands a column of random rows.
CcsColumnLists coordinate_triples(std::mt19937& rng, int nodes, int triples) {
    std::uniform_int_distribution<int> any_node(0, nodes - 1), node_count(1, 5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CcsColumnLists lists;
    for (int k = 0; k < triples; ++k) {
        std::vector<std::pair<int, double>> x;
        for (int count = node_count(rng); count > 0; --count) {
            const int node = any_node(rng);
            std::vector<int> local = {0, 1, 2, 9};
            if (unit(rng) > 0.25) {
                std::shuffle(local.begin(), local.end(), rng);
                local.resize(1 + static_cast<size_t>(unit(rng) * 3.99));
            }
            for (int l : local) {
                bool taken = false;
                for (const auto& e : x) taken |= e.first == 12 * node + l;
                if (!taken)
                    x.push_back({12 * node + l, (unit(rng) - 0.5) * std::ldexp(1.0, k % 41 - 20)});
            }
        }
        for (int c = 0; c < 3; ++c) {
            auto list = x;
            for (auto& e : list) e.first += c * (e.first % 12 < 3 ? 3 : 1);
            lists.push_back(list);
        }
        lists.push_back(random_lists(rng, 12 * nodes, 1, 0.05, false, kValues)[0]);
    }
    return lists;
}

TEST(NormalProduct, CoordinateTriplesMatchTheGenericProduct) {
    std::mt19937 rng(7);
    const int nodes = 9;
    const CcsColumnLists triples = coordinate_triples(rng, nodes, 300);
    // Variants of the triples: equal values (summed together), one value of
    // a y or z column differing, also only in the sign of a zero, and a z
    // row moved to another node (each summed column by column).
    struct Variant {
        const char* name;
        size_t column;    // offset in a group of four columns
        double value;     // replaces the first value there; 1 keeps it
        bool other_node;  // the first row there moves to another node
    };
    const Variant variants[] = {
        {"equal values", 1, 1.0, false},           {"a y value differs", 1, 3.0, false},
        {"a z value differs", 2, -1.0, false},     {"zeros of both signs", 2, 0.0, false},
        {"a z row on another node", 2, 1.0, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        NormalProduct plan;
        for (int step = 0; step < 3; ++step) {
            CcsColumnLists lists = triples;
            if (step > 0) {
                // New values, still equal within each triple.
                std::uniform_real_distribution<double> unit(-1.0, 1.0);
                for (size_t k = 0; k + 3 < lists.size(); k += 4)
                    for (size_t t = 0; t < lists[k].size(); ++t) {
                        const double value = unit(rng) * std::ldexp(1.0, static_cast<int>(t) - 5);
                        for (size_t c = 0; c < 3; ++c) lists[k + c][t].second = value;
                    }
            }
            for (size_t k = 0; k + 3 < lists.size(); k += 8) {
                auto& first = lists[k + v.column][0];
                if (v.value == 0.0) {
                    // +0 in the x and y columns, -0 in the z column.
                    lists[k][0].second = lists[k + 1][0].second = 0.0;
                    first.second = -0.0;
                } else {
                    first.second *= v.value;
                }
                if (v.other_node) {
                    // The same node row of the nearest node that the column
                    // does not hold yet.
                    auto& list = lists[k + v.column];
                    for (int d = 1; d < nodes; ++d) {
                        const int row = (first.first + 12 * d) % (12 * nodes);
                        bool taken = false;
                        for (const auto& e : list) taken |= e.first == row;
                        if (taken) continue;
                        first.first = row;
                        break;
                    }
                }
            }
            expect_same_as_generic(plan, lists, 12 * nodes, path_of_step(step));
        }
    }
}

// Position rows of handle vertices in a row, as a mesh's handles are: each
// handle's three rows (a coordinate triple) hold all four x, y or z unknowns
// of each of its nodes, and a handle mostly has the nodes of the one before,
// in the same or another order. With probability `change` a handle has
// other nodes (in half of the cases just one other), and with half that a
// row of another kind follows it. triples receives the first column of each
// handle.
CcsColumnLists handle_rows(std::mt19937& rng, int nodes, int handles, double change,
                           std::vector<size_t>& triples) {
    std::uniform_int_distribution<int> any_node(0, nodes - 1), node_count(1, 6);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CcsColumnLists lists;
    std::vector<int> near = {1, 3, 4, 6, 8, 9};
    for (int h = 0; h < handles; ++h) {
        const double kind = unit(rng);
        if (kind < change / 2) {
            near.clear();
            for (int count = node_count(rng); count > 0; --count) {
                const int node = any_node(rng);
                if (std::find(near.begin(), near.end(), node) == near.end()) near.push_back(node);
            }
        } else if (kind < change) {
            // One node exchanged for one that the handle does not have.
            const int node = any_node(rng);
            if (std::find(near.begin(), near.end(), node) == near.end())
                near[static_cast<size_t>(node) % near.size()] = node;
        } else if (kind < change + 0.3) {
            std::shuffle(near.begin(), near.end(), rng);
        }
        triples.push_back(lists.size());
        std::vector<std::pair<int, double>> x;
        for (int node : near)
            for (int l : {0, 1, 2, 9}) x.push_back({12 * node + l, unit(rng) - 0.5});
        for (int c = 0; c < 3; ++c) {
            auto list = x;
            for (auto& e : list) e.first += c * (e.first % 12 < 3 ? 3 : 1);
            lists.push_back(list);
        }
        if (unit(rng) < 0.1)
            lists.push_back(random_lists(rng, 12 * nodes, 1, 0.1, false, kValues)[0]);
    }
    return lists;
}

TEST(NormalProduct, HandleRowsMatchTheGenericProduct) {
    std::mt19937 rng(11);
    const int nodes = 10;
    // Handles whose nodes change now and then, and handles that all share
    // their nodes (summed in streaks of the longest length).
    for (double change : {0.2, 0.0}) {
        SCOPED_TRACE(change);
        std::vector<size_t> triples;
        const CcsColumnLists first = handle_rows(rng, nodes, 400, change, triples);
        NormalProduct plan;
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            CcsColumnLists lists = first;
            // New values of widely varied magnitude, equal within each
            // triple; in the last step every fifth triple gets a y value of
            // its own.
            std::uniform_real_distribution<double> unit(-1.0, 1.0);
            for (size_t h = 0; h < triples.size(); ++h) {
                const size_t k = triples[h];
                for (size_t t = 0; t < lists[k].size(); ++t) {
                    const double value =
                        unit(rng) * std::ldexp(1.0, static_cast<int>(unit(rng) * 30));
                    for (size_t c = 0; c < 3; ++c) lists[k + c][t].second = value;
                }
                if (step == 3 && h % 5 == 4) lists[k + 1][0].second *= 3.0;
            }
            expect_same_as_generic(plan, lists, 12 * nodes, path_of_step(step));
        }
    }
}

TEST(NormalProduct, RandomMatricesMatchTheGenericProduct) {
    std::mt19937 rng(2024);
    struct Case {
        const char* name;
        int unknowns, columns;
        double fill;
        bool repeats;
        bool blocks;  // whether the blocks serve the matrix
    };
    const Case cases[] = {
        {"tall, rows not a multiple of 12", 50, 300, 0.08, false, true},
        {"dense columns", 30, 40, 0.6, false, true},
        {"mostly empty columns", 100, 60, 0.01, false, true},
        {"a row twice in a column", 40, 80, 0.1, true, false},
        {"no columns", 20, 0, 0.1, false, true},
        {"no rows", 0, 5, 0.1, false, true},
        // The table of pairs of 12-row blocks (graph nodes) stops at 2048.
        {"2048 nodes", 12 * 2048, 20, 0.0005, false, true},
        {"more than 2048 nodes", 12 * 2048 + 1, 20, 0.0005, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalProduct plan;
        CcsColumnLists lists = random_lists(rng, c.unknowns, c.columns, c.fill, c.repeats, kValues);
        expect_same_as_generic(plan, lists, c.unknowns,
                               c.blocks ? Path::new_pattern : Path::generic);
        new_values(rng, lists);
        expect_same_as_generic(plan, lists, c.unknowns,
                               c.blocks ? Path::same_pattern : Path::generic);
    }
}

TEST(NormalProduct, ChangedPatternIsAnalysedAgain) {
    std::mt19937 rng(99);
    NormalProduct plan;
    CcsColumnLists lists = random_lists(rng, 36, 100, 0.1, false, kValues);
    expect_same_as_generic(plan, lists, 36, Path::new_pattern);
    // One row moved to another place in one column: same shape and column
    // starts, another pattern.
    for (auto& list : lists) {
        if (list.size() >= 2) {
            std::swap(list[0], list[1]);
            list[0].first = (list[0].first + 13) % 36;
            bool repeated = false;
            for (size_t t = 1; t < list.size(); ++t) repeated |= list[t].first == list[0].first;
            if (!repeated) break;
        }
    }
    expect_same_as_generic(plan, lists, 36, Path::new_pattern);
    expect_same_as_generic(plan, lists, 36, Path::same_pattern);
    // Another shape altogether, then the first matrix again.
    expect_same_as_generic(plan, random_lists(rng, 24, 30, 0.2, false, kValues), 24,
                           Path::new_pattern);
    expect_same_as_generic(plan, lists, 36, Path::new_pattern);
    plan.clear();
    expect_same_as_generic(plan, lists, 36, Path::new_pattern);
}

TEST(NormalProduct, RefusesWhatTheGenericProductRefuses) {
    NormalProduct plan;
    CcsColumnLists lists = {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}};
    Matrix A(ccs_from_columns(lists, 2));
    Matrix B(ccs_transpose(A.p));
    Matrix symmetric(ccs_from_columns(lists, 2, TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER));
    Matrix wide(ccs_from_columns(lists, 3));
    taucs_ccs_matrix* none = nullptr;
    EXPECT_EQ(plan.lower(symmetric.p, B.p), nullptr);
    EXPECT_EQ(plan.lower(A.p, symmetric.p), nullptr);
    EXPECT_EQ(plan.lower(wide.p, B.p), nullptr);
    EXPECT_EQ(plan.lower(none, B.p), nullptr);
    EXPECT_EQ(plan.last_path(), Path::generic);
    // J = [[1, 2], [0, 3]] as J^T above: J^T J = [[1, 2], [2, 13]].
    Matrix C(plan.lower(A.p, B.p));
    ASSERT_NE(C.p, nullptr);
    EXPECT_EQ(plan.last_path(), Path::new_pattern);
    EXPECT_EQ(C.p->flags, TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER);
    ASSERT_EQ(C.p->colptr[2], 3);
    EXPECT_EQ(std::vector<int>(C.p->rowind, C.p->rowind + 3), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(std::vector<double>(C.p->values, C.p->values + 3),
              (std::vector<double>{1.0, 2.0, 13.0}));
}

}  // namespace
