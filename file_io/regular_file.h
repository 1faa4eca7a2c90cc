#pragma once

#include <string>

// Tells whether path names something that exists but is not a regular file
// (a directory, a device such as /dev/zero, a FIFO, a socket), following
// links. Only the file's status is looked at: nothing is opened, so a FIFO
// without a writer cannot block the caller and a device cannot feed it
// without end. Every reader asks this before it opens its file.
//   path     file name, relative to the working directory
//   problem  (out) when true: "not a regular file (a directory)" or the like
// Returns false for a regular file or a link to one, and for a path whose
// status cannot be read (missing, no permission): opening it then fails as
// it always did.
bool is_non_regular_file(const std::string& path, std::string& problem);
