#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// Camera and frame settings of a viewer window, with the matrices of the last
// drawn frame. Pure arithmetic: nothing here touches OpenGL.
//
// The camera fits the mesh's bounding box (centred, scaled so that its
// largest extent spans two units), looks from (0, 0, 5) at the origin with
// +y up, and projects with a 45 degree vertical field of view, near 1 and
// far 100. The model matrix holds the fit; the view matrix holds the eye,
// the pan, the zoom and the trackball rotation about the mesh centre.
class ViewerCore {
public:
    ViewerCore();

    // Fits the camera to the bounding box of the vertices and resets the
    // rotation, pan and zoom. An empty V leaves the fit at the identity.
    //   V  #V by 3 vertex positions
    void align_camera_center(const Eigen::MatrixXd& V);

    // Recomputes view, model and proj from the camera state and viewport.
    void update_matrices();

    // Navigation, positions in framebuffer pixels with y from the top edge.
    // Left drag: trackball rotation; right drag: pan; wheel: 5% zoom a notch.
    void start_rotation(float x, float y);
    void start_pan(float x, float y);
    void drag_to(float x, float y);
    void end_drag();
    void zoom_by_notches(float notches);

    Eigen::Vector4f background_color;  // clear colour: red, green, blue, alpha
    float point_size;                  // diameter of drawn points, in window pixels
    Eigen::Vector4f viewport;          // x, y, width, height in framebuffer pixels
    Eigen::Matrix4f view;              // world to eye, of the last drawn frame
    Eigen::Matrix4f model;             // mesh to world (the fit), of the last drawn frame
    Eigen::Matrix4f proj;              // eye to clip, of the last drawn frame

    Eigen::Quaternionf m_rotation;       // trackball rotation about the mesh centre
    Eigen::Vector3f m_pan;               // eye-aligned translation, world units
    float m_zoom;                        // user zoom factor
    float m_base_zoom;                   // fit scale
    Eigen::Vector3f m_base_translation;  // minus the bounding-box centre

private:
    enum class Drag { none, rotate, pan };
    Drag m_drag;
    Eigen::Vector2f m_drag_start;
    Eigen::Quaternionf m_rotation_start;
    Eigen::Vector3f m_pan_start;
};
