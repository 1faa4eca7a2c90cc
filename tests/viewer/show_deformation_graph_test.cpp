#include "app/viewer/show_deformation_graph.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/viewer/viewer.h"
#include "tests/viewer/graph_window_fixture.h"

namespace {

// Blue segment rows (start, end) of the overlay, in order.
std::vector<std::pair<Eigen::RowVector3d, Eigen::RowVector3d>> blue_lines(const Viewer& viewer) {
    std::vector<std::pair<Eigen::RowVector3d, Eigen::RowVector3d>> out;
    const Eigen::MatrixXd& L = viewer.data.lines;
    for (Eigen::Index r = 0; r < L.rows(); ++r)
        if (L(r, 6) == 0.0 && L(r, 7) == 0.0 && L(r, 8) == 1.0)
            out.emplace_back(L.block(r, 0, 1, 3), L.block(r, 3, 1, 3));
    return out;
}

// Windowless viewer with the graph window's setup and the matrices of an
// 800 by 600 frame, so picks can be made without a display.
class GraphPickTest : public testing::Test, public GraphWindowFixture {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        set_up(viewer);
        listing = testing::internal::GetCapturedStdout();
        viewer.core.viewport = Eigen::Vector4f(0, 0, 800, 600);
        viewer.core.align_camera_center(V);
        viewer.draw();
    }

    // Moves the cursor over a mesh point and presses a button; returns what
    // the press wrote to standard error.
    std::string press_at(const Eigen::Vector3d& p, int button = GLFW_MOUSE_BUTTON_LEFT,
                         int modifier = 0) {
        const Eigen::Vector2i c = cursor_of(viewer, p);
        viewer.mouse_move(c.x(), c.y());
        testing::internal::CaptureStderr();
        viewer.mouse_down(button, modifier);
        viewer.mouse_up(button, modifier);
        return testing::internal::GetCapturedStderr();
    }

    Viewer viewer;
    std::string listing;
};

}  // namespace

TEST(MaxOfThree, LargestWinsAndTiesGoToTheHigherIndex) {
    struct Case {
        double a, b, c;
        int index;
    };
    const Case cases[] = {
        {0.7, 0.2, 0.1, 0},
        {0.2, 0.7, 0.1, 1},
        {0.1, 0.2, 0.7, 2},              // clear largest
        {0.4, 0.4, 0.2, 1},              // a = b > c
        {0.4, 0.2, 0.4, 2},              // a = c > b
        {0.2, 0.4, 0.4, 2},              // b = c > a
        {1.0 / 3, 1.0 / 3, 1.0 / 3, 2},  // all equal
        {-1.0, -2.0, -3.0, 0},           // negatives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        const std::pair<int, double> r = max_of_three(c.a, c.b, c.c);
        EXPECT_EQ(r.first, c.index);
        EXPECT_EQ(r.second, c.index == 0 ? c.a : c.index == 1 ? c.b : c.c);
    }
}

TEST_F(GraphPickTest, GraphIsListedAndDrawnAsRedNodesAndBlackLinks) {
    std::string expected = "0: 1 \n1: 0 2 \n2: 1 3 \n3: 2 \n";
    for (Eigen::Index v = 0; v < V.rows(); ++v)
        expected += v == 7 ? "2\n" : v == 20 ? "0\n" : "1\n";
    EXPECT_EQ(listing, expected);

    const Eigen::MatrixXd& P = viewer.data.points;
    ASSERT_EQ(P.rows(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(P.block(i, 0, 1, 3), graph.m_nodes.row(i));
        EXPECT_EQ(P.block(i, 3, 1, 3), Eigen::RowVector3d(1, 0, 0));
    }
    // One black line per list entry, so each linked pair gets two.
    const Eigen::MatrixXd& L = viewer.data.lines;
    ASSERT_EQ(L.rows(), 6);
    const int from[6] = {0, 1, 1, 2, 2, 3}, to[6] = {1, 0, 2, 1, 3, 2};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(L.block(r, 0, 1, 3), graph.m_nodes.row(from[r]));
        EXPECT_EQ(L.block(r, 3, 1, 3), graph.m_nodes.row(to[r]));
        EXPECT_EQ(L.block(r, 6, 1, 3), Eigen::RowVector3d(0, 0, 0));
    }
    // The mesh is white.
    EXPECT_TRUE((viewer.data.m_colors.array() == 1.0).all());
}

TEST_F(GraphPickTest, RedrawingTheGraphReplacesTheLinesButKeepsThePoints) {
    testing::internal::CaptureStdout();
    draw_deformation_graph(graph, viewer);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(viewer.data.lines.rows(), 6);
    EXPECT_EQ(viewer.data.points.rows(), 8);
}

