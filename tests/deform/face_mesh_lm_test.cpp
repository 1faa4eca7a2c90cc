#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "deform/array_routines.h"
#include "deform/face_mesh.h"
#include "deform/graph_blend.h"
#include "deformation_graph/per_vertex_normals.h"
#include "sparse/blas_threads.h"
#include "sparse/ccs_ops.h"
#include "tests/deform/hand_graph.h"

namespace {

// The matrices here are small; BLAS threads only slow their factorisation.
class DampedLoops : public testing::Test {
protected:
    static void SetUpTestSuite() { set_blas_threads(1); }
};

// Puts mesh on the lifted bar's V and F with its graph and handles.
void adopt(FaceMesh& mesh, const LiftedBar& bar) {
    mesh.m_graph = bar.mesh.m_graph;
    mesh.set_handles(bar.mesh.m_handles);
}

// Runs f with the console text captured and returns the text.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Levenberg-Marquardt set-up on the mesh, console text dropped.
void lm_init(FaceMesh& mesh, int kmax) {
    mesh.m_solver_mode = 0;
    captured([&] { ASSERT_TRUE(mesh.LM_Init(kmax)); });
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// A mesh whose energy at the trial point of a damped step is chosen by the
// test, so that the gain ratio takes a set value:
//   Same        the residual is evaluated at x instead (gain exactly 0)
//   Gain        the trial energy is Fx - gain * gain_denominator
//   Drop        the trial energy is Fx - drop * (1 + Fx)
// Control starts at iteration from_k; earlier steps are left alone.
class ControlledMesh : public FaceMesh {
public:
    enum Mode { Off, Same, Gain, Drop };
    ControlledMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F) : FaceMesh(V, F, DefMeshParams()) {}

    void compute_residual(const double* xs) override {
        if (mode == Off || xs != x_new || k < from_k) {
            FaceMesh::compute_residual(xs);
            return;
        }
        if (mode == Same) {
            FaceMesh::compute_residual(x);
            return;
        }
        FaceMesh::compute_residual(xs);
        const double want = mode == Gain ? Fx - value * gain_denominator(dp, mu, g, m_x_num)
                                         : Fx - value * (1 + Fx);
        ASSERT_GT(want, 0.0);
        const double scale = std::sqrt(want / sum_squares(fvec, m_fx_num));
        for (int i = 0; i < m_fx_num; ++i) fvec[i] *= scale;
    }

    Mode mode = Off;
    double value = 0.0;
    int from_k = 0;
};

// Records the energy of every accepted step (the loops rebuild the Jacobian
// only after accepting one) with the weights it was evaluated under.
class RecordingMesh : public FaceMesh {
public:
    RecordingMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, DefMeshParams p) : FaceMesh(V, F, p) {}

    void compute_jacobian(const double* xs) override {
        if (m_initialized) {
            accepted.push_back({Fxnew, m_params.m_rigid_weight, m_params.m_smooth_weight});
        }
        FaceMesh::compute_jacobian(xs);
    }
    struct Record {
        double energy, rigid, smooth;
    };
    std::vector<Record> accepted;
};

TEST(GainDenominator, HandSolved) {
    const double dp[] = {1, 2};
    const double g[] = {3, -1};
    // (0.5 * 1 + 3) * 1 + (0.5 * 2 - 1) * 2
    EXPECT_DOUBLE_EQ(gain_denominator(dp, 0.5, g, 2), 3.5);
    EXPECT_EQ(gain_denominator(dp, 0.5, g, 0), 0.0);
}

