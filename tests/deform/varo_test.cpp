/*
 * Tests the residual and Jacobian kernels of Varo: the rigid, smooth and position terms, plus
 * mat3_times_vec3. Each kernel writes its rows starting at the caller's row counter and advances
 * that counter; the Jacobian writes each row as a list of (column, value) pairs. The first test
 * compares every Jacobian with central differences of its residual at random points. The others
 * check closed-form values, the entries stored at the identity, and empty node lists.
 */
#include "deform/Varo.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Dense matrix of the rows [first, first + count) of a row store, summing
// entries that name the same column.
Eigen::MatrixXd dense_rows(const JacobianRows& rows, int first, int count, int columns) {
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(count, columns);
    for (int r = 0; r < count; ++r) {
        for (const auto& entry : rows[first + r]) D(r, entry.first) += entry.second;
    }
    return D;
}

DeformationGraph three_node_graph() {
    DeformationGraph graph;
    graph.m_nodes.resize(3, 3);
    graph.m_nodes << 0.1, -0.2, 0.3, 1.2, 0.4, -0.5, -0.7, 1.1, 0.9;
    return graph;
}

// Affine transforms away from the identity, so that no derivative vanishes
// by accident.
std::vector<double> random_unknowns(int nodes, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(12 * nodes);
    for (int j = 0; j < nodes; ++j) {
        for (int i = 0; i < 12; ++i)
            x[12 * j + i] = u(rng) + ((i == 0 || i == 4 || i == 8) ? 1.0 : 0.0);
    }
    return x;
}

// rows is the number of rows one call writes: 6 for rigid, 3 for smooth and 3 for position.
struct KernelCase {
    std::string name;
    int rows;
    std::function<void(double*, int&, const double*)> residual;
    std::function<void(JacobianRows&, int&, const double*)> jacobian;
};

TEST(VaroKernels, JacobianMatchesCentralDifferences) {
    const DeformationGraph graph = three_node_graph();
    const Eigen::Vector3d v(0.5, -0.3, 0.8);
    const Eigen::Vector3d q(1.0, 2.0, -1.0);
    const IndexWeightList nodes = {{2, 0.5}, {0, 0.2}, {1, 0.3}};
    // The rigid case uses node 1 with weight 2.5, the smooth case node 0 against node 2 with
    // weight 7, and the position case weight 3. Each therefore touches a different part of the 36
    // columns.
    const std::vector<KernelCase> cases = {
        {"rigid", 6,
         [](double* f, int& row, const double* x) { rigid_residual(f, row, 1, x, 2.5); },
         [](JacobianRows& J, int& row, const double* x) { rigid_jacobian(J, row, 1, x, 2.5); }},
        {"smooth", 3,
         [&](double* f, int& row, const double* x) {
             smooth_residual(f, row, 0, 2, x, graph, 7.0);
         },
         [&](JacobianRows& J, int& row, const double* x) {
             smooth_jacobian(J, row, 0, 2, x, graph, 7.0);
         }},
        {"position", 3,
         [&](double* f, int& row, const double* x) {
             position_residual(f, row, x, v, graph, nodes, 3.0, q);
         },
         [&](JacobianRows& J, int& row, const double* x) {
             position_jacobian(J, row, x, v, graph, nodes, 3.0);
         }},
    };

    // 36 = 12 unknowns × 3 nodes, and every column is differenced, so an entry in a wrong column
    // would also show.
    const int n = 36;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::vector<double> x = random_unknowns(3, seed);
        for (const KernelCase& c : cases) {
            SCOPED_TRACE(c.name + " seed " + std::to_string(seed));
            // Rows are written from a counter that does not start at 0.
            const int first = 2;
            JacobianRows rows(first + c.rows);
            int row = first;
            c.jacobian(rows, row, x.data());
            // The counter must move by exactly the rows written, or the next term's rows would
            // overlap these.
            EXPECT_EQ(row, first + c.rows);
            const Eigen::MatrixXd analytic = dense_rows(rows, first, c.rows, n);

            const double h = 1e-6;
            Eigen::MatrixXd numeric(c.rows, n);
            for (int i = 0; i < n; ++i) {
                std::vector<double> xp = x, xm = x;
                xp[i] += h;
                xm[i] -= h;
                std::vector<double> fp(first + c.rows), fm(first + c.rows);
                int rp = first, rm = first;
                c.residual(fp.data(), rp, xp.data());
                c.residual(fm.data(), rm, xm.data());
                EXPECT_EQ(rp, first + c.rows);
                for (int r = 0; r < c.rows; ++r)
                    numeric(r, i) = (fp[first + r] - fm[first + r]) / (2 * h);
            }
            EXPECT_LT((analytic - numeric).cwiseAbs().maxCoeff(),
                      1e-6 * (1.0 + analytic.cwiseAbs().maxCoeff()));
        }
    }
}

// Rotation columns are orthonormal, so all six rows vanish. The columns of 2I are orthogonal, so
// the first three rows are 0; each column has squared length 4, and the expected 3w is w · (4 -
// 1).
TEST(VaroKernels, RigidRowsOfRotationAndOfTwiceIdentity) {
    const double w = 2.0;
    // Rotation about the axis (1, 2, 2)/3 by 0.7 radians.
    const Eigen::Matrix3d R =
        Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 2) / 3.0).toRotationMatrix();
    std::vector<double> x(12, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) x[3 * r + c] = R(r, c);
    double f[6];
    int row = 0;
    rigid_residual(f, row, 0, x.data(), w);
    EXPECT_EQ(row, 6);
    for (double value : f) EXPECT_NEAR(value, 0.0, 1e-15);

    const double twice[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 5, 6, 7};
    row = 0;
    rigid_residual(f, row, 0, twice, w);
    const double expected[6] = {0, 0, 0, 3 * w, 3 * w, 3 * w};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f[i], expected[i]) << "row " << i;
}

