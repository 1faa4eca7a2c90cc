#pragma once

// Compressed-column sparse matrix in the TAUCS layout. The entries of column k
// occupy positions colptr[k] .. colptr[k+1]-1 of rowind and values.
struct taucs_ccs_matrix {
    int n;           // number of columns
    int m;           // number of rows
    int flags;       // bit set of the TAUCS_* flags below
    int* colptr;     // n+1 column starts; colptr[0] = 0, colptr[n] = nnz
    int* rowind;     // nnz row indices, counted from 0
    double* values;  // nnz values
};

constexpr int TAUCS_LOWER = 1;
constexpr int TAUCS_SYMMETRIC = 8;
constexpr int TAUCS_HERMITIAN = 16;
constexpr int TAUCS_DOUBLE = 2048;
constexpr int TAUCS_SINGLE = 4096;

// Allocates an m by n matrix with room for nnz entries.
//   m      rows
//   n      columns
//   nnz    stored entries
//   flags  TAUCS_* bit set
// Returns null when a size is negative or the arrays cannot be allocated.
taucs_ccs_matrix* taucs_ccs_create(int m, int n, int nnz, int flags);

// Releases a matrix made by taucs_ccs_create together with its arrays.
//   A  matrix to release, or null (nothing happens)
void taucs_ccs_free(taucs_ccs_matrix* A);
