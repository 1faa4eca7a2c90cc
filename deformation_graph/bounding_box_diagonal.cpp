/*
 * Measures a mesh by the diagonal of the box spanned by the per-axis extents of its vertices.
 */
#include "deformation_graph/bounding_box_diagonal.h"

#include <cmath>

double bounding_box_diagonal(const Eigen::MatrixXd& V) {
    if (V.rows() == 0) return 0.0;
    const Eigen::RowVector3d extent = V.colwise().maxCoeff() - V.colwise().minCoeff();
    return std::hypot(std::hypot(extent(0), extent(1)), extent(2));
}
