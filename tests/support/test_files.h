#pragma once

#include <sys/resource.h>

#include <set>
#include <string>

// Creates a fresh empty directory under the system's temporary directory and
// returns its path (no trailing slash). The directory is left in place.
std::string make_temp_dir();

// Writes text to path, creating or truncating the file; binary mode, so the
// bytes land unchanged. Returns false when the file cannot be written.
bool write_text_file(const std::string& path, const std::string& text);

// Reads the whole file at path into out. Returns false when it cannot be opened.
bool read_text_file(const std::string& path, std::string& out);

// True when a file or directory exists at path.
bool file_exists(const std::string& path);

// Names of the entries of directory dir ("." and ".." left out); empty when
// it cannot be read.
std::set<std::string> directory_listing(const std::string& dir);

// A full disk, as far as this process and the programs it starts can tell:
// while it exists, a write that would make a file larger than the given
// number of bytes fails (with EFBIG; the signal that would otherwise end the
// writer is ignored). Works the same for every user, root included.
// With signal_ends_writer, the signal (SIGXFSZ) is left to end the writer
// instead, as it does by default; this process must then write no files.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes, bool signal_ends_writer = false);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
};

// What a finished child process left behind.
struct ProcessResult {
    int exit_code = 0;  // exit status as the program returned it (-1 for 255, ...)
    bool signalled = false;
    bool timed_out = false;  // killed after the time limit (then also signalled)
    std::string out;         // standard output
    std::string err;         // standard error
};

// Runs program with no arguments in workdir, feeding stdin_text on standard
// input and then closing it, and collects both output streams.
//   program     path of the executable
//   workdir     working directory of the child
//   stdin_text  bytes given on standard input
//   env_unset   name of an environment variable to remove in the child, or empty
//   timeout_seconds  kill the child when it runs longer than this (0: no limit)
ProcessResult run_program(const std::string& program, const std::string& workdir,
                          const std::string& stdin_text, const std::string& env_unset = "",
                          int timeout_seconds = 0);
