#pragma once

#include <Eigen/Core>

#include "app/init_config.h"

// Performs the run after the mesh has been read: parameters, deformable mesh,
// handles, graph, questions, solve, output and viewer.
//   config  settings read from the configuration file
//   V       (in/out) #V by 3 vertex positions; holds the deformed positions after the solve
//   F       #F by 3 indices into V
// Returns the program's exit status: 0 on a normal end, -3 for an input file
// that cannot be used, -4 when nothing can be solved or the result is not
// finite, -5 when a viewer window cannot open, -6 when deformedMesh.off cannot
// be written (an earlier file is left as it was; the second question is still
// asked).
int deformation_run(const InitConfig& config, Eigen::MatrixXd& V, Eigen::MatrixXi& F);
