#include "sparse/taucs_ccs.h"

#include <cstdlib>

taucs_ccs_matrix* taucs_ccs_create(int m, int n, int nnz, int flags) {
    if (m < 0 || n < 0 || nnz < 0) return nullptr;
    auto* A = static_cast<taucs_ccs_matrix*>(std::malloc(sizeof(taucs_ccs_matrix)));
    if (!A) return nullptr;
    A->n = n;
    A->m = m;
    A->flags = flags;
    // Allocate at least one element so that an empty matrix still has arrays.
    A->colptr = static_cast<int*>(std::malloc(sizeof(int) * (static_cast<size_t>(n) + 1)));
    A->rowind = static_cast<int*>(std::malloc(sizeof(int) * (nnz > 0 ? nnz : 1)));
    A->values = static_cast<double*>(std::malloc(sizeof(double) * (nnz > 0 ? nnz : 1)));
    if (!A->colptr || !A->rowind || !A->values) {
        taucs_ccs_free(A);
        return nullptr;
    }
    return A;
}

void taucs_ccs_free(taucs_ccs_matrix* A) {
    if (!A) return;
    std::free(A->colptr);
    std::free(A->rowind);
    std::free(A->values);
    std::free(A);
}
