/*
 * Routes reading and writing of a triangle mesh to the OFF, OBJ or PLY reader or writer that the
 * name's extension selects. Both functions go through format_of, so they accept exactly the same
 * names.
 */
#include "app/mesh_io.h"

#include <iostream>

#include "app/obj_file.h"
#include "app/off_file.h"
#include "app/ply_file.h"

namespace {

enum class MeshFormat { none, off, obj, ply };

// The format named by the text after the last point of name. Prints the
// message for a name without any point.
MeshFormat format_of(const std::string& name) {
    // Only the text after the last point counts: "a.b.off" is OFF, while "dir.v/mesh" gives
    // "v/mesh", which matches nothing.
    const size_t point = name.rfind('.');
    if (point == std::string::npos) {
        std::cout << "Error: No file extension found in :" << name << std::endl;
        return MeshFormat::none;
    }
    const std::string ext = name.substr(point + 1);
    // Matching is exact, so a mixed-case extension such as "Off" is refused.
    if (ext == "off" || ext == "OFF") return MeshFormat::off;
    if (ext == "obj" || ext == "OBJ") return MeshFormat::obj;
    if (ext == "ply" || ext == "PLy") return MeshFormat::ply;
    return MeshFormat::none;
}

}  // namespace

bool read_mesh(std::string name, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    switch (format_of(name)) {
        case MeshFormat::off:
            return read_off(name, V, F);
        case MeshFormat::obj:
            return read_obj(name, V, F);
        case MeshFormat::ply:
            return read_ply(name, V, F);
        case MeshFormat::none:
            // Falls through to return false, with V or F untouched.
            break;
    }
    return false;
}

bool write_mesh(std::string name, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    switch (format_of(name)) {
        case MeshFormat::off:
            return write_off(name, V, F);
        case MeshFormat::obj:
            return write_obj(name, V, F);
        case MeshFormat::ply:
            return write_ply(name, V, F);
        case MeshFormat::none:
            break;
    }
    return false;
}
