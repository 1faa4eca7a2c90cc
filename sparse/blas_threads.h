#pragma once

// Sets the number of threads of the BLAS behind the sparse Cholesky solver,
// for the whole process. The solver's matrices are small enough that one
// thread is the fastest choice: the first SparseCholeskySolver of the
// process sets one thread, and this call changes it afterwards.
//   threads  number of threads, at least 1
// Returns false when the loaded BLAS offers no thread control (nothing changes).
bool set_blas_threads(int threads);
