/*
 * Picks the nearest mesh triangle under a window position. The position is unprojected at depths 0
 * and 1 with the inverse of proj times modelview, and the direction between the two points is
 * tested against every valid face with the Moller-Trumbore test. The hit with the smallest ray
 * parameter is kept, and fid and bc are written only when some face is hit.
 */
#include "app/viewer/unproject_onto_mesh.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>
#include <limits>

namespace {

// Mesh-space point of a window position at normalised depth win_z (0 near, 1 far).
bool unproject(const Eigen::Vector2d& pos, double win_z, const Eigen::Matrix4d& inverse,
               const Eigen::Vector4d& viewport, Eigen::Vector3d& out) {
    // Window to normalised device coordinates. With viewport (0, 0, 800, 600) and pos (400, 300),
    // x and y become 0; depth 0 maps to -1 and depth 1 maps to +1.
    const Eigen::Vector4d ndc(2.0 * (pos.x() - viewport(0)) / viewport(2) - 1.0,
                              2.0 * (pos.y() - viewport(1)) / viewport(3) - 1.0, 2.0 * win_z - 1.0,
                              1.0);
    const Eigen::Vector4d p = inverse * ndc;
    // A zero w leaves no finite point to divide out, so the ray cannot be built.
    if (p(3) == 0.0) return false;
    out = p.head<3>() / p(3);
    return out.allFinite();
}

// Ray-triangle intersection (Moller-Trumbore): the ray parameter t and the
// weights (u, v) of corners b and c. Triangles parallel to the ray miss.
bool intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, const Eigen::Vector3d& a,
               const Eigen::Vector3d& b, const Eigen::Vector3d& c, double& t, double& u,
               double& v) {
    const Eigen::Vector3d e1 = b - a, e2 = c - a;
    const Eigen::Vector3d p = dir.cross(e2);
    const double det = e1.dot(p);
    // The sign of det is never checked, so triangles facing either way are hit; only a ray
    // parallel to the plane, or a non-finite det, misses.
    if (det == 0.0 || !std::isfinite(det)) return false;
    const Eigen::Vector3d s = origin - a;
    u = s.dot(p) / det;
    // The comparisons are negated so that a NaN weight is rejected as well.
    if (!(u >= 0.0 && u <= 1.0)) return false;
    const Eigen::Vector3d q = s.cross(e1);
    v = dir.dot(q) / det;
    if (!(v >= 0.0 && u + v <= 1.0)) return false;
    // t is measured in lengths of dir, which runs from the near point to the far point: t 0 is on
    // the near plane and t 1 on the far plane, and hits in front of the near point are dropped.
    t = e2.dot(q) / det;
    return t >= 0.0 && std::isfinite(t);
}

}  // namespace

bool unproject_onto_mesh(const Eigen::Vector2f& pos, const Eigen::Matrix4f& modelview,
                         const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport,
                         const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int& fid,
                         Eigen::Vector3d& bc) {
    if (V.cols() != 3 || F.cols() != 3 || !(viewport(2) > 0.0f) || !(viewport(3) > 0.0f))
        return false;
    const Eigen::Matrix4d pm = proj.cast<double>() * modelview.cast<double>();
    Eigen::Matrix4d inverse;
    bool invertible = false;
    pm.computeInverseWithCheck(inverse, invertible);
    if (!invertible) return false;

    const Eigen::Vector2d p = pos.cast<double>();
    const Eigen::Vector4d vp = viewport.cast<double>();
    Eigen::Vector3d near_point, far_point;
    if (!unproject(p, 0.0, inverse, vp, near_point) || !unproject(p, 1.0, inverse, vp, far_point))
        return false;
    const Eigen::Vector3d dir = far_point - near_point;

    const Eigen::Index nv = V.rows();
    double best_t = std::numeric_limits<double>::infinity();
    int best = -1;
    Eigen::Vector3d best_bc;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        const int a = F(f, 0), b = F(f, 1), c = F(f, 2);
        // A face with any corner outside V is skipped rather than read out of range.
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
        double t, u, v;
        const Eigen::Vector3d pa = V.row(a).transpose(), pb = V.row(b).transpose(),
                              pc = V.row(c).transpose();
        if (!intersect(near_point, dir, pa, pb, pc, t, u, v)) continue;
        if (t < best_t) {
            best_t = t;
            best = int(f);
            // u and v weigh corners b and c, so corner a gets the rest: a hit exactly on corner b
            // gives (0, 1, 0).
            best_bc = Eigen::Vector3d(1.0 - u - v, u, v);
        }
    }
    if (best < 0) return false;
    fid = best;
    bc = best_bc;
    return true;
}
