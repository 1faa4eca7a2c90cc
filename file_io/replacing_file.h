#pragma once

#include <memory>
#include <ostream>
#include <string>

// Writes a file whole or not at all. The content goes to a new temporary file
// beside the file; only when all of it has been written, flushed to the disk
// and given the old file's mode (and its owner and group, where this process
// may set them) does it take the file's name. On any failure the temporary
// file is removed and the file stays as it was. The temporary file has no
// name while it is written (where the file system allows it), so a run that
// ends in the middle, even by SIGKILL, leaves nothing behind; otherwise it has
// a name no longer than the directory allows, which a run ended by SIGHUP,
// SIGINT, SIGQUIT, SIGTERM or SIGXFSZ removes first. The steps that give the
// temporary file a name or the file's name are not cut short by those
// signals, whichever thread of the process takes them.
//
// A file this process may write in a directory where it may not create or
// rename files (no write permission on the directory, another user's file in
// a directory such as /tmp) is written in place instead, keeping its owner,
// mode and links; such a write is not whole-or-nothing: a failure or a signal
// leaves the beginning of the new content.
//
// A link is followed: the file it points to is replaced and the link stays a
// link. Not so a link in a directory that anyone may write and that has the
// sticky bit (such as /tmp) which belongs neither to this process's user nor
// to the directory's owner: like Linux where fs.protected_symlinks is set,
// but whatever the machine's setting, the file is then refused, so that
// another user's link cannot send the write elsewhere. The rule applies to
// the file's own name and to every link that it leads to; links among the
// directories of the path are followed by the kernel, under the machine's
// setting. A path that names something other than a regular file (a
// directory, a device such as /dev/full, a FIFO) is refused without being
// opened.
class ReplacingFile {
public:
    // Creates the temporary file (or opens the file itself, see above).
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
    // Flushes and syncs the content, then puts the temporary file in the
    // file's place. Returns false when the file was not open or any of this
    // failed; the file is then as it was (except after a write in place).
    bool commit();
    // Why the file was refused, could not be opened or committed, such as
    // "not a regular file (a directory)", "write failed: No space left on
    // device" or "the link out.txt is not followed: it lies in a directory
    // that anyone may write and that has the sticky bit (.), and belongs to
    // user 65534, neither this process's user (0) nor the directory's owner
    // (0)"; empty after success.
    const std::string& problem() const;

    // Whether later files of this process may use a temporary file without a
    // name (true at the start); false makes them behave as on a file system
    // that has none, for the tests of that case.
    static void use_unnamed_temporaries(bool use);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
