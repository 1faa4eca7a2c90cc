#include "sparse/sparse_cholesky_solver.h"

#include "sparse/blas_threads.h"

#include <cholmod.h>
#include <metis.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <utility>

namespace {

// True when A is a square compressed-column matrix whose column starts are
// consistent and whose entries all lie on or below the diagonal.
bool valid_lower(const taucs_ccs_matrix* A) {
    if (!A || A->n < 0 || !A->colptr) return false;
    if (A->colptr[0] != 0) return false;
    for (int c = 0; c < A->n; ++c) {
        if (A->colptr[c + 1] < A->colptr[c]) return false;
    }
    if (A->colptr[A->n] > 0 && (!A->rowind || !A->values)) return false;
    for (int c = 0; c < A->n; ++c) {
        for (int t = A->colptr[c]; t < A->colptr[c + 1]; ++t) {
            if (A->rowind[t] < c || A->rowind[t] >= A->n) return false;
        }
    }
    return true;
}

void identity_ordering(int n, std::vector<int>& perm, std::vector<int>& invperm) {
    perm.resize(n);
    std::iota(perm.begin(), perm.end(), 0);
    invperm = perm;
}

// Nested-dissection ordering of the pattern of A by METIS. The graph has one
// vertex per unknown and one edge per off-diagonal entry (duplicates merged).
// A pattern METIS cannot order (fewer than two unknowns, no off-diagonal
// entry), or a METIS failure, gives the identity ordering.
void metis_ordering(const taucs_ccs_matrix& A, std::vector<int>& perm, std::vector<int>& invperm) {
    const int n = A.n;
    identity_ordering(n, perm, invperm);
    if (n < 2) return;

    std::vector<idx_t> xadj(static_cast<size_t>(n) + 1, 0);
    size_t off_diagonal = 0;
    for (int c = 0; c < n; ++c) {
        for (int t = A.colptr[c]; t < A.colptr[c + 1]; ++t) {
            const int r = A.rowind[t];
            if (r == c) continue;
            ++xadj[r + 1];
            ++xadj[c + 1];
            ++off_diagonal;
        }
    }
    if (off_diagonal == 0) return;
    for (int v = 0; v < n; ++v) xadj[v + 1] += xadj[v];
    std::vector<idx_t> adjncy(static_cast<size_t>(xadj[n]));
    std::vector<idx_t> fill(xadj.begin(), xadj.end() - 1);
    for (int c = 0; c < n; ++c) {
        for (int t = A.colptr[c]; t < A.colptr[c + 1]; ++t) {
            const int r = A.rowind[t];
            if (r == c) continue;
            adjncy[fill[r]++] = c;
            adjncy[fill[c]++] = r;
        }
    }
    // Sort each neighbour list and drop repeated edges, compacting in place.
    idx_t out = 0;
    idx_t begin = 0;
    for (int v = 0; v < n; ++v) {
        const idx_t end = xadj[v + 1];
        std::sort(adjncy.begin() + begin, adjncy.begin() + end);
        const idx_t start = out;
        for (idx_t t = begin; t < end; ++t) {
            if (t > begin && adjncy[t] == adjncy[t - 1]) continue;
            adjncy[out++] = adjncy[t];
        }
        xadj[v] = start;
        begin = end;
    }
    xadj[n] = out;

    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    options[METIS_OPTION_DBGLVL] = 0;
    idx_t nv = n;
    std::vector<idx_t> new_to_old(n), old_to_new(n);
    if (METIS_NodeND(&nv, xadj.data(), adjncy.data(), nullptr, options, new_to_old.data(),
                     old_to_new.data()) != METIS_OK) {
        return;
    }
    // Accept the result only if it is a permutation with its inverse.
    for (int i = 0; i < n; ++i) {
        const idx_t j = new_to_old[i];
        if (j < 0 || j >= n || old_to_new[j] != i) return;
    }
    for (int i = 0; i < n; ++i) {
        perm[i] = static_cast<int>(new_to_old[i]);
        invperm[perm[i]] = i;
    }
}

// P*A*P^T for the lower-triangle matrix A, stored as its upper triangle with
// ascending rows in every column; repeated entries are summed in stored order.
taucs_ccs_matrix* permute_to_upper(const taucs_ccs_matrix& A, const std::vector<int>& invperm) {
    const int n = A.n;
    const int nnz = A.colptr[n];
    taucs_ccs_matrix* C = taucs_ccs_create(n, n, nnz, TAUCS_DOUBLE | TAUCS_SYMMETRIC);
    if (!C) return nullptr;

    std::vector<int> start(static_cast<size_t>(n) + 1, 0);
    for (int c = 0; c < n; ++c) {
        for (int t = A.colptr[c]; t < A.colptr[c + 1]; ++t) {
            ++start[std::max(invperm[A.rowind[t]], invperm[c]) + 1];
        }
    }
    for (int c = 0; c < n; ++c) start[c + 1] += start[c];
    std::vector<std::pair<int, double>> entries(static_cast<size_t>(nnz));
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int c = 0; c < n; ++c) {
        for (int t = A.colptr[c]; t < A.colptr[c + 1]; ++t) {
            const int i = invperm[A.rowind[t]];
            const int j = invperm[c];
            entries[next[std::max(i, j)]++] = {std::min(i, j), A.values[t]};
        }
    }
    int out = 0;
    for (int c = 0; c < n; ++c) {
        C->colptr[c] = out;
        auto first = entries.begin() + start[c];
        auto last = entries.begin() + start[c + 1];
        std::stable_sort(first, last,
                         [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
                             return a.first < b.first;
                         });
        for (auto it = first; it != last; ++it) {
            if (out > C->colptr[c] && C->rowind[out - 1] == it->first) {
                C->values[out - 1] += it->second;
            } else {
                C->rowind[out] = it->first;
                C->values[out] = it->second;
                ++out;
            }
        }
    }
    C->colptr[n] = out;
    return C;
}

