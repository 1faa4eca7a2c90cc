#include "app/ply_file.h"

#include "app/mesh_text.h"

bool read_ply(const std::string& path, Eigen::MatrixXd&, Eigen::MatrixXi&) {
    return mesh_read_error(path, "PLY files are not read yet");
}
bool write_ply(const std::string& path, const Eigen::MatrixXd&, const Eigen::MatrixXi&) {
    return mesh_write_error(path, "PLY files are not written yet");
}
