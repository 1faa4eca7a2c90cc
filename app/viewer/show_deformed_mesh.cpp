/*
 * Shows a mesh in a plain viewer window. The set-up function fills a fresh viewer, and
 * show_deformed_mesh then launches it, titles it, runs it until it is closed and shuts it down.
 */
#include "app/viewer/show_deformed_mesh.h"

#include <GLFW/glfw3.h>

#include "app/viewer/viewer.h"

int show_deformed_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    Viewer viewer;
    set_up_deformed_mesh_window(viewer, V, F);
    // launch_init has already written its reason to standard error and released GLFW before it
    // returns false.
    if (!viewer.launch_init(true, false)) return -5;
    glfwSetWindowTitle(viewer.window, "show_DeformationGraph");
    viewer.launch_rendering(true);
    viewer.launch_shut();
    return 0;
}

void set_up_deformed_mesh_window(Viewer& viewer, const Eigen::MatrixXd& V,
                                 const Eigen::MatrixXi& F) {
    // Every row gets the same grey, and set_colors accepts C because it has one row per vertex of
    // the mesh just set.
    const Eigen::MatrixXd C = Eigen::MatrixXd::Constant(V.rows(), 3, 0.5);
    viewer.core.background_color = Eigen::Vector4f(0.0f, 0.0f, 0.1f, 1.0f);
    viewer.data.set_mesh(V, F);
    viewer.core.point_size = 10.0f;
    viewer.data.set_colors(C);
}
