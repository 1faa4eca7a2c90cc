#include "deformation_graph/per_vertex_normals.h"

#include <Eigen/Geometry>
#include <cmath>

void per_vertex_normals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N) {
    const Eigen::Index nv = V.rows();
    N = Eigen::MatrixXd::Zero(nv, 3);
    if (V.cols() != 3 || F.cols() != 3) return;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        const int a = F(f, 0), b = F(f, 1), c = F(f, 2);
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
        const Eigen::Vector3d pa = V.row(a).transpose();
        const Eigen::Vector3d pb = V.row(b).transpose();
        const Eigen::Vector3d pc = V.row(c).transpose();
        // The cross product is the unit normal times twice the area, so adding
        // it once per corner sums the area-weighted unit normals (up to a
        // common factor that the final normalisation removes).
        const Eigen::Vector3d n = (pb - pa).cross(pc - pa);
        if (!(n.norm() > 0.0) || !n.allFinite()) continue;
        N.row(a) += n.transpose();
        N.row(b) += n.transpose();
        N.row(c) += n.transpose();
    }
    for (Eigen::Index v = 0; v < nv; ++v) {
        const double len = N.row(v).norm();
        if (len > 0.0 && std::isfinite(len))
            N.row(v) /= len;
        else
            N.row(v).setZero();
    }
}