// CHOLMOD's view of a compressed-column matrix that stores its upper triangle;
// the arrays stay with the matrix.
cholmod_sparse upper_view(const taucs_ccs_matrix& C) {
    cholmod_sparse S;
    std::memset(&S, 0, sizeof(S));
    S.nrow = static_cast<size_t>(C.n);
    S.ncol = static_cast<size_t>(C.n);
    S.nzmax = static_cast<size_t>(std::max(C.colptr[C.n], 1));
    S.p = C.colptr;
    S.i = C.rowind;
    S.x = C.values;
    S.stype = 1;
    S.itype = CHOLMOD_INT;
    S.xtype = CHOLMOD_REAL;
    S.dtype = CHOLMOD_DOUBLE;
    S.sorted = 1;
    S.packed = 1;
    return S;
}

// A supernodal LL^T factor can be used when all its values are finite and every
// pivot (squared diagonal of L) is large enough that its inverse is finite.
bool factor_usable(const cholmod_factor& L) {
    if (!L.is_super || !L.is_ll || L.xtype != CHOLMOD_REAL) return false;
    const double* x = static_cast<const double*>(L.x);
    for (size_t t = 0; t < L.xsize; ++t) {
        if (!std::isfinite(x[t])) return false;
    }
    const int* super = static_cast<const int*>(L.super);
    const int* pi = static_cast<const int*>(L.pi);
    const int* px = static_cast<const int*>(L.px);
    for (size_t s = 0; s < L.nsuper; ++s) {
        const int ncols = super[s + 1] - super[s];
        const int nrows = pi[s + 1] - pi[s];
        for (int j = 0; j < ncols; ++j) {
            const double d = x[px[s] + static_cast<size_t>(j) * nrows + j];
            if (!(d * d >= DBL_MIN)) return false;
        }
    }
    return true;
}

}  // namespace

SparseCholeskySolver::SparseCholeskySolver(int n, bool log)
    : m_permuted(nullptr),
      m_factor(nullptr),
      m_common(new cholmod_common),
      m_x_work(nullptr),
      m_y_work(nullptr),
      m_e_work(nullptr),
      m_factor_ok(false),
      m_log(nullptr) {
    std::memset(&m_matrix, 0, sizeof(m_matrix));
    // The matrices of this program are small enough that a single BLAS thread
    // factors them fastest, and idle worker threads only cost time on a busy
    // machine; the first solver of the process sets that once. A caller may
    // still choose another count with set_blas_threads afterwards.
    static std::once_flag blas_once;
    std::call_once(blas_once, [] { set_blas_threads(1); });
    cholmod_start(m_common);
    // Silent, supernodal, and with the ordering given: the matrix handed to
    // CHOLMOD is already permuted, so CHOLMOD computes no ordering of its own.
    // It only postorders the elimination tree, which leaves the fill and the
    // operation count unchanged but gives larger supernodes (its solve undoes
    // that postorder itself).
    m_common->print = 0;
    m_common->error_handler = nullptr;
    m_common->supernodal = CHOLMOD_SUPERNODAL;
    m_common->nmethods = 1;
    m_common->method[0].ordering = CHOLMOD_NATURAL;
    m_common->postorder = 1;
    m_common->final_ll = 1;
    m_common->quick_return_if_not_posdef = 1;
    if (log) m_log = std::fopen("taucs.log", "w");
    if (n > 0) allocate(n);
}

SparseCholeskySolver::~SparseCholeskySolver() {
    release_factor();
    cholmod_free_dense(&m_x_work, m_common);
    cholmod_free_dense(&m_y_work, m_common);
    cholmod_free_dense(&m_e_work, m_common);
    cholmod_finish(m_common);
    delete m_common;
    if (m_log) std::fclose(m_log);
}

