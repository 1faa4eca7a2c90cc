#pragma once

#include <Eigen/Core>
#include <string>

// Reads the 'v' and 'f' lines of a Wavefront OBJ file in one pass, each
// coordinate as the double nearest to its decimal text. Face corners may be
// written v, v/vt, v//vn, v/vt/vn or v//, with 1-based or negative (relative)
// vertex indices; a word starting with '#' ends a face line. Texture
// coordinates, normals, groups and materials are ignored. Vertices keep their
// file order; faces with more than three corners are split as a fan from
// their first corner.
//   path  file to read
//   V     (out) #V by 3 vertex positions, in file order
//   F     (out) #F by 3 indices into V
// Returns false, after one line on standard error naming the file and the
// problem, when the file cannot be read or is malformed; V and F are then
// left unchanged.
bool read_obj(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Writes 'v' and 'f' lines, every coordinate in its shortest form that reads
// back to the same double, indices 1-based.
//   path  file to write
//   V     #V by 3 vertex positions
//   F     #F by k indices into V (k corners per face)
// Returns false, after a message on standard error, when the file cannot be
// written.
bool write_obj(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
