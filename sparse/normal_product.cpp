#include "sparse/normal_product.h"

#include <algorithm>
#include <cstring>

#include "sparse/ccs_ops.h"

namespace {

constexpr int kBlock = 12;                   // rows per block: the unknowns of one graph node
constexpr int kBlockSize = kBlock * kBlock;  // sums per block
// Most triples in one streak (see NormalProduct::sum_streak).
constexpr int kMaxStreak = 64;
// Largest number of (node, node) pairs that the block table may hold; past it
// (more than 2048 nodes) the product is left to ccs_product_lower.
constexpr long long kMaxPairs = 1LL << 22;

// Order-sensitive checksum of the row indices of A, so that a matrix whose
// pattern changed is not summed into a stale plan.
struct Fingerprint {
    std::uint64_t sum = 0;
    std::uint64_t sum_of_sums = 0;
    void add(int row) {
        sum += static_cast<std::uint64_t>(row) + 1;
        sum_of_sums += sum;
    }
    std::uint64_t value() const { return sum_of_sums * 0x9E3779B97F4A7C15ULL ^ sum; }
};

// Splits column c of A into runs of consecutive entries whose rows lie in one
// block of 12 rows: starts receives the first position of every run and then
// the column's end. Returns false when a row lies outside 0..A->m-1.
bool split_runs(const taucs_ccs_matrix* A, int c, std::vector<int>& starts, Fingerprint& print) {
    starts.clear();
    int node = -1;
    for (int t = A->colptr[c]; t < A->colptr[c + 1]; ++t) {
        const int row = A->rowind[t];
        if (row < 0 || row >= A->m) return false;
        print.add(row);
        if (row / kBlock != node) {
            node = row / kBlock;
            starts.push_back(t);
        }
    }
    starts.push_back(A->colptr[c + 1]);
    return true;
}

// How far the y and the z row of an entry of a coordinate triple lie past
// its x row, by the x row's place in its node (see triple_pattern): 3 for
// the matrix row (node rows 0, 1, 2), 1 for the translation (row 9), and 0
// for a row that no x column holds.
int triple_step(int local) {
    return local < 3 ? 3 : local == 9 ? 1 : 0;
}

// Whether the pattern of columns c, c+1 and c+2 of A is that of a
// coordinate triple: the same linear form applied to the x, y and z
// coordinates of one point, as the three rows of a handle position. Column
// c holds, per node, rows of the first matrix row (node rows 0, 1, 2) and
// the first translation (row 9); columns c+1 and c+2 hold at the same places
// the rows of the second and third matrix row (3 further, then 6) and
// translation (1 further, then 2). The three columns then reach disjoint
// sums of the blocks, as their rows lie in disjoint sets of node rows. The
// rows of column c must lie in 0..A->m-1.
bool triple_pattern(const taucs_ccs_matrix* A, int c) {
    if (c + 2 >= A->n) return false;
    const int b0 = A->colptr[c], b1 = A->colptr[c + 1], b2 = A->colptr[c + 2];
    const int count = b1 - b0;
    if (count == 0 || b2 - b1 != count || A->colptr[c + 3] - b2 != count) return false;
    for (int t = 0; t < count; ++t) {
        const int row = A->rowind[b0 + t];
        const int step = triple_step(row % kBlock);
        if (step == 0 || row + 2 * step >= A->m || A->rowind[b1 + t] != row + step ||
            A->rowind[b2 + t] != row + 2 * step)
            return false;
    }
    return true;
}

// Whether the three columns of a coordinate triple hold equal values, bit
// for bit: then each product of column c is also the product of the two
// others at the same places.
bool equal_triple_values(const taucs_ccs_matrix* A, int c) {
    const int b0 = A->colptr[c], b1 = A->colptr[c + 1], b2 = A->colptr[c + 2];
    const size_t bytes = sizeof(double) * static_cast<size_t>(b1 - b0);
    return std::memcmp(A->values + b1, A->values + b0, bytes) == 0 &&
           std::memcmp(A->values + b2, A->values + b0, bytes) == 0;
}

// Node rows of a full run of a coordinate triple, the four unknowns of one
// node in a handle's position row: the matrix row and the translation of
// the x, y and z coordinates.
constexpr int kFullX[4] = {0, 1, 2, 9};
constexpr int kFullY[4] = {3, 4, 5, 10};
constexpr int kFullZ[4] = {6, 7, 8, 11};

// Place of the sum of node rows (lp, lq) in a block of 144 sums. The 48 sums
// that two full runs of a coordinate triple reach come first: for row i of
// the full run of the block's row node, the x sums against the four entries
// of its column node's full run at 12 i .. 12 i + 3, then the y sums and the
// z sums. The other 96 follow, row by row. So the products of two full runs
// land in six cache lines, and each product row adds to three runs of four.
struct SlotTable {
    int slot[kBlockSize];
};

constexpr SlotTable make_slots() {
    SlotTable t{};
    for (int e = 0; e < kBlockSize; ++e) t.slot[e] = -1;
    const int* rows[3] = {kFullX, kFullY, kFullZ};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 4; ++j)
                t.slot[rows[c][i] * kBlock + rows[c][j]] = 12 * i + 4 * c + j;
    int next = 48;
    for (int e = 0; e < kBlockSize; ++e)
        if (t.slot[e] < 0) t.slot[e] = next++;
    return t;
}

