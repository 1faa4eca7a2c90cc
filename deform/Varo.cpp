/*
 * Evaluates the deformation energy's residual rows and their sparse Jacobian rows one term at a
 * time. Each residual function is paired with a Jacobian function, and both advance the shared row
 * counter by the same count, so a caller can walk the terms once for fvec and once for
 * JacobianRows. Rigidity rows depend only on R_j, smoothness rows are linear in the unknowns, and
 * position rows go through blend_position. Their Jacobian is built node by node with
 * position_jacobian_node.
 */
#include "deform/Varo.h"

#include "deform/graph_blend.h"

void mat3_times_vec3(const double M[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = M[3 * i] * v[0] + M[3 * i + 1] * v[1] + M[3 * i + 2] * v[2];
}

void rigid_residual(double* fvec, int& row, int j, const double* x, double w) {
    const double* r = x + 12 * j;
    // Column p of R_j is (r[p], r[3+p], r[6+p]), so this row is w times c0.c1. All six rows are
    // zero exactly when R_j is orthonormal; the identity gives 0 everywhere.
    fvec[row] = (r[0] * r[1] + r[3] * r[4] + r[6] * r[7]) * w;
    fvec[row + 1] = (r[0] * r[2] + r[3] * r[5] + r[6] * r[8]) * w;
    fvec[row + 2] = (r[1] * r[2] + r[4] * r[5] + r[7] * r[8]) * w;
    fvec[row + 3] = (r[0] * r[0] + r[3] * r[3] + r[6] * r[6] - 1) * w;
    fvec[row + 4] = (r[1] * r[1] + r[4] * r[4] + r[7] * r[7] - 1) * w;
    fvec[row + 5] = (r[2] * r[2] + r[5] * r[5] + r[8] * r[8] - 1) * w;
    row += 6;
}

void smooth_residual(double* fvec, int& row, int j, int k, const double* x,
                     const DeformationGraph& graph, double w) {
    const double gj[3] = {graph.m_nodes(j, 0), graph.m_nodes(j, 1), graph.m_nodes(j, 2)};
    const double gk[3] = {graph.m_nodes(k, 0), graph.m_nodes(k, 1), graph.m_nodes(k, 2)};
    const double d[3] = {gk[0] - gj[0], gk[1] - gj[1], gk[2] - gj[2]};
    double r[3];
    // r = R_j d with d = g_k - g_j. The rows vanish when node j's transform carries g_k to g_k +
    // t_k.
    mat3_times_vec3(x + 12 * j, d, r);
    for (int c = 0; c < 3; ++c) {
        const double tj = x[12 * j + 9 + c];
        const double tk = x[12 * k + 9 + c];
        fvec[row + c] = (r[c] + gj[c] + tj - (gk[c] + tk)) * w;
    }
    row += 3;
}

void position_residual(double* fvec, int& row, const double* x, const Eigen::Vector3d& v,
                       const DeformationGraph& graph, const IndexWeightList& nodes, double w,
                       const Eigen::Vector3d& q) {
    const Eigen::Vector3d p = blend_position(x, v, graph, nodes);
    for (int c = 0; c < 3; ++c) fvec[row + c] = (p[c] - q[c]) * w;
    row += 3;
}

void rigid_jacobian(JacobianRows& rows, int& row, int j, const double* x, double w) {
    const int a = 12 * j;
    double wx[9];
    for (int k = 0; k < 9; ++k) wx[k] = w * x[a + k];

    // d(c_p . c_q) for the column pairs (0,1), (0,2), (1,2): column p of R
    // holds unknowns a+p, a+3+p, a+6+p.
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int i = 0; i < 3; ++i) {
        const int p = pairs[i][0];
        const int q = pairs[i][1];
        auto& list = rows[row + i];
        // For c_p.c_q, the derivative with respect to R(r,p) is R(r,q) and the other way round,
        // giving six entries per row. For example, row 0 gets w x[a+3r+1] at column a+3r.
        for (int r = 0; r < 3; ++r) list.emplace_back(a + 3 * r + p, wx[3 * r + q]);
        for (int r = 0; r < 3; ++r) list.emplace_back(a + 3 * r + q, wx[3 * r + p]);
    }
    // d(c_p . c_p - 1).
    for (int p = 0; p < 3; ++p) {
        auto& list = rows[row + 3 + p];
        // The derivative of the squared norm doubles the entry: 2 w R(r,p).
        for (int r = 0; r < 3; ++r) list.emplace_back(a + 3 * r + p, 2.0 * wx[3 * r + p]);
    }
    row += 6;
}

void smooth_jacobian(JacobianRows& rows, int& row, int j, int k, const double* /*x*/,
                     const DeformationGraph& graph, double w) {
    double d[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = graph.m_nodes(k, c) - graph.m_nodes(j, c);
        // Scaling d by w once gives row c its values: w d_i at R_j(c,i), w at t_j(c) and -w at
        // t_k(c).
        d[c] = d[c] * w;
    }
    for (int c = 0; c < 3; ++c) {
        auto& list = rows[row + c];
        list.emplace_back(12 * j + 3 * c, d[0]);
        list.emplace_back(12 * j + 3 * c + 1, d[1]);
        list.emplace_back(12 * j + 3 * c + 2, d[2]);
        list.emplace_back(12 * j + 9 + c, w);
        list.emplace_back(12 * k + 9 + c, -w);
    }
    row += 3;
}

void position_jacobian(JacobianRows& rows, int& row, const double* /*x*/, const Eigen::Vector3d& v,
                       const DeformationGraph& graph, const IndexWeightList& nodes, double w) {
    for (const auto& entry : nodes) {
        const int j = entry.first;
        const double d[3] = {v[0] - graph.m_nodes(j, 0), v[1] - graph.m_nodes(j, 1),
                             v[2] - graph.m_nodes(j, 2)};
        // position_jacobian_node writes at row without advancing it, so every node appends to the
        // same three rows. The counter moves by three once after the loop, even when the list is
        // empty.
        const double ww = entry.second * w;
        position_jacobian_node(rows, row, d, ww, 12 * j);
    }
    row += 3;
}

void position_jacobian_node(JacobianRows& rows, int row, const double d[3], double ww, int base) {
    // Entry base+3c+i gets d_i ww, the multiplier of R_j(c,i) in row c, and base+9+c gets ww for
    // t_j(c).
    const double e[3] = {d[0] * ww, d[1] * ww, d[2] * ww};
    // Each list grows by its four entries at once.
    for (int c = 0; c < 3; ++c) {
        rows[row + c].insert(rows[row + c].end(), {{base + 3 * c, e[0]},
                                                   {base + 3 * c + 1, e[1]},
                                                   {base + 3 * c + 2, e[2]},
                                                   {base + 9 + c, ww}});
    }
}
