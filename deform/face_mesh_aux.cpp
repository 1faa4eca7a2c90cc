/*
 * Splits the squared residual into per-term energies by walking fvec in the fixed row order of
 * compute_residual. The printed values are also stored in the Fx_ fields.
 */
#include <cassert>
#include <iostream>

#include "deform/face_mesh.h"

void FaceMesh::sum_energy_terms(double& rigid, double& smooth, double& pos, double& I, double& y) {
    rigid = 0.0;
    smooth = 0.0;
    pos = 0.0;
    I = 0.0;
    y = 0.0;
    int i = 0;
    // m holds each block's end row; the same running index i continues from one block to the next.
    int m = m_rigid;
    for (; i < m; ++i) rigid += fvec[i] * fvec[i];
    m += 3 * m_smooth;
    for (; i < m; ++i) smooth += fvec[i] * fvec[i];
    m += 3 * m_handle_num;
    for (; i < m; ++i) pos += fvec[i] * fvec[i];
    // The hold rows of untied nodes count with the extra term's rows.
    m += hold_rows() + m_I;
    for (; i < m; ++i) I += fvec[i] * fvec[i];
    assert(m == m_fx_num && "m==m_fx_num");
}

void FaceMesh::print_energy_terms() {
    sum_energy_terms(Fx_rigid, Fx_smooth, Fx_pos, Fx_I, Fx_y);
    std::cout << "Fx_rigid:" << Fx_rigid << " Fx_smooth:" << Fx_smooth << " Fx_pos:" << Fx_pos
              << " Fx_I:" << Fx_I << " Fx_y:" << Fx_y << "\n";
}
