#pragma once

// The arithmetic of the triangle update, inline so that the march can use it
// without a call per face; FastMarching::two_point_update,
// FastMarching::update_triangle and FastMarching::unfold_obtuse_angle are
// these same functions.
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <vector>

#include "deformation_graph/fast_marching/fast_marching.h"

namespace fast_marching_update {

// Sine from a cosine; rounding cannot push the root's argument below 0.
inline double sine_of(double cos_t) {
    return std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
}

// Unit vector and length of v; a zero vector stays zero.
inline Eigen::Vector3d unit(const Eigen::Vector3d& v, double& length) {
    length = v.norm();
    return length > 0.0 ? Eigen::Vector3d(v / length) : Eigen::Vector3d::Zero();
}

// FastMarching::two_point_update.
inline double two_point_update(double TA, double TB, double a, double b, double cos_t, double k) {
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

// two_point_update for a mesh whose geometry is taken at 2^-exponent of its
// size: the distances and lengths are divided by that power of two before
// the update and its result multiplied back. Both steps are exact, so the
// result is the plain update's wherever that one neither overflows nor
// underflows, while its squares and sixth powers stay finite however large
// the mesh. exponent 0 is the plain update.
inline double two_point_update(double TA, double TB, double a, double b, double cos_t, double k,
                               int exponent) {
    if (exponent == 0) return two_point_update(TA, TB, a, b, cos_t, k);
    return std::ldexp(
        two_point_update(std::ldexp(TA, -exponent), std::ldexp(TB, -exponent),
                         std::ldexp(a, -exponent), std::ldexp(b, -exponent), cos_t, k),
        exponent);
}

// The walk of FastMarching::unfold_obtuse_angle. Returns the vertex index
// of P, or -1 (out-parameters then untouched).
int unfold_walk(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
                const Eigen::MatrixXi& TTi, int face, int c, int a, int b, double& length,
                double& cos_a, double& cos_b);

// The geometry of a face seen from its corner C that the update needs: the
// lengths of the edges CA and CB (length = v.norm()) and the cosine of the
// angle at C (ua.dot(ub) of the unit vectors), computed from the positions as
// the update computes them. The cosine is the same bit for bit with A and B
// swapped.
inline void corner_geometry(const Eigen::Vector3d& Cp, const Eigen::Vector3d& Ap,
                            const Eigen::Vector3d& Bp, double& ca, double& cb, double& cos_t) {
    const Eigen::Vector3d ua = unit(Ap - Cp, ca);
    const Eigen::Vector3d ub = unit(Bp - Cp, cb);
    cos_t = ua.dot(ub);
}

// FastMarching::update_triangle.
inline double update_triangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                              const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi,
                              const std::vector<FastMarchingVertex>& vertices, int face,
                              const FastMarchingVertex& C, const FastMarchingVertex& A,
                              const FastMarchingVertex& B, int source, double k, bool unfold) {
    if (A.m_state == FastMarchingVertex::far && B.m_state == FastMarchingVertex::far) {
        return kUnreachedDistance;
    }
    const bool a_valid = A.m_state != FastMarchingVertex::far && A.m_source == source;
    const bool b_valid = B.m_state != FastMarchingVertex::far && B.m_source == source;
    if (!a_valid && !b_valid) return kUnreachedDistance;
    double ca = 0.0, cb = 0.0, cos_t = 0.0;
    corner_geometry(V.row(C.m_index).transpose(), V.row(A.m_index).transpose(),
                    V.row(B.m_index).transpose(), ca, cb, cos_t);
    const double TA = A.m_distance;
    const double TB = B.m_distance;
    // Only the length of an edge to a corner that alone is valid is needed.
    if (!a_valid) return TB + cb * k;
    if (!b_valid) return TA + ca * k;

    if (cos_t < 0.0 && unfold) {
        double l = 0.0, cos_a = 0.0, cos_b = 0.0;
        const int p =
            unfold_walk(V, F, TT, TTi, face, C.m_index, A.m_index, B.m_index, l, cos_a, cos_b);
        if (p >= 0 && vertices[static_cast<std::size_t>(p)].m_state != FastMarchingVertex::far) {
            const double TP = vertices[static_cast<std::size_t>(p)].m_distance;
            return std::min(two_point_update(TA, TP, l, ca, cos_a, k),
                            two_point_update(TP, TB, cb, l, cos_b, k));
        }
    }
    return two_point_update(TA, TB, cb, ca, cos_t, k);
}

}  // namespace fast_marching_update
