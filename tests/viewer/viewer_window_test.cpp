// Frames of a real window (an X display is needed, Xvfb will do), read back
// from the back buffer after drawing.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/viewer/show_deformation_graph.h"
#include "app/viewer/show_deformed_mesh.h"
#include "app/viewer/viewer.h"
#include "tests/viewer/display.h"
#include "tests/viewer/graph_window_fixture.h"

namespace {

using Rgb = Eigen::Matrix<int, 3, 1>;

class GraphWindowTest : public testing::Test, public GraphWindowFixture {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        testing::internal::CaptureStdout();
        set_up(viewer);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(viewer.launch_init(true, false));
        viewer.draw();
    }

    // Framebuffer pixel (x right, y up) of a mesh point in the last frame.
    Eigen::Vector2i pixel_of(const Eigen::Vector3d& p) const {
        const Eigen::Vector2i c = cursor_of(viewer, p);
        return Eigen::Vector2i(c.x(), int(viewer.core.viewport(3)) - c.y());
    }

    static Rgb read(int x, int y) {
        unsigned char px[3] = {0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
        return Rgb(px[0], px[1], px[2]);
    }

    std::vector<unsigned char> frame() const {
        const int w = int(viewer.core.viewport(2)), h = int(viewer.core.viewport(3));
        std::vector<unsigned char> out(size_t(w) * size_t(h) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    // Whether some pixel within radius of the point's pixel has this colour.
    bool colour_near(const Eigen::Vector3d& p, const Rgb& colour, int radius) const {
        const Eigen::Vector2i c = pixel_of(p);
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (read(c.x() + dx, c.y() + dy) == colour) return true;
        return false;
    }

    static bool whitish(const Rgb& c) { return c.minCoeff() > 220; }

    Viewer viewer;
};

}  // namespace

TEST_F(GraphWindowTest, FrameShowsBackgroundWhiteMeshRedNodesAndBlackLinks) {
    // Background (0, 0, 0.1) in a corner, away from the mesh.
    const Rgb background = read(2, 2);
    EXPECT_EQ(background.head<2>(), Eigen::Vector2i(0, 0));
    EXPECT_NEAR(background(2), 26, 1);
    // White lit mesh inside a cell, away from nodes and links.
    const Rgb mesh = read(pixel_of({3.5, 0.4, 0}).x(), pixel_of({3.5, 0.4, 0}).y());
    EXPECT_TRUE(whitish(mesh)) << mesh.transpose();
    // Red round node points over the mesh: the node pixel and one 3 pixels off.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "node " << i);
        const Eigen::Vector2i n = pixel_of(graph.m_nodes.row(i).transpose());
        EXPECT_EQ(read(n.x(), n.y()), Rgb(255, 0, 0));
        EXPECT_EQ(read(n.x() + 3, n.y()), Rgb(255, 0, 0));
        // A disc, not a square: the corner of a 10 pixel square stays unred.
        EXPECT_NE(read(n.x() + 4, n.y() + 4), Rgb(255, 0, 0));
    }
    // Black links halfway between linked nodes.
    EXPECT_TRUE(colour_near({0.5, 0.5, 0}, Rgb(0, 0, 0), 2));
    EXPECT_TRUE(colour_near({3.0, 3.0, 0}, Rgb(0, 0, 0), 2));
    // No link between nodes 0 and 3 that are not neighbours: the mesh between
    // vertices 0 and 24 off the chain stays white.
    EXPECT_FALSE(colour_near({2.0, 0.5, 0}, Rgb(0, 0, 0), 2));
}

TEST_F(GraphWindowTest, PickThroughThePressPaintsTheVertexRedAndDrawsBlueLinks) {
    const Eigen::Vector2i c = cursor_of(viewer, {1.8, 1.05, 0});
    viewer.mouse_move(c.x(), c.y());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(viewer.mouse_down(GLFW_MOUSE_BUTTON_LEFT, 0));
    viewer.mouse_up(GLFW_MOUSE_BUTTON_LEFT, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Picked face(vertex): 10 (7)\n");
    viewer.draw();
    const Eigen::Vector2i v7 = pixel_of({2.0, 1.0, 0});
    const Rgb at_vertex = read(v7.x() + 2, v7.y() + 2);
    EXPECT_GT(at_vertex(0), 200);
    EXPECT_LT(at_vertex(1), 80);
    EXPECT_LT(at_vertex(2), 80);
    // Blue lines to the vertices of nodes 1 (vertex 6) and 2 (vertex 12).
    EXPECT_TRUE(colour_near({1.5, 1.0, 0}, Rgb(0, 0, 255), 2));
    EXPECT_TRUE(colour_near({2.0, 1.5, 0}, Rgb(0, 0, 255), 2));
    // Elsewhere the mesh stays white.
    const Eigen::Vector2i far_cell = pixel_of({3.5, 0.4, 0});
    EXPECT_TRUE(whitish(read(far_cell.x(), far_cell.y())));
}

TEST_F(GraphWindowTest, PressOnTheBackgroundLeavesTheFrameUnchanged) {
    const std::vector<unsigned char> before = frame();
    viewer.mouse_move(3, 3);
    testing::internal::CaptureStderr();
    viewer.mouse_down(GLFW_MOUSE_BUTTON_LEFT, 0);
    viewer.mouse_up(GLFW_MOUSE_BUTTON_LEFT, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    viewer.draw();
    EXPECT_TRUE(frame() == before);
}

TEST(ViewerWithoutDisplay, WindowsReportAndReturnMinusFive) {
    // Without DISPLAY no window can be opened, with or without an X server.
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    GraphWindowFixture f;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int graph_result = show_deformation_graph(f.graph, f.V, f.F);
    const int mesh_result = show_deformed_mesh(f.V, f.F);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    if (saved) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(graph_result, -5);
    EXPECT_EQ(mesh_result, -5);
    // One message per window, naming the problem.
    const std::string line = "cannot open the viewer window: ";
    ASSERT_EQ(err.find(line), 0u) << err;
    EXPECT_NE(err.find("DISPLAY"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    // The graph listing still comes first.
    EXPECT_EQ(out.rfind("0: 1 \n1: 0 2 \n", 0), 0u);
}

namespace {

// Opens a window set up as the graph window and one set up as the
// deformed-mesh window on the current display, and checks that each lies on
// the screen and draws the mesh centred, its largest extent two units wide.
// The grid lies over [0, 4] x [0, 4], away from the origin, so the fit has to
// move it; its corners carry the graph's end nodes.
void expect_windows_on_screen_with_the_mesh_centred() {
    for (const bool graph_window : {true, false}) {
        SCOPED_TRACE(graph_window ? "graph window" : "deformed-mesh window");
        GraphWindowFixture f;
        Viewer viewer;
        if (graph_window) {
            testing::internal::CaptureStdout();
            f.set_up(viewer);
            testing::internal::GetCapturedStdout();
        } else {
            viewer.core.background_color = Eigen::Vector4f(0.0f, 0.0f, 0.1f, 1.0f);
            viewer.data.set_mesh(f.V, f.F);
            viewer.core.point_size = 10.0f;
            viewer.data.set_colors(Eigen::MatrixXd::Constant(f.V.rows(), 3, 0.5));
        }
        ASSERT_TRUE(viewer.launch_init(true, false));

        // The whole window lies in the screen's work area.
        int ax = 0, ay = 0, aw = 0, ah = 0, x = 0, y = 0, w = 0, h = 0;
        glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &ax, &ay, &aw, &ah);
        glfwGetWindowPos(viewer.window, &x, &y);
        glfwGetWindowSize(viewer.window, &w, &h);
        EXPECT_GE(x, ax);
        EXPECT_GE(y, ay);
        EXPECT_LE(x + w, ax + aw);
        EXPECT_LE(y + h, ay + ah);

        // The frame covers the whole framebuffer.
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(viewer.window, &fw, &fh);
        viewer.draw();
        EXPECT_EQ(viewer.core.viewport, Eigen::Vector4f(0.0f, 0.0f, float(fw), float(fh)));

        // Bounding box of the pixels that are not background.
        std::vector<unsigned char> px(size_t(fw) * size_t(fh) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fw, fh, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        int lo_x = fw, hi_x = -1, lo_y = fh, hi_y = -1;
        for (int py = 0; py < fh; ++py)
            for (int pxl = 0; pxl < fw; ++pxl) {
                const unsigned char* c = &px[(size_t(py) * size_t(fw) + size_t(pxl)) * 3];
                if (c[0] == 0 && c[1] == 0 && std::abs(int(c[2]) - 26) <= 1) continue;
                lo_x = std::min(lo_x, pxl);
                hi_x = std::max(hi_x, pxl);
                lo_y = std::min(lo_y, py);
                hi_y = std::max(hi_y, py);
            }
        ASSERT_GE(hi_x, 0) << "nothing drawn";
        EXPECT_NEAR(0.5 * (lo_x + hi_x), 0.5 * (fw - 1), 1.5);
        EXPECT_NEAR(0.5 * (lo_y + hi_y), 0.5 * (fh - 1), 1.5);
        // Two units seen from distance 5 under a 45 degree field of view; the
        // node discs at the corners add their radius on both sides.
        const double expected = 2.0 / (10.0 * std::tan(M_PI / 8.0)) * fh;
        const double discs = graph_window ? 10.0 : 0.0;
        EXPECT_NEAR(hi_x - lo_x + 1, expected + discs, 3.0);
        EXPECT_NEAR(hi_y - lo_y + 1, expected + discs, 3.0);
        viewer.launch_shut();
    }
}

}  // namespace

TEST(WindowFit, BothWindowsShowTheMeshCentredAndTwoUnitsWide) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    expect_windows_on_screen_with_the_mesh_centred();
}

TEST(WindowFit, OnAScreenSmallerThanTheWindowTheWindowShrinksToFit) {
    // The default window does not fit on 1024 by 600: left as it is, it
    // would reach past the screen's edges and its centre would be off screen.
    PrivateXServer server(1024, 600);
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    expect_windows_on_screen_with_the_mesh_centred();
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
