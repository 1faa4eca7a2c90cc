// The whole program run as a process on a copy of the shipped example, its
// window driven from outside by xdotool: a click at the window's centre,
// which lies on the bar, then Esc to close. Needs an X display (Xvfb will do).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/test_files.h"
#include "tests/viewer/display.h"

namespace {

const char kQuestion1[] = "Do you want to check the deformation graph? press Y or N?\n";
const char kQuestion2[] = "Do you want toshow the deformed model ? press Y or N?\n";
const char kSolveLine[] = "start to solve deformation...\n";

// Limit of one run of the program, and of the wait for its window: far more
// than a run takes even on a loaded machine (the program builds its graph
// and may solve before the window opens); it only ends a run that hangs.
const int kRunLimitSeconds = 240;

// Starts a shell that waits for a window titled show_DeformationGraph of a
// child of this process, clicks its centre with the left button and presses
// Esc in it. The shell exits with 3 when no such window appears in time.
int click_centre_and_close() {
    std::ostringstream script;
    script << "w=; end=$(($(date +%s) + " << kRunLimitSeconds << ")); "
           << "while [ \"$(date +%s)\" -lt \"$end\" ]; do "
           << "for c in $(xdotool search --onlyvisible --name '^show_DeformationGraph$' "
           << "2>/dev/null); do p=$(xdotool getwindowpid \"$c\" 2>/dev/null); "
           << "[ -n \"$p\" ] && [ \"$(cut -d' ' -f4 /proc/$p/stat 2>/dev/null)\" = " << getpid()
           << " ] && w=$c && break 2; done; sleep 0.1; done; "
           << "[ -n \"$w\" ] || exit 3; sleep 0.5; "
           << "eval \"$(xdotool getwindowgeometry --shell \"$w\")\"; "
           << "xdotool mousemove --window \"$w\" $((WIDTH / 2)) $((HEIGHT / 2)) click 1; "
           << "sleep 0.3; xdotool windowfocus \"$w\" key Escape";
    return start_shell_script(script.str());
}

class ProgramWindows : public testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        m_dir = make_temp_dir();
        ASSERT_FALSE(m_dir.empty());
        // A copy of every input file of the example (an earlier run in the
        // source tree may have left its output there).
        const std::string examples = std::string(DG_SOURCE_DIR) + "/examples";
        DIR* dir = opendir(examples.c_str());
        ASSERT_NE(dir, nullptr) << examples;
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            std::string text;
            if (name == "." || name == ".." || name == "deformedMesh.off" ||
                !read_text_file(examples + "/" + name, text))
                continue;
            EXPECT_TRUE(write_text_file(m_dir + "/" + name, text)) << name;
        }
        closedir(dir);
        ASSERT_TRUE(file_exists(m_dir + "/init.txt"));
    }

    // Runs the program with the answers while the driver clicks and closes
    // its window; the driver must have found the window.
    ProcessResult run_with_window(const std::string& answers) {
        const int driver = click_centre_and_close();
        const ProcessResult r = run_program(DG_PROGRAM_PATH, m_dir, answers, "", kRunLimitSeconds);
        EXPECT_EQ(wait_for(driver), 0) << "the window was not found";
        EXPECT_FALSE(r.timed_out);
        return r;
    }

    std::string m_dir;
};

// Number of lines of the form "Picked face(vertex): F (V)" with decimal F and V.
int count_picks(const std::string& err) {
    const std::string head = "Picked face(vertex): ";
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    int picks = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(head, 0) != 0 || line.back() != ')') continue;
        const std::string rest = line.substr(head.size());
        const size_t open = rest.find(" (");
        if (open != std::string::npos && digits(rest.substr(0, open)) &&
            digits(rest.substr(open + 2, rest.size() - open - 3)))
            ++picks;
    }
    return picks;
}

}  // namespace

TEST_F(ProgramWindows, YesShowsTheGraphWindowWhereAClickOnTheBarPicksAndEscClosesIt) {
    const ProcessResult r = run_with_window("y\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_picks(r.err), 1) << r.err;
    EXPECT_NE(r.out.find(kQuestion1), std::string::npos);
    // The graph listing comes after the question, and nothing is solved.
    EXPECT_NE(r.out.find("0: ", r.out.find(kQuestion1)), std::string::npos);
    EXPECT_EQ(r.out.find(kSolveLine), std::string::npos);
    EXPECT_FALSE(file_exists(m_dir + "/deformedMesh.off"));
}

TEST_F(ProgramWindows, NoThenYesShowsTheResultWindowWhereAClickOnlyNavigates) {
    const ProcessResult r = run_with_window("n\ny\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(kSolveLine), std::string::npos);
    EXPECT_NE(r.out.find(kQuestion2), std::string::npos);
    std::string mesh;
    ASSERT_TRUE(read_text_file(m_dir + "/deformedMesh.off", mesh));
    EXPECT_EQ(mesh.rfind("OFF", 0), 0u);
}
