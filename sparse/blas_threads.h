#pragma once

// Sets the number of threads of the BLAS behind the sparse Cholesky solver,
// and of the OpenMP runtime the solver's library uses, for the whole process.
// The solver's matrices are small enough that one thread is the fastest
// choice: the first SparseCholeskySolver of the process sets one thread, and
// this call changes it afterwards. With one thread, OpenMP parallel regions
// (CHOLMOD's own loops) also run on the calling thread alone.
//   threads  number of threads, at least 1
// Returns false when threads is below 1 (nothing changes), or when the loaded
// BLAS offers no thread control; the OpenMP count, when an OpenMP runtime is
// loaded, is then set all the same.
bool set_blas_threads(int threads);
