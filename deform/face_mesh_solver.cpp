#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "deform/array_routines.h"
#include "deform/face_mesh.h"
#include "sparse/ccs_ops.h"
#include "sparse/sparse_cholesky_solver.h"

namespace {

// The linear solver of the Gauss-Newton steps. One lives for the whole
// process so that its work vectors are allocated once; the ordering and the
// symbolic analysis of the first step of a solve serve its later steps.
SparseCholeskySolver& step_solver(int n) {
    static std::unique_ptr<SparseCholeskySolver> solver;
    if (!solver) solver = std::make_unique<SparseCholeskySolver>(n, false);
    return *solver;
}

bool all_finite(const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

bool FaceMesh::LM_Init(int n) {
    release_solver();
    if (m_solver_mode == 0) {
        tau = 1e-6f;
        e1 = 1e-15f;
        e2 = 1e-15f;
        e3 = 1e-15f;
        k = 0;
        nu = 2.0;
        kmax = n;
    }
    // The kernels index the graph's lists and V without checks, so a graph
    // that does not belong to this mesh or a handle outside V is refused here.
    if (!graph_matches_mesh()) {
        std::cout << "LM_Init: the deformation graph or the handles do not match the mesh\n";
        return false;
    }
    compute_sizes();

    if (!set_up_unknowns()) return false;

    if (m_solver_mode != 0) {
        m_stopped = false;
    } else {
        m_stopped = m_max_g <= static_cast<double>(e1);
        std::vector<double> diagonal(m_x_num, 0.0);
        ccs_diagonal(JtJ, diagonal);
        m_max_diag = max_entry(diagonal);
        mu = static_cast<double>(tau) * m_max_diag;
    }
    iter = 0;
    m_iter_max = n;
    m_initialized = true;
    print_energy_terms();
    return m_initialized;
}

bool FaceMesh::step() {
    const int n = m_x_num;
    // Solve (J^T J) dp = g. The pattern of J^T J is the same at every step of
    // a solve, so only the first step orders and analyses it.
    if (n > 0) {
        SparseCholeskySolver& solver = step_solver(n);
        bool factored = iter == 0 ? solver.factor(JtJ) : solver.refactor(JtJ);
        if (!factored) factored = factor_shifted(solver);
        if (!factored || !solver.solve(dp, g)) {
            std::cout << "step: the normal equations cannot be solved (a graph node without "
                         "neighbours or handles, or weights too far apart); the solve stops\n";
            m_solve_failed = true;
            return false;
        }
    }
    if (!all_finite(dp, n)) {
        std::cout << "step: the update is not finite; the solve stops\n";
        m_solve_failed = true;
        return false;
    }

    std::cout << "\n iter " << iter << "\n";
    ++iter;

    bool converge_stopped = false;
    const double e_root = 0.001;
    const double gradient_limit = 0.01;

    const double s = max_abs(dp, n);
    if (s < e_root * (1 + s)) converge_stopped = true;

    if (!take_update("step", converge_stopped)) return false;
    if (m_max_g < gradient_limit * (1 + Fx)) converge_stopped = true;

    if (!converge_stopped) return true;

    if (m_params.m_rigid_weight < 0.1 || iter >= m_iter_max) {
        std::cout << "converge_stopped&&(m_rigid_weight<0.1||iter>=m_iter_max\n";
        return false;
    }
    m_params.m_rigid_weight *= m_params.m_rigid_factor;
    m_params.m_smooth_weight *= m_params.m_smooth_factor;
    std::cout << "m_rigid_weight:=" << m_params.m_rigid_weight
              << " m_smooth_weight:=" << m_params.m_smooth_weight << "\n";
    m_params.m_pos_weight *= m_params.m_pos_factor;
    return true;
}

void FaceMesh::release_solver() {
    double** arrays[] = {&dp, &g, &x, &x_new, &fvec};
    for (double** a : arrays) {
        if (*a) {
            delete[] * a;
            *a = nullptr;
        }
    }
    taucs_ccs_matrix** matrices[] = {&JtJ, &J, &Jt};
    for (taucs_ccs_matrix** A : matrices) {
        if (*A) {
            ccs_free(*A);
            *A = nullptr;
        }
    }
    m_initialized = false;
    m_stopped = true;
    iter = 0;
}

bool FaceMesh::factor_shifted(SparseCholeskySolver& solver) {
    const int n = m_x_num;
    std::vector<double> d(n, 0.0);
    ccs_diagonal(JtJ, d);
    double largest = 0.0;
    for (double v : d) largest = std::max(largest, std::fabs(v));
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    // Growing shifts, relative to the largest diagonal entry: the smallest
    // that gives a factor changes the step least.
    double added = 0.0;
    for (double relative : {1e-10, 1e-8, 1e-6}) {
        const double shift = relative * largest;
        ccs_add_diagonal(JtJ, shift - added);
        added = shift;
        if (solver.refactor(JtJ)) {
            std::cout << "step: the normal matrix is singular; its diagonal is raised by " << shift
                      << "\n";
            return true;
        }
    }
    return false;
}

bool FaceMesh::take_update(const char* caller, bool& converge_stopped) {
    const int n = m_x_num;
    const double e = 1e-6;
    const double relative_limit = 0.003;
    add_arrays(x_new, x, dp, n);
    after_step(x_new);
    compute_residual(x_new);
    Fxnew = sum_squares(fvec, m_fx_num);
    std::cout << "Fxnew: " << Fxnew << "\n";

    const double change = std::fabs(Fxnew - Fx);
    if (change < e * (1 + Fx)) {
        std::cout << "fabs(Fxnew-Fx)<e*(1+Fx)\n";
        converge_stopped = true;
    }
    // With Fx = 0 the relative change is undefined and the test does not fire.
    if (Fx != 0.0 && change / Fx < relative_limit) converge_stopped = true;

    std::swap(x, x_new);
    Fx = Fxnew;

    compute_jacobian(x);
    if (!Jt || !J || !JtJ) {
        std::cout << caller << ": the Jacobian cannot be allocated; the solve stops\n";
        m_solve_failed = true;
        return false;
    }
    ccs_times_vector(Jt, fvec, g);
    for (int i = 0; i < n; ++i) g[i] = -g[i];
    m_max_g = max_abs(g, n);
    return true;
}

bool FaceMesh::set_up_unknowns() {
    const int n = m_x_num;
    dp = new (std::nothrow) double[n];
    g = new (std::nothrow) double[n];
    x = new (std::nothrow) double[n];
    x_new = new (std::nothrow) double[n];
    if (!dp || !g || !x || !x_new) {
        std::cout << " memory allocate failed in LM_Init\n";
        return false;
    }
    fvec = new (std::nothrow) double[m_fx_num];
    if (!fvec) {
        std::cout << " memory allocate failed in LM_Init\n";
        return false;
    }

    initial_guess(x);
    compute_residual(x);
    compute_jacobian(x);
    if (!Jt || !J || !JtJ) {
        std::cout << " memory allocate failed in LM_Init\n";
        return false;
    }
    Fx = sum_squares(fvec, m_fx_num);
    ccs_times_vector(Jt, fvec, g);
    for (int i = 0; i < n; ++i) g[i] = -g[i];
    m_max_g = max_abs(g, n);
    return true;
}
