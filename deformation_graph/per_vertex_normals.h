#pragma once

#include <Eigen/Core>

// Area-weighted vertex normals: each face's unit normal (zero for a face of
// zero area) is weighted by the face's area, summed at its three corners, and
// every vertex sum is normalised. A vertex that touches no face of non-zero
// area gets a zero normal. Faces with an index outside V are skipped.
//   V  #V by 3 vertex positions
//   F  #F by 3 indices into V
//   N  #V by 3 unit vertex normals (output)
void per_vertex_normals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N);
