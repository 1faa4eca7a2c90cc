/*
 * Assembles the deformation-graph energy: it sizes the problem, starts every node at the identity
 * transform, and fills the residual vector fvec and the sparse Jacobian rows for unknowns x. Rows
 * always come in one order: rigidity, smoothness, handle positions, hold rows for untied nodes,
 * then a subclass's extra rows. compute_sizes must run first, because its counts size fvec and
 * JacobianRows and the asserts check them. compute_jacobian then builds Jt, J and the lower
 * triangle of J^T J, reusing their arrays when the shape is unchanged. update_mesh applies the
 * result to V and to the graph.
 */
#include "deform/face_mesh.h"

#include <cassert>
#include <iostream>

#include "deform/graph_blend.h"
#include "sparse/ccs_ops.h"

// All counts start at zero and all buffers and matrices start null; the set-up allocates them
// later. Solver mode starts at 1, so the Levenberg-Marquardt scalars stay zero.
FaceMesh::FaceMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, DefMeshParams params)
    : DefMesh(V, F, params),
      m_rigid(0),
      m_smooth(0),
      m_handle_num(0),
      m_fx_num(0),
      m_I(0),
      Fx(0.0),
      Fxnew(0.0),
      J(nullptr),
      JtJ(nullptr),
      Jt(nullptr),
      m_x_num(0),
      dp(nullptr),
      g(nullptr),
      x(nullptr),
      x_new(nullptr),
      fvec(nullptr),
      tau(0.0f),
      e1(0.0f),
      e2(0.0f),
      e3(0.0f),
      k(0),
      kmax(0),
      nu(0.0),
      mu(0.0),
      luo(0.0),
      m_max_g(0.0),
      m_max_diag(0.0),
      Fx_rigid(0.0),
      Fx_smooth(0.0),
      Fx_pos(0.0),
      Fx_I(0.0),
      Fx_y(0.0),
      m_solver_mode(1) {}

FaceMesh::~FaceMesh() {
    // The qualified call makes plain that this class's release_solver runs; during destruction a
    // subclass override would not be reached anyway.
    FaceMesh::release_solver();
}

void FaceMesh::reserved_hook() {}

void FaceMesh::reserved_tail_hook() {}

void FaceMesh::after_step(const double* /*x_new*/) {}

void FaceMesh::extra_residual_rows(const double* /*x*/, int& /*row*/) {}

void FaceMesh::extra_jacobian_rows(const double* /*x*/, int& /*row*/) {}

bool FaceMesh::is_initialized(int /*unused*/) {
    return m_initialized;
}

void FaceMesh::finish() {
    DefMesh::finish();
}

// Pairs are counted per list entry, so a link listed by both nodes counts twice. Two mutual
// neighbours give m_smooth = 2 and six smoothness rows.
int FaceMesh::count_smooth_pairs() {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    m_smooth = 0;
    for (int i = 0; i < N; ++i) m_smooth += static_cast<int>(m_graph.m_node_neighbours[i].size());
    return m_smooth;
}

void FaceMesh::compute_sizes() {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    // Each node has 12 unknowns and 6 rigidity rows; 100 nodes give 1200 unknowns and 600 rows.
    m_x_num = 12 * N;
    m_rigid = 6 * N;
    count_smooth_pairs();
    m_handle_num = static_cast<int>(m_handles.size());
    // This must run before m_fx_num is formed, because hold_rows depends on the free-node list it
    // fills.
    find_free_nodes();
    m_I = 0;
    // Example: 10 nodes, 30 pairs, 4 handles and 2 free nodes give 60 + 90 + 12 + 24 = 186 rows.
    m_fx_num = m_rigid + 3 * m_smooth + 3 * m_handle_num + hold_rows() + m_I;
    std::cout << "m_fx_num=:" << m_fx_num << "  "
              << "m_I=:" << hold_rows() + m_I << std::endl;
}

void FaceMesh::initial_guess(double* xs) {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    // The 3x3 identity is stored row by row, followed by a zero translation.
    static const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < 12; ++i) xs[12 * j + i] = identity[i];
    }
}

