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

// Convergence tests of a Gauss-Newton step, all strict. Any of them ends the
// stage of the weight schedule:
//   step      s < kStepLimit * (1 + s), s the largest entry of |dp|
//   energy    |Fxnew - Fx| < kEnergyLimit * (1 + Fx), with a message
//   relative  |Fxnew - Fx| / Fx < kRelativeLimit, Fx the energy before the
//             step; never when that Fx is 0
//   gradient  max |g| < kGradientLimit * (1 + Fx), g and Fx at the new point
// The step limit is the square root of the energy limit.
constexpr double kEnergyLimit = 1e-6;
constexpr double kStepLimit = 0.001;
constexpr double kRelativeLimit = 0.003;
constexpr double kGradientLimit = 0.01;
static_assert(kStepLimit * kStepLimit > 0.999999 * kEnergyLimit &&
                  kStepLimit * kStepLimit < 1.000001 * kEnergyLimit,
              "the step limit is the square root of the energy limit");

// Weight below which a converged stage is the last one.
constexpr double kRigidWeightFloor = 0.1;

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
    // The pattern of J^T J is the same at every step of a solve, so only the
    // first step orders and analyses it.
    if (!solve_normal_equations(step_solver(n), iter == 0, true, "step")) return false;

    std::cout << "\n iter " << iter << "\n";
    ++iter;

    bool converge_stopped = false;
    const double s = max_abs(dp, n);
    if (s < kStepLimit * (1 + s)) converge_stopped = true;

    if (!take_update("step", converge_stopped)) return false;
    if (m_max_g < kGradientLimit * (1 + Fx)) converge_stopped = true;

    if (!converge_stopped) return true;
    return next_stage(iter >= m_iter_max);
}

bool FaceMesh::next_stage(bool at_limit) {
    if (m_params.m_rigid_weight < kRigidWeightFloor || at_limit) {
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
    m_normal_product.clear();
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

bool FaceMesh::solve_normal_equations(SparseCholeskySolver& solver, bool fresh,
                                      bool shift_if_singular, const char* caller) {
    const int n = m_x_num;
    if (n == 0) return true;
    bool solved = JtJ != nullptr;
    if (solved) {
        solved = fresh ? solver.factor(JtJ) : solver.refactor(JtJ);
        if (!solved && shift_if_singular) solved = factor_shifted(solver);
        solved = solved && solver.solve(dp, g) && all_finite(dp, n);
    }
    if (!solved) {
        // Untied nodes are held at the identity, so what is left is a node
        // left free by m_I_weight 0, weights that are 0 or not finite, or
        // weights so far apart that rounding leaves no positive factor.
        std::cout << caller
                  << ": the normal equations cannot be solved (zero or non-finite weights, a "
                     "graph node left free by m_I_weight 0, or weights too far apart); the "
                     "solve stops\n";
        m_solve_failed = true;
    }
    return solved;
}

void FaceMesh::update_gradient() {
    ccs_times_vector(Jt, fvec, g);
    for (int i = 0; i < m_x_num; ++i) g[i] = -g[i];
    m_max_g = max_abs(g, m_x_num);
}

bool FaceMesh::take_update(const char* caller, bool& converge_stopped) {
    add_arrays(x_new, x, dp, m_x_num);
    after_step(x_new);
    compute_residual(x_new);
    Fxnew = sum_squares(fvec, m_fx_num);
    std::cout << "Fxnew: " << Fxnew << "\n";

    const double change = std::fabs(Fxnew - Fx);
    if (change < kEnergyLimit * (1 + Fx)) {
        std::cout << "fabs(Fxnew-Fx)<e*(1+Fx)\n";
        converge_stopped = true;
    }
    if (Fx != 0.0 && change / Fx < kRelativeLimit) converge_stopped = true;

    std::swap(x, x_new);
    Fx = Fxnew;

    return jacobian_and_gradient(x, caller);
}

bool FaceMesh::jacobian_and_gradient(const double* at, const char* caller) {
    compute_jacobian(at);
    if (!Jt || !J || !JtJ) {
        std::cout << caller << ": the Jacobian cannot be allocated; the solve stops\n";
        m_solve_failed = true;
        return false;
    }
    update_gradient();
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
    update_gradient();
    return true;
}