constexpr SlotTable kSlots = make_slots();

// The slot of the sum of node rows (lp, lq).
inline int slot(int lp, int lq) {
    return kSlots.slot[lp * kBlock + lq];
}

// Whether the x node rows of a run are those of a full run, in that order.
bool full_run(const int* lx, int count) {
    return count == 4 && lx[0] == 0 && lx[1] == 1 && lx[2] == 2 && lx[3] == 9;
}

// Whether A's entries begin .. end-1, a run of one node, are a full run:
// node rows 0, 1, 2 and 9, in that order.
bool full_run_rows(const taucs_ccs_matrix* A, int begin, int end) {
    const int* r = A->rowind + begin;
    return end - begin == 4 && r[0] % kBlock == 0 && r[1] == r[0] + 1 && r[2] == r[0] + 2 &&
           r[3] == r[0] + 9;
}

// Two sums side by side, added to in one instruction where the processor
// has such; each lane is rounded as a lone double would be.
typedef double SumPair __attribute__((vector_size(16)));

void add_to_pair(double* sums, SumPair add) {
    SumPair s;
    std::memcpy(&s, sums, sizeof s);
    s += add;
    std::memcpy(sums, &s, sizeof s);
}

// Adds the products of two full runs of a coordinate triple to their block,
// each product to its x, y and z sum: vp holds the values of the run of the
// block's row node, vq those of its column node. On a block of the diagonal
// (one node) this also adds the products above the diagonal, to sums that
// nothing else adds to and the result does not hold.
void add_full_runs(double* block, const double* vp, const double* vq) {
    const SumPair q01 = {vq[0], vq[1]};
    const SumPair q23 = {vq[2], vq[3]};
    for (int i = 0; i < 4; ++i) {
        const SumPair p = {vp[i], vp[i]};
        const SumPair product01 = p * q01;
        const SumPair product23 = p * q23;
        double* sums = block + 12 * i;
        for (int c = 0; c < 3; ++c) {
            add_to_pair(sums + 4 * c, product01);
            add_to_pair(sums + 4 * c + 2, product23);
        }
    }
}

bool product_fits(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B) {
    if (!A || !B) return false;
    if ((A->flags & TAUCS_SYMMETRIC) || (B->flags & TAUCS_LOWER)) return false;
    return A->m == B->n && A->n == B->m;
}

}  // namespace

