#include "sparse/ccs_ops.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Result columns of a product, gathered before the final matrix is created so
// that its arrays are allocated once at their final length.
struct ColumnBuffer {
    std::vector<int> colptr{0};
    std::vector<int> rowind;
    std::vector<double> values;
};

// Dense accumulator for one result column: a value per row, a mark telling
// whether the row has been touched in the current column, and the touched rows.
// The first contribution to a row is stored as is and later ones are added in
// arrival order, so every sum equals the one an ordered map would build.
class ColumnAccumulator {
public:
    explicit ColumnAccumulator(int rows) : m_value(rows), m_mark(rows, -1) {}

    void add(int column, int row, double v) {
        if (m_mark[row] != column) {
            m_mark[row] = column;
            m_value[row] = v;
            m_rows.push_back(row);
        } else {
            m_value[row] += v;
        }
    }

    // Appends the touched rows of the current column in ascending order.
    void flush(ColumnBuffer& out) {
        std::sort(m_rows.begin(), m_rows.end());
        for (int row : m_rows) {
            out.rowind.push_back(row);
            out.values.push_back(m_value[row]);
        }
        out.colptr.push_back(static_cast<int>(out.rowind.size()));
        m_rows.clear();
    }

private:
    std::vector<double> m_value;
    std::vector<int> m_mark;
    std::vector<int> m_rows;
};

taucs_ccs_matrix* matrix_from_buffer(const ColumnBuffer& buf, int m, int flags) {
    if (buf.rowind.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    const int n = static_cast<int>(buf.colptr.size()) - 1;
    const int nnz = static_cast<int>(buf.rowind.size());
    taucs_ccs_matrix* C = taucs_ccs_create(m, n, nnz, flags);
    if (!C) return nullptr;
    std::copy(buf.colptr.begin(), buf.colptr.end(), C->colptr);
    std::copy(buf.rowind.begin(), buf.rowind.end(), C->rowind);
    std::copy(buf.values.begin(), buf.values.end(), C->values);
    return C;
}

bool product_shapes_fit(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B) {
    if (!A || !B) return false;
    if (A->flags & TAUCS_SYMMETRIC) return false;
    if (B->flags & TAUCS_LOWER) return false;
    return A->m == B->n && A->n == B->m;
}

// Shared loop of the two products: column i of the result gathers va*vb over
// the entries (r, vb) of column i of B and (row, va) of column r of A, both in
// stored order, keeping only rows at or below the diagonal when lower is set.
taucs_ccs_matrix* product(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B, bool lower,
                          int flags) {
    if (!product_shapes_fit(A, B)) return nullptr;
    ColumnAccumulator acc(A->m);
    ColumnBuffer buf;
    buf.colptr.reserve(static_cast<size_t>(B->n) + 1);
    for (int i = 0; i < B->n; ++i) {
        for (int tb = B->colptr[i]; tb < B->colptr[i + 1]; ++tb) {
            const int r = B->rowind[tb];
            const double vb = B->values[tb];
            for (int ta = A->colptr[r]; ta < A->colptr[r + 1]; ++ta) {
                const int row = A->rowind[ta];
                if (lower && row < i) continue;
                acc.add(i, row, A->values[ta] * vb);
            }
        }
        acc.flush(buf);
    }
    return matrix_from_buffer(buf, A->m, flags);
}

// Entries in one container of (row, value) pairs per column, or -1 when the
// count or the number of columns does not fit a matrix.
template <class Columns>
long long count_entries(const Columns& columns) {
    size_t nnz = 0;
    for (const auto& column : columns) nnz += column.size();
    if (nnz > static_cast<size_t>(INT_MAX) || columns.size() > static_cast<size_t>(INT_MAX) - 1) {
        return -1;
    }
    return static_cast<long long>(nnz);
}

// Writes the pairs of the containers into A's arrays, column by column in
// the containers' order; A has room for them.
template <class Columns>
void fill_from_columns(const Columns& columns, taucs_ccs_matrix* A) {
    const int n = A->n;
    int* rowind = A->rowind;
    double* values = A->values;
    int j = 0;
    for (int k = 0; k < n; ++k) {
        A->colptr[k] = j;
        for (const auto& entry : columns[static_cast<size_t>(k)]) {
            rowind[j] = entry.first;
            values[j] = entry.second;
            ++j;
        }
    }
    A->colptr[n] = j;
}

// Builds a matrix from one container of (row, value) pairs per column, the
// pairs stored in the container's order: the lists and the maps of the two
// builders. Counts first, so that the arrays are allocated once.
template <class Columns>
taucs_ccs_matrix* from_columns(const Columns& columns, int m, int flags) {
    const long long nnz = count_entries(columns);
    if (nnz < 0) return nullptr;
    taucs_ccs_matrix* A =
        taucs_ccs_create(m, static_cast<int>(columns.size()), static_cast<int>(nnz), flags);
    if (!A) return nullptr;
    fill_from_columns(columns, A);
    return A;
}

// Writes the transpose of A into C, which has A's shape turned, A's number
// of entries and room for them. start is work space.
void transpose_into(const taucs_ccs_matrix* A, taucs_ccs_matrix* C, std::vector<int>& start) {
    const int nnz = A->colptr[A->n];
    C->n = A->m;
    C->m = A->n;
    C->flags = A->flags;
    if (A->flags & TAUCS_SYMMETRIC) {
        std::memcpy(C->colptr, A->colptr, sizeof(int) * (static_cast<size_t>(A->n) + 1));
        std::memcpy(C->rowind, A->rowind, sizeof(int) * static_cast<size_t>(nnz));
        std::memcpy(C->values, A->values, sizeof(double) * static_cast<size_t>(nnz));
        return;
    }
    // One bucket per row of A, laid out contiguously: count the entries of each
    // row, turn the counts into starts, then append in column order.
    start.assign(static_cast<size_t>(A->m) + 1, 0);
    const int* rowind = A->rowind;
    const double* values = A->values;
    for (int t = 0; t < nnz; ++t) ++start[rowind[t] + 1];
    for (int r = 0; r < A->m; ++r) start[r + 1] += start[r];
    std::copy(start.begin(), start.end(), C->colptr);
    int* next = start.data();
    int* c_rowind = C->rowind;
    double* c_values = C->values;
    const int* colptr = A->colptr;
    // The entries land in many places at once; each place is asked into the
    // cache a few dozen entries ahead, so that the stores need not wait.
    constexpr int kAhead = 64;
    for (int c = 0; c < A->n; ++c) {
        for (int t = colptr[c]; t < colptr[c + 1]; ++t) {
            if (t + kAhead < nnz) {
                const int ahead = next[rowind[t + kAhead]];
                __builtin_prefetch(c_rowind + ahead, 1);
                __builtin_prefetch(c_values + ahead, 1);
            }
            const int j = next[rowind[t]]++;
            c_rowind[j] = c;
            c_values[j] = values[t];
        }
    }
}

}  // namespace

