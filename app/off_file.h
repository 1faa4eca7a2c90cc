#pragma once

#include <Eigen/Core>
#include <string>

// Reads an ascii OFF file: an "OFF" header (also "COFF", "NOFF" or "CNOFF",
// whose extra per-vertex values are ignored), possibly glued to the counts;
// a counts line "#V #F [#E]"; one vertex per line; one face per line as a
// corner count and that many indices, anything after them ignored. Faces with
// more than three corners are split as a fan from their first corner. Blank
// lines and lines starting with '#' are skipped.
//   path  file to read
//   V     (out) #V by 3 vertex positions, in file order
//   F     (out) #F by 3 indices into V
// Returns false, after one line on standard error naming the file and the
// problem, when the file cannot be read or is malformed; V and F are then
// left unchanged.
bool read_off(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Writes an ascii OFF file, every coordinate in its shortest form that reads
// back to the same double.
//   path  file to write
//   V     #V by 3 vertex positions
//   F     #F by k indices into V (k corners per face)
// Returns false, after a message on standard error, when the file cannot be
// written.
bool write_off(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
