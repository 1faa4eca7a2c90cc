/*
 * Checks FaceMesh, which deforms a mesh through a deformation graph, on small hand-made graphs. It
 * covers the sizes of the unknowns and residual rows, the initial guess, the Jacobian against
 * central differences of the residual, and the residual and energy line that LM_Init prints. It
 * also covers the vertex update from given unknowns and a solve that takes no steps. The graphs
 * come from TwoNodes and LiftedBar, both built with make_hand_graph. Before compute_jacobian or
 * compute_residual, the tests call compute_sizes, and they capture stdout around every call that
 * prints.
 */
#include "deform/face_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deform/graph_blend.h"
#include "sparse/ccs_ops.h"
#include "sparse/normal_product.h"
#include "tests/deform/hand_graph.h"
#include "tests/support/test_meshes.h"

namespace {

// Expands a column-compressed matrix to dense form: column c holds the entries colptr[c] up to
// colptr[c + 1] - 1, and repeated row indices are summed rather than overwritten.
Eigen::MatrixXd dense(const taucs_ccs_matrix* A) {
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(A->m, A->n);
    for (int c = 0; c < A->n; ++c) {
        for (int p = A->colptr[c]; p < A->colptr[c + 1]; ++p) D(A->rowind[p], c) += A->values[p];
    }
    return D;
}

// The pattern of a matrix as (column start, row index) arrays.
std::pair<std::vector<int>, std::vector<int>> pattern(const taucs_ccs_matrix* A) {
    // colptr has n + 1 entries, and colptr[n] is the count of stored entries, so both arrays are
    // copied whole.
    return {std::vector<int>(A->colptr, A->colptr + A->n + 1),
            std::vector<int>(A->rowind, A->rowind + A->colptr[A->n])};
}

// Two nodes that list each other, one handle.
struct TwoNodes {
    // The nodes sit on vertices 0 and 1, one apart, which is inside the radius 2, so each node
    // lists the other. With k = 1 every vertex takes both nodes; vertex 2 is equally far from
    // both, so its weights fall back to 0.5 each.
    TwoNodes() : V(Eigen::MatrixXd::Zero(3, 3)), mesh(&V, &F, DefMeshParams()) {
        V << 0, 0, 0, 1, 0, 0, 0.5, 1, 0;
        mesh.m_graph = make_hand_graph(V, {0, 1}, 2.0, 1);
        mesh.m_handles[2] = Eigen::Vector3d(0.5, 2, 0);
        mesh.set_handles(mesh.m_handles);
    }
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    FaceMesh mesh;
};

// Worked sizes: there are 12 unknowns per node, so m_x_num = 24, and 6 rigid rows per node, so
// m_rigid = 12. There are 2 smooth pairs, one per direction. This gives 12 + 3·2 + 3·1 = 21
// residual rows.
TEST(FaceMesh, SizesOfTwoNodeGraph) {
    TwoNodes t;
    testing::internal::CaptureStdout();
    t.mesh.compute_sizes();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "m_fx_num=:21  m_I=:0\n");
    EXPECT_EQ(t.mesh.m_x_num, 24);
    EXPECT_EQ(t.mesh.m_rigid, 12);
    EXPECT_EQ(t.mesh.m_smooth, 2);
    EXPECT_EQ(t.mesh.m_handle_num, 1);
    EXPECT_EQ(t.mesh.m_fx_num, 21);
    EXPECT_EQ(t.mesh.m_I, 0);
}

// With no vertices every size is 0, and initial_guess must not write into the buffer. With one
// node it writes the identity matrix row by row and then a zero translation.
TEST(FaceMesh, EmptyGraphAndInitialGuess) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    FaceMesh mesh(&V, &F, DefMeshParams());
    EXPECT_EQ(mesh.m_solver_mode, 1);
    EXPECT_EQ(mesh.J, nullptr);
    EXPECT_EQ(mesh.x, nullptr);
    testing::internal::CaptureStdout();
    mesh.compute_sizes();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "m_fx_num=:0  m_I=:0\n");
    EXPECT_EQ(mesh.m_x_num + mesh.m_rigid + mesh.m_smooth + mesh.m_handle_num + mesh.m_fx_num, 0);
    double untouched[12];
    std::fill(untouched, untouched + 12, -7.0);
    mesh.initial_guess(untouched);
    for (double value : untouched) EXPECT_EQ(value, -7.0);

    mesh.m_graph.m_nodes = Eigen::MatrixXd::Zero(1, 3);
    double x[12];
    mesh.initial_guess(x);
    const double expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(x[i], expected[i]);
}

