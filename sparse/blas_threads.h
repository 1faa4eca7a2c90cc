#pragma once

// Sets the number of threads of the BLAS behind the sparse Cholesky solver,
// for the whole process. The solver's matrices are small enough that one
// thread is the fastest choice; call set_blas_threads(1) at start-up.
//   threads  number of threads, at least 1
// Returns false when the loaded BLAS offers no thread control (nothing changes).
bool set_blas_threads(int threads);
