/*
 * Camera arithmetic for the viewer. align_camera_center stores a fit to the mesh's bounding box,
 * which becomes the model matrix. The mouse methods change the rotation, pan and zoom, and
 * update_matrices combines these with a fixed look-at eye into view and with the viewport's aspect
 * into proj. Each drag remembers its starting state, and drag_to recomputes from that start rather
 * than adding up steps.
 */
#include "app/viewer/viewer_core.h"

#include <algorithm>
#include <cmath>

namespace {

const float kEyeDistance = 5.0f;
const float kViewAngleDegrees = 45.0f;
const float kNear = 1.0f;
const float kFar = 100.0f;
const float kZoomPerNotch = 1.05f;

Eigen::Matrix4f look_at(const Eigen::Vector3f& eye, const Eigen::Vector3f& center,
                        const Eigen::Vector3f& up) {
    // Rows of the look-at matrix are the side, up and minus forward directions, so the eye looks
    // down eye-space -z.
    const Eigen::Vector3f f = (center - eye).normalized();
    const Eigen::Vector3f s = f.cross(up).normalized();
    const Eigen::Vector3f u = s.cross(f);
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.block<1, 3>(0, 0) = s.transpose();
    m.block<1, 3>(1, 0) = u.transpose();
    m.block<1, 3>(2, 0) = -f.transpose();
    m(0, 3) = -s.dot(eye);
    m(1, 3) = -u.dot(eye);
    m(2, 3) = f.dot(eye);
    return m;
}

Eigen::Matrix4f perspective(float fovy_degrees, float aspect, float near, float far) {
    // The tangent of half the vertical angle: 45 degrees gives tan 22.5 degrees, about 0.414, so f
    // is about 2.414.
    const float f = 1.0f / std::tan(fovy_degrees * float(M_PI) / 360.0f);
    Eigen::Matrix4f m = Eigen::Matrix4f::Zero();
    m(0, 0) = f / aspect;
    m(1, 1) = f;
    // OpenGL-style depth: eye depth -near maps to clip depth -1 and -far maps to +1.
    m(2, 2) = (far + near) / (near - far);
    m(2, 3) = 2.0f * far * near / (near - far);
    m(3, 2) = -1.0f;
    return m;
}

// Point on the unit trackball sphere under a framebuffer position; outside
// the sphere's silhouette the point lies on its rim.
Eigen::Vector3f trackball_point(const Eigen::Vector4f& viewport, float x, float y) {
    const float w = std::max(viewport(2), 1.0f), h = std::max(viewport(3), 1.0f);
    // The ball's radius is half the shorter viewport side. In a 1280 by 800 viewport r is 400, and
    // the centre (640, 400) maps to (0, 0, 1).
    const float r = 0.5f * std::min(w, h);
    // y is flipped because framebuffer positions count down from the top, while the ball's y
    // points up.
    Eigen::Vector3f p((x - viewport(0) - 0.5f * w) / r, (0.5f * h - (y - viewport(1))) / r, 0.0f);
    const float d2 = p.x() * p.x() + p.y() * p.y();
    if (d2 <= 1.0f)
        p.z() = std::sqrt(1.0f - d2);
    else
        p /= std::sqrt(d2);
    return p;
}

}  // namespace

ViewerCore::ViewerCore()
    : background_color(0.3f, 0.3f, 0.5f, 1.0f),
      point_size(15.0f),
      viewport(0.0f, 0.0f, 1280.0f, 800.0f),
      view(Eigen::Matrix4f::Identity()),
      model(Eigen::Matrix4f::Identity()),
      proj(Eigen::Matrix4f::Identity()),
      m_rotation(Eigen::Quaternionf::Identity()),
      m_pan(Eigen::Vector3f::Zero()),
      m_zoom(1.0f),
      m_base_zoom(1.0f),
      m_base_translation(Eigen::Vector3f::Zero()),
      m_drag(Drag::none),
      m_drag_start(Eigen::Vector2f::Zero()),
      m_rotation_start(Eigen::Quaternionf::Identity()),
      m_pan_start(Eigen::Vector3f::Zero()) {}

