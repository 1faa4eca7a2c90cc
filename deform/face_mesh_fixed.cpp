#include <cmath>
#include <iostream>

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
        if (!solve_normal_equations(solver, j == 0, false, "solve_fixed")) return false;

        std::cout << "\n iter " << j << "\n";
        bool converge_stopped = false;
        if (std::sqrt(sum_squares(dp, n)) < 1e-15 * std::sqrt(sum_squares(x, n))) {
            std::cout << "deltap_abs<e2*pabs\n";
        }

        if (!take_update("solve_fixed", converge_stopped)) return false;

        // The step count is fixed: only the rigidity-weight floor ends early.
        if (converge_stopped && !next_stage(false)) break;
    }

    update_mesh();
    return true;
}