taucs_ccs_matrix* NormalProduct::lower(taucs_ccs_matrix*& A, taucs_ccs_matrix*& B) {
    m_last_path = Path::generic;
    if (!product_fits(A, B)) return ccs_product_lower(A, B);
    if (m_ready && accumulate(A)) {
        m_last_path = Path::same_pattern;
    } else if (analyse(A) && accumulate(A)) {
        m_last_path = Path::new_pattern;
    } else {
        clear();
        return ccs_product_lower(A, B);
    }
    const int k = m_rows;
    const int nnz = m_result_colptr[k];
    taucs_ccs_matrix* C = taucs_ccs_create(k, k, nnz, TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER);
    if (!C) return nullptr;
    std::copy(m_result_colptr.begin(), m_result_colptr.end(), C->colptr);
    std::copy(m_result_rowind.begin(), m_result_rowind.end(), C->rowind);
    for (int t = 0; t < nnz; ++t) C->values[t] = m_blocks[m_result_offset[t]];
    return C;
}

void NormalProduct::clear() {
    m_ready = false;
    m_rows = m_cols = m_node_count = 0;
    m_fingerprint = 0;
    for (auto* v : {&m_colptr, &m_block_of_pair, &m_result_colptr, &m_result_rowind,
                    &m_result_offset, &m_run_start, &m_local})
        std::vector<int>().swap(*v);
    std::vector<double>().swap(m_blocks);
    std::vector<RunPair>().swap(m_pairs);
    for (auto* v :
         {&m_streak_nodes, &m_streak_sorted, &m_streak_runs, &m_work_nodes, &m_work_sorted})
        std::vector<int>().swap(*v);
}

bool NormalProduct::same_shape(const taucs_ccs_matrix* A) const {
    if (A->m != m_rows || A->n != m_cols) return false;
    return std::memcmp(A->colptr, m_colptr.data(), sizeof(int) * m_colptr.size()) == 0;
}

bool NormalProduct::analyse(const taucs_ccs_matrix* A) {
    clear();
    const int k = A->m;
    const int nb = (k + kBlock - 1) / kBlock;
    if (static_cast<long long>(nb) * nb > kMaxPairs) return false;
    m_block_of_pair.assign(static_cast<size_t>(nb) * nb, -1);

    // Which sums of which block receive a product. A column that holds a row
    // twice would add two products to one sum in an order the blocks do not
    // keep, so such a matrix is refused.
    std::vector<unsigned char> touched;
    std::vector<int> last_column(static_cast<size_t>(k), -1);
    Fingerprint print;
    int blocks = 0;
    for (int c = 0; c < A->n;) {
        if (!split_runs(A, c, m_run_start, print)) return false;
        // The sums of a coordinate triple's y and z columns are the images
        // of those of its x column, whatever the values.
        const int width = triple_pattern(A, c) ? 3 : 1;
        for (int t = A->colptr[c + 1]; t < A->colptr[c + width]; ++t) print.add(A->rowind[t]);
        for (int column = c; column < c + width; ++column) {
            for (int t = A->colptr[column]; t < A->colptr[column + 1]; ++t) {
                int& last = last_column[A->rowind[t]];
                if (last == column) return false;
                last = column;
            }
        }
        // Every pair of runs once, as the sums do (see sum_triple); two full
        // runs of a triple reach the first 48 sums of their block.
        const int runs = static_cast<int>(m_run_start.size()) - 1;
        for (int S = 0; S < runs; ++S) {
            const int nS = A->rowind[m_run_start[S]] / kBlock;
            for (int T = S; T < runs; ++T) {
                const int nT = A->rowind[m_run_start[T]] / kBlock;
                const int p = nT < nS ? S : T, q = nT < nS ? T : S;
                const int np = std::max(nS, nT), nq = std::min(nS, nT);
                int& id = m_block_of_pair[static_cast<size_t>(np) * nb + nq];
                if (id < 0) {
                    id = blocks++;
                    touched.resize(static_cast<size_t>(blocks) * kBlockSize, 0);
                }
                unsigned char* flags = &touched[static_cast<size_t>(id) * kBlockSize];
                if (width == 3 && (np != nq || p == q) &&
                    full_run_rows(A, m_run_start[p], m_run_start[p + 1]) &&
                    full_run_rows(A, m_run_start[q], m_run_start[q + 1])) {
                    std::memset(flags, 1, 48);
                    continue;
                }
                for (int way = 0; way < (np == nq && p != q ? 2 : 1); ++way) {
                    const int tp = way == 0 ? p : q, tq = way == 0 ? q : p;
                    for (int s = m_run_start[tq]; s < m_run_start[tq + 1]; ++s) {
                        const int lq = A->rowind[s] - kBlock * nq;
                        for (int t = m_run_start[tp]; t < m_run_start[tp + 1]; ++t) {
                            const int lp = A->rowind[t] - kBlock * np;
                            if (np == nq && lp < lq) continue;
                            for (int i = 0; i < width; ++i)
                                flags[slot(lp + i * triple_step(lp), lq + i * triple_step(lq))] = 1;
                        }
                    }
                }
            }
        }
        c += width;
    }

    // The result's columns in ascending rows: for column q, the blocks below
    // or on the diagonal in its node column, in ascending node order.
    std::vector<std::vector<int>> nodes_below(static_cast<size_t>(nb));
    for (int np = 0; np < nb; ++np)
        for (int nq = 0; nq <= np; ++nq)
            if (m_block_of_pair[static_cast<size_t>(np) * nb + nq] >= 0)
                nodes_below[static_cast<size_t>(nq)].push_back(np);
    m_result_colptr.assign(static_cast<size_t>(k) + 1, 0);
    for (int q = 0; q < k; ++q) {
        m_result_colptr[q] = static_cast<int>(m_result_rowind.size());
        const int nq = q / kBlock;
        const int lq = q - kBlock * nq;
        for (int np : nodes_below[static_cast<size_t>(nq)]) {
            const int id = m_block_of_pair[static_cast<size_t>(np) * nb + nq];
            for (int lp = 0; lp < kBlock; ++lp) {
                const int p = kBlock * np + lp;
                if (p < q || p >= k) continue;
                if (!touched[static_cast<size_t>(id) * kBlockSize + slot(lp, lq)]) continue;
                m_result_rowind.push_back(p);
                m_result_offset.push_back(id * kBlockSize + slot(lp, lq));
            }
        }
    }
    m_result_colptr[k] = static_cast<int>(m_result_rowind.size());

    m_rows = k;
    m_cols = A->n;
    m_node_count = nb;
    m_fingerprint = print.value();
    m_colptr.assign(A->colptr, A->colptr + A->n + 1);
    m_blocks.resize(static_cast<size_t>(blocks) * kBlockSize);
    m_ready = true;
    return true;
}

