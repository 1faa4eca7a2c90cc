#pragma once

#include <Eigen/Core>

// Opens the window titled "show_DeformationGraph" with the mesh in grey and
// nothing else; the mouse only navigates.
//   V  #V by 3 vertex positions
//   F  #F by 3 indices into V
// Returns 0 after the window is closed, or -5 when no window could be opened
// (a message on standard error says why).
int show_deformed_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
