#pragma once

#include <memory>
#include <ostream>
#include <string>

// Writes a file whole or not at all. The content goes to a new temporary file
// beside the file; only when all of it has been written, flushed to the disk
// and closed is the temporary file renamed over the file. On any failure the
// temporary file is removed and the file stays as it was. A link is followed:
// the file it points to is replaced and the link stays a link. A path that
// names something other than a regular file (a directory, a device such as
// /dev/full, a FIFO) is refused without being opened.
class ReplacingFile {
public:
    // Creates the temporary file.
    //   path  file to create or replace, relative to the working directory
    explicit ReplacingFile(const std::string& path);
    // Removes the temporary file unless commit succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the file is refused or the temporary file cannot be created.
    bool is_open() const;
    // Where the content is written (discards everything when not open).
    std::ostream& stream();
    // Flushes, syncs and closes the temporary file, then renames it over the
    // file. Returns false when the file was not open or any of this failed;
    // the file is then as it was.
    bool commit();
    // Why the file was refused, could not be opened or committed, such as
    // "not a regular file (a directory)" or "write failed: No space left on
    // device"; empty after success.
    const std::string& problem() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
