/*
 * Holds a viewer's mesh and overlay. set_mesh copies the mesh, recomputes its normals and resets
 * its colours, while set_colors, add_points and add_edges check shapes first and change nothing on
 * a mismatch. Overlay points and lines are stored as flat rows with their colour appended.
 */
#include "app/viewer/viewer_data.h"

#include "deformation_graph/per_vertex_normals.h"

namespace {

// Appends rows to an overlay matrix of the given width; an overlay that was
// emptied to 0 by 0 takes the width again.
void append_rows(Eigen::MatrixXd& overlay, const Eigen::MatrixXd& rows) {
    // An overlay of another width, such as one reset to 0 by 0, is emptied to zero rows of the new
    // width before the append, so any old rows of that width are dropped.
    if (overlay.cols() != rows.cols()) overlay.resize(0, rows.cols());
    const Eigen::Index old_rows = overlay.rows();
    overlay.conservativeResize(old_rows + rows.rows(), rows.cols());
    overlay.bottomRows(rows.rows()) = rows;
}

bool colour_rows_fit(const Eigen::MatrixXd& C, Eigen::Index n) {
    return C.cols() == 3 && (C.rows() == n || C.rows() == 1);
}

Eigen::MatrixXd colour_rows(const Eigen::MatrixXd& C, Eigen::Index n) {
    if (C.rows() == n) return C;
    // A single colour row is repeated n times; a C with n rows is returned whole.
    return C.replicate(n, 1);
}

}  // namespace

ViewerData::ViewerData() : m_mesh_changed(true), points(0, 6), lines(0, 9) {}

void ViewerData::set_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    m_V = V;
    m_F = F;
    per_vertex_normals(m_V, m_F, m_normals);
    // Earlier colours are discarded because their row count may not match the new vertex count.
    m_colors = Eigen::MatrixXd::Constant(m_V.rows(), 3, 0.8);
    m_mesh_changed = true;
}

bool ViewerData::set_colors(const Eigen::MatrixXd& C) {
    // Only one colour per current vertex is accepted, so set_mesh must come first.
    if (C.rows() != m_V.rows() || C.cols() != 3) return false;
    m_colors = C;
    m_mesh_changed = true;
    return true;
}

bool ViewerData::add_points(const Eigen::MatrixXd& P, const Eigen::MatrixXd& C) {
    if (P.cols() != 3 || !colour_rows_fit(C, P.rows())) return false;
    Eigen::MatrixXd rows(P.rows(), 6);
    rows.leftCols(3) = P;
    rows.rightCols(3) = colour_rows(C, P.rows());
    append_rows(points, rows);
    return true;
}

bool ViewerData::add_edges(const Eigen::MatrixXd& P1, const Eigen::MatrixXd& P2,
                           const Eigen::MatrixXd& C) {
    if (P1.cols() != 3 || P2.cols() != 3 || P1.rows() != P2.rows() ||
        !colour_rows_fit(C, P1.rows()))
        return false;
    Eigen::MatrixXd rows(P1.rows(), 9);
    rows.leftCols(3) = P1;
    rows.middleCols(3, 3) = P2;
    rows.rightCols(3) = colour_rows(C, P1.rows());
    append_rows(lines, rows);
    return true;
}
