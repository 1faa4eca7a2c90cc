/*
 * Holds the solve driver shared by concrete meshes. set_handles classifies the vertices and
 * order_vertices ranks them. solve calls LM_Init, then step at most n times until the mesh is
 * stopped or a step returns false, then finish. finish writes results only when set-up completed
 * and no step failed, and always releases the solver state.
 */
#include "deform/def_mesh.h"

#include <fstream>
#include <iostream>

DefMeshParams::DefMeshParams()
    : m_rigid_weight(2.0),
      m_smooth_weight(50.0),
      m_pos_weight(1.0),
      m_I_weight(10.0),
      m_rigid_factor(1.0),
      m_smooth_factor(5.0),
      m_pos_factor(10.0) {}

DefMesh::DefMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, DefMeshParams params)
    : m_params(params),
      m_initialized(false),
      m_stopped(true),
      iter(0),
      m_iter_max(0),
      m_V(V),
      m_F(F),
      m_solve_failed(false) {}

DefMesh::~DefMesh() = default;

bool DefMesh::set_handles(const HandleTargets& targets) {
    const int rows = static_cast<int>(m_V->rows());
    for (const auto& handle : targets) {
        // Every key is checked before anything changes, so one negative or too large index leaves
        // handles and types untouched.
        if (handle.first < 0 || handle.first >= rows) return false;
    }
    // The address test skips copying when the caller passes m_handles itself.
    if (&targets != &m_handles) m_handles = targets;

    std::vector<Vertex_Type_Laplacian>& types = m_vertex_types.m_types;
    // Resizing happens only when the row count changed; every entry is reset to free right after
    // either way.
    if (static_cast<int>(types.size()) != rows) {
        types.resize(rows);
        m_vertex_types.m_free_index.resize(rows);
    }
    for (auto& type : types) type = Vertex_Free;
    for (const auto& handle : m_handles) types[handle.first] = Vertex_Handle;
    return true;
}

bool DefMesh::is_free_vertex(int i) {
    const auto& types = m_vertex_types.m_types;
    return i >= 0 && i < static_cast<int>(types.size()) && types[i] == Vertex_Free;
}

bool DefMesh::is_handle_vertex(int i) {
    const auto& types = m_vertex_types.m_types;
    return i >= 0 && i < static_cast<int>(types.size()) && types[i] == Vertex_Handle;
}

void DefMesh::order_vertices() {
    m_order.clear();
    const int rows = static_cast<int>(m_V->rows());
    std::vector<int>& free_index = m_vertex_types.m_free_index;
    int k = 0;
    for (int i = 0; i < rows; ++i) {
        if (is_free_vertex(i)) {
            // Ranks count up over the free vertices only, e.g. free vertices 0, 2 and 5 get 0, 1
            // and 2. Entries of handle vertices are not rewritten.
            if (i < static_cast<int>(free_index.size())) free_index[i] = k;
            m_order.push_back(i);
            ++k;
        }
    }
    m_vertex_types.m_free_num = k;
    // Handles follow all free vertices, in ascending index.
    for (int i = 0; i < rows; ++i) {
        if (is_handle_vertex(i)) m_order.push_back(i);
    }
}

bool DefMesh::solve(int n) {
    m_solve_failed = false;
    const bool ready = LM_Init(n);
    for (int i = 0; i < n; ++i) {
        if (is_stopped()) break;
        if (!step()) break;
    }
    // The result needs both a successful set-up and no step failure recorded in m_solve_failed;
    // finish runs in either case.
    const bool ok = ready && !m_solve_failed;
    finish();
    return ok;
}

void DefMesh::finish() {
    // Without a completed set-up the unknowns were never written, and after a
    // failed step they cannot be trusted: the mesh then stays as it was.
    if (m_initialized && !m_solve_failed) update_mesh();
    release_solver();
}

bool DefMesh::is_stopped() {
    return m_stopped;
}

void DefMesh::read_weight_file(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) {
        std::cout << "warning:no weight file!\n";
        return;
    }
    std::string token;
    while (in >> token) {
        double* target = nullptr;
        if (token == "I_weight:") {
            target = &m_params.m_I_weight;
        } else if (token == "rigid_weight:") {
            target = &m_params.m_rigid_weight;
        } else if (token == "smooth_weight:") {
            target = &m_params.m_smooth_weight;
        } else if (token == "pos_weight:") {
            target = &m_params.m_pos_weight;
        } else if (token == "end") {
            break;
        }
        if (target) {
            double value = 0.0;
            // A missing or unreadable number after a key ends the parsing; unknown tokens are
            // skipped.
            if (!(in >> value)) break;
            *target = value;
        }
    }
}