TEST_F(DampedLoops, SetUpOfModeZero) {
    LiftedBar bar;
    FaceMesh& mesh = bar.mesh;
    lm_init(mesh, 7);
    EXPECT_EQ(mesh.tau, 1e-6f);
    EXPECT_NEAR(static_cast<double>(mesh.tau), 9.99999997e-7, 1e-15);
    EXPECT_EQ(mesh.e1, 1e-15f);
    EXPECT_EQ(mesh.e2, 1e-15f);
    EXPECT_EQ(mesh.e3, 1e-15f);
    EXPECT_EQ(mesh.k, 0);
    EXPECT_EQ(mesh.kmax, 7);
    EXPECT_EQ(mesh.nu, 2.0);
    std::vector<double> diagonal(mesh.m_x_num, 0.0);
    ccs_diagonal(mesh.JtJ, diagonal);
    double largest = diagonal[0];
    for (double d : diagonal) largest = std::max(largest, d);
    EXPECT_EQ(mesh.m_max_diag, largest);
    EXPECT_EQ(mesh.mu, static_cast<double>(mesh.tau) * largest);
    EXPECT_FALSE(mesh.m_stopped);  // the lifted tip gives a gradient
    EXPECT_TRUE(mesh.is_initialized(0));
}

TEST_F(DampedLoops, StoppedSetUpOnlyPrintsTheCount) {
    // Without handles the identity transforms are already a minimum: the
    // gradient is zero and the set-up stops the loops before they start.
    const std::pair<const char*, void (FaceMesh::*)()> loops[] = {{"LM_solve", &FaceMesh::LM_solve},
                                                                  {"lm_loop", &FaceMesh::lm_loop}};
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.first);
        LiftedBar bar;
        bar.mesh.m_handles.clear();
        bar.mesh.set_handles(bar.mesh.m_handles);
        lm_init(bar.mesh, 10);
        ASSERT_TRUE(bar.mesh.m_stopped);
        // Unknowns that would move the mesh, were it deformed.
        for (int i = 9; i < bar.mesh.m_x_num; i += 12) bar.mesh.x[i] = 1.0;
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(captured([&] { (bar.mesh.*loop.second)(); }), "total iteration num:0\n");
        }
        EXPECT_EQ(bar.V, bar.rest);
        EXPECT_EQ(bar.mesh.m_normals.size(), 0);
        EXPECT_EQ(bar.mesh.k, 0);
    }
}