bool NormalProduct::accumulate(const taucs_ccs_matrix* A) {
    if (!same_shape(A)) return false;
    // Every sum starts at -0.0, which leaves its first product unchanged
    // (-0.0 + x is x for every x, also for +0.0 and -0.0): the same value as
    // a sum that starts from its first product.
    std::fill(m_blocks.begin(), m_blocks.end(), -0.0);
    Fingerprint print;
    // Columns in ascending order, so that every sum adds its products in the
    // order of the columns of A, as the generic product does; within one
    // column each sum receives a single product. The three columns of a
    // coordinate triple reach disjoint sums, so summing them together keeps
    // that order too.
    bool split = false;  // m_run_start already holds the runs of column c
    for (int c = 0; c < A->n;) {
        if (!split && !split_runs(A, c, m_run_start, print)) return false;
        split = false;
        if (!(triple_pattern(A, c) && equal_triple_values(A, c))) {
            if (!sum_column(A)) return false;
            c += 1;
            continue;
        }
        for (int t = A->colptr[c + 1]; t < A->colptr[c + 3]; ++t) print.add(A->rowind[t]);
        if (!start_streak(A)) {
            if (!sum_triple(A, c)) return false;
            c += 3;
            continue;
        }
        // The triples that follow over the same nodes join the streak, up to
        // a length whose values stay in the cache; the first column that does
        // not join is left split for the next round.
        c += 3;
        for (int members = 1; members < kMaxStreak && c < A->n; ++members) {
            if (!split_runs(A, c, m_run_start, print)) return false;
            split = true;
            if (!(triple_pattern(A, c) && equal_triple_values(A, c) && join_streak(A))) break;
            for (int t = A->colptr[c + 1]; t < A->colptr[c + 3]; ++t) print.add(A->rowind[t]);
            split = false;
            c += 3;
        }
        if (!sum_streak(A)) return false;
    }
    return print.value() == m_fingerprint;
}

