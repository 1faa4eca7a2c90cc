#pragma once

#include <Eigen/Core>

class Viewer;

// Opens the window titled "show_DeformationGraph" with the mesh in grey and
// nothing else; the mouse only navigates.
//   V  #V by 3 vertex positions
//   F  #F by 3 indices into V
// Returns 0 after the window is closed, or -5 when no window could be opened
// (a message on standard error says why).
int show_deformed_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// Sets a viewer up as show_deformed_mesh sets up its window before it opens:
// background (0, 0, 0.1), the mesh in grey (0.5), points of 10 pixels.
//   viewer  a fresh viewer (changed)
//   V       #V by 3 vertex positions
//   F       #F by 3 indices into V
void set_up_deformed_mesh_window(Viewer& viewer, const Eigen::MatrixXd& V,
                                 const Eigen::MatrixXi& F);