TEST_F(GraphPickTest, PickingANodeVertexLinksItToTheNeighbourNodes) {
    // (1.2, 1.05) lies in face 10 (corners 6, 7, 12) nearest to corner 6,
    // the vertex of node 1, whose neighbours sit on vertices 0 and 12.
    EXPECT_EQ(press_at({1.2, 1.05, 0}), "Picked face(vertex): 10 (6)\n");
    EXPECT_EQ(C.row(6), Eigen::RowVector3d(1, 0, 0));
    EXPECT_EQ(viewer.data.m_colors.row(6), Eigen::RowVector3d(1, 0, 0));
    EXPECT_EQ((C.array() == 1.0).count(), 3 * V.rows() - 2);
    const auto blue = blue_lines(viewer);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0].first, V.row(6));
    EXPECT_EQ(blue[0].second, V.row(0));
    EXPECT_EQ(blue[1].second, V.row(12));
}

TEST_F(GraphPickTest, PickingAnOrdinaryVertexLinksItToItsNodes) {
    // (1.8, 1.05) in face 10 is nearest to corner 7, tied to nodes 1 and 2.
    EXPECT_EQ(press_at({1.8, 1.05, 0}), "Picked face(vertex): 10 (7)\n");
    const auto blue = blue_lines(viewer);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0].first, V.row(7));
    EXPECT_EQ(blue[0].second, V.row(6));
    EXPECT_EQ(blue[1].first, V.row(7));
    EXPECT_EQ(blue[1].second, V.row(12));
}

TEST_F(GraphPickTest, VertexWithoutNodesTurnsRedWithoutLines) {
    // (0.1, 3.8) lies above the diagonal of cell (0, 3): face 25, corners
    // 15, 21, 20, nearest to 20.
    EXPECT_EQ(press_at({0.1, 3.8, 0}), "Picked face(vertex): 25 (20)\n");
    EXPECT_EQ(C.row(20), Eigen::RowVector3d(1, 0, 0));
    EXPECT_TRUE(blue_lines(viewer).empty());
    EXPECT_EQ(viewer.data.lines.rows(), 6);
}

TEST_F(GraphPickTest, EveryButtonAndModifierPicksAndConsumesThePress) {
    const int buttons[] = {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOUSE_BUTTON_RIGHT,
                           GLFW_MOUSE_BUTTON_MIDDLE};
    const int modifiers[] = {0, GLFW_MOD_SHIFT, GLFW_MOD_CONTROL | GLFW_MOD_ALT};
    size_t presses = 0;
    for (int button : buttons)
        for (int modifier : modifiers) {
            SCOPED_TRACE(testing::Message() << "button " << button << " modifier " << modifier);
            const Eigen::Vector2i c = cursor_of(viewer, {1.8, 1.05, 0});
            viewer.mouse_move(c.x(), c.y());
            testing::internal::CaptureStderr();
            viewer.mouse_down(button, modifier);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Picked face(vertex): 10 (7)\n");
            // The press started no rotation or pan: dragging moves nothing.
            const Eigen::Matrix4f view = viewer.core.view;
            viewer.mouse_move(c.x() + 80, c.y() + 50);
            viewer.draw();
            EXPECT_EQ(viewer.core.view, view);
            viewer.mouse_up(button, modifier);
            ++presses;
            // Picks accumulate: the same two links once more for every pick.
            EXPECT_EQ(blue_lines(viewer).size(), 2 * presses);
        }
    EXPECT_EQ(C.row(7), Eigen::RowVector3d(1, 0, 0));
}

