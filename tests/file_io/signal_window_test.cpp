// A signal that arrives while the whole-or-nothing writer is between two of
// its steps (its temporary file created, not yet named for removal; linked
// in, not yet renamed over the file) waits until those steps are done,
// whichever thread of the process takes it: the process ends by the signal
// and leaves the file whole and no temporary file beside it.
//
// This executable is linked with --wrap=openat and --wrap=renameat: the
// writer stops in the middle of its steps until the test has sent the signal
// and one of the process's idle threads has taken it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "file_io/replacing_file.h"
#include "tests/support/case_name.h"
#include "tests/support/test_files.h"

namespace {

// Where the writer stops.
enum class Stop {
    nowhere,
    after_creating,   // its named temporary file has just been created
    before_renaming,  // its temporary file is about to take the file's name
};

Stop g_stop = Stop::nowhere;
int g_stopped_fd = -1;  // told when the writer stops
int g_go_on_fd = -1;    // the writer goes on once this has a byte or is closed

void stop_here() {
    if (write(g_stopped_fd, "s", 1) != 1) _exit(5);
    char b;
    while (read(g_go_on_fd, &b, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" {

int __real_openat(int dir, const char* path, int flags, ...);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);

int __wrap_openat(int dir, const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    const int fd = __real_openat(dir, path, flags, mode);
    if (fd >= 0 && (flags & O_EXCL) != 0 && g_stop == Stop::after_creating) stop_here();
    return fd;
}

int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (g_stop == Stop::before_renaming) stop_here();
    return __real_renameat(from_dir, from, to_dir, to);
}

}  // extern "C"

namespace {

std::string content(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_text_file(path, text)) << path;
    return text;
}

// Waits until a thread of process pid has taken the signal sent to the
// process (it is no longer pending), or the process has ended. False when
// neither happens within a minute.
bool wait_until_taken(pid_t pid, int signal_number) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        if (!status) return true;
        bool pending = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0 && line.find_first_of("ZX", 6) != std::string::npos)
                return true;
            if (line.rfind("ShdPnd:", 0) == 0) {
                const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
                pending = (mask >> (signal_number - 1) & 1) != 0;
            }
        }
        if (!pending) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct WindowCase {
    const char* name;
    bool unnamed;         // an unnamed temporary file where the file system has them
    Stop stop;            // before_renaming: the writer commits; else it only opens
    const char* content;  // of the file once the process has ended
};
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Idle threads, as a numeric library keeps them, none of which holds the
// signals back; the kernel gives a signal sent to the process to one of them
// rather than to the writer, which holds it.
constexpr int kIdleThreads = 7;

class SignalBetweenSteps : public ::testing::TestWithParam<WindowCase> {};

// Whatever the scheduling, the signal takes effect once the steps are done:
// a writer stopped before renaming has put the new content in place, one
// stopped right after creating its temporary file has not (and never
// commits), and no temporary file is left either way.
TEST_P(SignalBetweenSteps, WaitsForTheStepsWhicheverThreadTakesIt) {
    const WindowCase& c = GetParam();
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/out.txt";
    ASSERT_TRUE(write_text_file(path, "old\n"));
    int stopped[2], go_on[2];
    ASSERT_EQ(pipe(stopped), 0);
    ASSERT_EQ(pipe(go_on), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(stopped[0]);
        close(go_on[1]);
        alarm(120);  // a writer that never ends is ended by SIGALRM instead
        signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int i = 0; i < kIdleThreads; ++i)
            std::thread([] {
                for (;;) pause();
            }).detach();
        g_stopped_fd = stopped[1];
        g_go_on_fd = go_on[0];
        g_stop = c.stop;
        ReplacingFile::use_unnamed_temporaries(c.unnamed);
        ReplacingFile file(path);
        if (!file.is_open()) _exit(2);
        file.stream() << "new\n";
        if (c.stop == Stop::before_renaming && !file.commit()) _exit(3);
        // Nothing more is done; the signal ends the process.
        for (;;) pause();
    }
    close(stopped[1]);
    close(go_on[0]);
    pollfd p{stopped[0], POLLIN, 0};
    char b = 0;
    const bool at_stop = poll(&p, 1, 60000) == 1 && read(stopped[0], &b, 1) == 1;
    EXPECT_TRUE(at_stop) << "the writer stops between its steps";
    kill(pid, at_stop ? SIGTERM : SIGKILL);
    // Only once another thread has taken the signal does the writer go on.
    // The outcome is the same without this wait; with it, a writer that lets
    // the signal act between its steps is caught every time.
    EXPECT_TRUE(wait_until_taken(pid, SIGTERM));
    close(go_on[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(stopped[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(content(path), c.content);
    EXPECT_EQ(directory_listing(dir), std::set<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    ReplacingFile, SignalBetweenSteps,
    ::testing::Values(WindowCase{"unnamed, linked in, before renaming", true, Stop::before_renaming,
                                 "new\n"},
                      WindowCase{"named, before renaming", false, Stop::before_renaming, "new\n"},
                      WindowCase{"named, just created", false, Stop::after_creating, "old\n"}),
    case_name<WindowCase>);

}  // namespace