TEST_F(DampedLoops, LimitOneTakesNoIterationButDeformsAndComputesNormals) {
    LiftedBar bar;
    FaceMesh& mesh = bar.mesh;
    lm_init(mesh, 1);
    const std::string out = captured([&] { mesh.LM_solve(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(mesh.k, 1);
    // Deformed by the identity transforms: every vertex stays.
    EXPECT_LT((bar.V - bar.rest).cwiseAbs().maxCoeff(), 1e-12);
    Eigen::MatrixXd normals;
    per_vertex_normals(bar.V, bar.F, normals);
    ASSERT_EQ(mesh.m_normals.rows(), bar.V.rows());
    EXPECT_TRUE(mesh.m_normals.isApprox(normals, 1e-12));
    for (int i = 0; i < bar.V.rows(); ++i) EXPECT_NEAR(mesh.m_normals.row(i).norm(), 1.0, 1e-12);
    // Called again, the ended loop only reports its count.
    EXPECT_EQ(captured([&] { mesh.LM_solve(); }), "total iteration num:1\n");
}

TEST_F(DampedLoops, GainRatioDecidesAcceptanceAndDamping) {
    struct Case {
        std::string name;
        ControlledMesh::Mode mode;
        double gain;
        double mu_factor;  // before the set-up's nu of 8 is applied on rejection
        bool accepted;
    };
    const Case cases[] = {
        {"gain exactly 0 is rejected", ControlledMesh::Same, 0.0, 8.0, false},
        {"gain 0.25 raises the damping", ControlledMesh::Gain, 0.25, 1.125, true},
        {"gain 0.5 keeps the damping", ControlledMesh::Gain, 0.5, 1.0, true},
        {"gain 1 divides the damping by 3", ControlledMesh::Gain, 1.0, 1.0 / 3.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiftedBar bar;
        ControlledMesh mesh(&bar.V, &bar.F);
        adopt(mesh, bar);
        lm_init(mesh, 2);  // one iteration
        mesh.mode = c.mode;
        mesh.value = c.gain;
        mesh.nu = 8.0;
        const double mu = mesh.mu;
        const double energy = mesh.Fx;
        const std::vector<double> start(mesh.x, mesh.x + mesh.m_x_num);

        const std::string out = captured([&] { mesh.LM_solve(); });
        if (c.mode == ControlledMesh::Same) {
            EXPECT_EQ(mesh.luo, 0.0);
        } else {
            EXPECT_NEAR(mesh.luo, c.gain, 1e-9);
        }
        EXPECT_NEAR(mesh.mu, mu * c.mu_factor, 1e-9 * mu);
        EXPECT_EQ(mesh.nu, c.accepted ? 2.0 : 16.0);
        EXPECT_EQ(count_of(out, "luo<0\n"), c.accepted ? 0 : 1) << out;
        EXPECT_EQ(count_of(out, "time escaped:"), 1) << out;
        EXPECT_EQ(count_of(out, "k:= 1   Fx:= "), 1) << out;
        const std::vector<double> now(mesh.x, mesh.x + mesh.m_x_num);
        EXPECT_EQ(now != start, c.accepted);
        EXPECT_EQ(mesh.Fx < energy, c.accepted);
        EXPECT_EQ(mesh.k, 2);
        EXPECT_FALSE(mesh.m_solve_failed);
    }
}

TEST_F(DampedLoops, WeightChangeOnlyWhileSmoothWeightAtLeastTwo) {
    struct Case {
        std::string name;
        double smooth;
        bool changes;
    };
    const Case cases[] = {
        {"smooth weight 50", 50.0, true},
        {"smooth weight exactly 2", 2.0, true},
        {"smooth weight below 2", 1.99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiftedBar bar;
        ControlledMesh mesh(&bar.V, &bar.F);
        adopt(mesh, bar);
        mesh.m_params.m_smooth_weight = c.smooth;
        lm_init(mesh, 2);
        // An accepted step whose energy change lies between the two
        // thresholds 1e-7 (1 + Fx) and 1e-6 (1 + Fx).
        mesh.mode = ControlledMesh::Drop;
        mesh.value = 5e-7;
        const std::string out = captured([&] { mesh.LM_solve(); });
        EXPECT_GT(mesh.luo, 0.0);
        EXPECT_EQ(count_of(out, "chang weight! \n"), c.changes ? 1 : 0) << out;
        EXPECT_EQ(count_of(out, "Fk error is small enough"), 0) << out;
        EXPECT_EQ(mesh.m_params.m_rigid_weight, c.changes ? 2.0 / 1.5 : 2.0);
        EXPECT_EQ(mesh.m_params.m_smooth_weight, c.changes ? c.smooth / 1.5 : c.smooth);
    }
}

TEST_F(DampedLoops, SettledEnergyEndsTheLoopAndDeformsOnce) {
    LiftedBar bar;
    ControlledMesh mesh(&bar.V, &bar.F);
    adopt(mesh, bar);
    const DeformationGraph rest_graph = mesh.m_graph;
    lm_init(mesh, 10);
    // A real first step, then one whose energy change is below 1e-7 (1 + Fx).
    mesh.mode = ControlledMesh::Drop;
    mesh.value = 5e-8;
    mesh.from_k = 2;
    const std::string out = captured([&] { mesh.LM_solve(); });
    EXPECT_EQ(count_of(out, "Fk error is small enough\n"), 1) << out;
    EXPECT_EQ(mesh.k, 2);
    EXPECT_TRUE(mesh.m_stopped);

    // V and the nodes were moved by the unknowns of the first step, once.
    double moved = 0.0;
    for (int i = 0; i < bar.V.rows(); ++i) {
        const Eigen::Vector3d v = bar.rest.row(i).transpose();
        const Eigen::Vector3d p =
            blend_position(mesh.x, v, rest_graph, rest_graph.m_vertex_nodes[i]);
        EXPECT_LT((bar.V.row(i).transpose() - p).norm(), 1e-12) << "vertex " << i;
        moved = std::max(moved, (p - v).norm());
    }
    EXPECT_GT(moved, 0.1);
    for (int j = 0; j < rest_graph.m_nodes.rows(); ++j) {
        const Eigen::RowVector3d t(mesh.x[12 * j + 9], mesh.x[12 * j + 10], mesh.x[12 * j + 11]);
        EXPECT_LT((mesh.m_graph.m_nodes.row(j) - rest_graph.m_nodes.row(j) - t).norm(), 1e-12);
    }
    EXPECT_EQ(mesh.m_normals.rows(), bar.V.rows());
    const Eigen::MatrixXd deformed = bar.V;
    EXPECT_EQ(captured([&] { mesh.LM_solve(); }), "total iteration num:2\n");
    EXPECT_EQ(bar.V, deformed);
}

TEST_F(DampedLoops, AcceptedStepsNeverRaiseTheEnergy) {
    const std::pair<const char*, void (FaceMesh::*)()> loops[] = {{"LM_solve", &FaceMesh::LM_solve},
                                                                  {"lm_loop", &FaceMesh::lm_loop}};
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.first);
        LiftedBar bar(8, 0.5);
        RecordingMesh mesh(&bar.V, &bar.F, DefMeshParams());
        adopt(mesh, bar);
        lm_init(mesh, 8);
        std::vector<RecordingMesh::Record> energies{
            {mesh.Fx, mesh.m_params.m_rigid_weight, mesh.m_params.m_smooth_weight}};
        const std::string out = captured([&] { (mesh.*loop.second)(); });
        ASSERT_FALSE(mesh.m_solve_failed) << out;
        ASSERT_FALSE(mesh.accepted.empty()) << out;
        energies.insert(energies.end(), mesh.accepted.begin(), mesh.accepted.end());
        for (size_t i = 1; i < energies.size(); ++i) {
            const auto& a = energies[i - 1];
            const auto& b = energies[i];
            if (a.rigid != b.rigid || a.smooth != b.smooth) continue;
            EXPECT_LT(b.energy, a.energy) << "accepted step " << i << "\n" << out;
        }
        // The current energy is that of the last accepted step.
        EXPECT_EQ(mesh.Fx, energies.back().energy);
    }
}

TEST_F(DampedLoops, QuietLoopLeavesTheMeshAndPrintsNothing) {
    LiftedBar bar(8, 0.3);
    FaceMesh& mesh = bar.mesh;
    lm_init(mesh, 6);
    const double start = mesh.Fx;
    const std::string out = captured([&] { mesh.lm_loop(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(mesh.k, 6);
    EXPECT_LT(mesh.Fx, start);
    EXPECT_EQ(bar.V, bar.rest);
    EXPECT_EQ(mesh.m_normals.size(), 0);
    EXPECT_EQ(captured([&] { mesh.lm_loop(); }), "total iteration num:6\n");
}

TEST_F(DampedLoops, HandlesReachTheirTargets) {
    {
        SCOPED_TRACE("LM_solve");
        LiftedBar bar(8, 0.3);
        bar.mesh.m_params.m_pos_weight = 10.0;
        lm_init(bar.mesh, 30);
        const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
        const std::string out = captured([&] { bar.mesh.LM_solve(); });
        EXPECT_FALSE(bar.mesh.m_solve_failed) << out;
        EXPECT_LT(bar.handle_error(), 0.02) << out;
        EXPECT_TRUE(bar.mesh.is_initialized(0));  // the state stays allocated
        EXPECT_NE(bar.mesh.x, nullptr);
        if (count_of(out, "Fk error is small enough") == 0) {
            EXPECT_EQ(bar.mesh.m_graph.m_nodes, nodes);  // only V moves after the loop
        }
    }
    {
        SCOPED_TRACE("solve_fixed");
        LiftedBar bar;
        const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
        bool ok = false;
        const std::string out = captured([&] { ok = bar.mesh.solve_fixed(10); });
        EXPECT_TRUE(ok) << out;
        EXPECT_LT(bar.handle_error(), 0.02) << out;
        EXPECT_EQ(out.find("m_fx_num=:"), 0u) << out;
        EXPECT_NE(out.find("\nFx_rigid:0 Fx_smooth:0 Fx_pos:"), std::string::npos) << out;
        EXPECT_NE(out.find("\n iter 0\nFxnew: "), std::string::npos) << out;
        EXPECT_GT(bar.mesh.m_params.m_pos_weight, 1.0) << "no stage converged\n" << out;
        for (int j = 0; j < nodes.rows(); ++j) {
            if (nodes(j, 0) == 4.0) {
                EXPECT_NEAR(bar.mesh.m_graph.m_nodes(j, 2) - nodes(j, 2), 1.0, 0.05) << j;
            }
        }
        // Buffers stay; the solve flags are not touched.
        EXPECT_NE(bar.mesh.x, nullptr);
        EXPECT_FALSE(bar.mesh.is_initialized(0));
        EXPECT_TRUE(bar.mesh.m_stopped);
    }
}

TEST_F(DampedLoops, FixedSolveEndsBelowTheRigidityFloor) {
    LiftedBar bar;
    bar.mesh.m_params.m_rigid_weight = 0.05;
    bool ok = false;
    const std::string out = captured([&] { ok = bar.mesh.solve_fixed(10); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(count_of(out, "converge_stopped&&(m_rigid_weight<0.1||iter>=m_iter_max\n"), 1) << out;
    EXPECT_EQ(count_of(out, "m_rigid_weight:="), 0) << out;
    EXPECT_EQ(bar.mesh.m_params.m_smooth_weight, 50.0);
    EXPECT_NE(bar.V, bar.rest);
}

TEST_F(DampedLoops, UnsolvableSystemLeavesMeshAndGraph) {
    // A node without neighbours or handles has no entries in its translation
    // columns: the damping cannot reach them and no factorisation exists.
    struct Run {
        const char* name;
        bool damped;  // needs the Levenberg-Marquardt set-up first
        std::function<void(FaceMesh&)> loop;
    };
    const Run runs[] = {
        {"LM_solve", true, [](FaceMesh& m) { m.LM_solve(); }},
        {"lm_loop", true, [](FaceMesh& m) { m.lm_loop(); }},
        {"solve_fixed", false, [](FaceMesh& m) { EXPECT_FALSE(m.solve_fixed(10)); }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        LiftedBar bar;
        unsolvable_lone_node(bar.mesh);
        const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
        if (run.damped) lm_init(bar.mesh, 10);
        const std::string out = captured([&] { run.loop(bar.mesh); });
        EXPECT_TRUE(bar.mesh.m_solve_failed) << out;
        EXPECT_NE(out.find("cannot be solved"), std::string::npos) << out;
        EXPECT_EQ(bar.V, bar.rest);
        EXPECT_EQ(bar.mesh.m_graph.m_nodes, nodes);
        EXPECT_EQ(bar.mesh.m_normals.size(), 0);
    }
}

TEST_F(DampedLoops, FixedSolveRefusesAGraphOfAnotherMesh) {
    LiftedBar bar;
    bar.mesh.m_graph.m_vertex_nodes.pop_back();
    bool ok = true;
    const std::string out = captured([&] { ok = bar.mesh.solve_fixed(10); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("do not match the mesh"), std::string::npos) << out;
    EXPECT_EQ(bar.V, bar.rest);
    EXPECT_EQ(bar.mesh.x, nullptr);
}

}  // namespace