// The weights are set apart from one another, and x is drawn in [-0.5, 0.5], so that a term scaled
// by the wrong weight or a missing derivative would show in the comparison.
TEST(FaceMesh, JacobianMatchesCentralDifferencesOfResidual) {
    LiftedBar bar;
    FaceMesh& mesh = bar.mesh;
    mesh.m_params.m_rigid_weight = 1.5;
    mesh.m_params.m_smooth_weight = 3.0;
    mesh.m_params.m_pos_weight = 2.0;
    testing::internal::CaptureStdout();
    mesh.compute_sizes();
    testing::internal::GetCapturedStdout();
    const int n = mesh.m_x_num;
    const int m = mesh.m_fx_num;
    const int N = static_cast<int>(mesh.m_graph.m_nodes.rows());

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& value : x) value = u(rng);

    mesh.compute_jacobian(x.data());
    ASSERT_NE(mesh.Jt, nullptr);
    ASSERT_NE(mesh.J, nullptr);
    ASSERT_NE(mesh.JtJ, nullptr);
    EXPECT_EQ(mesh.Jt->flags, 2048);
    EXPECT_EQ(mesh.JtJ->flags, 2057);
    // The Jacobians of a solve are what the block product serves: it finds
    // their pattern at the first point and only sums values at the next.
    NormalProduct blocks;
    taucs_ccs_free(blocks.lower(mesh.Jt, mesh.J));
    EXPECT_EQ(blocks.last_path(), NormalProduct::Path::new_pattern);

    // Stored entries: 27 per node, 15 per pair, 12 per node of each handle.
    int handle_nodes = 0;
    // The counts follow from the kernels. A rigid block is 3 rows of 6 entries plus 3 rows of 3,
    // giving 27. A smooth block is 3 rows of 5, giving 15. A handle gives 3 rows of 4 per node
    // (three matrix entries and one translation), giving 12.
    for (const auto& handle : mesh.m_handles) {
        handle_nodes += static_cast<int>(mesh.m_graph.m_vertex_nodes[handle.first].size());
    }
    EXPECT_EQ(mesh.Jt->colptr[m], 27 * N + 15 * mesh.m_smooth + 12 * handle_nodes);
    EXPECT_EQ(mesh.J->colptr[n], mesh.Jt->colptr[m]);

    // Jt has m columns, one per residual row, so its transpose is the m by n Jacobian.
    const Eigen::MatrixXd Jd = dense(mesh.Jt).transpose();
    const double h = 1e-6;
    Eigen::MatrixXd numeric(m, n);
    for (int i = 0; i < n; ++i) {
        std::vector<double> xp = x, xm = x;
        xp[i] += h;
        xm[i] -= h;
        mesh.compute_residual(xp.data());
        // fp is a copy, because the next compute_residual writes into the same mesh.fvec.
        const Eigen::VectorXd fp = Eigen::Map<Eigen::VectorXd>(mesh.fvec, m);
        mesh.compute_residual(xm.data());
        const Eigen::VectorXd fm = Eigen::Map<Eigen::VectorXd>(mesh.fvec, m);
        numeric.col(i) = (fp - fm) / (2 * h);
    }
    EXPECT_LT((Jd - numeric).cwiseAbs().maxCoeff(), 1e-6 * (1.0 + Jd.cwiseAbs().maxCoeff()));

    // J is the transpose and JtJ the lower triangle of J^T J.
    EXPECT_LT((dense(mesh.J) - Jd).cwiseAbs().maxCoeff(), 1e-15);
    // Only the lower triangle is built, because that is all that mesh.JtJ stores.
    const Eigen::MatrixXd JtJ = (Jd.transpose() * Jd).triangularView<Eigen::Lower>();
    EXPECT_LT((dense(mesh.JtJ) - JtJ).cwiseAbs().maxCoeff(), 1e-9 * JtJ.cwiseAbs().maxCoeff());

    // Another point, the same pattern; the row lists keep their storage.
    const auto jt_pattern = pattern(mesh.Jt);
    const auto jtj_pattern = pattern(mesh.JtJ);
    // Records where each row list keeps its entries, so the second compute_jacobian can be seen to
    // refill them in place.
    std::vector<const void*> storage;
    for (const auto& list : mesh.JacobianRows) storage.push_back(list.data());
    for (double& value : x) value = u(rng);
    mesh.compute_jacobian(x.data());
    EXPECT_EQ(pattern(mesh.Jt), jt_pattern);
    EXPECT_EQ(pattern(mesh.JtJ), jtj_pattern);
    for (int r = 0; r < m; ++r) EXPECT_EQ(mesh.JacobianRows[r].data(), storage[r]) << r;
    taucs_ccs_free(blocks.lower(mesh.Jt, mesh.J));
    EXPECT_EQ(blocks.last_path(), NormalProduct::Path::same_pattern);

    // At both points J^T J is, bit for bit, the generic lower-triangle product.
    taucs_ccs_matrix* generic = ccs_product_lower(mesh.Jt, mesh.J);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(pattern(generic), jtj_pattern);
    const int nnz = generic->colptr[n];
    // A bytewise comparison, so even a different order of summation would fail the test.
    EXPECT_EQ(0, std::memcmp(generic->values, mesh.JtJ->values, sizeof(double) * nnz));
    ccs_free(generic);
}