void SparseCholeskySolver::allocate(int n) {
    m_px.clear();
    m_pb.clear();
    m_px.shrink_to_fit();
    m_pb.shrink_to_fit();
    if (n > 0) {
        m_px.resize(n);
        m_pb.resize(n);
    }
}

void SparseCholeskySolver::release_factor() {
    m_factor_ok = false;
    if (m_factor) cholmod_free_factor(&m_factor, m_common);
    m_factor = nullptr;
}

void SparseCholeskySolver::log_line(const char* text) {
    if (!m_log) return;
    std::fprintf(m_log, "%s (order %d)\n", text, m_matrix.n);
    std::fflush(m_log);
}

void SparseCholeskySolver::set_header(const taucs_ccs_matrix* A) {
    m_matrix.n = (A && A->n >= 0) ? A->n : 0;
    m_matrix.m = m_matrix.n;
    m_matrix.flags = TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER;
    m_matrix.colptr = A ? A->colptr : nullptr;
    m_matrix.rowind = A ? A->rowind : nullptr;
    m_matrix.values = A ? A->values : nullptr;
}

bool SparseCholeskySolver::numeric_phase() {
    const int n = m_matrix.n;
    m_permuted = permute_to_upper(m_matrix, m_invperm);
    bool ok = false;
    if (m_permuted) {
        cholmod_sparse S = upper_view(*m_permuted);
        if (!m_factor) m_factor = cholmod_analyze(&S, m_common);
        if (m_factor) {
            cholmod_factorize(&S, m_factor, m_common);
            ok = m_common->status == CHOLMOD_OK && m_factor->minor == static_cast<size_t>(n) &&
                 factor_usable(*m_factor);
        }
    }
    taucs_ccs_free(m_permuted);
    m_permuted = nullptr;
    return ok;
}

bool SparseCholeskySolver::factor_matrix(const taucs_ccs_matrix* A, bool keep_ordering) {
    const bool valid = valid_lower(A);
    set_header(A);
    bool ok = false;
    if (!keep_ordering) {
        release_factor();
        m_perm.clear();
        m_invperm.clear();
        m_pattern_colptr.clear();
        m_pattern_rowind.clear();
        if (valid) {
            if (static_cast<size_t>(A->n) > m_px.size()) allocate(A->n);
            metis_ordering(m_matrix, m_perm, m_invperm);
            m_pattern_colptr.assign(A->colptr, A->colptr + A->n + 1);
            m_pattern_rowind.assign(A->rowind, A->rowind + A->colptr[A->n]);
            ok = A->n == 0 || numeric_phase();
            log_line(ok ? "factor: done" : "factor: not positive definite or not finite");
        } else {
            log_line("factor: malformed matrix refused");
        }
    } else {
        m_factor_ok = false;
        const bool analysed =
            !m_pattern_colptr.empty() && (m_factor || m_pattern_colptr.size() == 1);
        const bool same_pattern =
            valid && analysed && static_cast<size_t>(A->n) + 1 == m_pattern_colptr.size() &&
            std::equal(m_pattern_colptr.begin(), m_pattern_colptr.end(), A->colptr) &&
            std::equal(m_pattern_rowind.begin(), m_pattern_rowind.end(), A->rowind);
        if (same_pattern) {
            ok = A->n == 0 || numeric_phase();
            log_line(ok ? "refactor: done" : "refactor: not positive definite or not finite");
        } else {
            log_line("refactor: refused, no factor of this order and pattern");
        }
    }
    m_factor_ok = ok;
    // The matrix's arrays are borrowed only for the length of the call.
    m_matrix.colptr = nullptr;
    m_matrix.rowind = nullptr;
    m_matrix.values = nullptr;
    return ok;
}

bool SparseCholeskySolver::factor(const taucs_ccs_matrix* A) {
    return factor_matrix(A, false);
}

bool SparseCholeskySolver::refactor(const taucs_ccs_matrix* A) {
    return factor_matrix(A, true);
}

