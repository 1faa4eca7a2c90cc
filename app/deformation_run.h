#pragma once

#include <Eigen/Core>

#include "app/init_config.h"

// Performs the run after the mesh has been read: parameters, deformable mesh,
// handles, graph, questions, solve, output and viewer.
//   config  settings read from the configuration file
//   V       (in/out) #V by 3 vertex positions; holds the deformed positions after the solve
//   F       #F by 3 indices into V
// Returns the program's exit status: 0 on a normal end.
int deformation_run(const InitConfig& config, Eigen::MatrixXd& V, Eigen::MatrixXi& F);
