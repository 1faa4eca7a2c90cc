// The local step of the fast marching: the candidate distance of one vertex
// through one triangle, with the unfolding that splits an obtuse angle.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "deformation_graph/fast_marching/fast_marching.h"

namespace {

// Sine from a cosine; rounding cannot push the root's argument below 0.
double sine_of(double cos_t) {
    return std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
}

// Unit vector and length of v; a zero vector stays zero.
Eigen::Vector3d unit(const Eigen::Vector3d& v, double& length) {
    length = v.norm();
    return length > 0.0 ? Eigen::Vector3d(v / length) : Eigen::Vector3d::Zero();
}

// A line parameter counts when it lies in [0, 1]; infinite and undefined
// quotients do not.
bool counts(double lambda) {
    return lambda >= 0.0 && lambda <= 1.0;
}

}  // namespace

double FastMarching::two_point_update(double TA, double TB, double a, double b, double cos_t,
                                      double k) {
    const double u = TB - TA;
    const double s = sine_of(cos_t);
    const double A2 = a * a + b * b - 2.0 * a * b * cos_t;
    const double B1 = b * u * (a * cos_t - b);
    const double C0 = b * b * (u * u - k * k * a * a * s * s);
    const double disc = B1 * B1 - A2 * C0;

    double t;
    if (disc < 0.0) {
        t = -kUnreachedDistance;
    } else if (std::fabs(A2) > 1e-9) {
        t = (-B1 - std::sqrt(disc)) / A2;
        const double r = (t - u) * b / t;
        if (u > t || a * cos_t > r || r > a / cos_t) t = (-B1 + std::sqrt(disc)) / A2;
    } else {
        t = B1 == 0.0 ? -kUnreachedDistance : -C0 / (2.0 * B1);
    }

    if (t > u) {
        const double r = (t - u) * b / t;
        if (a * cos_t < r && r < a / cos_t) return TA + t;
    }
    return std::min(TA + b * k, TB + a * k);
}

int FastMarching::vertex_across_edge(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
                                     const Eigen::MatrixXi& TTi, int face, int v,
                                     int& adjacent_face, int& far_vertex) {
    int j = 0;
    while (j < 3 && F(face, j) != v) ++j;
    if (j == 3) {
        adjacent_face = -1;
        return -1;
    }
    const int e = (j + 1) % 3;
    adjacent_face = TT(face, e);
    if (adjacent_face == -1) return -1;
    far_vertex = F(adjacent_face, (TTi(face, e) + 2) % 3);
    return adjacent_face;
}

const FastMarchingVertex* FastMarching::unfold_obtuse_angle(
    const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
    const Eigen::MatrixXi& TTi, const std::vector<FastMarchingVertex>& vertices, int face, int c,
    int a, int b, double& length, double& cos_a, double& cos_b) {
    const Eigen::Vector3d C = V.row(c).transpose();
    double ca = 0.0, cb = 0.0;
    const Eigen::Vector3d ua = unit(V.row(a).transpose() - C, ca);
    const Eigen::Vector3d ub = unit(V.row(b).transpose() - C, cb);
    const double cos_t = ua.dot(ub);
    const double sin_t = sine_of(cos_t);

    Eigen::Vector2d A_img(ca, 0.0);
    Eigen::Vector2d B_img = cb * Eigen::Vector2d(cos_t, sin_t);
    const Eigen::Vector2d A0 = A_img;
    const Eigen::Vector2d B0 = B_img;
    const Eigen::Vector2d nA(1.0, 0.0);
    const Eigen::Vector2d nB(cos_t, sin_t);
    int pivot_a = a;
    int pivot_b = b;

    int g = -1;
    int p = -1;
    vertex_across_edge(F, TT, TTi, face, c, g, p);
    for (int examined = 0; examined < 50 && g != -1; ++examined) {
        const Eigen::Vector3d PA = V.row(pivot_a).transpose();
        double ab = 0.0, ap = 0.0;
        const Eigen::Vector3d u_ab = unit(V.row(pivot_b).transpose() - PA, ab);
        const Eigen::Vector3d u_ap = unit(V.row(p).transpose() - PA, ap);
        // Rounding can carry the dot product of unit vectors just past +-1.
        const double alpha = std::acos(std::clamp(u_ab.dot(u_ap), -1.0, 1.0));
        const Eigen::Vector2d P_img =
            A_img + Eigen::Rotation2Dd(-alpha) * (B_img - A_img) * (ap / ab);

        const double l1 = -A_img.dot(nB) / (P_img - A_img).dot(nB);
        const double l2 = -A_img.dot(nA) / (P_img - A_img).dot(nA);
        const double l3 = -B_img.dot(nB) / (P_img - B_img).dot(nB);
        const double l4 = -B_img.dot(nA) / (P_img - B_img).dot(nA);

        int next = p;
        if (counts(l1) && counts(l2)) {
            vertex_across_edge(F, TT, TTi, g, pivot_b, g, next);
            pivot_b = p;
            B_img = P_img;
        } else if (counts(l3) && counts(l4)) {
            vertex_across_edge(F, TT, TTi, g, pivot_a, g, next);
            pivot_a = p;
            A_img = P_img;
        } else {
            length = P_img.norm();
            cos_a = P_img.dot(A0) / (A0.norm() * P_img.norm());
            cos_b = P_img.dot(B0) / (B0.norm() * P_img.norm());
            return &vertices[static_cast<std::size_t>(p)];
        }
        p = next;
    }
    return nullptr;
}

double FastMarching::update_triangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                     const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi,
                                     const std::vector<FastMarchingVertex>& vertices, int face,
                                     const FastMarchingVertex& C, const FastMarchingVertex& A,
                                     const FastMarchingVertex& B, int source, double k,
                                     bool unfold) {
    if (A.m_state == FastMarchingVertex::far && B.m_state == FastMarchingVertex::far) {
        return kUnreachedDistance;
    }
    const Eigen::Vector3d Cp = V.row(C.m_index).transpose();
    double ca = 0.0, cb = 0.0;
    const Eigen::Vector3d ua = unit(V.row(A.m_index).transpose() - Cp, ca);
    const Eigen::Vector3d ub = unit(V.row(B.m_index).transpose() - Cp, cb);
    const bool a_valid = A.m_state != FastMarchingVertex::far && A.m_source == source;
    const bool b_valid = B.m_state != FastMarchingVertex::far && B.m_source == source;
    const double TA = A.m_distance;
    const double TB = B.m_distance;
    if (!a_valid && !b_valid) return kUnreachedDistance;
    if (!a_valid) return TB + cb * k;
    if (!b_valid) return TA + ca * k;

    const double cos_t = ua.dot(ub);
    if (cos_t < 0.0 && unfold) {
        double l = 0.0, cos_a = 0.0, cos_b = 0.0;
        const FastMarchingVertex* P = unfold_obtuse_angle(V, F, TT, TTi, vertices, face, C.m_index,
                                                          A.m_index, B.m_index, l, cos_a, cos_b);
        if (P != nullptr && P->m_state != FastMarchingVertex::far) {
            const double TP = P->m_distance;
            return std::min(two_point_update(TA, TP, l, ca, cos_a, k),
                            two_point_update(TP, TB, cb, l, cos_b, k));
        }
    }
    return two_point_update(TA, TB, cb, ca, cos_t, k);
}
