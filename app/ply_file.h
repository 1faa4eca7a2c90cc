#pragma once

#include <Eigen/Core>
#include <string>

bool read_ply(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F);
bool write_ply(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
