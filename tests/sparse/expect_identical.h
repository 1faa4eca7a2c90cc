#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "sparse/ccs_ops.h"

// Compares shape, flags and every stored entry of two compressed-column
// matrices, bit for bit; a null matrix fails.
inline void expect_identical(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B) {
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(A->n, B->n);
    ASSERT_EQ(A->m, B->m);
    EXPECT_EQ(A->flags, B->flags);
    ASSERT_EQ(0, std::memcmp(A->colptr, B->colptr, sizeof(int) * (A->n + 1)));
    const int nnz = A->colptr[A->n];
    EXPECT_EQ(0, std::memcmp(A->rowind, B->rowind, sizeof(int) * nnz));
    EXPECT_EQ(0, std::memcmp(A->values, B->values, sizeof(double) * nnz));
}
