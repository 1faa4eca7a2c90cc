#pragma once

#include <Eigen/Core>
#include <map>
#include <string>
#include <vector>

// Vertex index to target position, in ascending vertex order.
using HandleTargets = std::map<int, Eigen::Vector3d>;

// Why a handle-file reader returned false.
enum class HandleFileError {
    none,         // the file was read
    not_opened,   // the file could not be opened; nothing was printed
    not_regular,  // not a regular file (directory, device, FIFO), so not
                  // opened; a warning on standard error names it
    malformed,    // the file opened but could not be used; a line on standard
                  // error names the file and the problem
};

// Reads an explicit handle file: a count n, then n records of a vertex index
// and three coordinates (each read as a float). Every complete record sets the
// entry of its index, replacing an earlier one; other entries stay. Text
// after the n-th record is not read: when there is any, one warning on
// standard error names the file and the number of lines that hold it.
//   path     handle file, relative to the working directory
//   targets  map updated in place
//   error    optional; receives why the result is false (none when true)
//   exact    optional; map updated in place like targets, with the same
//            coordinates read in double precision, to show what the single
//            precision of targets rounded away
// Returns false when the file cannot be opened or is not a regular file
// (targets unchanged), or when the count is negative, or the count or a
// record ends early or holds a token that is not a whole number of its type
// (the records read completely before it stay; no partial record is stored).
bool read_handle_targets(std::string path, HandleTargets& targets, HandleFileError* error = nullptr,
                         HandleTargets* exact = nullptr);

// Reads a selection file: leading '#' comment lines, then one int label per
// vertex until a token is not an int or the file ends.
//   path    selection file
//   labels  replaced by the labels in file order
//   error   optional; receives why the result is false
// Returns false only when the file cannot be opened or is not a regular file
// (labels unchanged).
bool read_handle_labels(std::string path, std::vector<int>& labels,
                        HandleFileError* error = nullptr);

// Reads a handle transform file: leading '#' comment lines, then twelve
// numbers, three rows of three matrix entries each followed by one
// translation component.
//   path         transform file
//   matrix       9 doubles, the 3x3 matrix row by row (written)
//   translation  3 doubles (written)
//   error        optional; receives why the result is false
// Returns false when the file cannot be opened or is not a regular file
// (outputs unchanged), or holds fewer than twelve readable numbers, each a
// whole token (the values before the first unreadable one are written, the
// rest are not).
bool read_handle_transform(std::string path, double matrix[9], double translation[3],
                           HandleFileError* error = nullptr);

// Turns labels into handle targets: label 2 gives vertex i the target M p + t,
// label 0 gives it its rest position p, any other label leaves it free.
// Labels at positions without a vertex in V are ignored.
//   V            #V by 3 rest positions
//   labels       label of vertex i at position i
//   matrix       9 doubles, M row by row
//   translation  3 doubles, t
//   targets      map updated in place (existing entries are replaced)
void labels_to_targets(const Eigen::MatrixXd& V, const std::vector<int>& labels,
                       const double matrix[9], const double translation[3], HandleTargets& targets);