TEST_F(GraphPickTest, PressOnTheBackgroundChangesNothingAndNavigates) {
    const Eigen::MatrixXd colours = viewer.data.m_colors;
    const Eigen::MatrixXd lines = viewer.data.lines;
    viewer.mouse_move(5, 5);
    testing::internal::CaptureStderr();
    viewer.mouse_down(GLFW_MOUSE_BUTTON_LEFT, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE((C.array() == 1.0).all());
    EXPECT_EQ(viewer.data.m_colors, colours);
    EXPECT_EQ(viewer.data.lines, lines);
    // The viewer took the press as the start of a rotation.
    const Eigen::Matrix4f view = viewer.core.view;
    viewer.mouse_move(200, 100);
    viewer.draw();
    EXPECT_NE(viewer.core.view, view);
}

TEST_F(GraphPickTest, GraphThatDoesNotFitTheMeshIsDrawnAndPickedWithinBounds) {
    // Node 1 sits on a vertex that does not exist, node 2 names a missing
    // neighbour, node 4 has a list but no position, and there are fewer
    // vertex-node lists than vertices. Node 5 has a vertex but no list.
    graph.m_node_vertex = {0, 99, 12, -3, 24, 6};
    graph.m_node_neighbours = {{{1, 1}, {2, 1}}, {{0, 1}}, {{7, 1}, {-1, 1}, {0, 1}}, {}, {{0, 1}}};
    graph.m_vertex_nodes.resize(10);
    graph.m_vertex_nodes[7] = {{0, 1}, {1, 1}, {9, 1}, {-2, 1}};
    viewer.data.points.resize(0, 0);
    testing::internal::CaptureStdout();
    draw_deformation_graph(graph, viewer);
    std::string expected = "0: 1 2 \n1: 0 \n2: 7 -1 0 \n3: \n4: 0 \n";
    for (int v = 0; v < 10; ++v) expected += v == 7 ? "4\n" : "1\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    // Four nodes with positions get points; links only between them.
    EXPECT_EQ(viewer.data.points.rows(), 4);
    EXPECT_EQ(viewer.data.lines.rows(), 4);

    // Vertex 6: node 5 sits on it but has no neighbour list, so no lines.
    EXPECT_EQ(press_at({1.2, 1.05, 0}), "Picked face(vertex): 10 (6)\n");
    EXPECT_TRUE(blue_lines(viewer).empty());
    // Vertex 7: only node 0 of its list has a vertex in the mesh.
    EXPECT_EQ(press_at({1.8, 1.05, 0}), "Picked face(vertex): 10 (7)\n");
    auto blue = blue_lines(viewer);
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_EQ(blue[0].second, V.row(0));
    // Vertex 20 has no list at all.
    EXPECT_EQ(press_at({0.1, 3.8, 0}), "Picked face(vertex): 25 (20)\n");
    EXPECT_EQ(blue_lines(viewer).size(), 1u);
    // Vertex 12 (node 2): its neighbours 7 and -1 do not exist, node 0 does.
    EXPECT_EQ(press_at({2.2, 2.05, 0}), "Picked face(vertex): 20 (12)\n");
    blue = blue_lines(viewer);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[1].first, V.row(12));
    EXPECT_EQ(blue[1].second, V.row(0));
}

TEST_F(GraphPickTest, PicksStayWithinTheMeshAndTheColourRows) {
    // A face naming a vertex that does not exist is never picked: a press on
    // it hits nothing and changes nothing.
    const int corner = F(10, 0);
    for (const int bad : {-1, int(V.rows())}) {
        SCOPED_TRACE(testing::Message() << "face 10 names vertex " << bad);
        F(10, 0) = bad;
        EXPECT_EQ(press_at({1.2, 1.05, 0}), "");
        EXPECT_TRUE((C.array() == 1.0).all());
        EXPECT_EQ(viewer.data.lines.rows(), 6);
    }
    F(10, 0) = corner;
    // A colour matrix without a row for the picked vertex: the pick is
    // reported and linked, and no colour row is written.
    C = Eigen::MatrixXd::Constant(7, 3, 1.0);
    EXPECT_EQ(press_at({1.8, 1.05, 0}), "Picked face(vertex): 10 (7)\n");
    EXPECT_TRUE((C.array() == 1.0).all());
    EXPECT_EQ(blue_lines(viewer).size(), 2u);
}

TEST(ShowDeformationGraph, FirstNodeOnAVertexGivesTheLinks) {
    GraphWindowFixture f;
    // Nodes 1 and 4 share vertex 6; only node 1's neighbours are linked.
    f.graph.m_node_vertex.push_back(6);
    f.graph.m_nodes.conservativeResize(5, 3);
    f.graph.m_nodes.row(4) = f.V.row(6);
    f.graph.m_node_neighbours.push_back({{3, 1.0}});
    Viewer viewer;
    draw_vertex_links(f.graph, 6, f.V, viewer);
    ASSERT_EQ(viewer.data.lines.rows(), 2);
    EXPECT_EQ(viewer.data.lines.block(0, 3, 1, 3), f.V.row(0));
    EXPECT_EQ(viewer.data.lines.block(1, 3, 1, 3), f.V.row(12));
    // Out-of-range picked vertices draw nothing.
    draw_vertex_links(f.graph, -1, f.V, viewer);
    draw_vertex_links(f.graph, int(f.V.rows()), f.V, viewer);
    EXPECT_EQ(viewer.data.lines.rows(), 2);
}
