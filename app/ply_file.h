#pragma once

#include <Eigen/Core>
#include <string>

// Reads a PLY file in ascii, binary_little_endian or binary_big_endian form.
// The "vertex" element gives x, y, z (any scalar type); the "face" element's
// list "vertex_indices" (or "vertex_index") gives the corners, with any
// integer count and index types. Other elements and properties are skipped.
// Faces with more than three corners are split as a fan from their first corner.
//   path  file to read
//   V     (out) #V by 3 vertex positions, in file order
//   F     (out) #F by 3 indices into V
// Returns false, after one line on standard error naming the file and the
// problem, when the file cannot be read or is malformed; V and F are then
// left unchanged.
bool read_ply(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Writes an ascii PLY file with double coordinates, each in its shortest form
// that reads back to the same double, and an int corner list per face.
//   path  file to write
//   V     #V by 3 vertex positions
//   F     #F by k indices into V (k corners per face, at most 255)
// Returns false, after a message on standard error, when the file cannot be
// written.
bool write_ply(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
