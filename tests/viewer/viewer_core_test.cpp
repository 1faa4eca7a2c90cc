#include "app/viewer/viewer_core.h"

#include <gtest/gtest.h>

#include "tests/support/test_meshes.h"

namespace {

// Window position (y down from the top, as the cursor counts) of a mesh point.
Eigen::Vector2f cursor_of(const ViewerCore& core, const Eigen::Vector3d& p) {
    const Eigen::Vector4f clip = core.proj * core.view * core.model *
                                 Eigen::Vector4f(float(p.x()), float(p.y()), float(p.z()), 1.0f);
    const Eigen::Vector2f ndc = clip.head<2>() / clip(3);
    return Eigen::Vector2f((ndc.x() + 1.0f) * 0.5f * core.viewport(2),
                           core.viewport(3) - (ndc.y() + 1.0f) * 0.5f * core.viewport(3));
}

class ViewerCoreTest : public testing::Test {
protected:
    void SetUp() override {
        // A box from (10, 20, 30) spanning 8 along x, 4 along y, 2 along z.
        make_box(2, 2, 2, 8.0, 4.0, 2.0, V, F);
        V.rowwise() += Eigen::RowVector3d(10, 20, 30);
        core.viewport = Eigen::Vector4f(0, 0, 800, 600);
        core.align_camera_center(V);
        core.update_matrices();
    }
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    ViewerCore core;
    const Eigen::Vector3d centre{14, 22, 31};
};

}  // namespace

TEST_F(ViewerCoreTest, FitCentresTheBoxAndSpansTwoUnitsAlongItsLargestExtent) {
    const Eigen::Vector4f lo = core.model * Eigen::Vector4f(10, 20, 30, 1);
    const Eigen::Vector4f hi = core.model * Eigen::Vector4f(18, 24, 32, 1);
    EXPECT_NEAR(lo.x(), -1.0f, 1e-5f);
    EXPECT_NEAR(hi.x(), 1.0f, 1e-5f);
    EXPECT_NEAR(hi.y() - lo.y(), 1.0f, 1e-5f);
    // The eye sits 5 units in front of the centre, which lands mid-viewport.
    const Eigen::Vector4f eye = core.view * core.model * Eigen::Vector4f(14, 22, 31, 1);
    EXPECT_NEAR(eye.z(), -5.0f, 1e-4f);
    EXPECT_LT((cursor_of(core, centre) - Eigen::Vector2f(400, 300)).norm(), 1e-2f);
    // 45 degrees vertically: the plane through the centre shows
    // 2 * 5 * tan(22.5 deg) = 4.142 units over the 600 pixels.
    const Eigen::Vector2f top = cursor_of(core, centre + Eigen::Vector3d(0, 4.142 / 2 / 0.25, 0));
    EXPECT_NEAR(top.y(), 0.0f, 0.5f);
}

TEST_F(ViewerCoreTest, WheelZoomsByFivePercentANotch) {
    const Eigen::Vector3d corner(18, 24, 31);
    const float before = (cursor_of(core, corner) - cursor_of(core, centre)).norm();
    const Eigen::Matrix4f view_before = core.view;
    core.zoom_by_notches(1.0f);
    core.update_matrices();
    EXPECT_NEAR(core.view(0, 0) / view_before(0, 0), 1.05f, 1e-5f);
    EXPECT_GT((cursor_of(core, corner) - cursor_of(core, centre)).norm(), before);
    core.zoom_by_notches(-1.0f);
    core.update_matrices();
    EXPECT_NEAR(core.view(0, 0), view_before(0, 0), 1e-5f);
}

TEST_F(ViewerCoreTest, RightDragPansWithTheCursor) {
    core.start_pan(400, 300);
    core.drag_to(500, 260);
    core.end_drag();
    core.update_matrices();
    EXPECT_LT((cursor_of(core, centre) - Eigen::Vector2f(500, 260)).norm(), 0.5f);
    // After the drag ends, moving the cursor changes nothing.
    const Eigen::Matrix4f view = core.view;
    core.drag_to(10, 10);
    core.update_matrices();
    EXPECT_EQ(core.view, view);
}

TEST_F(ViewerCoreTest, LeftDragRotatesAboutTheMeshCentre) {
    const Eigen::Vector3d corner(18, 24, 32);
    const Eigen::Vector2f corner_before = cursor_of(core, corner);
    core.start_rotation(400, 300);
    core.drag_to(550, 300);
    core.update_matrices();
    EXPECT_LT((cursor_of(core, centre) - Eigen::Vector2f(400, 300)).norm(), 1e-2f);
    EXPECT_GT((cursor_of(core, corner) - corner_before).norm(), 10.0f);
    // A horizontal drag turns about the vertical axis.
    EXPECT_NEAR(core.m_rotation.x(), 0.0f, 1e-6f);
    EXPECT_NEAR(core.m_rotation.z(), 0.0f, 1e-6f);
}
