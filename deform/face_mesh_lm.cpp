#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>

#include "deform/array_routines.h"
#include "deform/face_mesh.h"
#include "deform/graph_blend.h"
#include "deformation_graph/per_vertex_normals.h"
#include "sparse/ccs_ops.h"
#include "sparse/sparse_cholesky_solver.h"

namespace {

// The linear solver of LM_solve, one for the whole process. Every iteration
// factors afresh, ordering included.
SparseCholeskySolver& lm_solve_solver(int n) {
    static std::unique_ptr<SparseCholeskySolver> solver;
    if (!solver) solver = std::make_unique<SparseCholeskySolver>(n, false);
    return *solver;
}

// The linear solver of lm_step, one for the whole process.
SparseCholeskySolver& lm_step_solver(int n) {
    static std::unique_ptr<SparseCholeskySolver> solver;
    if (!solver) solver = std::make_unique<SparseCholeskySolver>(n, false);
    return *solver;
}

// Factor applied to the damping after an accepted step with gain ratio luo:
// a good fit of the linear model (luo near 1) lowers it by up to 3, a poor
// one (luo near 0) raises it by up to 2.
double damping_factor(double luo) {
    const double c = 2.0 * luo - 1.0;
    return std::max(1.0 / 3.0, 1.0 - c * c * c);
}

// Norm of the values, the square root of their sum of squares.
double norm(const double* values, int count) {
    return std::sqrt(sum_squares(values, count));
}

// True when the set-up left every buffer and matrix the loops use.
bool has_state(const FaceMesh& mesh) {
    return mesh.m_initialized && mesh.x && mesh.x_new && mesh.dp && mesh.g && mesh.fvec &&
           mesh.Jt && mesh.J && mesh.JtJ;
}

}  // namespace

void FaceMesh::move_nodes(const double* xs) {
    move_graph_nodes(xs, m_graph);
}

void FaceMesh::LM_solve() {
    if (k >= kmax || m_stopped || !has_state(*this)) {
        std::cout << "total iteration num:" << k << std::endl;
        return;
    }
    m_solve_failed = false;
    const int n = m_x_num;
    // Set when V and the nodes were already moved by x inside the loop.
    bool deformed = false;

    while (!m_stopped) {
        k += 1;
        if (k >= kmax) break;
        std::cout << "\n";

        // The damping stays in JtJ until the Jacobian is rebuilt after an
        // accepted step, so after a rejection the diagonal carries both.
        ccs_add_diagonal(JtJ, mu);
        const auto start = std::chrono::steady_clock::now();
        const bool solved = solve_normal_equations(lm_solve_solver(n), true, false, "LM_solve");
        const auto end = std::chrono::steady_clock::now();
        std::cout << "time escaped:"
                  << std::chrono::duration<double, std::milli>(end - start).count() << "\n";
        if (!solved) {
            m_stopped = true;
            return;
        }

        const double pabs = norm(x, n);
        const double deltap_abs = norm(dp, n);
        if (deltap_abs < static_cast<double>(e2) * pabs) {
            std::cout << "deltap_abs<e2*pabs\n";
            m_stopped = true;
            continue;
        }

        add_arrays(x_new, x, dp, n);
        after_step(x_new);
        compute_residual(x_new);
        Fxnew = sum_squares(fvec, m_fx_num);
        luo = (Fx - Fxnew) / gain_denominator(dp, mu, g, n);

        std::cout << "k:= " << k << "   Fx:= " << Fx << "    Fxnew:=" << Fxnew << std::endl;
        print_energy_terms();

        if (luo > 0) {
            const double change = std::fabs(Fxnew - Fx);
            if (change < 1e-7 * (1 + Fx)) {
                // The energy no longer moves: deform by the current unknowns
                // and end here. The state belongs to the undeformed mesh, so
                // further steps (or a second deformation after the loop)
                // would apply the transforms twice.
                std::cout << "Fk error is small enough\n";
                deform_vertices();
                move_nodes(x);
                deformed = true;
                m_stopped = true;
                break;
            }
            if (change < 1e-6 * (1 + Fx) && m_params.m_smooth_weight >= 2.0) {
                std::cout << "chang weight! \n";
                m_params.m_rigid_weight /= 1.5;
                m_params.m_smooth_weight /= 1.5;
                compute_residual(x_new);
                Fxnew = sum_squares(fvec, m_fx_num);
            }
            std::swap(x, x_new);
            Fx = Fxnew;

            m_stopped = Fxnew <= static_cast<double>(e3);
            if (m_stopped) {
                std::cout << "Fxnew<=e3\n";
                break;
            }

            if (!jacobian_and_gradient(x, "LM_solve")) {
                m_stopped = true;
                return;
            }
            m_stopped = m_max_g <= static_cast<double>(e1);

            mu *= damping_factor(luo);
            nu = 2.0;
        } else {
            // Also for a gain ratio that is not a number.
            std::cout << "luo<0\n";
            mu *= nu;
            nu *= 2;
        }
    }

    if (!deformed) deform_vertices();
    per_vertex_normals(*m_V, *m_F, m_normals);
}

void FaceMesh::lm_loop() {
    if (k >= kmax || m_stopped || !has_state(*this)) {
        std::cout << "total iteration num:" << k << std::endl;
        return;
    }
    m_solve_failed = false;
    while (!m_stopped) {
        k += 1;
        if (k >= kmax) break;
        bool accepted = false;
        lm_step(accepted);
        if (accepted) std::swap(x, x_new);
    }
}

void FaceMesh::lm_step(bool& accepted) {
    accepted = false;
    if (!has_state(*this)) return;
    const int n = m_x_num;

    ccs_add_diagonal(JtJ, mu);
    if (!solve_normal_equations(lm_step_solver(n), true, false, "lm_step")) {
        m_stopped = true;
        return;
    }

    const double e2d = static_cast<double>(e2);
    const double pabs = norm(x, n);
    const double deltap_abs = norm(dp, n);
    if (deltap_abs < e2d * (e2d + pabs)) {
        std::cout << "deltap_abs<e2*pabs\n";
        m_stopped = true;
        return;
    }

    add_arrays(x_new, x, dp, n);
    compute_residual(x_new);
    Fxnew = sum_squares(fvec, m_fx_num);
    luo = (Fx - Fxnew) / gain_denominator(dp, mu, g, n);

    if (luo > 0) {
        accepted = true;
        // The next gain ratio compares with the energy of this accepted step.
        Fx = Fxnew;
        if (!jacobian_and_gradient(x_new, "lm_step")) {
            m_stopped = true;
            return;
        }
        m_stopped = m_max_g <= static_cast<double>(e1);
        if (m_stopped) return;
        mu *= damping_factor(luo);
        nu = 2.0;
    } else {
        mu *= nu;
        nu *= 2;
    }
}
