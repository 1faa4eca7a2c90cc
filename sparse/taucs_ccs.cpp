#include "sparse/taucs_ccs.h"

#include <cstdlib>

#include "memory/large_pages.h"

namespace {

// Arrays from this size on are backed by huge pages where the system offers
// them on request: a matrix of the solver is written once right after it is
// made, and its pages then cost one fault per 2 MB instead of one per 4 KB.
constexpr size_t kHugePageArray = size_t{4} << 20;

void* allocate_array(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p && bytes >= kHugePageArray) advise_large_pages(p, bytes);
    return p;
}

}  // namespace

taucs_ccs_matrix* taucs_ccs_create(int m, int n, int nnz, int flags) {
    if (m < 0 || n < 0 || nnz < 0) return nullptr;
    auto* A = static_cast<taucs_ccs_matrix*>(std::malloc(sizeof(taucs_ccs_matrix)));
    if (!A) return nullptr;
    A->n = n;
    A->m = m;
    A->flags = flags;
    // Allocate at least one element so that an empty matrix still has arrays.
    A->colptr = static_cast<int*>(allocate_array(sizeof(int) * (static_cast<size_t>(n) + 1)));
    A->rowind =
        static_cast<int*>(allocate_array(sizeof(int) * static_cast<size_t>(nnz > 0 ? nnz : 1)));
    A->values = static_cast<double*>(
        allocate_array(sizeof(double) * static_cast<size_t>(nnz > 0 ? nnz : 1)));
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
