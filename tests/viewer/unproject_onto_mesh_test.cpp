#include "app/viewer/unproject_onto_mesh.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "app/viewer/viewer_core.h"
#include "tests/support/test_meshes.h"

namespace {

// Window position of a mesh point under the camera of core (y up from the
// viewport's bottom edge).
Eigen::Vector2f project(const ViewerCore& core, const Eigen::Vector3d& p) {
    const Eigen::Vector4f clip = core.proj * core.view * core.model *
                                 Eigen::Vector4f(float(p.x()), float(p.y()), float(p.z()), 1.0f);
    const Eigen::Vector2f ndc = clip.head<2>() / clip(3);
    return Eigen::Vector2f(core.viewport(0) + (ndc.x() + 1.0f) * 0.5f * core.viewport(2),
                           core.viewport(1) + (ndc.y() + 1.0f) * 0.5f * core.viewport(3));
}

// Identity camera: window (x, y) over a 2 by 2 viewport maps to the mesh
// point (x - 1, y - 1) on the plane z = 0; rays run from z = -1 to z = 1.
struct Orthographic {
    Eigen::Matrix4f modelview = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f proj = Eigen::Matrix4f::Identity();
    Eigen::Vector4f viewport = Eigen::Vector4f(0, 0, 2, 2);
};

}  // namespace

TEST(UnprojectOntoMesh, BarycentricCoordinatesFollowTheCornerOrderOfTheRow) {
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0,  //
        1, 0, 0,   //
        0, 1, 0;
    // Window (1.2, 1.3) is mesh point (0.2, 0.3) = 0.5 V0 + 0.2 V1 + 0.3 V2.
    const Orthographic cam;
    const int orders[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    const Eigen::Vector3d weight(0.5, 0.2, 0.3);
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message()
                     << "row " << order[0] << " " << order[1] << " " << order[2]);
        Eigen::MatrixXi F(1, 3);
        F << order[0], order[1], order[2];
        int fid = -1;
        Eigen::Vector3d bc;
        ASSERT_TRUE(unproject_onto_mesh(Eigen::Vector2f(1.2f, 1.3f), cam.modelview, cam.proj,
                                        cam.viewport, V, F, fid, bc));
        EXPECT_EQ(fid, 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(bc(k), weight(order[k]), 1e-6);
    }
}

TEST(UnprojectOntoMesh, NearestOfStackedTrianglesIsHitEitherSideFacing) {
    // Three copies of one triangle at z = 0.5, -0.25 and 0. With identity
    // matrices the near plane is z = -1, so the one at -0.25 is hit first.
    // It is wound the other way round from the others.
    Eigen::MatrixXd V(9, 3);
    V << -1, -1, 0.5, 1, -1, 0.5, 0, 1, 0.5,       //
        -1, -1, -0.25, 0, 1, -0.25, 1, -1, -0.25,  //
        -1, -1, 0.0, 1, -1, 0.0, 0, 1, 0.0;
    Eigen::MatrixXi F(3, 3);
    F << 0, 1, 2, 3, 4, 5, 6, 7, 8;
    const Orthographic cam;
    int fid = -1;
    Eigen::Vector3d bc;
    ASSERT_TRUE(unproject_onto_mesh(Eigen::Vector2f(1.0f, 1.0f), cam.modelview, cam.proj,
                                    cam.viewport, V, F, fid, bc));
    EXPECT_EQ(fid, 1);
    EXPECT_NEAR(bc.sum(), 1.0, 1e-12);
}

TEST(UnprojectOntoMesh, MissesAndBrokenInputLeaveTheOutputsAlone) {
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    Eigen::MatrixXi outside(2, 3);
    outside << 0, 1, 7, -1, 1, 2;
    Eigen::MatrixXi degenerate(1, 3);
    degenerate << 0, 1, 1;
    const Orthographic cam;
    struct Case {
        const char* name;
        Eigen::Vector2f pos;
        Eigen::Matrix4f proj;
        Eigen::Vector4f viewport;
        const Eigen::MatrixXi* faces;
    };
    const Case cases[] = {
        {"position beside the triangle", {1.8f, 1.8f}, cam.proj, cam.viewport, &F},
        {"face indices outside V", {1.2f, 1.3f}, cam.proj, cam.viewport, &outside},
        {"degenerate face", {1.2f, 1.0f}, cam.proj, cam.viewport, &degenerate},
        {"singular projection", {1.2f, 1.3f}, Eigen::Matrix4f::Zero(), cam.viewport, &F},
        {"empty viewport", {1.2f, 1.3f}, cam.proj, Eigen::Vector4f(0, 0, 0, 0), &F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fid = 42;
        Eigen::Vector3d bc(7, 7, 7);
        EXPECT_FALSE(
            unproject_onto_mesh(c.pos, cam.modelview, c.proj, c.viewport, V, *c.faces, fid, bc));
        EXPECT_EQ(fid, 42);
        EXPECT_EQ(bc, Eigen::Vector3d(7, 7, 7));
    }
}

TEST(UnprojectOntoMesh, RayThroughTheProjectionOfASurfacePointFindsIt) {
    // Perspective camera fitted to a sphere and turned: projecting points of
    // the front faces and casting rays back returns the same face and point.
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_sphere(2, 3.0, V, F);
    ViewerCore core;
    core.viewport = Eigen::Vector4f(0, 0, 640, 480);
    core.align_camera_center(V);
    core.m_rotation =
        Eigen::Quaternionf(Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 0).normalized()));
    core.update_matrices();
    int checked = 0;
    for (Eigen::Index f = 0; f < F.rows(); f += 7) {
        const Eigen::Vector3d w(0.2, 0.3, 0.5);
        const Eigen::Vector3d p = w(0) * V.row(F(f, 0)).transpose() +
                                  w(1) * V.row(F(f, 1)).transpose() +
                                  w(2) * V.row(F(f, 2)).transpose();
        int fid = -1;
        Eigen::Vector3d bc;
        ASSERT_TRUE(unproject_onto_mesh(project(core, p), core.view * core.model, core.proj,
                                        core.viewport, V, F, fid, bc));
        const Eigen::Vector3d hit = bc(0) * V.row(F(fid, 0)).transpose() +
                                    bc(1) * V.row(F(fid, 1)).transpose() +
                                    bc(2) * V.row(F(fid, 2)).transpose();
        // A face on the far side is hidden behind the near side of the sphere.
        const Eigen::Vector4f eye = core.view * core.model *
                                    Eigen::Vector4f(float(p.x()), float(p.y()), float(p.z()), 1.0f);
        const Eigen::Vector4f eye_hit =
            core.view * core.model *
            Eigen::Vector4f(float(hit.x()), float(hit.y()), float(hit.z()), 1.0f);
        EXPECT_GE(eye_hit.z(), eye.z() - 1e-3f);
        if (fid == f) {
            EXPECT_LT((hit - p).norm(), 1e-3);
            EXPECT_LT((bc - w).norm(), 1e-2);
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}
