// The generated meshes are the ground truth of many other tests, so their
// counts and closedness are checked here.
#include "tests/support/test_meshes.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

// Number of faces on each undirected edge.
std::map<std::pair<int, int>, int> edge_use(const Eigen::MatrixXi& F) {
    // std::minmax orders each pair as (smaller, larger), so both directions of an edge count as
    // one key. A face that names a vertex twice adds a key (a, a).
    std::map<std::pair<int, int>, int> use;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int i = 0; i < 3; ++i) ++use[std::minmax(F(f, i), F(f, (i + 1) % 3))];
    return use;
}

// An edge on one face (a border) or on three faces fails. An empty F has no edges and counts as
// closed.
bool is_closed(const Eigen::MatrixXi& F) {
    for (const auto& e : edge_use(F))
        if (e.second != 2) return false;
    return true;
}

TEST(TestMeshes, CountsAndClosedness) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(4, 3, 2.0, 1.0, V, F);
    // A 4 by 3 grid has (4 + 1)(3 + 1) = 20 vertices and 2 * 4 * 3 = 24 faces. Its border edges
    // lie on one face each, so it is not closed.
    EXPECT_EQ(V.rows(), 20);
    EXPECT_EQ(F.rows(), 24);
    EXPECT_FALSE(is_closed(F));
    // Vertex 19 = 3 * 5 + 4 is vertex (4, 3), the far corner (2, 1).
    EXPECT_DOUBLE_EQ(V(19, 0), 2.0);
    EXPECT_DOUBLE_EQ(V(19, 1), 1.0);

    make_sphere(2, 3.0, V, F);
    // Two splits give 10 * 4^2 + 2 = 162 vertices and 20 * 4^2 = 320 faces.
    EXPECT_EQ(V.rows(), 162);
    EXPECT_EQ(F.rows(), 320);
    EXPECT_TRUE(is_closed(F));
    EXPECT_NEAR(V.rowwise().norm().minCoeff(), 3.0, 1e-12);

    make_box(3, 2, 4, 3.0, 2.0, 4.0, V, F);
    EXPECT_TRUE(is_closed(F));
    // The box has 3 * 2 + 2 * 4 + 3 * 4 = 26 cells on three sides, doubled for the opposite sides.
    // At two triangles per cell that is 104 faces, so V = 54.
    EXPECT_EQ(V.rows(), 2 * (3 * 2 + 2 * 4 + 3 * 4) + 2);  // Euler: V = F/2 + 2
    EXPECT_EQ(F.rows(), 4 * (3 * 2 + 2 * 4 + 3 * 4));

    make_cylinder(8, 3, 1.0, 2.0, V, F);
    // 8 vertices on each of 3 + 1 rings make 32 vertices, and 8 * 3 quads make 48 triangles.
    EXPECT_EQ(V.rows(), 32);
    EXPECT_EQ(F.rows(), 48);
    Eigen::MatrixXd V2 = V;
    Eigen::MatrixXi F2 = F;
    append_mesh(V, F, V2, F2);
    EXPECT_EQ(V.rows(), 64);
    // The copy's indices are shifted by 32, so they run from 32 to 31 + 32 = 63.
    EXPECT_EQ(F.maxCoeff(), 63);
    EXPECT_EQ(F.minCoeff(), 0);

    // The fan: every spoke on two faces, every rim edge on one, all faces
    // counter-clockwise seen from +z.
    make_fan(7, V, F);
    EXPECT_EQ(V.rows(), 8);
    EXPECT_EQ(F.rows(), 7);
    // Because of minmax, every spoke key starts with vertex 0. There are 7 spokes and 7 rim edges,
    // 14 edges in all.
    for (const auto& e : edge_use(F)) EXPECT_EQ(e.second, e.first.first == 0 ? 2 : 1);
    EXPECT_EQ(edge_use(F).size(), 14u);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        EXPECT_EQ(F(f, 0), 0);
        const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
        EXPECT_GT((b - a).cross(c - a).z(), 0.0) << "face " << f;
    }
}

TEST(TestMeshes, BoxFacesPointOutwards) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_box(2, 2, 2, 1.0, 1.0, 1.0, V, F);
    const Eigen::RowVector3d centre(0.5, 0.5, 0.5);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        Eigen::RowVector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
        Eigen::RowVector3d n = (b - a).cross(c - a);
        // The face normal points away from the box centre only when the face winds
        // counter-clockwise seen from outside.
        EXPECT_GT(n.dot((a + b + c) / 3.0 - centre), 0.0) << "face " << f;
    }
}

TEST(TestMeshes, BumpySphereIsClosedOutwardAndWithinItsBumps) {
    for (int frequency : {1, 3, 8}) {
        SCOPED_TRACE("frequency " + std::to_string(frequency));
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        make_bumpy_sphere(frequency, 0.05, V, F);
        EXPECT_EQ(V.rows(), 10 * frequency * frequency + 2);
        EXPECT_EQ(F.rows(), 20 * frequency * frequency);
        // Every edge on exactly two faces: the faces of neighbouring
        // icosahedron triangles share their seam points.
        EXPECT_TRUE(is_closed(F));
        const Eigen::VectorXd r = V.rowwise().norm();
        // Each vertex lies at 1 plus bump times a product of sines, so its radius stays within 1 ±
        // 0.05. The 1e-12 allows for rounding.
        EXPECT_GE(r.minCoeff(), 0.95 - 1e-12);
        EXPECT_LE(r.maxCoeff(), 1.05 + 1e-12);
        for (Eigen::Index f = 0; f < F.rows(); ++f) {
            Eigen::RowVector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
            // a + b + c is three times the centroid, which points outward on a sphere about the
            // origin. ASSERT ends the test at the first inward face.
            ASSERT_GT((b - a).cross(c - a).dot(a + b + c), 0.0) << "face " << f;
        }
    }
}

TEST(TestMeshes, AwkwardMeshesHoldTheirOddity) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    auto max_edge_use = [&] {
        int most = 0;
        for (const auto& e : edge_use(F)) most = std::max(most, e.second);
        return most;
    };
    auto used = [&](Eigen::Index v) { return (F.array() == static_cast<int>(v)).any(); };

    make_awkward_mesh(AwkwardMesh::edge_of_three_faces, V, F);
    EXPECT_EQ(max_edge_use(), 3);
    make_awkward_mesh(AwkwardMesh::repeated_vertex, V, F);
    int repeated = 0;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        if (F(f, 0) == F(f, 1) || F(f, 1) == F(f, 2) || F(f, 0) == F(f, 2)) ++repeated;
    EXPECT_EQ(repeated, 3);
    make_awkward_mesh(AwkwardMesh::duplicated_faces, V, F);
    EXPECT_EQ(F.rows(), 2 * 96);
    // The 12 by 4 grid has 96 faces. An interior edge on two faces lies on four once every face is
    // doubled, and reversed copies share the same minmax key.
    EXPECT_EQ(max_edge_use(), 4);
    make_awkward_mesh(AwkwardMesh::unreferenced_vertices, V, F);
    // The first and last indices are unused, while the grid starts at index 1.
    EXPECT_FALSE(used(0));
    EXPECT_FALSE(used(V.rows() - 1));
    EXPECT_TRUE(used(1));
    make_awkward_mesh(AwkwardMesh::holes, V, F);
    // Eight triangles are removed, and all 13 * 5 = 65 grid vertices stay.
    EXPECT_EQ(F.rows(), 96 - 8);
    EXPECT_EQ(V.rows(), 65);
}

}  // namespace
