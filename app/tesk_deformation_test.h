#pragma once

#include <Eigen/Core>

// The process-wide mesh: empty before the run, filled from the configured mesh
// file, and kept (deformed) after the run returns.
//   V  #V by 3 vertex positions
//   F  #F by 3 indices into V
extern Eigen::MatrixXd V;
extern Eigen::MatrixXi F;

// Performs the whole deformation run once, driven by a configuration file.
//   config_path  configuration file, relative to the working directory
// Returns -1 when the configuration file cannot be opened (nothing printed)
// or is not a regular file (one line on standard error names it), -2 after
// "cant' open mesh file <name> in Tesk_deformation_test!" when the mesh
// cannot be read (preceded by one line on standard error when no "mesh:"
// line names a mesh file), and otherwise the result of the rest of the run (0 on a
// normal end).
int Tesk_deformation_test(const char* config_path);
