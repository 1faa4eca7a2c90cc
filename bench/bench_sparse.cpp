// Timings of the sparse solver on normal matrices shaped like the
// deformation's (12 unknowns per node, six neighbours per node): the
// lower-triangle product J^T J that builds them, a full factorisation, a
// numeric refactorisation and a solve, with the BLAS on one thread and on all
// cores. Each time is the best of several runs, in milliseconds. The program
// runs the BLAS on one thread (set_blas_threads(1)): at these sizes a thread
// pool only adds waiting.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "sparse/blas_threads.h"
#include "sparse/ccs_ops.h"
#include "sparse/sparse_cholesky_solver.h"
#include "tests/sparse/normal_matrix.h"

namespace {

// Best time of `runs` runs of work, after one untimed run that warms the
// caches and the allocator.
double best_ms(int runs, const std::function<void()>& work) {
    work();
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

void bench_nodes(int nodes, int threads) {
    const int n = 12 * nodes;
    taucs_ccs_matrix* Jt = ccs_from_columns(deformation_jacobian_rows(nodes), n);
    taucs_ccs_matrix* J = ccs_transpose(Jt);
    taucs_ccs_matrix* N = nullptr;
    const int runs = nodes > 500 ? 5 : 20;
    const double t_product = best_ms(runs, [&] {
        ccs_free(N);
        N = ccs_product_lower(Jt, J);
    });
    SparseCholeskySolver solver(n);
    bool ok = true;
    const double t_factor = best_ms(runs, [&] { ok = solver.factor(N) && ok; });
    const double t_refactor = best_ms(runs, [&] { ok = solver.refactor(N) && ok; });
    std::vector<double> b(n, 1.0), x(n);
    const double t_solve = best_ms(runs, [&] { ok = solver.solve(x.data(), b.data()) && ok; });
    std::printf(
        "%2d thread(s) %5d unknowns %7d stored entries: product %8.2f  factor %8.2f  "
        "refactor %8.2f  solve %6.2f ms%s\n",
        threads, n, N->colptr[n], t_product, t_factor, t_refactor, t_solve, ok ? "" : "  (FAILED)");
    ccs_free(N);
    ccs_free(J);
    ccs_free(Jt);
}

}  // namespace

int main() {
    const int cores = std::max(1u, std::thread::hardware_concurrency());
    for (int threads : {1, cores}) {
        if (!set_blas_threads(threads)) {
            std::printf("the loaded BLAS has no thread control\n");
        }
        for (int nodes : {121, 1001}) bench_nodes(nodes, threads);
    }
    return 0;
}