void FaceMesh::find_free_nodes() {
    m_free_nodes.clear();
    // A zero weight would give rows that hold nothing.
    if (m_params.m_I_weight == 0.0) return;
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    // Union-find over the nodes; a group is tied when one of its nodes acts on
    // a handle vertex with a non-zero weight.
    std::vector<int> parent(N);
    for (int j = 0; j < N; ++j) parent[j] = j;
    // Path halving keeps the trees shallow, so repeated root lookups stay cheap.
    auto root = [&parent](int j) {
        while (parent[j] != j) j = parent[j] = parent[parent[j]];
        return j;
    };
    for (int j = 0; j < N; ++j)
        for (const auto& entry : m_graph.m_node_neighbours[j]) parent[root(j)] = root(entry.first);
    std::vector<char> tied(N, 0);
    for (const auto& handle : m_handles) {
        // Each nonzero-weight node of a handle vertex joins the group of the first such node and
        // is marked tied. Zero weights neither join nor tie.
        int first = -1;
        for (const auto& entry : m_graph.m_vertex_nodes[handle.first]) {
            if (entry.second == 0.0) continue;
            if (first < 0) first = entry.first;
            parent[root(entry.first)] = root(first);
            tied[entry.first] = 1;
        }
    }
    // The tied flag moves to each group's root, so one tied node ties its whole group.
    for (int j = 0; j < N; ++j)
        if (tied[j]) tied[root(j)] = 1;
    // The list comes out ascending because j ascends.
    for (int j = 0; j < N; ++j)
        if (!tied[root(j)]) m_free_nodes.push_back(j);
}

void FaceMesh::free_node_residual_rows(const double* xs, int& row) {
    static const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const double w = m_params.m_I_weight;
    for (int j : m_free_nodes)
        for (int i = 0; i < 12; ++i) fvec[row++] = w * (xs[12 * j + i] - identity[i]);
}

void FaceMesh::free_node_jacobian_rows(int& row) {
    const double w = m_params.m_I_weight;
    for (int j : m_free_nodes)
        for (int i = 0; i < 12; ++i) JacobianRows[row++].push_back({12 * j + i, w});
}

bool FaceMesh::graph_matches_mesh() const {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    const int rows = static_cast<int>(m_V->rows());
    // The column check applies only when there are nodes, so an empty graph passes with any shape.
    if (N > 0 && m_graph.m_nodes.cols() != 3) return false;
    // Only the first N neighbour lists are read, so extra lists are allowed.
    if (static_cast<int>(m_graph.m_node_neighbours.size()) < N) return false;
    if (static_cast<int>(m_graph.m_vertex_nodes.size()) != rows) return false;
    for (int j = 0; j < N; ++j) {
        for (const auto& entry : m_graph.m_node_neighbours[j]) {
            if (entry.first < 0 || entry.first >= N || entry.first == j) return false;
        }
    }
    for (const auto& list : m_graph.m_vertex_nodes) {
        for (const auto& entry : list) {
            if (entry.first < 0 || entry.first >= N) return false;
        }
    }
    for (const auto& handle : m_handles) {
        if (handle.first < 0 || handle.first >= rows) return false;
    }
    return true;
}

void FaceMesh::compute_residual(const double* xs) {
    // fvec is allocated on the first call at m_fx_num doubles and reused after that.
    if (!fvec) fvec = new double[m_fx_num];
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    int row = 0;
    for (int j = 0; j < N; ++j) rigid_residual(fvec, row, j, xs, m_params.m_rigid_weight);
    // Each assert checks that a block advanced row by exactly the count compute_sizes reserved.
    // This order must match compute_jacobian and sum_energy_terms.
    assert(m_rigid == row && "m_rigid==row");

    const double w_smooth = 1.0 * m_params.m_smooth_weight;
    for (int j = 0; j < N; ++j) {
        for (const auto& entry : m_graph.m_node_neighbours[j]) {
            smooth_residual(fvec, row, j, entry.first, xs, m_graph, w_smooth);
        }
    }
    assert(m_rigid + 3 * m_smooth == row && "m_rigid+3*m_smooth==row");

    for (const auto& handle : m_handles) {
        const Eigen::Vector3d p = m_V->row(handle.first).transpose();
        position_residual(fvec, row, xs, p, m_graph, m_graph.m_vertex_nodes[handle.first],
                          m_params.m_pos_weight, handle.second);
    }
    // The hold rows follow the position rows and come before any extra rows, as in
    // compute_jacobian.
    free_node_residual_rows(xs, row);
    extra_residual_rows(xs, row);
    assert(m_fx_num == row && "m_fx_num==row");
}