bool NormalProduct::streak_nodes(const taucs_ccs_matrix* A, std::vector<int>& nodes) const {
    const int runs = static_cast<int>(m_run_start.size()) - 1;
    nodes.clear();
    for (int r = 0; r < runs; ++r) {
        if (!full_run_rows(A, m_run_start[r], m_run_start[r + 1])) return false;
        nodes.push_back(A->rowind[m_run_start[r]] / kBlock);
    }
    return runs > 0;
}

bool NormalProduct::start_streak(const taucs_ccs_matrix* A) {
    if (!streak_nodes(A, m_streak_nodes)) return false;
    m_streak_sorted = m_streak_nodes;
    std::sort(m_streak_sorted.begin(), m_streak_sorted.end());
    const auto& sorted = m_streak_sorted;
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    m_streak_runs.assign(m_run_start.begin(), m_run_start.end() - 1);
    return true;
}

bool NormalProduct::join_streak(const taucs_ccs_matrix* A) {
    if (!streak_nodes(A, m_work_nodes)) return false;
    m_work_sorted = m_work_nodes;
    std::sort(m_work_sorted.begin(), m_work_sorted.end());
    if (m_work_sorted != m_streak_sorted) return false;
    // The run of each of the streak's nodes, in the order of its first
    // triple; every node is there once.
    const size_t runs = m_streak_nodes.size();
    for (size_t a = 0; a < runs; ++a) {
        size_t r = 0;
        while (m_work_nodes[r] != m_streak_nodes[a]) ++r;
        m_streak_runs.push_back(m_run_start[r]);
    }
    return true;
}

bool NormalProduct::sum_streak(const taucs_ccs_matrix* A) {
    const int nb = m_node_count;
    const double* values = A->values;
    const int runs = static_cast<int>(m_streak_nodes.size());
    const int members = static_cast<int>(m_streak_runs.size()) / runs;
    const int* first = m_streak_runs.data();
    // Pair by pair of nodes, every sum of the pair's block held while the
    // triples of the streak add to it in column order: no other column lies
    // between them.
    for (int a = 0; a < runs; ++a) {
        for (int b = a; b < runs; ++b) {
            const bool swap = m_streak_nodes[b] < m_streak_nodes[a];
            const int p = swap ? a : b, q = swap ? b : a;
            const int id =
                m_block_of_pair[static_cast<size_t>(m_streak_nodes[p]) * nb + m_streak_nodes[q]];
            if (id < 0) return false;
            double* block = &m_blocks[static_cast<size_t>(id) * kBlockSize];
            for (int i = 0; i < 4; ++i) {
                double* sums = block + 12 * i;
                SumPair s[6];
                std::memcpy(s, sums, sizeof s);
                for (int k = 0; k < members; ++k) {
                    const double* vp = values + first[k * runs + p];
                    const double* vq = values + first[k * runs + q];
                    const SumPair pp = {vp[i], vp[i]};
                    const SumPair q01 = {vq[0], vq[1]};
                    const SumPair q23 = {vq[2], vq[3]};
                    const SumPair product01 = pp * q01;
                    const SumPair product23 = pp * q23;
                    s[0] += product01;
                    s[1] += product23;
                    s[2] += product01;
                    s[3] += product23;
                    s[4] += product01;
                    s[5] += product23;
                }
                std::memcpy(sums, s, sizeof s);
            }
        }
    }
    return true;
}

