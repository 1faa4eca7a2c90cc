#pragma once

#include <cstdint>
#include <vector>

#include "sparse/taucs_ccs.h"

// The lower triangle of A*B where B is the transpose of A, as J^T*J from J^T
// and J, for a sequence of matrices A that share one non-zero pattern (the
// Jacobians of the steps of one solve). The first product with a pattern
// finds the result's pattern; later ones only sum values, into dense 12 by 12
// blocks of the result (one block per pair of graph nodes) that are then
// gathered into the compressed columns. The x, y and z rows of a handle
// position (a coordinate triple, with equal values) form each product once
// for their three sums, and handles in a row over the same nodes hold each
// sum while they add to it.
//
// Every result is bit for bit the matrix that ccs_product_lower(A, B) returns:
// the same entries in the same order, each summed over the columns of A in
// ascending order. Where the blocks cannot serve A (a column of A holds a row
// twice, or A has more than 2048 blocks of 12 rows, that is graph nodes, since
// the table of their pairs grows with the square of their number) the
// product is left to ccs_product_lower itself.
class NormalProduct {
public:
    NormalProduct() = default;
    NormalProduct(const NormalProduct&) = delete;
    NormalProduct& operator=(const NormalProduct&) = delete;

    // Lower triangle of A*B.
    //   A  k by m matrix without TAUCS_SYMMETRIC
    //   B  m by k matrix, ccs_transpose(A) (only its shape and flags are read
    //      unless the product is left to ccs_product_lower)
    // Returns a new k by k matrix with flags 2057, owned by the caller, or
    // null as ccs_product_lower does (shapes or flags do not fit, or no
    // memory).
    taucs_ccs_matrix* lower(taucs_ccs_matrix*& A, taucs_ccs_matrix*& B);

    // Forgets the pattern and releases the work arrays.
    void clear();

    // How the last call of lower() formed its product: in blocks, on a
    // pattern that the call found or on the one found before it, or left to
    // ccs_product_lower (as before the first call).
    enum class Path { generic, new_pattern, same_pattern };
    Path last_path() const { return m_last_path; }

private:
    // Finds the pattern of the result for the pattern of A. Returns false
    // when the blocks cannot serve A.
    bool analyse(const taucs_ccs_matrix* A);

    // Sums the values of A into the blocks. Returns false when A's pattern
    // is not the analysed one.
    bool accumulate(const taucs_ccs_matrix* A);

    // Sums the products of the column of A whose runs of one node
    // m_run_start holds into the blocks. Returns false when a block is
    // missing.
    bool sum_column(const taucs_ccs_matrix* A);

    // The same for the coordinate triple of columns c, c+1 and c+2, each
    // product formed once and added to its three sums.
    bool sum_triple(const taucs_ccs_matrix* A, int c);

    // A streak is a run of consecutive coordinate triples whose runs are
    // all full, over one set of distinct nodes (in any order): their
    // products are summed pair of nodes by pair of nodes, each sum held
    // while the triples add to it in column order.

    // Nodes of the runs in m_run_start when all runs are full, in column
    // order. Returns false otherwise.
    bool streak_nodes(const taucs_ccs_matrix* A, std::vector<int>& nodes) const;

    // Starts a streak with the triple whose first column's runs m_run_start
    // holds. Returns false when it cannot start one.
    bool start_streak(const taucs_ccs_matrix* A);

    // Adds the triple whose first column's runs m_run_start holds to the
    // streak. Returns false, leaving the streak as it was, when its nodes
    // are not the streak's.
    bool join_streak(const taucs_ccs_matrix* A);

    // Sums the products of the streak into the blocks. Returns false when a
    // block is missing.
    bool sum_streak(const taucs_ccs_matrix* A);

    // Whether A has the analysed shape and column starts.
    bool same_shape(const taucs_ccs_matrix* A) const;

    bool m_ready = false;              // a pattern is analysed
    Path m_last_path = Path::generic;  // how the last product was formed
    int m_rows = 0;                    // rows of A (unknowns)
    int m_cols = 0;                    // columns of A (residual rows)
    int m_node_count = 0;              // row blocks of 12
    std::uint64_t m_fingerprint = 0;   // hash of A's row indices
    std::vector<int> m_colptr;         // A's column starts
    std::vector<int> m_block_of_pair;  // per (node p, node q): block, or -1
    std::vector<double> m_blocks;      // 144 sums per block
    std::vector<int> m_result_colptr;  // pattern of the result
    std::vector<int> m_result_rowind;
    std::vector<int> m_result_offset;  // per result entry: its place in m_blocks
    std::vector<int> m_run_start;      // work: runs of one node in a column
    std::vector<int> m_local;          // work: node rows of a triple's entries
    // A pair of runs of one column: the place of its block in m_blocks and
    // the runs of the block's row node (p) and column node (q).
    struct RunPair {
        int offset, p, q;
    };
    std::vector<RunPair> m_pairs;      // work: a triple's pairs of runs
    std::vector<int> m_streak_nodes;   // work: the streak's nodes, first triple's order
    std::vector<int> m_streak_sorted;  // work: the same, ascending
    std::vector<int> m_streak_runs;    // work: per triple, per node: its run's start
    std::vector<int> m_work_nodes;     // work: nodes of a candidate triple
    std::vector<int> m_work_sorted;    // work: the same, ascending
};