taucs_ccs_matrix* ccs_from_columns(const CcsColumnLists& lists, int m, int flags) {
    return from_columns(lists, m, flags);
}

bool ccs_refill_from_columns(taucs_ccs_matrix* A, const CcsColumnLists& lists, int m, int flags) {
    if (!A || static_cast<size_t>(A->n) != lists.size() || m < 0) return false;
    if (count_entries(lists) != A->colptr[A->n]) return false;
    A->m = m;
    A->flags = flags;
    fill_from_columns(lists, A);
    return true;
}

taucs_ccs_matrix* ccs_from_column_maps(const CcsColumnMaps& maps, int m, int flags) {
    return from_columns(maps, m, flags);
}

void ccs_free(taucs_ccs_matrix*& A) {
    taucs_ccs_free(A);
}

taucs_ccs_matrix* ccs_transpose(taucs_ccs_matrix*& A) {
    if (!A) return nullptr;
    taucs_ccs_matrix* C = taucs_ccs_create(A->n, A->m, A->colptr[A->n], A->flags);
    if (!C) return nullptr;
    std::vector<int> start;
    transpose_into(A, C, start);
    return C;
}

bool ccs_refill_transpose(taucs_ccs_matrix*& A, taucs_ccs_matrix* C) {
    if (!A || !C || A == C || C->n != A->m || C->colptr[C->n] != A->colptr[A->n]) return false;
    std::vector<int> start;
    transpose_into(A, C, start);
    return true;
}

taucs_ccs_matrix* ccs_product_lower(taucs_ccs_matrix*& A, taucs_ccs_matrix*& B) {
    return product(A, B, true, TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER);
}

void ccs_times_vector(taucs_ccs_matrix*& A, const double* x, double* y) {
    if (!A) return;
    for (int r = 0; r < A->m; ++r) y[r] = 0.0;
    for (int i = 0; i < A->n; ++i) {
        for (int t = A->colptr[i]; t < A->colptr[i + 1]; ++t) {
            const int row = A->rowind[t];
            y[row] = x[i] * A->values[t] + y[row];
        }
    }
}

void ccs_times_vector(taucs_ccs_matrix*& A, std::vector<double>& x, std::vector<double>& y) {
    ccs_times_vector(A, x.data(), y.data());
}

void ccs_diagonal(const taucs_ccs_matrix* A, std::vector<double>& d) {
    if (!A) return;
    for (int i = 0; i < A->n; ++i) {
        for (int t = A->colptr[i]; t < A->colptr[i + 1]; ++t) {
            if (A->rowind[t] == i) {
                d[i] = A->values[t];
                break;
            }
        }
    }
}

void ccs_add_diagonal(taucs_ccs_matrix*& A, double mu) {
    if (!A) return;
    for (int i = 0; i < A->n; ++i) {
        for (int t = A->colptr[i]; t < A->colptr[i + 1]; ++t) {
            if (A->rowind[t] == i) A->values[t] += mu;
        }
    }
}

taucs_ccs_matrix* ccs_product(const taucs_ccs_matrix* A, const taucs_ccs_matrix* B) {
    return product(A, B, false, TAUCS_DOUBLE);
}

taucs_ccs_matrix* ccs_copy(const taucs_ccs_matrix* A) {
    if (!A) return nullptr;
    const int nnz = A->colptr[A->n];
    taucs_ccs_matrix* C = taucs_ccs_create(A->m, A->n, nnz, A->flags);
    if (!C) return nullptr;
    std::memcpy(C->colptr, A->colptr, sizeof(int) * (static_cast<size_t>(A->n) + 1));
    std::memcpy(C->rowind, A->rowind, sizeof(int) * static_cast<size_t>(nnz));
    std::memcpy(C->values, A->values, sizeof(double) * static_cast<size_t>(nnz));
    return C;
}