// At the start every node holds the identity transform. The rigid rows are then exactly 0 and the
// smooth rows vanish up to rounding, so only the handle rows carry energy.
TEST(FaceMesh, ResidualAndEnergyLineAtStart) {
    LiftedBar bar;
    FaceMesh& mesh = bar.mesh;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mesh.LM_Init(10));
    const std::string out = testing::internal::GetCapturedStdout();

    for (int i = 0; i < mesh.m_rigid; ++i) ASSERT_EQ(mesh.fvec[i], 0.0) << "row " << i;
    for (int i = mesh.m_rigid; i < mesh.m_rigid + 3 * mesh.m_smooth; ++i) {
        ASSERT_NEAR(mesh.fvec[i], 0.0, 1e-12) << "row " << i;
    }
    // Each handle row is (v - q) times the position weight.
    int row = mesh.m_rigid + 3 * mesh.m_smooth;
    double pos = 0.0;
    for (const auto& handle : mesh.m_handles) {
        const Eigen::Vector3d expected = bar.V.row(handle.first).transpose() - handle.second;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mesh.fvec[row + c], expected[c], 1e-12);
        pos += expected.squaredNorm();
        row += 3;
    }
    EXPECT_EQ(mesh.Fx_rigid, 0.0);
    EXPECT_NEAR(mesh.Fx_smooth, 0.0, 1e-20);
    EXPECT_NEAR(mesh.Fx_pos, pos, 1e-9);
    EXPECT_EQ(mesh.Fx_I, 0.0);
    EXPECT_EQ(mesh.Fx_y, 0.0);
    EXPECT_NEAR(mesh.Fx, mesh.Fx_pos + mesh.Fx_smooth, 1e-12);

    const std::string sizes = "m_fx_num=:" + std::to_string(mesh.m_fx_num) + "  m_I=:0\n";
    EXPECT_EQ(out.rfind(sizes, 0), 0u) << out;
    EXPECT_NE(out.find("Fx_rigid:0 Fx_smooth:"), std::string::npos) << out;
    // With lift 1, each tip handle has the residual (0, 0, -1) and adds exactly 1, while the base
    // handles add 0. So Fx_pos is a whole number, and its printed text matches the integer form.
    EXPECT_NE(out.find(" Fx_pos:" + std::to_string(static_cast<int>(pos)) + " Fx_I:0 Fx_y:0\n"),
              std::string::npos)
        << out;

    EXPECT_TRUE(mesh.m_initialized);
    EXPECT_FALSE(mesh.is_stopped());
    EXPECT_TRUE(mesh.is_initialized(0));
    EXPECT_EQ(mesh.m_iter_max, 10);
    // Releasing the solver clears the initialized flag and frees x and JtJ, which marks the mesh
    // as stopped.
    mesh.release_solver();
    EXPECT_FALSE(mesh.m_initialized);
    EXPECT_TRUE(mesh.is_stopped());
    EXPECT_EQ(mesh.x, nullptr);
    EXPECT_EQ(mesh.JtJ, nullptr);
    mesh.release_solver();  // twice is harmless
}

// Vertex 2 loses its node list. Both nodes carry the identity with translation (1, 2, 3), so
// vertices 0 and 1 and both nodes shift by (1, 2, 3), while vertex 2 must stay exactly where it
// was.
TEST(FaceMesh, DeformVerticesKeepsVerticesNoNodeReaches) {
    TwoNodes t;
    t.mesh.m_graph.m_vertex_nodes[2].clear();
    const std::vector<double> x = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3,
                                   1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    t.mesh.x = new double[24];
    std::copy(x.begin(), x.end(), t.mesh.x);
    const Eigen::MatrixXd rest = t.V;
    const Eigen::MatrixXd nodes = t.mesh.m_graph.m_nodes;
    t.mesh.update_mesh();
    const Eigen::RowVector3d shift(1, 2, 3);
    EXPECT_LT((t.V.row(0) - (rest.row(0) + shift)).norm(), 1e-14);
    EXPECT_LT((t.V.row(1) - (rest.row(1) + shift)).norm(), 1e-14);
    EXPECT_EQ(t.V.row(2), rest.row(2));
    EXPECT_EQ(t.mesh.m_graph.m_nodes, (nodes.rowwise() + shift).eval());
}

// With zero steps the start energy is still printed, but no iteration line appears. The identity
// guess leaves every vertex and node in place, and the solve still releases x.
TEST(FaceMesh, SolveWithoutStepsKeepsTheMesh) {
    LiftedBar bar;
    const Eigen::MatrixXd rest = bar.V;
    const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(bar.mesh.solve(0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Fx_rigid:"), std::string::npos);
    EXPECT_EQ(out.find(" iter "), std::string::npos);
    EXPECT_LT((bar.V - rest).cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_EQ(bar.mesh.m_graph.m_nodes, nodes);
    EXPECT_TRUE(bar.mesh.is_stopped());
    EXPECT_EQ(bar.mesh.x, nullptr);
}

}  // namespace
