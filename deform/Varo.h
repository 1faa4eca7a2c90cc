#pragma once

// Residual and Jacobian-row kernels of the deformation energy. Unknowns hold
// 12 doubles per graph node j: x[12j+3r+c] = R_j(r, c) (matrix row by row),
// x[12j+9+c] = t_j(c). Every kernel writes its rows from the running counter
// `row` on and advances it; every row is its weight times its term.

#include <Eigen/Core>
#include <utility>
#include <vector>

#include "deformation_graph/deformation_graph.h"

// Sparse Jacobian rows: one list of (column, value) per residual row, in the
// order the kernels append them. Zero values are stored too.
using JacobianRows = std::vector<std::vector<std::pair<int, double>>>;

// out = M v, M 3 by 3 row by row.
//   M    9 matrix entries (in)
//   v    3-vector (in)
//   out  3-vector (out)
void mat3_times_vec3(const double M[9], const double v[3], double out[3]);

// Six rigidity rows of node j: w (c0.c1), w (c0.c2), w (c1.c2),
// w (c0.c0 - 1), w (c1.c1 - 1), w (c2.c2 - 1) for the columns c of R_j.
//   fvec  residual array (out), row  running row counter (in/out)
//   j     node index, x  unknowns (in), w  weight
void rigid_residual(double* fvec, int& row, int j, const double* x, double w);

// Three smoothness rows of the node pair (j, k):
// w (R_j (g_k - g_j) + g_j + t_j - (g_k + t_k)).
//   graph  its m_nodes give the rest positions g
void smooth_residual(double* fvec, int& row, int j, int k, const double* x,
                     const DeformationGraph& graph, double w);

// Three handle-position rows: w (blend of v over nodes - q).
//   v      rest position of the handle vertex
//   nodes  (node, weight) list of the vertex
//   q      target position
void position_residual(double* fvec, int& row, const double* x, const Eigen::Vector3d& v,
                       const DeformationGraph& graph, const IndexWeightList& nodes, double w,
                       const Eigen::Vector3d& q);

// Jacobian rows of rigid_residual for node j at x.
void rigid_jacobian(JacobianRows& rows, int& row, int j, const double* x, double w);

// Jacobian rows of smooth_residual for the pair (j, k); x is not read.
void smooth_jacobian(JacobianRows& rows, int& row, int j, int k, const double* x,
                     const DeformationGraph& graph, double w);

// Jacobian rows of position_residual for a handle at v with node list nodes;
// x is not read. A vertex with an empty list leaves its three rows empty.
void position_jacobian(JacobianRows& rows, int& row, const double* x, const Eigen::Vector3d& v,
                       const DeformationGraph& graph, const IndexWeightList& nodes, double w);

// Appends one node's entries to rows row, row+1, row+2 without moving a
// counter: (base+3c+i, d[i] ww) for i = 0..2 and (base+9+c, ww) to row+c.
//   d     v - g_j, ww  node weight times term weight, base  12 j
void position_jacobian_node(JacobianRows& rows, int row, const double d[3], double ww, int base);
