/*
 * Checks that taucs_ccs_create takes the row count, then the column count, then the number of
 * stored entries, giving a column pointer array one longer than the column count and entry arrays
 * of the given length, and refuses negative sizes; also pins the flag constants to their bit
 * values.
 */
#include "sparse/taucs_ccs.h"

#include <gtest/gtest.h>

namespace {

TEST(TaucsCcs, CreateTakesRowsThenColumns) {
    taucs_ccs_matrix* A = taucs_ccs_create(5, 3, 7, TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->m, 5);
    EXPECT_EQ(A->n, 3);
    // 2057 is 2048 + 8 + 1, the three flags or-ed together.
    EXPECT_EQ(A->flags, 2057);
    // Every array is usable at its full length.
    for (int k = 0; k <= 3; ++k) A->colptr[k] = k;
    for (int t = 0; t < 7; ++t) {
        A->rowind[t] = t % 5;
        A->values[t] = t;
    }
    taucs_ccs_free(A);

    taucs_ccs_matrix* empty = taucs_ccs_create(0, 0, 0, TAUCS_DOUBLE);
    ASSERT_NE(empty, nullptr);
    empty->colptr[0] = 0;
    taucs_ccs_free(empty);

    EXPECT_EQ(taucs_ccs_create(-1, 2, 0, TAUCS_DOUBLE), nullptr);
    EXPECT_EQ(taucs_ccs_create(2, 2, -3, TAUCS_DOUBLE), nullptr);
    taucs_ccs_free(nullptr);
}

TEST(TaucsCcs, FlagValues) {
    EXPECT_EQ(TAUCS_LOWER, 1);
    EXPECT_EQ(TAUCS_SYMMETRIC, 8);
    EXPECT_EQ(TAUCS_HERMITIAN, 16);
    EXPECT_EQ(TAUCS_DOUBLE, 2048);
    EXPECT_EQ(TAUCS_SINGLE, 4096);
}

}  // namespace
