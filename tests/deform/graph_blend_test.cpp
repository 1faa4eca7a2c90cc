/*
 * Tests blend_position and move_graph_nodes. Each node owns 12 unknowns: a 3 by 3 matrix stored
 * row by row, then a translation. The expected values show that a vertex moves to the weighted
 * sum, over its listed nodes, of g_j + R_j (v - g_j) + t_j, and that a node moves to g_j + t_j.
 * The cases cover uniform transforms, a single rotated node, mixed weights and an empty list.
 */
#include "deform/graph_blend.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <string>
#include <vector>

namespace {

// Unknowns of n nodes, every matrix R and every translation t.
std::vector<double> uniform_unknowns(int n, const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
    // Node j fills x[12j] to x[12j + 8] with R row by row, and x[12j + 9] to x[12j + 11] with t.
    std::vector<double> x(12 * n);
    for (int j = 0; j < n; ++j) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) x[12 * j + 3 * r + c] = R(r, c);
        for (int c = 0; c < 3; ++c) x[12 * j + 9 + c] = t[c];
    }
    return x;
}

DeformationGraph two_node_graph() {
    DeformationGraph graph;
    graph.m_nodes.resize(2, 3);
    graph.m_nodes << 0.3, -1.7, 2.9, 4.1, 0.6, -0.8;
    return graph;
}

TEST(GraphBlend, UniformTransformsMovePointsAndNodesAlike) {
    struct Case {
        std::string name;
        Eigen::Vector3d t;
    };
    const Case cases[] = {{"identity", Eigen::Vector3d::Zero()}, {"translation", {1, 2, 3}}};
    const Eigen::Vector3d v(0.37, 1.91, -2.23);
    // The weights sum to 1, so a transform shared by both nodes moves the point by exactly t.
    const IndexWeightList nodes = {{1, 0.3}, {0, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeformationGraph graph = two_node_graph();
        const Eigen::MatrixXd rest = graph.m_nodes;
        const std::vector<double> x = uniform_unknowns(2, Eigen::Matrix3d::Identity(), c.t);
        const Eigen::Vector3d p = blend_position(x.data(), v, graph, nodes);
        EXPECT_LT((p - (v + c.t)).norm(), 1e-14);
        move_graph_nodes(x.data(), graph);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(graph.m_nodes.row(i), rest.row(i) + c.t.transpose()) << "node " << i;
        }
    }
}

TEST(GraphBlend, SingleNodeRotatesAboutItsRestPosition) {
    DeformationGraph graph = two_node_graph();
    const Eigen::Vector3d gj = graph.m_nodes.row(1).transpose();
    const Eigen::Matrix3d R =
        Eigen::AngleAxisd(1.1, Eigen::Vector3d(0, 0.6, 0.8)).toRotationMatrix();
    const Eigen::Vector3d t(0.5, -0.25, 2.0);
    const std::vector<double> x = uniform_unknowns(2, R, t);
    const Eigen::Vector3d v(1.0, 2.0, 3.0);
    // A single node with weight 1 rotates v about that node's rest position and then adds t.
    const Eigen::Vector3d p = blend_position(x.data(), v, graph, {{1, 1.0}});
    EXPECT_LT((p - (gj + R * (v - gj) + t)).norm(), 1e-14);

    // The vertex under the node lands where the node itself moves.
    const Eigen::Vector3d on_node = blend_position(x.data(), gj, graph, {{1, 1.0}});
    move_graph_nodes(x.data(), graph);
    EXPECT_LT((on_node - graph.m_nodes.row(1).transpose()).norm(), 1e-14);
}

TEST(GraphBlend, WeightsMixTheNodeMotions) {
    DeformationGraph graph = two_node_graph();
    std::vector<double> x =
        uniform_unknowns(2, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    x[9] = 4.0;  // t_0 = (4, 0, 0); node 1 stays
    const Eigen::Vector3d v(-3.0, 0.5, 7.0);
    const Eigen::Vector3d p = blend_position(x.data(), v, graph, {{0, 0.25}, {1, 0.75}});
    // Worked: 0.25 · (v + (4, 0, 0)) + 0.75 · v = v + (1, 0, 0).
    EXPECT_LT((p - (v + Eigen::Vector3d(1, 0, 0))).norm(), 1e-14);
}

TEST(GraphBlend, EmptyNodeListGivesOrigin) {
    const DeformationGraph graph = two_node_graph();
    // The unknowns are 2I with translation (1, 1, 1), so any term that did enter would give a
    // nonzero result. With no listed nodes the sum is empty, and the result is the origin rather
    // than v.
    const std::vector<double> x = uniform_unknowns(2, 2 * Eigen::Matrix3d::Identity(), {1, 1, 1});
    const Eigen::Vector3d p = blend_position(x.data(), Eigen::Vector3d(5, 6, 7), graph, {});
    EXPECT_EQ(p, Eigen::Vector3d::Zero());
}

}  // namespace