bool NormalProduct::sum_column(const taucs_ccs_matrix* A) {
    const int nb = m_node_count;
    const int* rowind = A->rowind;
    const double* values = A->values;
    const int runs = static_cast<int>(m_run_start.size()) - 1;
    for (int S = 0; S < runs; ++S) {
        const int s_begin = m_run_start[S], s_end = m_run_start[S + 1];
        const int nq = rowind[s_begin] / kBlock;
        for (int T = 0; T < runs; ++T) {
            const int t_begin = m_run_start[T], t_end = m_run_start[T + 1];
            const int np = rowind[t_begin] / kBlock;
            if (np < nq) continue;
            const int id = m_block_of_pair[static_cast<size_t>(np) * nb + nq];
            if (id < 0) return false;
            double* block = &m_blocks[static_cast<size_t>(id) * kBlockSize];
            for (int s = s_begin; s < s_end; ++s) {
                const int lq = rowind[s] - kBlock * nq;
                const double vs = values[s];
                if (np == nq) {
                    for (int t = t_begin; t < t_end; ++t) {
                        const int lp = rowind[t] - kBlock * np;
                        if (lp >= lq) block[slot(lp, lq)] += values[t] * vs;
                    }
                } else {
                    for (int t = t_begin; t < t_end; ++t) {
                        const int lp = rowind[t] - kBlock * np;
                        block[slot(lp, lq)] += values[t] * vs;
                    }
                }
            }
        }
    }
    return true;
}

bool NormalProduct::sum_triple(const taucs_ccs_matrix* A, int c) {
    const int nb = m_node_count;
    const int begin = A->colptr[c];
    const int* rowind = A->rowind + begin;
    const double* values = A->values + begin;
    const int count = A->colptr[c + 1] - begin;
    const int runs = static_cast<int>(m_run_start.size()) - 1;
    // Per entry of column c: its row within its node for the x column, and
    // those of the same entry in the y and z columns; per run: its node,
    // first entry, end and whether it is full.
    m_local.resize(static_cast<size_t>(3 * count + 4 * runs));
    int* lx = m_local.data();
    int* ly = lx + count;
    int* lz = ly + count;
    int* node = lz + count;
    int* first = node + runs;
    int* end = first + runs;
    int* full = end + runs;
    for (int t = 0; t < count; ++t) {
        lx[t] = rowind[t] % kBlock;
        const int step = triple_step(lx[t]);
        ly[t] = lx[t] + step;
        lz[t] = lx[t] + 2 * step;
    }
    for (int r = 0; r < runs; ++r) {
        first[r] = m_run_start[r] - begin;
        end[r] = m_run_start[r + 1] - begin;
        node[r] = rowind[first[r]] / kBlock;
        full[r] = full_run(lx + first[r], end[r] - first[r]);
    }
    // Every pair of runs once, the run of the larger node giving the block's
    // rows; within a column each sum receives one product, so the order of
    // the pairs does not matter. The blocks are found first.
    m_pairs.clear();
    for (int S = 0; S < runs; ++S) {
        for (int T = S; T < runs; ++T) {
            const bool swap = node[T] < node[S];
            const int p = swap ? S : T, q = swap ? T : S;
            const int id = m_block_of_pair[static_cast<size_t>(node[p]) * nb + node[q]];
            if (id < 0) return false;
            m_pairs.push_back({id * kBlockSize, p, q});
        }
    }
    for (const RunPair& pair : m_pairs) {
        double* block = &m_blocks[pair.offset];
        const int p = pair.p, q = pair.q;
        const bool diagonal = node[p] == node[q];
        if (full[p] && full[q] && (!diagonal || p == q)) {
            add_full_runs(block, values + first[p], values + first[q]);
            continue;
        }
        // Two runs of one node add to one block of the diagonal each way.
        for (int way = 0; way < (diagonal && p != q ? 2 : 1); ++way) {
            const int tp = way == 0 ? p : q, tq = way == 0 ? q : p;
            for (int s = first[tq]; s < end[tq]; ++s) {
                const int qx = lx[s], qy = ly[s], qz = lz[s];
                const double vs = values[s];
                for (int t = first[tp]; t < end[tp]; ++t) {
                    if (diagonal && lx[t] < qx) continue;
                    const double product = values[t] * vs;
                    block[slot(lx[t], qx)] += product;
                    block[slot(ly[t], qy)] += product;
                    block[slot(lz[t], qz)] += product;
                }
            }
        }
    }
    return true;
}
