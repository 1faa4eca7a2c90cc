#pragma once

#include <Eigen/Core>

// Length of the diagonal of the axis-aligned box around a mesh's vertices,
// the mesh's size in its own unit. Summed as hypotenuses, so that a mesh far
// larger than the square root of the largest double still gets its finite
// length.
//   V  #V by 3 vertex positions
// Returns 0 for a mesh without vertices.
double bounding_box_diagonal(const Eigen::MatrixXd& V);
