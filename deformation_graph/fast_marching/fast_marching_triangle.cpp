// The local step of the fast marching: the candidate distance of one vertex
// through one triangle, with the unfolding that splits an obtuse angle.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "deformation_graph/fast_marching/fast_marching.h"
#include "deformation_graph/fast_marching/fast_marching_update.h"

namespace {

using fast_marching_update::sine_of;
using fast_marching_update::unit;

// A line parameter counts when it lies in [0, 1]; infinite and undefined
// quotients do not.
bool counts(double lambda) {
    return lambda >= 0.0 && lambda <= 1.0;
}

}  // namespace

double FastMarching::two_point_update(double TA, double TB, double a, double b, double cos_t,
                                      double k) {
    return fast_marching_update::two_point_update(TA, TB, a, b, cos_t, k);
}

// Gives the face across the edge of face opposite corner v, or -1 when v is not a corner or that
// edge is a border. far_vertex is written only on success. For v at corner 1, e is 2, the edge
// from corner 2 to corner 0.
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
    // Edge TTi of the adjacent face joins its corners TTi and TTi + 1, so corner TTi + 2 (mod 3)
    // is the one off the shared edge.
    far_vertex = F(adjacent_face, (TTi(face, e) + 2) % 3);
    return adjacent_face;
}

// Lays C, A and B flat and walks outward across the edge opposite C, unfolding each next vertex P
// into that plane. It stops at the first P for which neither segment A-P nor B-P crosses both
// lines through C perpendicular to CA and CB. It returns P with its unfolded distance from C and
// its cosines to CA and CB, or -1 at a border or after 50 faces.
int fast_marching_update::unfold_walk(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                      const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi,
                                      int face, int c, int a, int b, double& length, double& cos_a,
                                      double& cos_b) {
    using FM = FastMarching;
    const Eigen::Vector3d C = V.row(c).transpose();
    double ca = 0.0, cb = 0.0;
    const Eigen::Vector3d ua = unit(V.row(a).transpose() - C, ca);
    const Eigen::Vector3d ub = unit(V.row(b).transpose() - C, cb);
    const double cos_t = ua.dot(ub);
    const double sin_t = sine_of(cos_t);

    // C sits at the origin. For ca = cb = 1 and cos_t = -0.5, A_img is (1, 0) and B_img is (-0.5,
    // 0.866).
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
    FM::vertex_across_edge(F, TT, TTi, face, c, g, p);
    for (int examined = 0; examined < 50 && g != -1; ++examined) {
        const Eigen::Vector3d PA = V.row(pivot_a).transpose();
        double ab = 0.0, ap = 0.0;
        const Eigen::Vector3d u_ab = unit(V.row(pivot_b).transpose() - PA, ab);
        const Eigen::Vector3d u_ap = unit(V.row(p).transpose() - PA, ap);
        // Rounding can carry the dot product of unit vectors just past +-1.
        const double alpha = std::acos(std::clamp(u_ab.dot(u_ap), -1.0, 1.0));
        // P keeps in the plane its 3D angle and distance at pivot A: the image of edge A-B is
        // turned by alpha and scaled from ab to ap.
        const Eigen::Vector2d P_img =
            A_img + Eigen::Rotation2Dd(-alpha) * (B_img - A_img) * (ap / ab);

        // Each lambda is where segment A-P or B-P meets the line through C perpendicular to nB or
        // nA. A zero denominator gives a quotient that counts rejects.
        const double l1 = -A_img.dot(nB) / (P_img - A_img).dot(nB);
        const double l2 = -A_img.dot(nA) / (P_img - A_img).dot(nA);
        const double l3 = -B_img.dot(nB) / (P_img - B_img).dot(nB);
        const double l4 = -B_img.dot(nA) / (P_img - B_img).dot(nA);

        int next = p;
        // Segment A-P crosses both lines, so P replaces B as a pivot and the walk enters the face
        // across edge A-P. The next branch mirrors this for B-P.
        if (counts(l1) && counts(l2)) {
            FM::vertex_across_edge(F, TT, TTi, g, pivot_b, g, next);
            pivot_b = p;
            B_img = P_img;
        } else if (counts(l3) && counts(l4)) {
            FM::vertex_across_edge(F, TT, TTi, g, pivot_a, g, next);
            pivot_a = p;
            A_img = P_img;
        } else {
            length = P_img.norm();
            cos_a = P_img.dot(A0) / (A0.norm() * P_img.norm());
            cos_b = P_img.dot(B0) / (B0.norm() * P_img.norm());
            return p;
        }
        p = next;
    }
    return -1;
}

const FastMarchingVertex* FastMarching::unfold_obtuse_angle(
    const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
    const Eigen::MatrixXi& TTi, const std::vector<FastMarchingVertex>& vertices, int face, int c,
    int a, int b, double& length, double& cos_a, double& cos_b) {
    const int p =
        fast_marching_update::unfold_walk(V, F, TT, TTi, face, c, a, b, length, cos_a, cos_b);
    return p < 0 ? nullptr : &vertices[static_cast<std::size_t>(p)];
}

double FastMarching::update_triangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                     const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi,
                                     const std::vector<FastMarchingVertex>& vertices, int face,
                                     const FastMarchingVertex& C, const FastMarchingVertex& A,
                                     const FastMarchingVertex& B, int source, double k,
                                     bool unfold) {
    return fast_marching_update::update_triangle(V, F, TT, TTi, vertices, face, C, A, B, source, k,
                                                 unfold);
}
