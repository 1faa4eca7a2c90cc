#pragma once

// Moving points and graph nodes by the per-node affine transforms. Unknowns
// x hold 12 doubles per node j: R_j row by row, then t_j.

#include <Eigen/Core>

#include "deformation_graph/deformation_graph.h"

// Blended position of a point: the sum over the list of
// w_j (R_j (v - g_j) + g_j + t_j), accumulated in list order. An empty list
// gives the origin.
//   x      12 N unknowns (in)
//   v      rest position of the point
//   graph  its m_nodes give the rest positions g_j
//   nodes  (node index, weight) list of the point
Eigen::Vector3d blend_position(const double* x, const Eigen::Vector3d& v,
                               const DeformationGraph& graph, const IndexWeightList& nodes);

// Adds each node's translation t_i to row i of graph.m_nodes.
//   x      12 N unknowns (in)
//   graph  graph whose N by 3 node positions move (in/out)
void move_graph_nodes(const double* x, DeformationGraph& graph);
