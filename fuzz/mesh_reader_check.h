#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <string>

// A mesh reader or writer as the format files offer them.
using MeshReader = bool (*)(const std::string&, Eigen::MatrixXd&, Eigen::MatrixXi&);
using MeshWriter = bool (*)(const std::string&, const Eigen::MatrixXd&, const Eigen::MatrixXi&);

// Runs one fuzz input through a mesh reader and checks what every reader
// promises: on failure V and F are untouched; on success V is #V by 3 finite
// positions, F is #F by 3 indices into V, and writing the mesh in the same
// format and reading it back gives the same V and F.
//   data, size  input bytes
//   extension   file name suffix of the format, for example ".off"
//   read        the reader under test
//   write       the writer of the same format
void check_mesh_reader(const uint8_t* data, size_t size, const std::string& extension,
                       MeshReader read, MeshWriter write);
