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
#include "tests/support/test_meshes.h"
#include "tests/viewer/display.h"
#include "tests/viewer/graph_window_fixture.h"

namespace {

using Rgb = Eigen::Matrix<int, 3, 1>;

const Rgb kRed(255, 0, 0), kBlack(0, 0, 0), kBlue(0, 0, 255);

// The settings that the windows' frames are compared against.
struct Look {
    float background_blue;  // background (0, 0, this, 1)
    double mesh;            // every entry of the vertex colours
    float point_size;
    double point_red;  // node point colour (this, 0, 0)
    double link_grey;  // node-neighbour line colour (this, this, this)
    const char* name;
};

// A viewer with an open window, and readers of its last frame.
class FrameTest : public testing::Test {
protected:
    // Opens the window and draws the first frame.
    void open() {
        ASSERT_TRUE(viewer.launch_init(true, false));
        viewer.draw();
    }

    // Framebuffer pixel (x right, y up) of a mesh point in the last frame.
    Eigen::Vector2i pixel_of(const Eigen::Vector3d& p) const {
        const Eigen::Vector2i c = GraphWindowFixture::cursor_of(viewer, p);
        return Eigen::Vector2i(c.x(), int(viewer.core.viewport(3)) - c.y());
    }

    static Rgb read(int x, int y) {
        unsigned char px[3] = {0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
        return Rgb(px[0], px[1], px[2]);
    }

    Rgb read_at(const Eigen::Vector3d& p) const {
        const Eigen::Vector2i c = pixel_of(p);
        return read(c.x(), c.y());
    }

    std::vector<unsigned char> frame() const {
        const int w = int(viewer.core.viewport(2)), h = int(viewer.core.viewport(3));
        std::vector<unsigned char> out(size_t(w) * size_t(h) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    // Number of pixels of this colour within radius (a square) of the
    // point's pixel.
    int count_near(const Eigen::Vector3d& p, const Rgb& colour, int radius) const {
        const Eigen::Vector2i c = pixel_of(p);
        int count = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (read(c.x() + dx, c.y() + dy) == colour) ++count;
        return count;
    }

    bool colour_near(const Eigen::Vector3d& p, const Rgb& colour, int radius) const {
        return count_near(p, colour, radius) > 0;
    }

    // Redraws with the given look in place of the window's own settings and
    // returns the frame.
    std::vector<unsigned char> frame_with(const Look& look) {
        viewer.core.background_color = Eigen::Vector4f(0.0f, 0.0f, look.background_blue, 1.0f);
        viewer.data.set_colors(Eigen::MatrixXd::Constant(viewer.data.m_V.rows(), 3, look.mesh));
        viewer.core.point_size = look.point_size;
        Eigen::MatrixXd& P = viewer.data.points;
        if (P.rows() > 0) P.rightCols(3).rowwise() = Eigen::RowVector3d(look.point_red, 0.0, 0.0);
        Eigen::MatrixXd& L = viewer.data.lines;
        if (L.rows() > 0) L.rightCols(3).setConstant(look.link_grey);
        viewer.draw();
        return frame();
    }

    static bool whitish(const Rgb& c) { return c.minCoeff() > 220; }

    // A white surface lit at any angle: grey, not black.
    static bool lit_white(const Rgb& c) { return c(0) == c(1) && c(1) == c(2) && c(0) > 60; }

    // The background (0, 0, 0.1) as read back from an 8-bit frame.
    static bool background(const Rgb& c) {
        return c(0) == 0 && c(1) == 0 && std::abs(c(2) - 26) <= 1;
    }

    Viewer viewer;
};

// Red pixels of a whole node disc of 10 pixels: about pi 5^2.
const int kWholeDisc = 78;

class GraphWindowTest : public FrameTest, public GraphWindowFixture {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        testing::internal::CaptureStdout();
        set_up(viewer);
        testing::internal::GetCapturedStdout();
        open();
    }
};

}  // namespace

TEST_F(GraphWindowTest, FrameShowsBackgroundWhiteMeshRedNodesAndBlackLinks) {
    // Background (0, 0, 0.1) in a corner, away from the mesh.
    const Rgb corner = read(2, 2);
    EXPECT_TRUE(background(corner)) << corner.transpose();
    // White lit mesh inside a cell, away from nodes and links.
    const Rgb mesh = read_at({3.5, 0.4, 0});
    EXPECT_TRUE(whitish(mesh)) << mesh.transpose();
    // Red round node points of 10 pixels: the node pixel is red, and so is a
    // whole disc around it, but not the corners of a 10 pixel square.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "node " << i);
        const Eigen::Vector2i n = pixel_of(graph.m_nodes.row(i).transpose());
        EXPECT_EQ(read(n.x(), n.y()), kRed);
        EXPECT_EQ(read(n.x() + 3, n.y()), kRed);
        EXPECT_NE(read(n.x() + 4, n.y() + 4), kRed);
        EXPECT_NEAR(count_near(graph.m_nodes.row(i).transpose(), kRed, 8), kWholeDisc, 6);
    }
    // Black links halfway between linked nodes.
    EXPECT_TRUE(colour_near({0.5, 0.5, 0}, kBlack, 2));
    EXPECT_TRUE(colour_near({3.0, 3.0, 0}, kBlack, 2));
    // No link between nodes 0 and 3 that are not neighbours: the mesh between
    // vertices 0 and 24 off the chain stays white.
    EXPECT_FALSE(colour_near({2.0, 0.5, 0}, kBlack, 2));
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
    EXPECT_TRUE(colour_near({1.5, 1.0, 0}, kBlue, 2));
    EXPECT_TRUE(colour_near({2.0, 1.5, 0}, kBlue, 2));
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

namespace {

class ResultWindowTest : public FrameTest, public GraphWindowFixture {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        set_up_deformed_mesh_window(viewer, V, F);
        open();
    }
};

}  // namespace

TEST_F(ResultWindowTest, FrameShowsOnlyTheGreyMeshOnTheBackground) {
    EXPECT_TRUE(background(read(2, 2))) << read(2, 2).transpose();
    // Every pixel is background or lit grey; the grey is darker than the
    // white of the graph window where light falls head-on.
    const std::vector<unsigned char> shown = frame();
    int grey = 0;
    for (size_t i = 0; i < shown.size(); i += 3) {
        const Rgb c(shown[i], shown[i + 1], shown[i + 2]);
        if (background(c)) continue;
        ASSERT_TRUE(c(0) == c(1) && c(1) == c(2)) << c.transpose();
        ++grey;
    }
    EXPECT_GT(grey, 0);
    const Rgb centre = read_at({2.0, 2.0, 0});
    EXPECT_LT(centre(0), 220);
    EXPECT_GT(centre(0), 100);
    // No points are drawn, so the point size shows in no frame.
    EXPECT_EQ(viewer.core.point_size, 10.0f);

    // The frame equals the one drawn with background (0, 0, 0.1) and the mesh
    // at 0.5; a change of either changes the frame.
    const Look looks[] = {
        {0.1f, 0.5, 10.0f, 1.0, 0.0, "as the window shows the result"},
        {0.12f, 0.5, 10.0f, 1.0, 0.0, "lighter background"},
        {0.1f, 0.55, 10.0f, 1.0, 0.0, "lighter mesh"},
        {0.1f, 0.45, 10.0f, 1.0, 0.0, "darker mesh"},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const bool same = frame_with(look) == shown;
        EXPECT_EQ(same, &look == &looks[0]);
    }
}

namespace {

// The graph window on the closed box [0, 2]^3, turned so that the top face
// (z = 2) and the front face (y = 0) slope away from the eye and the bottom
// face (z = 0) is on the far side. Nodes 0 and 1 on the top face, linked to
// each other along the face; node 2 in the middle of the bottom face, linked
// to node 0 through the inside of the box; node 3 in the middle of the front
// face.
class TurnedGraphWindowTest : public FrameTest {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display";
        make_box(4, 4, 4, 2.0, 2.0, 2.0, V, F);
        const Eigen::Vector3d at[4] = {top_a, top_b, bottom, front};
        graph.m_nodes.resize(4, 3);
        for (int i = 0; i < 4; ++i) {
            Eigen::Index v = 0;
            (V.rowwise() - at[i].transpose()).rowwise().norm().minCoeff(&v);
            ASSERT_LT((V.row(v).transpose() - at[i]).norm(), 1e-12);
            graph.m_node_vertex.push_back(int(v));
            graph.m_nodes.row(i) = V.row(v);
        }
        graph.m_node_neighbours = {{{1, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {}};
        graph.m_vertex_nodes.assign(size_t(V.rows()), IndexWeightList{{0, 1.0}});
        testing::internal::CaptureStdout();
        set_up_graph_window(viewer, C, graph, V, F);
        testing::internal::GetCapturedStdout();
        open();
        viewer.core.m_rotation = Eigen::AngleAxisf(0.45f, Eigen::Vector3f::UnitY()) *
                                 Eigen::AngleAxisf(-0.9f, Eigen::Vector3f::UnitX());
        viewer.draw();
    }

    const Eigen::Vector3d top_a{0.5, 0.5, 2.0}, top_b{1.5, 1.5, 2.0}, bottom{1.0, 1.0, 0.0},
        front{1.0, 0.0, 1.0};
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd C;
    DeformationGraph graph;
};

}  // namespace

TEST_F(TurnedGraphWindowTest, NodesOnTheSeenFacesShowWholeAndTheFarNodeIsHidden) {
    for (const Eigen::Vector3d& node : {top_a, top_b, front}) {
        SCOPED_TRACE(testing::Message() << "node at " << node.transpose());
        EXPECT_NEAR(count_near(node, kRed, 8), kWholeDisc, 6);
    }
    // The bottom node lies behind the box: where it would show, the mesh is
    // seen instead.
    EXPECT_EQ(count_near(bottom, kRed, 8), 0);
    EXPECT_TRUE(lit_white(read_at(bottom))) << read_at(bottom).transpose();
}

TEST_F(TurnedGraphWindowTest, LinksShowWholeAlongTheFaceAndHiddenInsideTheBox) {
    // The link of the two top nodes lies on the top face: black all along.
    for (double t = 0.1; t < 0.91; t += 0.05) {
        SCOPED_TRACE(testing::Message() << "top link at " << t);
        EXPECT_TRUE(colour_near(top_a + t * (top_b - top_a), kBlack, 1));
    }
    // The link from the bottom node runs through the inside of the box:
    // hidden past its start on the top face.
    for (double t = 0.3; t < 0.91; t += 0.1) {
        SCOPED_TRACE(testing::Message() << "inner link at " << t);
        EXPECT_FALSE(colour_near(top_a + t * (bottom - top_a), kBlack, 1));
    }
}

TEST_F(TurnedGraphWindowTest, FrameIsTheOneOfTheGraphWindowsColoursAndSizes) {
    // The frame that the window's own set-up gives equals the frame drawn with
    // background (0, 0, 0.1), a white mesh, red node points of 10 pixels and
    // black links; a change of any one of them changes the frame. In the
    // turned view the faces are lit at several angles, so the shades of the
    // mesh show its colour everywhere (a white face seen head-on saturates).
    const std::vector<unsigned char> shown = frame();
    const Look looks[] = {
        {0.1f, 1.0, 10.0f, 1.0, 0.0, "as the window shows the graph"},
        {0.12f, 1.0, 10.0f, 1.0, 0.0, "lighter background"},
        {0.1f, 0.95, 10.0f, 1.0, 0.0, "greyer mesh"},
        {0.1f, 1.0, 9.0f, 1.0, 0.0, "smaller points"},
        {0.1f, 1.0, 11.0f, 1.0, 0.0, "larger points"},
        {0.1f, 1.0, 10.0f, 0.8, 0.0, "darker points"},
        {0.1f, 1.0, 10.0f, 1.0, 0.3, "grey links"},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const bool same = frame_with(look) == shown;
        EXPECT_EQ(same, &look == &looks[0]);
    }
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
            set_up_deformed_mesh_window(viewer, f.V, f.F);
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
