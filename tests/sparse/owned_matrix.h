#pragma once

#include "sparse/ccs_ops.h"

// Owns a compressed-column matrix for the length of a test and frees it with
// ccs_free.
struct Matrix {
    taucs_ccs_matrix* p = nullptr;
    explicit Matrix(taucs_ccs_matrix* q = nullptr) : p(q) {}
    ~Matrix() { ccs_free(p); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    // Frees the held matrix and takes q instead.
    void reset(taucs_ccs_matrix* q) {
        ccs_free(p);
        p = q;
    }
};
