#include "sparse/blas_threads.h"

#include <dlfcn.h>

bool set_blas_threads(int threads) {
    if (threads < 1) return false;
    // Looked up at run time so that any BLAS the solver's library loads works:
    // OpenBLAS exports this call, the reference BLAS has no threads at all.
    // The OpenMP runtime that CHOLMOD is linked with gets the same count, so
    // that no idle worker threads spin beside the factorisation; it is set
    // whichever BLAS is loaded.
    using SetThreads = void (*)(int);
    if (void* omp = dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        reinterpret_cast<SetThreads>(omp)(threads);
    // CHOLMOD's parallel loops name their own team size, which the count
    // above does not bound; with one thread every parallel region is made
    // inactive, so that it runs on the calling thread alone and no team is
    // started (its idle members would spin, and on a busy machine the caller
    // would wait for them at every barrier).
    if (void* levels = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))
        reinterpret_cast<SetThreads>(levels)(threads == 1 ? 0 : 1);
    void* symbol = dlsym(RTLD_DEFAULT, "openblas_set_num_threads");
    if (!symbol) return false;
    reinterpret_cast<SetThreads>(symbol)(threads);
    return true;
}
