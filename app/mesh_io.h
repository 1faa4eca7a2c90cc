#pragma once

#include <Eigen/Core>
#include <string>

// Reads a triangle mesh, choosing the format by the text after the last point
// of the name: "off"/"OFF", "obj"/"OBJ", "ply"/"PLy". A name without a point
// prints "Error: No file extension found in :<name>" on standard output; any
// other extension is refused silently.
//   name  mesh file name
//   V     (out) #V by 3 vertex positions, in file order
//   F     (out) #F by 3 indices into V
// Returns false when no reader applies or the reader fails (it then prints
// its own message); V and F are left unchanged then.
bool read_mesh(std::string name, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Writes a triangle mesh, choosing the format by the extension exactly as
// read_mesh does; PLY is written as ascii.
//   name  mesh file name
//   V     #V by 3 vertex positions
//   F     #F by 3 indices into V
// Returns false when no writer applies or the file cannot be written.
bool write_mesh(std::string name, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
