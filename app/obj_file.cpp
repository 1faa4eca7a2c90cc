#include "app/obj_file.h"

#include "app/mesh_text.h"

bool read_obj(const std::string& path, Eigen::MatrixXd&, Eigen::MatrixXi&) {
    return mesh_read_error(path, "OBJ files are not read yet");
}
bool write_obj(const std::string& path, const Eigen::MatrixXd&, const Eigen::MatrixXi&) {
    return mesh_write_error(path, "OBJ files are not written yet");
}
