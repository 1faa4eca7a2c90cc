/*
 * Tests the compressed-column matrix operations: building from column lists or ordered maps,
 * transposing, refilling a matrix's own arrays in place, general and lower-triangle products,
 * matrix-vector products, diagonal access and copying. Each test builds inputs with
 * ccs_from_columns, holds every result in a Matrix and reads the raw pointer through .p. Results
 * are checked entry by entry with the column helpers, or against a second build with
 * expect_identical. map_product serves as the reference that both products must match bit for bit.
 * Random cases come from random_lists with fixed seeds, so every run sees the same matrices.
 */
#include "sparse/ccs_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/sparse/expect_identical.h"
#include "tests/sparse/owned_matrix.h"
#include "tests/sparse/random_lists.h"

namespace {

// The flag sets the tests expect back: kGeneral for a plain double matrix, kLower for a symmetric
// double matrix stored by its lower triangle.
constexpr int kGeneral = TAUCS_DOUBLE;
constexpr int kLower = TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER;

// Rows of column c in stored order, taken from the half-open range colptr[c] to colptr[c+1], so
// unsorted rows and repeats stay visible to the checks.
std::vector<int> column_rows(const taucs_ccs_matrix* A, int c) {
    return std::vector<int>(A->rowind + A->colptr[c], A->rowind + A->colptr[c + 1]);
}

// Values of column c over the same range, in the same order as column_rows.
std::vector<double> column_values(const taucs_ccs_matrix* A, int c) {
    return std::vector<double>(A->values + A->colptr[c], A->values + A->colptr[c + 1]);
}

std::vector<std::vector<double>> dense(const taucs_ccs_matrix* A) {
    std::vector<std::vector<double>> D(A->m, std::vector<double>(A->n, 0.0));
    for (int c = 0; c < A->n; ++c)
        for (int t = A->colptr[c]; t < A->colptr[c + 1]; ++t) D[A->rowind[t]][c] += A->values[t];
    return D;
}

// Values of widely varied magnitude, so that a different summation order
// changes the rounding.
constexpr RandomValues kValues = {8, false};

// The products as ordered-map accumulations, the reference for the scatter
// form used by the library.
taucs_ccs_matrix* map_product(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B, bool lower) {
    // One ordered map per column of the product; column i of A*B sums, for each entry (r, b) of
    // B's column i, b times A's column r.
    CcsColumnMaps maps(B->n);
    for (int i = 0; i < B->n; ++i) {
        for (int tb = B->colptr[i]; tb < B->colptr[i + 1]; ++tb) {
            const int r = B->rowind[tb];
            // Entries are summed in B's stored order, then A's stored order; the scatter form must
            // use this same order to round the same way.
            for (int ta = A->colptr[r]; ta < A->colptr[r + 1]; ++ta) {
                const int row = A->rowind[ta];
                // The lower form keeps only rows at or below the diagonal of column i.
                if (lower && row < i) continue;
                auto it = maps[i].find(row);
                // The first product is stored as it is rather than added to zero, so a
                // negative-zero product keeps its sign.
                if (it != maps[i].end()) {
                    it->second += A->values[ta] * B->values[tb];
                } else {
                    maps[i][row] = A->values[ta] * B->values[tb];
                }
            }
        }
    }
    // Map iteration gives ascending rows, and the row count is A->m.
    return ccs_from_column_maps(maps, A->m, lower ? kLower : kGeneral);
}

// Column 0 keeps its unsorted order 4, 1; empty column 1 leaves colptr[1] equal to colptr[2];
// column 2 keeps both row-2 entries unmerged. Without a flags argument the matrix is general.
TEST(CcsFromColumns, KeepsListOrderEmptyColumnsAndRepeats) {
    CcsColumnLists lists = {{{4, 1.0}, {1, 2.0}}, {}, {{2, 3.0}, {2, 4.0}}};
    Matrix A(ccs_from_columns(lists, 5));
    ASSERT_NE(A.p, nullptr);
    EXPECT_EQ(A.p->n, 3);
    EXPECT_EQ(A.p->m, 5);
    EXPECT_EQ(A.p->flags, kGeneral);
    EXPECT_EQ(A.p->colptr[0], 0);
    EXPECT_EQ(A.p->colptr[3], 4);
    EXPECT_EQ(column_rows(A.p, 0), (std::vector<int>{4, 1}));
    EXPECT_EQ(column_values(A.p, 0), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(A.p->colptr[1], A.p->colptr[2]);
    EXPECT_EQ(column_rows(A.p, 2), (std::vector<int>{2, 2}));
    EXPECT_EQ(column_values(A.p, 2), (std::vector<double>{3.0, 4.0}));

    // Even with no columns, colptr holds its leading 0 and the flags are kept.
    Matrix empty(ccs_from_columns(CcsColumnLists{}, 0, kLower));
    ASSERT_NE(empty.p, nullptr);
    EXPECT_EQ(empty.p->n, 0);
    EXPECT_EQ(empty.p->colptr[0], 0);
    EXPECT_EQ(empty.p->flags, kLower);
}

// Rows come out ascending whatever the insertion order, since the maps sort them.
TEST(CcsFromColumnMaps, ColumnsInAscendingRows) {
    CcsColumnMaps maps(2);
    maps[0][3] = 1.0;
    maps[0][0] = 2.0;
    maps[1][2] = -1.0;
    Matrix A(ccs_from_column_maps(maps, 4, kLower));
    ASSERT_NE(A.p, nullptr);
    EXPECT_EQ(A.p->flags, kLower);
    EXPECT_EQ(column_rows(A.p, 0), (std::vector<int>{0, 3}));
    EXPECT_EQ(column_values(A.p, 0), (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(column_rows(A.p, 1), (std::vector<int>{2}));
}

// T's column 0 gathers A's row 0: (col 0, 2.0), (col 1, 4.0). T's column 1 takes both row-1
// entries of A's column 1, 3.0 then 5.0, in stored order.
TEST(CcsTranspose, GeneralMatrixGetsSortedColumnsAndTransposesBack) {
    // 3 by 2 with unsorted columns and a repeated row in column 1.
    CcsColumnLists lists = {{{2, 1.0}, {0, 2.0}}, {{1, 3.0}, {0, 4.0}, {1, 5.0}}};
    Matrix A(ccs_from_columns(lists, 3));
    Matrix T(ccs_transpose(A.p));
    ASSERT_NE(T.p, nullptr);
    EXPECT_EQ(T.p->m, 2);
    EXPECT_EQ(T.p->n, 3);
    EXPECT_EQ(T.p->flags, kGeneral);
    EXPECT_EQ(column_rows(T.p, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(column_values(T.p, 0), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(column_rows(T.p, 1), (std::vector<int>{1, 1}));
    EXPECT_EQ(column_values(T.p, 1), (std::vector<double>{3.0, 5.0}));
    EXPECT_EQ(column_rows(T.p, 2), (std::vector<int>{0}));

    // Transposing back gives A with each column sorted by row and the repeats kept in their order.
    Matrix TT(ccs_transpose(T.p));
    CcsColumnLists sorted = {{{0, 2.0}, {2, 1.0}}, {{0, 4.0}, {1, 3.0}, {1, 5.0}}};
    Matrix expected(ccs_from_columns(sorted, 3));
    expect_identical(TT.p, expected.p);
}

// For a symmetric matrix the transpose is a copy with its own values array.
TEST(CcsTranspose, SymmetricMatrixIsCopiedUnchanged) {
    CcsColumnLists lists = {{{1, 2.0}, {0, 4.0}}, {{1, 5.0}}};
    Matrix A(ccs_from_columns(lists, 2, kLower));
    Matrix T(ccs_transpose(A.p));
    expect_identical(T.p, A.p);
    EXPECT_NE(T.p->values, A.p->values);
}

// Lists with the lengths of `lists` but other rows and values, as the
// Jacobians of two steps of a solve (or two solves with equal counts) differ.
CcsColumnLists same_lengths(std::mt19937& rng, const CcsColumnLists& lists, int rows) {
    CcsColumnLists other(lists.size());
    std::uniform_int_distribution<int> any_row(0, rows - 1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (size_t k = 0; k < lists.size(); ++k)
        for (size_t t = 0; t < lists[k].size(); ++t) other[k].push_back({any_row(rng), unit(rng)});
    return other;
}

TEST(CcsRefill, EqualCountsRefillTheOwnArraysAsNewBuildsWould) {
    std::mt19937 rng(5);
    struct Case {
        const char* name;
        int rows, columns;
        double fill;
        bool repeats;
        int flags;
    };
    const Case cases[] = {
        {"general, repeated rows", 9, 12, 0.4, true, kGeneral},
        {"mostly empty columns", 30, 20, 0.03, false, kGeneral},
        {"symmetric: the transpose is a copy", 8, 8, 0.5, false, kLower},
        {"no columns", 5, 0, 0.5, false, kGeneral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CcsColumnLists first =
            random_lists(rng, c.rows, c.columns, c.fill, c.repeats, kValues);
        Matrix A(ccs_from_columns(first, c.rows, c.flags));
        Matrix T(ccs_transpose(A.p));
        ASSERT_NE(T.p, nullptr);
        // The array addresses are kept so that the end of each case can check the refills reused
        // them rather than allocating new ones.
        const int* rowind = A.p->rowind;
        const double* values = T.p->values;

        const CcsColumnLists second = same_lengths(rng, first, c.rows);
        // The refill must leave A exactly as a fresh build from the new lists would be.
        ASSERT_TRUE(ccs_refill_from_columns(A.p, second, c.rows, c.flags));
        Matrix fresh(ccs_from_columns(second, c.rows, c.flags));
        expect_identical(A.p, fresh.p);
        // Refilling T from the refilled A must match a fresh transpose, for the symmetric case a
        // plain copy.
        ASSERT_TRUE(ccs_refill_transpose(A.p, T.p));
        Matrix fresh_transpose(ccs_transpose(fresh.p));
        expect_identical(T.p, fresh_transpose.p);
        EXPECT_EQ(A.p->rowind, rowind);
        EXPECT_EQ(T.p->values, values);
    }
}

// The refusals cover an extra column, one entry too many and one too few; after each refusal A
// must equal its copy.
TEST(CcsRefill, OtherCountsAreRefusedAndLeaveTheMatrixAsItWas) {
    const CcsColumnLists lists = {{{2, 1.0}, {0, 2.0}}, {{1, 3.0}}, {{0, 4.0}}};
    Matrix A(ccs_from_columns(lists, 3));
    Matrix T(ccs_transpose(A.p));
    Matrix A_before(ccs_copy(A.p));
    Matrix T_before(ccs_copy(T.p));

    const CcsColumnLists one_column_more = {{{2, 1.0}, {0, 2.0}}, {{1, 3.0}}, {{0, 4.0}}, {}};
    const CcsColumnLists one_entry_more = {{{2, 1.0}, {0, 2.0}}, {{1, 3.0}, {2, 1.0}}, {{0, 4.0}}};
    const CcsColumnLists one_entry_less = {{{2, 1.0}}, {{1, 3.0}}, {{0, 4.0}}};
    for (const CcsColumnLists* other : {&one_column_more, &one_entry_more, &one_entry_less}) {
        EXPECT_FALSE(ccs_refill_from_columns(A.p, *other, 3));
        expect_identical(A.p, A_before.p);
    }
    // A null target is refused.
    EXPECT_FALSE(ccs_refill_from_columns(nullptr, lists, 3));

    // 3 by 3 with three entries; T has 3 columns and 4 entries.
    Matrix fewer(ccs_from_columns({{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}}, 3));
    // 4 by 3 with four entries; T has 3 columns, not 4.
    Matrix taller(ccs_from_columns({{{3, 1.0}}, {{1, 1.0}}, {{2, 1.0}, {0, 1.0}}}, 4));
    taucs_ccs_matrix* none = nullptr;
    // fewer has three entries against T's four, and taller's transpose has 4 columns against T's
    // 3; both are refused.
    EXPECT_FALSE(ccs_refill_transpose(fewer.p, T.p));
    EXPECT_FALSE(ccs_refill_transpose(taller.p, T.p));
    EXPECT_FALSE(ccs_refill_transpose(none, T.p));
    // After every refusal, T still equals its copy from before.
    expect_identical(T.p, T_before.p);
    EXPECT_FALSE(ccs_refill_transpose(A.p, nullptr));
    // A square matrix is not its own transpose's storage.
    EXPECT_FALSE(ccs_refill_transpose(fewer.p, fewer.p));
}

TEST(CcsProductLower, SmallNormalMatrix) {
    // J = [[1, 2], [0, 3]]; J^T J = [[1, 2], [2, 13]].
    CcsColumnLists j_cols = {{{0, 1.0}}, {{0, 2.0}, {1, 3.0}}};
    Matrix J(ccs_from_columns(j_cols, 2));
    Matrix Jt(ccs_transpose(J.p));
    // Only the lower triangle is stored, so column 1 holds just the diagonal 13 and not the 2
    // above it.
    Matrix N(ccs_product_lower(Jt.p, J.p));
    ASSERT_NE(N.p, nullptr);
    EXPECT_EQ(N.p->flags, kLower);
    EXPECT_EQ(N.p->m, 2);
    EXPECT_EQ(N.p->n, 2);
    EXPECT_EQ(column_rows(N.p, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(column_values(N.p, 0), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(column_rows(N.p, 1), (std::vector<int>{1}));
    EXPECT_EQ(column_values(N.p, 1), (std::vector<double>{13.0}));
}

// Each case gives every column one entry at row 0, so only shapes and flags decide the result.
TEST(CcsProduct, RefusedShapesAndFlags) {
    struct Case {
        const char* name;
        int a_m, a_n, a_flags, b_m, b_n, b_flags;
    };
    const Case cases[] = {
        {"A symmetric", 2, 3, kLower & ~TAUCS_LOWER, 3, 2, kGeneral},
        {"A stored lower", 2, 3, kLower, 3, 2, kGeneral},
        {"B lower", 2, 3, kGeneral, 3, 2, TAUCS_DOUBLE | TAUCS_LOWER},
        {"A.m != B.n", 2, 3, kGeneral, 3, 4, kGeneral},
        {"A.n != B.m", 2, 3, kGeneral, 4, 2, kGeneral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A is a_m by a_n with a_n columns; B is b_m by b_n.
        Matrix A(ccs_from_columns(CcsColumnLists(c.a_n, {{0, 1.0}}), c.a_m, c.a_flags));
        Matrix B(ccs_from_columns(CcsColumnLists(c.b_n, {{0, 1.0}}), c.b_m, c.b_flags));
        Matrix L(ccs_product_lower(A.p, B.p));
        Matrix P(ccs_product(A.p, B.p));
        // Both products refuse every case. Even the general product needs A.m equal to B.n, a
        // square result, besides A.n equal to B.m.
        EXPECT_EQ(L.p, nullptr);
        EXPECT_EQ(P.p, nullptr);
    }
    taucs_ccs_matrix* none = nullptr;
    // A 2 by 2 matrix with two empty columns, used as the non-null partner of a null argument.
    Matrix B(ccs_from_columns(CcsColumnLists(2), 2));
    EXPECT_EQ(ccs_product_lower(none, B.p), nullptr);
    EXPECT_EQ(ccs_product(B.p, none), nullptr);
    EXPECT_EQ(ccs_transpose(none), nullptr);
    EXPECT_EQ(ccs_copy(none), nullptr);
}

// The products accumulate with a dense scatter vector; every stored value must
// be the very sum, in the very order, that ordered maps would give.
TEST(CcsProduct, ScatterMatchesMapAccumulationBitForBit) {
    std::mt19937 rng(12345);
    struct Case {
        const char* name;
        int rows, cols;
        double fill;
        bool repeats;
    };
    const Case cases[] = {
        {"sparse tall", 120, 40, 0.05, false},
        {"denser square", 60, 60, 0.2, false},
        {"repeated rows in input columns", 80, 30, 0.1, true},
        {"empty columns", 30, 50, 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Jt is cols by rows (a column per residual row), as in J^T J.
        Matrix Jt(ccs_from_columns(random_lists(rng, c.cols, c.rows, c.fill, c.repeats, kValues),
                                   c.cols));
        // J is rows by cols, so Jt times J is cols by cols, and the lower form gives its lower
        // triangle.
        Matrix J(ccs_transpose(Jt.p));
        Matrix lower(ccs_product_lower(Jt.p, J.p));
        Matrix lower_ref(map_product(Jt.p, J.p, true));
        expect_identical(lower.p, lower_ref.p);

        // B is rows by cols like J but filled independently, so the general product is tested on a
        // non-symmetric square result.
        Matrix B(ccs_from_columns(random_lists(rng, c.rows, c.cols, c.fill, c.repeats, kValues),
                                  c.rows));
        Matrix full(ccs_product(Jt.p, B.p));
        Matrix full_ref(map_product(Jt.p, B.p, false));
        expect_identical(full.p, full_ref.p);
    }
}

TEST(CcsProduct, MatchesDenseProduct) {
    std::mt19937 rng(7);
    Matrix Jt(ccs_from_columns(random_lists(rng, 15, 40, 0.2, true, kValues), 15));
    Matrix J(ccs_transpose(Jt.p));
    Matrix full(ccs_product(Jt.p, J.p));
    Matrix lower(ccs_product_lower(Jt.p, J.p));
    ASSERT_NE(full.p, nullptr);
    ASSERT_NE(lower.p, nullptr);
    const auto a = dense(Jt.p), b = dense(J.p), p = dense(full.p), l = dense(lower.p);
    for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 15; ++j) {
            double s = 0.0;
            for (int k = 0; k < 40; ++k) s += a[i][k] * b[k][j];
            // The sparse sum may round differently from this dense loop, so the check allows a
            // relative and absolute slack of 1e-9.
            EXPECT_NEAR(p[i][j], s, 1e-9 * (1.0 + std::abs(s)));
            // Above the diagonal (i < j) the lower product must hold nothing, which dense reads as
            // 0.
            EXPECT_NEAR(l[i][j], i >= j ? s : 0.0, 1e-9 * (1.0 + std::abs(s)));
        }
        // Ascending rows, nothing above the diagonal, diagonal first.
        const auto rows = column_rows(lower.p, i);
        for (size_t t = 0; t < rows.size(); ++t) {
            EXPECT_GE(rows[t], i);
            if (t > 0) {
                EXPECT_LT(rows[t - 1], rows[t]);
            }
        }
    }
}

// Only stored entries count, without mirroring: y0 = 2*1 = 2, missing the (0,1) term; y1 = 1*1 +
// 2*1 = 3. Starting y at 99 shows it is overwritten, not added to.
TEST(CcsTimesVector, StoredEntriesOnly) {
    CcsColumnLists lists = {{{0, 2.0}, {1, 1.0}}, {{1, 2.0}}};
    Matrix A(ccs_from_columns(lists, 2, kLower));
    double x[2] = {1.0, 1.0};
    double y[2] = {99.0, 99.0};
    ccs_times_vector(A.p, x, y);
    EXPECT_EQ(y[0], 2.0);
    EXPECT_EQ(y[1], 3.0);

    // General 3 by 2 with a repeated row; the vector form agrees.
    CcsColumnLists g = {{{2, 1.0}, {0, -2.0}}, {{2, 4.0}, {2, 0.5}}};
    Matrix G(ccs_from_columns(g, 3));
    std::vector<double> xv = {3.0, 2.0};
    std::vector<double> yv(3, 7.0);
    ccs_times_vector(G.p, xv, yv);
    EXPECT_EQ(yv, (std::vector<double>{-6.0, 0.0, 12.0}));
}

// Column 0 gives its first diagonal, 2.0. Column 1's entry is in row 2, so d[1] keeps -1. A null
// matrix leaves the vector as it was.
TEST(CcsDiagonal, FirstStoredDiagonalOrUnchanged) {
    // Column 0 stores its diagonal twice, column 1 has none, column 2 one.
    CcsColumnLists lists = {{{1, 9.0}, {0, 2.0}, {0, 3.0}}, {{2, 1.0}}, {{2, 5.0}}};
    Matrix A(ccs_from_columns(lists, 3));
    std::vector<double> d = {-1.0, -1.0, -1.0};
    ccs_diagonal(A.p, d);
    EXPECT_EQ(d, (std::vector<double>{2.0, -1.0, 5.0}));
    std::vector<double> untouched = {4.0, 4.0};
    ccs_diagonal(nullptr, untouched);
    EXPECT_EQ(untouched, (std::vector<double>{4.0, 4.0}));

    // Each stored diagonal entry gets 0.5, both repeats in column 0 included; the structure does
    // not change, so colptr[3] stays 5.
    ccs_add_diagonal(A.p, 0.5);
    EXPECT_EQ(column_values(A.p, 0), (std::vector<double>{9.0, 2.5, 3.5}));
    EXPECT_EQ(column_values(A.p, 1), (std::vector<double>{1.0}));
    EXPECT_EQ(column_values(A.p, 2), (std::vector<double>{5.5}));
    EXPECT_EQ(A.p->colptr[3], 5);
}

// The copy matches A, but writing to its values leaves A's first value at 2.0.
TEST(CcsCopy, SameEntriesOwnArrays) {
    CcsColumnLists lists = {{{1, 2.0}, {0, 4.0}}, {}, {{2, 5.0}}};
    Matrix A(ccs_from_columns(lists, 3, kLower));
    Matrix C(ccs_copy(A.p));
    expect_identical(C.p, A.p);
    C.p->values[0] = 100.0;
    EXPECT_EQ(A.p->values[0], 2.0);
}

}  // namespace
