/*
 * Helpers for tests that touch files and run programs: temporary directories, whole-file reads and
 * writes, existence checks, directory listings, a scoped lower limit on file size, and a runner
 * for a child process. run_program wires three pipes to the child's standard streams, then polls
 * them in one loop until both outputs reach end of file or the time limit passes, and reaps the
 * child last. FileSizeLimit changes process-wide settings, so its lifetime brackets the writes it
 * should affect.
 */
#include "tests/support/test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/dgtest.XXXXXX";
    // mkdtemp writes into its argument, so the template is copied into a writable, nul-terminated
    // buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    return std::string(buf.data());
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // The stream state after the write tells whether every byte went out, e.g. on a full disk.
    return static_cast<bool>(out);
}

bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::set<std::string> directory_listing(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes, bool signal_ends_writer) {
    // Only the soft limit is lowered and the hard limit is kept, which lets the destructor raise
    // it again without privilege; the old handler is kept for the same reason.
    m_old_handler = std::signal(SIGXFSZ, signal_ends_writer ? SIG_DFL : SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit lowered = m_old;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
}

ProcessResult run_program(const std::string& program, const std::string& workdir,
                          const std::string& stdin_text, const std::string& env_unset,
                          int timeout_seconds) {
    ProcessResult result;
    // A child that exits before reading all of its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // -1000 marks a failure to start; it lies outside the -128 to 127 range that exit statuses map
    // to below.
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        result.exit_code = -1000;
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // In the child the pipe ends become standard input, output and error, and all six pipe
        // descriptors are then closed, so the parent sees end of file once the child is done.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // 126 and 127 tell a bad working directory from a failed exec; _exit skips the parent's
        // atexit handlers and stream buffers copied by fork.
        if (chdir(workdir.c_str()) != 0) _exit(126);
        if (!env_unset.empty()) unsetenv(env_unset.c_str());
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close the child's write ends, or read on the output pipes would never return
    // 0 and the loop would not end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Feed standard input and drain both outputs together, so that a child
    // that writes a lot never blocks on a full pipe.
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Empty input closes stdin at once so the child sees end of file; otherwise non-blocking
    // writes let partial writes alternate with reading.
    if (stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (out_open || err_open) {
        // -1 makes poll wait without limit; with a time limit the wait is the time left, so the
        // loop wakes by the deadline at the latest.
        int wait_ms = -1;
        if (timeout_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // The killed child is still reaped by waitpid below and then reports signalled.
                kill(pid, SIGKILL);
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        // The list is rebuilt each pass because closed streams drop out of it.
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (poll(fds.data(), fds.size(), wait_ms) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const pollfd& p : fds) {
            // POLLERR or POLLHUP here means the child closed its end; write then fails with EPIPE
            // rather than raising SIGPIPE, which counts as all written and closes the pipe.
            if (p.fd == in_fd && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
                ssize_t n = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN) written = stdin_text.size();
                if (written >= stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
            } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                // A read of 0 (end of file) or an error marks that stream closed; data still
                // pending after a hang-up is read first.
                ssize_t n = read(p.fd, buf, sizeof(buf));
                bool is_out = p.fd == out_pipe[0];
                if (n > 0) {
                    (is_out ? result.out : result.err).append(buf, static_cast<size_t>(n));
                } else {
                    (is_out ? out_open : err_open) = false;
                }
            }
        }
    }
    // Standard input can still be open after a timeout or a failed poll.
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        // The cast gives 255 as -1 and 254 as -2, matching a program that returned a negative
        // value.
        result.exit_code = static_cast<signed char>(WEXITSTATUS(status));
    } else {
        result.signalled = true;
        result.exit_code = -1000;
    }
    return result;
}
