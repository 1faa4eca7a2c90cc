#include <cmath>
#include <iostream>
#include <new>
#include <utility>

#include "deform/array_routines.h"
#include "deform/face_mesh.h"
#include "sparse/ccs_ops.h"
#include "sparse/sparse_cholesky_solver.h"

namespace {

// Releases an array of the solver state, if any, before it is allocated anew.
void drop(double*& a) {
    delete[] a;
    a = nullptr;
}

}  // namespace

bool FaceMesh::solve_fixed(int steps) {
    if (!graph_matches_mesh()) {
        std::cout << "solve_fixed: the deformation graph or the handles do not match the mesh\n";
        return false;
    }
    compute_sizes();
    const int n = m_x_num;

    // Buffers left by an earlier set-up are replaced, not leaked.
    drop(dp);
    drop(g);
    drop(x);
    drop(x_new);
    drop(fvec);
    if (!set_up_unknowns()) return false;
    print_energy_terms();

    m_solve_failed = false;
    SparseCholeskySolver solver(n, false);
    for (int j = 0; j < steps; ++j) {
        // The pattern of J^T J does not change within the solve, so only the
        // first step orders and analyses it.
        bool solved = true;
        if (n > 0) {
            const bool factored = j == 0 ? solver.factor(JtJ) : solver.refactor(JtJ);
            solved = factored && solver.solve(dp, g);
            for (int i = 0; solved && i < n; ++i) solved = std::isfinite(dp[i]);
        }
        if (!solved) {
            std::cout << "solve_fixed: the normal equations cannot be solved (a graph node without "
                         "neighbours or handles, or weights too far apart); the solve stops\n";
            m_solve_failed = true;
            return false;
        }

        std::cout << "\n iter " << j << "\n";
        bool converge_stopped = false;
        if (std::sqrt(sum_squares(dp, n)) < 1e-15 * std::sqrt(sum_squares(x, n))) {
            std::cout << "deltap_abs<e2*pabs\n";
        }

        if (!take_update("solve_fixed", converge_stopped)) return false;

        if (!converge_stopped) continue;
        if (m_params.m_rigid_weight < 0.1) {
            std::cout << "converge_stopped&&(m_rigid_weight<0.1||iter>=m_iter_max\n";
            break;
        }
        m_params.m_rigid_weight *= m_params.m_rigid_factor;
        m_params.m_smooth_weight *= m_params.m_smooth_factor;
        std::cout << "m_rigid_weight:=" << m_params.m_rigid_weight
                  << " m_smooth_weight:=" << m_params.m_smooth_weight << "\n";
        m_params.m_pos_weight *= m_params.m_pos_factor;
    }

    update_mesh();
    return true;
}
