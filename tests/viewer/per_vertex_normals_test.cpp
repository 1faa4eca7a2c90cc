#include "deformation_graph/per_vertex_normals.h"

#include <gtest/gtest.h>

#include "tests/support/test_meshes.h"

TEST(PerVertexNormals, FlatGridPointsAlongItsFaceNormal) {
    Eigen::MatrixXd V, N;
    Eigen::MatrixXi F;
    make_grid(3, 2, 3.0, 2.0, V, F);
    per_vertex_normals(V, F, N);
    ASSERT_EQ(N.rows(), V.rows());
    for (Eigen::Index v = 0; v < V.rows(); ++v)
        EXPECT_LT((N.row(v) - Eigen::RowVector3d(0, 0, 1)).norm(), 1e-12) << "vertex " << v;
}

TEST(PerVertexNormals, SphereNormalsPointOutwards) {
    Eigen::MatrixXd V, N;
    Eigen::MatrixXi F;
    make_sphere(2, 2.0, V, F);
    per_vertex_normals(V, F, N);
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
        EXPECT_NEAR(N.row(v).norm(), 1.0, 1e-12);
        EXPECT_GT(N.row(v).dot(V.row(v).normalized()), 0.99) << "vertex " << v;
    }
}

TEST(PerVertexNormals, LargerFacesWeighMore) {
    // Vertex 0 is shared by a unit right triangle in the z = 0 plane (area
    // 0.5, normal +z) and a triangle of area 2 in the x = 0 plane (normal +x),
    // so its normal is (2, 0, 0.5) normalised.
    Eigen::MatrixXd V(5, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 2;
    Eigen::MatrixXi F(2, 3);
    F << 0, 1, 2, 0, 3, 4;
    Eigen::MatrixXd N;
    per_vertex_normals(V, F, N);
    EXPECT_LT((N.row(0) - Eigen::RowVector3d(2, 0, 0.5).normalized()).norm(), 1e-12);
    EXPECT_LT((N.row(1) - Eigen::RowVector3d(0, 0, 1)).norm(), 1e-12);
    EXPECT_LT((N.row(4) - Eigen::RowVector3d(1, 0, 0)).norm(), 1e-12);
}

TEST(PerVertexNormals, VerticesWithoutAnAreaFaceGetZero) {
    // Vertex 3 is unused, vertices 4, 5 and 6 only form a degenerate face
    // (collinear), and one face names a vertex that does not exist.
    Eigen::MatrixXd V(7, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 0, 0, 3, 1, 0, 3, 2, 0, 3;
    Eigen::MatrixXi F(3, 3);
    F << 0, 1, 2, 4, 5, 6, 0, 1, 9;
    Eigen::MatrixXd N;
    per_vertex_normals(V, F, N);
    ASSERT_EQ(N.rows(), 7);
    EXPECT_LT((N.row(0) - Eigen::RowVector3d(0, 0, 1)).norm(), 1e-12);
    for (int v : {3, 4, 5, 6})
        EXPECT_EQ(N.row(v), Eigen::RowVector3d::Zero().eval()) << "vertex " << v;
}
