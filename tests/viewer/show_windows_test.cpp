// The two windows as the run opens them, driven from outside by xdotool:
// a click on the mesh, then Esc to close. Needs an X display (Xvfb will do).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "app/viewer/show_deformation_graph.h"
#include "app/viewer/show_deformed_mesh.h"
#include "app/viewer/viewer_core.h"
#include "tests/viewer/display.h"
#include "tests/viewer/graph_window_fixture.h"

namespace {

// Starts a shell that waits for this process's window, clicks at (x, y)
// inside it with the given button, and presses Esc.
int click_and_close(int x, int y, int button) {
    std::ostringstream script;
    script << "w=$(timeout 120 xdotool search --sync --onlyvisible --pid " << getpid()
           << " --name '^show_DeformationGraph$' | head -n 1); "
           << "[ -n \"$w\" ] || exit 3; sleep 0.3; "
           << "xdotool mousemove --window \"$w\" " << x << " " << y << " click " << button
           << "; sleep 0.3; xdotool windowfocus \"$w\" key Escape";
    return start_shell_script(script.str());
}

// Window pixel (y from the top) over a mesh point when a window of the
// default size has just fitted its camera to V.
Eigen::Vector2i window_pixel(const Eigen::MatrixXd& V, const Eigen::Vector3d& p) {
    Viewer viewer;
    viewer.core.viewport = Eigen::Vector4f(0, 0, 1280, 800);
    viewer.core.align_camera_center(V);
    viewer.draw();
    return GraphWindowFixture::cursor_of(viewer, p);
}

class ShowWindowsTest : public testing::Test, public GraphWindowFixture {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    }
};

}  // namespace

TEST_F(ShowWindowsTest, GraphWindowPicksWithTheRightButtonAndClosesWithZero) {
    const Eigen::Vector2i at = window_pixel(V, {1.8, 1.05, 0});
    const int driver = click_and_close(at.x(), at.y(), 3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = show_deformation_graph(graph, V, F);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(wait_for(driver), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Picked face(vertex): 10 (7)\n");
    EXPECT_EQ(out.rfind("0: 1 \n1: 0 2 \n2: 1 3 \n3: 2 \n1\n", 0), 0u);
}

TEST_F(ShowWindowsTest, DeformedMeshWindowOnlyNavigatesAndClosesWithZero) {
    const Eigen::Vector2i at = window_pixel(V, {1.8, 1.05, 0});
    const int driver = click_and_close(at.x(), at.y(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = show_deformed_mesh(V, F);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(wait_for(driver), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
}
