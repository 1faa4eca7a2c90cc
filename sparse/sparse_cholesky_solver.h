#pragma once

#include <cstdio>
#include <vector>

#include "sparse/taucs_ccs.h"

struct cholmod_common_struct;
struct cholmod_factor_struct;
struct cholmod_dense_struct;

// Solves symmetric positive-definite systems A*x = b whose matrix stores its
// lower triangle (flags 2057; the flags of a given matrix are not read). A
// full factorisation computes a nested-dissection ordering with METIS, permutes
// the matrix symmetrically, and runs CHOLMOD's supernodal symbolic and numeric
// Cholesky phases; a refactorisation repeats only the numeric phase for a
// matrix of the same order and pattern. The solver keeps its own CHOLMOD
// workspace and prints nothing.
//
// A factorisation that fails (invalid matrix, not positive definite, factor or
// solution not finite, refused refactorisation) leaves the solver without a
// usable factor: factor and refactor return false, has_factor() is false, and
// solve returns false with x set to zeros until a factorisation succeeds.
class SparseCholeskySolver {
public:
    // Creates a solver with work vectors for n unknowns (none when n <= 0;
    // they grow when a larger matrix is factored).
    //   n    expected order of the matrices
    //   log  when true, each phase writes a line to "taucs.log" in the working
    //        directory
    explicit SparseCholeskySolver(int n = 0, bool log = false);
    ~SparseCholeskySolver();
    SparseCholeskySolver(const SparseCholeskySolver&) = delete;
    SparseCholeskySolver& operator=(const SparseCholeskySolver&) = delete;

    // Releases the work vectors and allocates them for n unknowns.
    //   n  length of the two work vectors (0 or less: none)
    void allocate(int n);

    // Orders, analyses and factors A. The arrays of A are only read during the
    // call; A may be released afterwards.
    //   A  n by n matrix, lower triangle stored (row >= column in every entry)
    // Returns false when A is null or malformed, not positive definite, or its
    // factor is not finite; the solver then holds no usable factor.
    bool factor(const taucs_ccs_matrix* A);

    // Numeric factorisation of A with the ordering and symbolic structure of the
    // last factor call.
    //   A  matrix of the same order and the same stored pattern as that call
    // Returns false when no factor call came before, when the order or pattern
    // differ (refused, nothing is computed), or as factor does; the solver then
    // holds no usable factor.
    bool refactor(const taucs_ccs_matrix* A);

    // x = A^-1 * b for the matrix of the last factorisation.
    //   x  n values (output); may be the same array as b
    //   b  n values (input)
    // Returns false, with x set to zeros, when there is no usable factor or the
    // solution is not finite (the factor is then dropped).
    bool solve(double* x, const double* b);

    // factor and refactor on a copy held by the solver: compressed columns of
    // the lower triangle, colptr with order + 1 entries.
    bool factor(const std::vector<int>& colptr, const std::vector<int>& rowind,
                const std::vector<double>& values);
    bool refactor(const std::vector<int>& colptr, const std::vector<int>& rowind,
                  const std::vector<double>& values);

    // factor and refactor on the held matrix.
    bool factor();
    bool refactor();

    // Removes unknown k, whose value is known, from the held matrix and from
    // the right-hand side: b loses value times column k of the matrix, then row
    // and column k are dropped and the entries of b and a2 above k move down by
    // one. The held matrix then has order N-1 and must be factored again; the
    // current factor is dropped. Nothing happens when k is not below N.
    //   k      unknown to remove, 0 <= k < N
    //   value  its known value
    //   a2     N values kept in step with b (in/out)
    //   b      N right-hand-side values (in/out)
    void eliminate(int k, double value, double* a2, double* b);

    // True when the last factorisation succeeded and solve can use it.
    bool has_factor() const { return m_factor_ok; }

private:
    bool factor_matrix(const taucs_ccs_matrix* A, bool keep_ordering);
    bool numeric_phase();
    void set_header(const taucs_ccs_matrix* A);
    void set_header_from_held();
    void release_factor();
    void log_line(const char* text);

    taucs_ccs_matrix m_matrix;        // header over the arrays of the matrix being factored
    taucs_ccs_matrix* m_permuted;     // permuted copy, upper triangle, within one factorisation
    cholmod_factor_struct* m_factor;  // symbolic structure and numeric blocks
    std::vector<int> m_perm;          // new position i holds old unknown m_perm[i]
    std::vector<int> m_invperm;       // old unknown j sits at new position m_invperm[j]
    std::vector<double> m_px;         // permuted solution
    std::vector<double> m_pb;         // permuted right-hand side
    std::vector<double> m_values;     // held matrix: values
    std::vector<int> m_rowind;        // held matrix: row indices
    std::vector<int> m_colptr;        // held matrix: column starts

    cholmod_common_struct* m_common;  // this solver's CHOLMOD workspace
    cholmod_dense_struct* m_x_work;   // CHOLMOD's solution and work vectors, reused
    cholmod_dense_struct* m_y_work;
    cholmod_dense_struct* m_e_work;
    std::vector<int> m_pattern_colptr;  // pattern of the last factor call, for refactor
    std::vector<int> m_pattern_rowind;
    bool m_factor_ok;
    std::FILE* m_log;
};