void ViewerCore::align_camera_center(const Eigen::MatrixXd& V) {
    m_rotation = Eigen::Quaternionf::Identity();
    m_pan.setZero();
    m_zoom = 1.0f;
    m_base_zoom = 1.0f;
    m_base_translation.setZero();
    if (V.rows() == 0 || V.cols() != 3 || !V.allFinite()) return;
    const Eigen::Vector3d lo = V.colwise().minCoeff().transpose();
    const Eigen::Vector3d hi = V.colwise().maxCoeff().transpose();
    // For a box from (0, 0, 0) to (4, 2, 2), the translation is (-2, -1, -1), the extent is 4 and
    // the base zoom is 0.5, so the largest side spans 2 units.
    m_base_translation = (-0.5 * (lo + hi)).cast<float>();
    const double extent = (hi - lo).maxCoeff();
    // When every vertex sits at the same point, the extent is 0 and the base zoom stays 1.
    if (extent > 0.0) m_base_zoom = float(2.0 / extent);
}

void ViewerCore::update_matrices() {
    const float h = std::max(viewport(3), 1.0f);
    const float w = std::max(viewport(2), 1.0f);
    proj = perspective(kViewAngleDegrees, w / h, kNear, kFar);

    // Eigen's translate, scale and rotate multiply on the right, so a point is rotated about the
    // mesh centre first, then zoomed, then panned.
    Eigen::Affine3f rest = Eigen::Affine3f::Identity();
    rest.translate(m_pan);
    rest.scale(m_zoom);
    rest.rotate(m_rotation);
    view = look_at(Eigen::Vector3f(0.0f, 0.0f, kEyeDistance), Eigen::Vector3f::Zero(),
                   Eigen::Vector3f(0.0f, 1.0f, 0.0f)) *
           rest.matrix();

    Eigen::Affine3f fit = Eigen::Affine3f::Identity();
    // Applied to a point, the translation comes first and the scale second, which puts the box
    // centre at the origin before the scaling.
    fit.scale(m_base_zoom);
    fit.translate(m_base_translation);
    model = fit.matrix();
}

void ViewerCore::start_rotation(float x, float y) {
    m_drag = Drag::rotate;
    m_drag_start = Eigen::Vector2f(x, y);
    m_rotation_start = m_rotation;
}

void ViewerCore::start_pan(float x, float y) {
    m_drag = Drag::pan;
    m_drag_start = Eigen::Vector2f(x, y);
    m_pan_start = m_pan;
}

void ViewerCore::drag_to(float x, float y) {
    if (m_drag == Drag::rotate) {
        const Eigen::Vector3f a = trackball_point(viewport, m_drag_start.x(), m_drag_start.y());
        const Eigen::Vector3f b = trackball_point(viewport, x, y);
        // step is the shortest rotation taking a to b, applied after the rotation at the start of
        // the drag. Dragging back to the start point restores that rotation.
        const Eigen::Quaternionf step = Eigen::Quaternionf::FromTwoVectors(a, b);
        m_rotation = (step * m_rotation_start).normalized();
    } else if (m_drag == Drag::pan) {
        // World units per pixel in the plane through the origin, so the
        // scene follows the cursor there.
        const float per_pixel = 2.0f * kEyeDistance *
                                std::tan(kViewAngleDegrees * float(M_PI) / 360.0f) /
                                std::max(viewport(3), 1.0f);
        m_pan = m_pan_start +
                per_pixel * Eigen::Vector3f(x - m_drag_start.x(), m_drag_start.y() - y, 0.0f);
    }
}

void ViewerCore::end_drag() {
    m_drag = Drag::none;
}

void ViewerCore::zoom_by_notches(float notches) {
    // Two notches multiply the zoom by 1.05 squared, about 1.1025; negative notches divide it. The
    // clamp keeps the factor within [1e-4, 1e4].
    m_zoom *= std::pow(kZoomPerNotch, notches);
    m_zoom = std::min(std::max(m_zoom, 1e-4f), 1e4f);
}