bool SparseCholeskySolver::solve(double* x, const double* b) {
    const int n = m_matrix.n;
    if (!m_factor_ok) {
        std::fill(x, x + n, 0.0);
        return false;
    }
    if (n == 0) return true;
    if (m_pb.size() < static_cast<size_t>(n)) allocate(n);
    for (int i = 0; i < n; ++i) m_pb[i] = b[m_perm[i]];

    cholmod_dense B;
    std::memset(&B, 0, sizeof(B));
    B.nrow = static_cast<size_t>(n);
    B.ncol = 1;
    B.nzmax = static_cast<size_t>(n);
    B.d = static_cast<size_t>(n);
    B.x = m_pb.data();
    B.xtype = CHOLMOD_REAL;
    B.dtype = CHOLMOD_DOUBLE;
    bool ok = cholmod_solve2(CHOLMOD_A, m_factor, &B, nullptr, &m_x_work, nullptr, &m_y_work,
                             &m_e_work, m_common) != 0;
    if (ok) {
        const double* px = static_cast<const double*>(m_x_work->x);
        for (int i = 0; i < n; ++i) {
            m_px[i] = px[i];
            if (!std::isfinite(px[i])) ok = false;
        }
    }
    if (!ok) {
        m_factor_ok = false;
        log_line("solve: solution not finite, factor dropped");
        std::fill(x, x + n, 0.0);
        return false;
    }
    for (int i = 0; i < n; ++i) x[m_perm[i]] = m_px[i];
    return true;
}

void SparseCholeskySolver::set_header_from_held() {
    m_matrix.n = m_colptr.empty() ? 0 : static_cast<int>(m_colptr.size()) - 1;
    m_matrix.m = m_matrix.n;
    m_matrix.flags = TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER;
    m_matrix.colptr = m_colptr.empty() ? nullptr : m_colptr.data();
    m_matrix.rowind = m_rowind.data();
    m_matrix.values = m_values.data();
}

bool SparseCholeskySolver::factor(const std::vector<int>& colptr, const std::vector<int>& rowind,
                                  const std::vector<double>& values) {
    m_colptr = colptr;
    m_rowind = rowind;
    m_values = values;
    return factor();
}

bool SparseCholeskySolver::refactor(const std::vector<int>& colptr, const std::vector<int>& rowind,
                                    const std::vector<double>& values) {
    m_colptr = colptr;
    m_rowind = rowind;
    m_values = values;
    return refactor();
}

namespace {

// The held vectors as a matrix, or null when they do not describe one (an
// empty column-start vector, or fewer stored entries than it counts).
const taucs_ccs_matrix* held_view(taucs_ccs_matrix& view, const std::vector<int>& colptr,
                                  const std::vector<int>& rowind,
                                  const std::vector<double>& values) {
    if (colptr.empty()) return nullptr;
    const int n = static_cast<int>(colptr.size()) - 1;
    const int nnz = colptr[n];
    if (nnz < 0 || static_cast<size_t>(nnz) > rowind.size() ||
        static_cast<size_t>(nnz) > values.size()) {
        return nullptr;
    }
    view.n = n;
    view.m = n;
    view.flags = TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER;
    view.colptr = const_cast<int*>(colptr.data());
    view.rowind = const_cast<int*>(rowind.data());
    view.values = const_cast<double*>(values.data());
    return &view;
}

}  // namespace

bool SparseCholeskySolver::factor() {
    taucs_ccs_matrix view;
    return factor_matrix(held_view(view, m_colptr, m_rowind, m_values), false);
}

bool SparseCholeskySolver::refactor() {
    taucs_ccs_matrix view;
    return factor_matrix(held_view(view, m_colptr, m_rowind, m_values), true);
}

void SparseCholeskySolver::eliminate(int k, double value, double* a2, double* b) {
    taucs_ccs_matrix view;
    if (!valid_lower(held_view(view, m_colptr, m_rowind, m_values))) return;
    const int N = static_cast<int>(m_colptr.size()) - 1;
    if (k < 0 || k >= N) return;
    // Move the known unknown's contributions to the right-hand side.
    for (int t = m_colptr[k]; t < m_colptr[k + 1]; ++t) {
        b[m_rowind[t]] -= value * m_values[t];
    }
    for (int i = 0; i < k; ++i) {
        for (int t = m_colptr[i]; t < m_colptr[i + 1]; ++t) {
            if (m_rowind[t] == k) b[i] -= value * m_values[t];
        }
    }
    // Drop row and column k, compacting the three vectors in place.
    int out = 0;
    for (int c = 0, nc = 0; c < N; ++c) {
        const int begin = m_colptr[c];
        const int end = m_colptr[c + 1];
        if (c == k) continue;
        m_colptr[nc++] = out;
        for (int t = begin; t < end; ++t) {
            const int r = m_rowind[t];
            if (r == k) continue;
            m_rowind[out] = r > k ? r - 1 : r;
            m_values[out] = m_values[t];
            ++out;
        }
    }
    m_colptr[N - 1] = out;
    m_colptr.resize(N);
    m_rowind.resize(out);
    m_values.resize(out);
    for (int i = k + 1; i < N; ++i) {
        b[i - 1] = b[i];
        a2[i - 1] = a2[i];
    }
    // The factor belongs to the matrix of order N and cannot solve the new one.
    m_factor_ok = false;
    m_matrix.n = N - 1;
    m_matrix.m = N - 1;
}
