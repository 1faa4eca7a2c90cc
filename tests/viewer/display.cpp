/*
 * Helpers for window tests. have_display reports whether DISPLAY is set and non-empty,
 * start_shell_script forks a /bin/sh child that runs a script, and wait_for blocks on that child
 * and turns its status into an exit code. PrivateXServer forks an Xvfb, reads its display number
 * from a pipe, and on destruction terminates and reaps it.
 */
#include "tests/viewer/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// If exec fails, the child leaves through _exit(127), so it runs no exit handlers of the copied
// parent. If fork fails, its -1 is returned as is.
int start_shell_script(const std::string& script) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return static_cast<int>(pid);
}

int wait_for(int pid) {
    if (pid < 0) return -1;
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    // A process ended by a signal gives -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PrivateXServer::PrivateXServer(int width, int height) : m_pid(-1) {
    // Xvfb chooses a free display number itself and writes it to the pipe
    // once it accepts clients. -noreset: otherwise it resets each time its
    // last client leaves, and a window opening during the reset fails.
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Xvfb's output goes to /dev/null so that it does not mix with the test's own output.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Only Xvfb now holds the write end, so a server that dies closes the pipe and the read below
    // ends.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    m_pid = int(pid);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    // m_pid stays -1 when pipe or fork failed.
    if (m_pid <= 0) return;
    kill(pid_t(m_pid), SIGTERM);
    int status = 0;
    waitpid(pid_t(m_pid), &status, 0);
}