// The nodes are at (0, 0, 0) and (1, 2, 3). With identity transforms and zero translations the
// residual is 0. Setting t_k = (1, 0, 0) then gives row 0 = 50 · (0 - 1) = -50.
TEST(VaroKernels, SmoothRowsOfTwoNodes) {
    DeformationGraph graph;
    graph.m_nodes.resize(2, 3);
    graph.m_nodes << 0, 0, 0, 1, 2, 3;
    double x[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    double f[3];
    int row = 0;
    smooth_residual(f, row, 0, 1, x, graph, 50.0);
    EXPECT_EQ(row, 3);
    for (double value : f) EXPECT_EQ(value, 0.0);

    x[12 + 9] = 1.0;  // t_k = (1, 0, 0)
    row = 0;
    smooth_residual(f, row, 0, 1, x, graph, 50.0);
    EXPECT_EQ(f[0], -50.0);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);

    // Its Jacobian rows hold the weighted offset to the other node, whatever x.
    JacobianRows rows(3);
    row = 0;
    smooth_jacobian(rows, row, 0, 1, x, graph, 50.0);
    // Worked: the matrix columns carry 50 · (g_k - g_j) = (50, 100, 150), column 9 (x of t_j)
    // carries 50, and column 21 = 12 + 9 (x of t_k) carries -50. No entry depends on x.
    const std::vector<std::pair<int, double>> first = {
        {0, 50}, {1, 100}, {2, 150}, {9, 50}, {21, -50}};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[2].back(), (std::pair<int, double>(23, -50)));
}

// With no nodes the blended position is the origin, so the residual is 2 · (0 - q) = (-3, 4, -8)
// and no row has entries.
TEST(VaroKernels, PositionRowsOfEmptyNodeList) {
    DeformationGraph graph;
    graph.m_nodes.resize(1, 3);
    graph.m_nodes << 1, 1, 1;
    const std::vector<double> x = random_unknowns(1, 3);
    const Eigen::Vector3d q(1.5, -2.0, 4.0);
    double f[3];
    int row = 0;
    position_residual(f, row, x.data(), Eigen::Vector3d(3, 4, 5), graph, {}, 2.0, q);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(f[0], -3.0);
    EXPECT_EQ(f[1], 4.0);
    EXPECT_EQ(f[2], -8.0);

    JacobianRows rows(3);
    row = 0;
    position_jacobian(rows, row, x.data(), Eigen::Vector3d(3, 4, 5), graph, {}, 2.0);
    EXPECT_EQ(row, 3);
    for (const auto& list : rows) EXPECT_TRUE(list.empty());
}

// At the identity some derivatives are 0, but their entries are still stored, so the pattern of
// stored entries does not depend on x. Columns start at 12 for node 1. Rows 0 to 2 hold 6 entries,
// and rows 3 to 5 hold 3, with 2w on the diagonal entry.
TEST(VaroKernels, JacobianEntriesAtStartStoreZeros) {
    const double w = 2.0;
    const double x[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    JacobianRows rows(6);
    int row = 0;
    rigid_jacobian(rows, row, 1, x, w);
    EXPECT_EQ(row, 6);
    const int a = 12;
    const std::vector<std::pair<int, double>> first = {{a, 0},     {a + 3, w}, {a + 6, 0},
                                                       {a + 1, w}, {a + 4, 0}, {a + 7, 0}};
    const std::vector<std::pair<int, double>> fourth = {{a, 2 * w}, {a + 3, 0}, {a + 6, 0}};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[3], fourth);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].size(), 6u);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(rows[i].size(), 3u);
}

// The vertex lies on node 1, so v - g = 0 and the matrix entries are stored as 0. Only the
// translation entry, column 21 + c, carries the weight 10.
TEST(VaroKernels, PositionRowsOfHandleOnItsNode) {
    DeformationGraph graph;
    graph.m_nodes.resize(2, 3);
    graph.m_nodes << 5, 5, 5, 1, 2, 3;
    const std::vector<double> x = random_unknowns(2, 4);
    JacobianRows rows(3);
    int row = 0;
    position_jacobian(rows, row, x.data(), Eigen::Vector3d(1, 2, 3), graph, {{1, 1.0}}, 10.0);
    EXPECT_EQ(row, 3);
    for (int c = 0; c < 3; ++c) {
        const std::vector<std::pair<int, double>> expected = {
            {12 + 3 * c, 0}, {12 + 3 * c + 1, 0}, {12 + 3 * c + 2, 0}, {12 + 9 + c, 10}};
        EXPECT_EQ(rows[c], expected) << "row " << c;
    }
}

// Row-major product: 1 - 2 + 6 = 5, then 4 - 5 + 12 = 11, then 7 - 8 + 20 = 19.
TEST(VaroKernels, MatrixTimesVectorRowByRow) {
    const double M[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double v[3] = {1, -1, 2};
    double out[3];
    mat3_times_vec3(M, v, out);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 11.0);
    EXPECT_EQ(out[2], 19.0);
}

}  // namespace