void FaceMesh::compute_jacobian(const double* xs) {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    // The lists are emptied but keep their storage: every build of a solve
    // appends the same entries to each.
    JacobianRows.resize(m_fx_num);
    for (auto& list : JacobianRows) list.clear();
    // Reserving comes after the resize, so every row's list exists.
    reserve_jacobian_rows();
    int row = 0;
    for (int j = 0; j < N; ++j) rigid_jacobian(JacobianRows, row, j, xs, m_params.m_rigid_weight);
    assert(m_rigid == row && "m_rigid==row");

    const double w_smooth = 1.0 * m_params.m_smooth_weight;
    for (int j = 0; j < N; ++j) {
        for (const auto& entry : m_graph.m_node_neighbours[j]) {
            assert(j != entry.first && "i!=J");
            smooth_jacobian(JacobianRows, row, j, entry.first, xs, m_graph, w_smooth);
        }
    }
    assert(m_rigid + 3 * m_smooth == row && "m_rigid+3*m_smooth==row");

    for (const auto& handle : m_handles) {
        const Eigen::Vector3d p = m_V->row(handle.first).transpose();
        position_jacobian(JacobianRows, row, xs, p, m_graph, m_graph.m_vertex_nodes[handle.first],
                          m_params.m_pos_weight);
    }
    free_node_jacobian_rows(row);
    extra_jacobian_rows(xs, row);
    assert(m_fx_num == row && "m_fx_num==row");

    // J^T J is always released and built again, even when Jt and J are refilled.
    if (JtJ) {
        ccs_free(JtJ);
        JtJ = nullptr;
    }
    // Within a solve every build has the previous build's shape, so J^T and
    // J are refilled in their own arrays; fresh ones would cost a page fault
    // per page at every step. Otherwise the previous two are released and
    // new ones made.
    if (!ccs_refill_from_columns(Jt, JacobianRows, m_x_num, TAUCS_DOUBLE)) {
        // Jt and J are released together, since J's shape follows from Jt.
        for (taucs_ccs_matrix** A : {&Jt, &J}) {
            if (*A) {
                ccs_free(*A);
                *A = nullptr;
            }
        }
        Jt = ccs_from_columns(JacobianRows, m_x_num, TAUCS_DOUBLE);
        // An early return leaves JtJ null, which the callers detect.
        if (!Jt) return;
    }
    if (!ccs_refill_transpose(Jt, J)) {
        if (J) {
            ccs_free(J);
            J = nullptr;
        }
        J = ccs_transpose(Jt);
        if (!J) return;
    }
    // Only the lower triangle is formed, using the product object that keeps the solve's fixed
    // pattern.
    JtJ = m_normal_product.lower(Jt, J);
}

void FaceMesh::reserve_jacobian_rows() {
    const int N = static_cast<int>(m_graph.m_nodes.rows());
    size_t row = 0;
    // row advances even when no reserve is needed, so it walks the rows in the same order as the
    // kernels. The bounds check guards against counts that exceed the list.
    auto reserve = [this, &row](size_t count) {
        if (row < JacobianRows.size() && JacobianRows[row].capacity() < count)
            JacobianRows[row].reserve(count);
        ++row;
    };
    for (int j = 0; j < N; ++j)
        for (int count : {6, 6, 6, 3, 3, 3}) reserve(static_cast<size_t>(count));
    for (int j = 0; j < N; ++j)
        for (size_t pair = 0; pair < m_graph.m_node_neighbours[j].size(); ++pair)
            for (int c = 0; c < 3; ++c) reserve(5);
    for (const auto& handle : m_handles) {
        // A handle vertex reached by 4 nodes reserves 16 entries in each of its 3 rows.
        const size_t count = 4 * m_graph.m_vertex_nodes[handle.first].size();
        for (int c = 0; c < 3; ++c) reserve(count);
    }
    for (size_t i = 0; i < 12 * m_free_nodes.size(); ++i) reserve(1);
}

void FaceMesh::deform_vertices() {
    Eigen::MatrixXd& V = *m_V;
    const int rows = static_cast<int>(V.rows());
    for (int i = 0; i < rows; ++i) {
        const IndexWeightList& nodes = m_graph.m_vertex_nodes[i];
        // A vertex that no node reaches has no transform to follow; moving it
        // to the origin would tear the mesh, so it stays where it is.
        if (nodes.empty()) continue;
        const Eigen::Vector3d v = V.row(i).transpose();
        // The blend reads the current unknowns x, so x must hold the solved transforms.
        V.row(i) = blend_position(x, v, m_graph, nodes).transpose();
    }
}

void FaceMesh::update_mesh() {
    // Vertices are blended before the nodes move, because blend_position reads m_graph and
    // move_graph_nodes changes it.
    deform_vertices();
    move_graph_nodes(x, m_graph);
}
