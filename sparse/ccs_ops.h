#pragma once

#include <map>
#include <utility>
#include <vector>

#include "sparse/taucs_ccs.h"

// One list of (row, value) pairs per column, in the order of appending.
using CcsColumnLists = std::vector<std::vector<std::pair<int, double>>>;

// One ordered map from row to value per column.
using CcsColumnMaps = std::vector<std::map<int, double>>;

// Every matrix returned below is new and owned by the caller, who releases it
// with ccs_free. Only ccs_add_diagonal and the two refills change an input
// matrix. Row indices are not checked against the row count; a null input
// matrix gives a null result (or no effect).

// Builds a matrix whose column k holds the pairs of lists[k] in list order;
// rows are neither sorted nor merged.
//   lists  #columns lists of (row, value) pairs
//   m      number of rows
//   flags  TAUCS_* bit set of the result
// Returns null when the matrix cannot be allocated.
taucs_ccs_matrix* ccs_from_columns(const CcsColumnLists& lists, int m, int flags = TAUCS_DOUBLE);

// Refills A in place with the matrix ccs_from_columns(lists, m, flags)
// returns, reusing its arrays, when A has as many columns as there are lists
// and stores as many entries as they hold (a matrix built from lists of the
// same lengths does).
//   A      matrix to refill (in/out), or null
//   lists  #columns lists of (row, value) pairs
//   m      number of rows (not negative)
//   flags  TAUCS_* bit set of the result
// Returns false, with A unchanged, when A is null or the counts differ.
bool ccs_refill_from_columns(taucs_ccs_matrix* A, const CcsColumnLists& lists, int m,
                             int flags = TAUCS_DOUBLE);

// Builds a matrix whose column k holds the entries of maps[k] in ascending rows.
//   maps   #columns maps from row to value
//   m      number of rows
//   flags  TAUCS_* bit set of the result
// Returns null when the matrix cannot be allocated.
taucs_ccs_matrix* ccs_from_column_maps(const CcsColumnMaps& maps, int m, int flags);

// Releases A (null is allowed). The caller's pointer is left as it was.
void ccs_free(taucs_ccs_matrix*& A);

// Transpose of A. A symmetric matrix (TAUCS_SYMMETRIC) is copied unchanged;
// otherwise every column of the result lists its rows in ascending order, an
// entry held twice in one column of A appearing twice, side by side.
//   A  m by n matrix
// Returns a new n by m matrix with A's flags, or null.
taucs_ccs_matrix* ccs_transpose(taucs_ccs_matrix*& A);

// Refills C in place with the matrix ccs_transpose(A) returns, reusing its
// arrays, when C has A.m columns and stores as many entries as A.
//   A  m by n matrix
//   C  matrix to refill (in/out), or null
// Returns false, with C unchanged, when A or C is null, C is A, or the counts
// differ.
bool ccs_refill_transpose(taucs_ccs_matrix*& A, taucs_ccs_matrix* C);

// Lower triangle (row >= column, diagonal included) of the product A*B, which
// the caller knows to be symmetric, such as J^T*J. Each result column holds
// strictly ascending rows; an entry exists wherever a product contributed.
//   A  m by k matrix without TAUCS_SYMMETRIC
//   B  k by m matrix without TAUCS_LOWER
// Returns a new m by m matrix with flags 2057, or null when the shapes or
// flags do not fit or the matrix cannot be allocated.
taucs_ccs_matrix* ccs_product_lower(taucs_ccs_matrix*& A, taucs_ccs_matrix*& B);

// y = A*x over the stored entries only (a lower-triangle matrix is not expanded).
//   A  m by n matrix
//   x  n values (input); must not overlap y
//   y  m values (output)
void ccs_times_vector(taucs_ccs_matrix*& A, const double* x, double* y);

// The same on vectors; x holds A.n values, y at least A.m values.
void ccs_times_vector(taucs_ccs_matrix*& A, std::vector<double>& x, std::vector<double>& y);

// Copies the diagonal: d[i] = the first stored entry of column i with row i.
// A column without one, or a null A, leaves d unchanged.
//   A  n by n matrix, or null
//   d  at least n values (in/out)
void ccs_diagonal(const taucs_ccs_matrix* A, std::vector<double>& d);

// Adds mu to every stored diagonal entry of A; a missing diagonal entry is
// not created.
//   A   square matrix (changed in place)
//   mu  shift
void ccs_add_diagonal(taucs_ccs_matrix*& A, double mu);

// Full product A*B with strictly ascending rows in every column; the shapes
// must make the product square.
//   A  m by k matrix without TAUCS_SYMMETRIC
//   B  k by m matrix without TAUCS_LOWER
// Returns a new m by m matrix with flags 2048, or null when the shapes or
// flags do not fit or the matrix cannot be allocated.
taucs_ccs_matrix* ccs_product(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B);

// Copy of A, entries in the same order and the same flags. Returns null when A
// is null or the copy cannot be allocated.
taucs_ccs_matrix* ccs_copy(const taucs_ccs_matrix* A);
