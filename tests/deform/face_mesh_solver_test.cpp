#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "deform/array_routines.h"
#include "deform/face_mesh.h"
#include "tests/deform/hand_graph.h"
#include "tests/support/test_meshes.h"

namespace {

// One node at the origin and three handles on the unit axes, each blended
// from the node alone, with targets shifted by (d, 0, 0). The first
// Gauss-Newton step is then exactly dp = (identity unchanged, t = (d, 0, 0)).
// The mesh halves the trial translation after the step, so that neither the
// energy tests nor the gradient test fire and only the step size decides.
class HalvingMesh : public FaceMesh {
public:
    HalvingMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, double d)
        : FaceMesh(V, F, DefMeshParams()) {
        m_graph = make_hand_graph(*V, {0}, 1.0, 1);
        for (int i = 1; i <= 3; ++i)
            m_handles[i] = V->row(i).transpose() + Eigen::Vector3d(d, 0, 0);
        set_handles(m_handles);
        m_params.m_pos_weight = 10.0;
    }
    void after_step(const double* trial) override {
        for (int c = 9; c < 12; ++c) const_cast<double*>(trial)[c] *= 0.5;
    }
};

TEST(GaussNewtonStep, ConvergenceTestsAndWeightSchedule) {
    struct Case {
        std::string name;
        double d;
        double rigid;
        int limit;
        bool result;
        bool weights_change;
    };
    const Case cases[] = {
        {"step 0.0011 is not converged", 0.0011, 2.0, 10, true, false},
        {"step 0.001 is converged", 0.001, 2.0, 10, true, true},
        {"rigidity weight 0.1 is not below the floor", 0.001, 0.1, 10, true, true},
        {"rigidity weight below the floor ends", 0.001, 0.0999, 10, false, false},
        {"step limit ends", 0.001, 2.0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd V(4, 3);
        V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
        Eigen::MatrixXi F;
        HalvingMesh mesh(&V, &F, c.d);
        mesh.m_params.m_rigid_weight = c.rigid;
        mesh.m_params.m_rigid_factor = 0.5;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mesh.LM_Init(c.limit));
        testing::internal::GetCapturedStdout();

        testing::internal::CaptureStdout();
        const bool result = mesh.step();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_NEAR(mesh.x[9], c.d / 2, 1e-12);
        EXPECT_EQ(mesh.iter, 1);
        EXPECT_EQ(out.rfind("\n iter 0\nFxnew: ", 0), 0u) << out;
        EXPECT_EQ(out.find("fabs(Fxnew-Fx)<e*(1+Fx)"), std::string::npos) << out;

        const std::string final_line = "converge_stopped&&(m_rigid_weight<0.1||iter>=m_iter_max\n";
        const bool ended = out.find(final_line) != std::string::npos;
        EXPECT_EQ(ended, !c.result) << out;
        // Factors 0.5, 5 and 10.
        EXPECT_EQ(mesh.m_params.m_rigid_weight, c.weights_change ? 0.5 * c.rigid : c.rigid);
        EXPECT_EQ(mesh.m_params.m_smooth_weight, c.weights_change ? 250.0 : 50.0);
        EXPECT_EQ(mesh.m_params.m_pos_weight, c.weights_change ? 100.0 : 10.0);
        if (c.weights_change) {
            std::ostringstream line;
            line << "m_rigid_weight:=" << 0.5 * c.rigid << " m_smooth_weight:=250\n";
            EXPECT_NE(out.find(line.str()), std::string::npos) << out;
        }
    }
}

// One node at the origin, handles at the unit axes blended from it alone and
// moved by (d, 0, 0), position weight w. The first step is exactly a
// translation by (d, 0, 0), so the step test sees s = d and Fx = 3 w^2 d^2.
// The mesh then puts the trial translation where the new energy is ratio
// times the old one, and the gradient there is largest in the translation's
// x entry: max |g| = 3 w^2 d sqrt(ratio) = w sqrt(3 Fxnew).
class StopTestMesh : public FaceMesh {
public:
    StopTestMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, double d, double w, double ratio)
        : FaceMesh(V, F, DefMeshParams()), m_d(d), m_ratio(ratio) {
        m_graph = make_hand_graph(*V, {0}, 1.0, 1);
        for (int i = 1; i <= 3; ++i)
            m_handles[i] = V->row(i).transpose() + Eigen::Vector3d(d, 0, 0);
        set_handles(m_handles);
        m_params.m_pos_weight = w;
    }
    bool step() override {
        ++steps;
        return FaceMesh::step();
    }
    void after_step(const double* trial) override {
        double* t = const_cast<double*>(trial);
        static const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(identity, identity + 12, t);
        t[9] = m_d * (1 - std::sqrt(m_ratio));
        if (steps == poison_step) t[0] = std::numeric_limits<double>::quiet_NaN();
    }
    int steps = 0;         // calls of step
    int poison_step = -1;  // the step whose trial matrix gets a NaN

private:
    double m_d;
    double m_ratio;
};

// The ratio Fxnew / Fx of a StopTestMesh at which the energy changes by
// `part` of the energy test's limit 1e-6 (1 + Fx): it falls for a negative
// part and rises for a positive one.
double energy_ratio(double d, double w, double part) {
    const double Fx = 3 * w * w * d * d;
    return 1 + part * 1e-6 * (1 + Fx) / Fx;
}

Eigen::MatrixXd unit_axes() {
    Eigen::MatrixXd V(4, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    return V;
}

// Each stop test of a step fires alone, or just misses, in a case made for
// it: the step test (s < 0.001 (1 + s)), the energy test (|Fxnew - Fx| <
// 1e-6 (1 + Fx), with its message), the relative test (|Fxnew - Fx| / Fx <
// 0.003, Fx the energy before the step) and the gradient test (max |g| <
// 0.01 (1 + Fxnew)). Any test that fires ends the stage: the weights are
// multiplied and printed.
TEST(GaussNewtonStep, EachStopTestFiresAlone) {
    enum Fires { none, step, energy, relative, gradient };
    struct Case {
        const char* name;
        double d, w, ratio;
        Fires fires;
        // Whether the energy test would answer otherwise with the limit taken
        // at the new energy, 1e-6 (1 + Fxnew).
        bool limits_differ = false;
    };
    const Case cases[] = {
        {"no test fires", 0.01, 10, 0.5, none},
        {"step 0.001", 0.001, 100, 0.5, step},
        {"energy change 0.8 of its limit", 0.002, 3, 0.992, energy},
        {"energy change 10 times its limit", 0.002, 3, 0.9, none},
        // The limit is taken at the energy before the step: these changes
        // lie between it and the limit at the energy after the step.
        {"energy falls by just under its limit", 0.002, 3, energy_ratio(0.002, 3, -(1 - 5e-7)),
         energy, true},
        {"energy rises by just over its limit", 0.002, 3, energy_ratio(0.002, 3, 1 + 5e-7), none,
         true},
        {"relative change 0.002", 0.01, 100, 0.998, relative},
        {"relative change 0.01", 0.01, 100, 0.99, none},
        // 0.002995 of the old energy is 0.003004 of the new one.
        {"energy falls by 0.002995 of the old energy", 0.01, 100, 0.997005, relative},
        // 0.0030045 of the old energy is 0.0029955 of the new one.
        {"energy rises by 0.0030045 of the old energy", 0.01, 100, 1.0030045, none},
        {"gradient 0.02 of its limit", 1, 0.01, 0.5, gradient},
        {"gradient twice its limit", 1, 0.1, 0.5, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd V = unit_axes();
        Eigen::MatrixXi F;
        StopTestMesh mesh(&V, &F, c.d, c.w, c.ratio);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mesh.LM_Init(10));
        testing::internal::GetCapturedStdout();
        const double Fx = mesh.Fx;
        ASSERT_NEAR(Fx, 3 * c.w * c.w * c.d * c.d, 1e-12 * Fx);

        testing::internal::CaptureStdout();
        const bool result = mesh.step();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result);

        // The case is what its name says.
        const double s = max_abs(mesh.dp, mesh.m_x_num);
        const double Fxnew = mesh.Fxnew;
        ASSERT_NEAR(s, c.d, 1e-12);
        ASSERT_NEAR(Fxnew, c.ratio * Fx, 1e-12 * Fx);
        ASSERT_NEAR(mesh.m_max_g, c.w * std::sqrt(3 * Fxnew), 1e-9 * mesh.m_max_g);
        const double change = std::fabs(Fxnew - Fx);
        ASSERT_EQ(s < 0.001 * (1 + s), c.fires == step);
        ASSERT_EQ(change < 1e-6 * (1 + Fx), c.fires == energy);
        ASSERT_EQ((change < 1e-6 * (1 + Fx)) != (change < 1e-6 * (1 + Fxnew)), c.limits_differ);
        ASSERT_EQ(change / Fx < 0.003, c.fires == relative);
        ASSERT_EQ(mesh.m_max_g < 0.01 * (1 + Fxnew), c.fires == gradient);

        std::ostringstream expected;
        expected << "\n iter 0\nFxnew: " << Fxnew << "\n";
        if (c.fires == energy) expected << "fabs(Fxnew-Fx)<e*(1+Fx)\n";
        if (c.fires != none) expected << "m_rigid_weight:=2 m_smooth_weight:=250\n";
        EXPECT_EQ(out, expected.str());
        EXPECT_EQ(mesh.m_params.m_smooth_weight, c.fires != none ? 250.0 : 50.0);
        EXPECT_EQ(mesh.m_params.m_pos_weight, c.fires != none ? 10 * c.w : c.w);
    }
}

// A step that returns false ends the solve at once. After a step that could
// not be computed, V and the graph stay as they were; after the last stage
// they are deformed.
TEST(GaussNewtonSolve, AStepThatReturnsFalseEndsTheSolve) {
    struct Case {
        const char* name;
        int poison_step;      // the trial of this step is not finite
        double rigid_weight;  // below 0.1 the first converged stage is the last
        int steps;            // steps taken
        bool solved;
    };
    const Case cases[] = {
        {"the second step cannot be solved", 1, 2.0, 2, false},
        {"the first stage is the last", -1, 0.05, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd V = unit_axes();
        Eigen::MatrixXi F;
        // A step of 0.001 ends the stage at once.
        StopTestMesh mesh(&V, &F, 0.001, 100, 0.5);
        mesh.poison_step = c.poison_step;
        mesh.m_params.m_rigid_weight = c.rigid_weight;
        const Eigen::MatrixXd rest = V;
        const Eigen::MatrixXd nodes = mesh.m_graph.m_nodes;

        testing::internal::CaptureStdout();
        const bool ok = mesh.solve(10);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.solved) << out;
        EXPECT_EQ(mesh.steps, c.steps) << out;
        EXPECT_TRUE(mesh.is_stopped());
        EXPECT_EQ(mesh.x, nullptr);
        const std::string failed = "step: the normal equations cannot be solved";
        const std::string last = "converge_stopped&&(m_rigid_weight<0.1||iter>=m_iter_max\n";
        if (c.solved) {
            EXPECT_EQ(out.find(failed), std::string::npos) << out;
            EXPECT_NE(out.find(last), std::string::npos) << out;
            EXPECT_NE(V, rest);
            EXPECT_NE(mesh.m_graph.m_nodes, nodes);
        } else {
            EXPECT_NE(out.find(failed), std::string::npos) << out;
            EXPECT_EQ(out.find(failed), out.rfind(failed)) << out;
            EXPECT_EQ(out.find(last), std::string::npos) << out;
            EXPECT_EQ(V, rest);
            EXPECT_EQ(mesh.m_graph.m_nodes, nodes);
        }
    }
}

TEST(GaussNewtonSolve, BarFollowsItsHandles) {
    LiftedBar bar;
    FaceMesh& mesh = bar.mesh;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mesh.LM_Init(10));
    // Within a stage (weights unchanged) the energy does not rise.
    double previous = mesh.Fx;
    double stage_weights = mesh.m_params.m_pos_weight;
    int steps = 0;
    while (steps < 10) {
        const double weights = mesh.m_params.m_pos_weight;
        const bool go_on = mesh.step();
        ++steps;
        if (weights == stage_weights) {
            EXPECT_LE(mesh.Fx, previous * (1 + 1e-12)) << "step " << steps;
        }
        stage_weights = weights;
        previous = mesh.Fx;
        if (!go_on) break;
    }
    mesh.finish();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mesh.m_solve_failed) << out;
    EXPECT_GT(mesh.m_params.m_pos_weight, 1.0) << "no stage converged:\n" << out;

    EXPECT_LT(bar.handle_error(), 0.02) << out;
    // The base stays, the middle rises part of the way.
    for (int i = 0; i < bar.V.rows(); ++i) {
        if (bar.rest(i, 0) == 0.0) {
            EXPECT_LT((bar.V.row(i) - bar.rest.row(i)).norm(), 0.02) << "vertex " << i;
        }
        if (bar.rest(i, 0) == 2.0) {
            const double rise = bar.V(i, 2) - bar.rest(i, 2);
            EXPECT_GT(rise, 0.1) << "vertex " << i;
            EXPECT_LT(rise, 0.9) << "vertex " << i;
        }
    }
}

TEST(GaussNewtonSolve, SolveReportsSuccessAndMovesNodes) {
    LiftedBar bar;
    const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
    testing::internal::CaptureStdout();
    const bool ok = bar.mesh.solve(10);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_LT(bar.handle_error(), 0.02);
    EXPECT_TRUE(bar.mesh.is_stopped());
    EXPECT_EQ(bar.mesh.x, nullptr);
    // The nodes under the lifted tip moved up with it.
    for (int j = 0; j < nodes.rows(); ++j) {
        if (nodes(j, 0) == 4.0) {
            EXPECT_NEAR(bar.mesh.m_graph.m_nodes(j, 2) - nodes(j, 2), 1.0, 0.05) << "node " << j;
        }
    }
}

TEST(GaussNewtonSolve, FailedSolveLeavesMeshAndGraph) {
    struct Case {
        std::string name;
        void (*spoil)(FaceMesh&);
    };
    const Case cases[] = {
        {"handle outside the mesh",
         [](FaceMesh& m) {
             m.m_handles[static_cast<int>(m.m_V->rows())] = {0, 0, 0};
         }},
        {"vertex lists do not match the mesh",
         [](FaceMesh& m) { m.m_graph.m_vertex_nodes.pop_back(); }},
        {"node index out of range",
         [](FaceMesh& m) {
             m.m_graph.m_vertex_nodes[0].push_back({999, 0.0});
         }},
        {"node its own neighbour",
         [](FaceMesh& m) {
             m.m_graph.m_node_neighbours[1].push_back({1, 0.5});
         }},
        {"node without neighbours or handles and no hold (singular normal matrix)",
         unsolvable_lone_node},
        {"non-finite weight",
         [](FaceMesh& m) {
             const int v = m.m_handles.rbegin()->first;
             m.m_graph.m_vertex_nodes[v][0].second = std::numeric_limits<double>::quiet_NaN();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiftedBar bar;
        c.spoil(bar.mesh);
        const Eigen::MatrixXd nodes = bar.mesh.m_graph.m_nodes;
        testing::internal::CaptureStdout();
        const bool ok = bar.mesh.solve(10);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << out;
        EXPECT_EQ(bar.V, bar.rest);
        EXPECT_EQ(bar.mesh.m_graph.m_nodes, nodes);
        EXPECT_TRUE(bar.mesh.is_stopped());
        EXPECT_EQ(bar.mesh.x, nullptr);
    }
}

// Runs a solve with its console text captured; the text is returned in out.
bool quiet_solve(FaceMesh& mesh, std::string& out) {
    testing::internal::CaptureStdout();
    const bool ok = mesh.solve(10);
    out = testing::internal::GetCapturedStdout();
    return ok;
}

TEST(GaussNewtonSolve, LaterSolvesWithOtherSizes) {
    std::string out;
    LiftedBar small(4, 0.5);
    EXPECT_TRUE(quiet_solve(small.mesh, out)) << out;
    EXPECT_LT(small.handle_error(), 0.02) << out;
    LiftedBar large(16, 0.5);
    EXPECT_TRUE(quiet_solve(large.mesh, out)) << out;
    EXPECT_LT(large.handle_error(), 0.02) << out;
    // One handle fewer at the next solve of the same mesh: the sizes follow.
    // The weights keep what the schedule made of them; start them afresh.
    large.mesh.m_params = DefMeshParams();
    const int handles = large.mesh.m_handle_num;
    const int rows = large.mesh.m_fx_num;
    large.mesh.m_handles.erase(large.mesh.m_handles.begin());
    large.mesh.set_handles(large.mesh.m_handles);
    EXPECT_TRUE(quiet_solve(large.mesh, out)) << out;
    EXPECT_EQ(large.mesh.m_handle_num, handles - 1);
    EXPECT_EQ(large.mesh.m_fx_num, rows - 3);
}

}  // namespace

// Nodes that nothing ties to a handle (a second component without handles,
// a node on an unused vertex) would leave the normal matrix singular; they
// are held at the identity, so their part of the mesh stays where it is and
// the tied part deforms exactly as it would alone.
TEST(GaussNewtonSolve, NodesWithoutHandlesAreHeldInPlace) {
    struct Case {
        std::string name;
        bool second_component;  // else: one isolated node on a vertex of its own
    };
    for (const Case& c : {Case{"second component without handles", true},
                          Case{"isolated node on an unused vertex", false}}) {
        SCOPED_TRACE(c.name);
        LiftedBar alone;
        std::string out_alone;
        ASSERT_TRUE(quiet_solve(alone.mesh, out_alone)) << out_alone;
        EXPECT_NE(out_alone.find("m_I=:0\n"), std::string::npos) << out_alone;

        LiftedBar bar;
        const int rows = static_cast<int>(bar.V.rows());
        const int tied_nodes = static_cast<int>(bar.mesh.m_graph.m_nodes.rows());
        Eigen::MatrixXd extra_V;
        Eigen::MatrixXi extra_F;
        if (c.second_component) {
            make_box(2, 2, 2, 1.0, 1.0, 1.0, extra_V, extra_F);
            extra_V.rowwise() += Eigen::RowVector3d(10, 0, 0);
        } else {
            extra_V = Eigen::RowVector3d(10, 0, 0);
            extra_F.resize(0, 3);
        }
        // The extra vertices get their own graph; the bar's graph is kept.
        Eigen::MatrixXd V = bar.V;
        Eigen::MatrixXi F = bar.F;
        append_mesh(V, F, extra_V, extra_F);
        std::vector<int> extra_nodes = {rows};
        if (c.second_component) extra_nodes.push_back(rows + 7);
        DeformationGraph extra = make_hand_graph(V, extra_nodes, 5.0, 1);
        DeformationGraph& g = bar.mesh.m_graph;
        const int extra_count = static_cast<int>(extra_nodes.size());
        g.m_nodes.conservativeResize(tied_nodes + extra_count, 3);
        for (int j = 0; j < extra_count; ++j) {
            g.m_nodes.row(tied_nodes + j) = V.row(extra_nodes[j]);
            g.m_node_vertex.push_back(extra_nodes[j]);
            IndexWeightList links;
            for (const auto& e : extra.m_node_neighbours[j])
                links.emplace_back(tied_nodes + e.first, e.second);
            g.m_node_neighbours.push_back(links);
        }
        for (int v = rows; v < V.rows(); ++v) {
            IndexWeightList list;
            for (const auto& e : extra.m_vertex_nodes[v])
                list.emplace_back(tied_nodes + e.first, e.second);
            g.m_vertex_nodes.push_back(list);
        }
        bar.V = V;
        bar.F = F;
        const Eigen::MatrixXd rest = V;

        std::string out;
        ASSERT_TRUE(quiet_solve(bar.mesh, out)) << out;
        EXPECT_NE(out.find("m_I=:" + std::to_string(12 * extra_count) + "\n"), std::string::npos)
            << out;
        EXPECT_LT(bar.handle_error(), 0.02);
        EXPECT_TRUE(bar.V.allFinite());
        const Eigen::Index n_extra = V.rows() - rows;
        EXPECT_LT((bar.V.bottomRows(n_extra) - rest.bottomRows(n_extra)).cwiseAbs().maxCoeff(),
                  1e-12);
        EXPECT_TRUE(bar.V.topRows(rows).isApprox(alone.V, 1e-9));
    }
}

// A subclass that adds a row of its own through the hooks, counted in m_I,
// beside the hold rows of an untied node: the row blocks keep their sizes
// and the energy of the rows after the position rows is theirs together.
class ExtraRowMesh : public FaceMesh {
public:
    using FaceMesh::FaceMesh;
    static constexpr double kWeight = 0.1;  // the row is kWeight * R_0(0, 0)
    void compute_sizes() override {
        FaceMesh::compute_sizes();
        m_I = 1;
        m_fx_num += m_I;
    }
    void extra_residual_rows(const double* xs, int& row) override { fvec[row++] = kWeight * xs[0]; }
    void extra_jacobian_rows(const double* /*xs*/, int& row) override {
        JacobianRows[row++].push_back({0, kWeight});
    }
};

TEST(GaussNewtonSolve, ExtraRowsOfASubclassBesideHoldRows) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    LiftedBar bar;
    V = bar.V;
    F = bar.F;
    ExtraRowMesh mesh(&V, &F, DefMeshParams());
    mesh.m_graph = bar.mesh.m_graph;
    mesh.m_handles = bar.mesh.m_handles;
    mesh.set_handles(mesh.m_handles);
    const int N = add_lone_node(mesh);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(mesh.LM_Init(10));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mesh.m_I, 1);
    const int three_terms = mesh.m_rigid + 3 * mesh.m_smooth + 3 * mesh.m_handle_num;
    EXPECT_EQ(mesh.m_fx_num, three_terms + 12 + 1);
    EXPECT_NE(out.find("m_I=:12\n"), std::string::npos) << out;
    // At the identity the hold rows are 0 and the extra row is kWeight.
    const double w2 = ExtraRowMesh::kWeight * ExtraRowMesh::kWeight;
    EXPECT_NEAR(mesh.Fx_I, w2, 1e-15);

    testing::internal::CaptureStdout();
    for (int i = 0; i < 3 && mesh.step(); ++i) {
    }
    out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(mesh.m_solve_failed) << out;
    double rigid, smooth, pos, I, y;
    mesh.sum_energy_terms(rigid, smooth, pos, I, y);
    EXPECT_NEAR(rigid + smooth + pos + I, mesh.Fx, 1e-12 * mesh.Fx);
    const double extra = w2 * mesh.x[0] * mesh.x[0];
    EXPECT_GT(extra, 0.0);
    // The held node is still at the identity, so its rows add nothing.
    EXPECT_NEAR(I, extra, 1e-12 * extra);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(mesh.x[12 * N + i], i % 4 == 0 && i < 9 ? 1.0 : 0.0, 1e-9) << i;
}

// A node without neighbours whose handle vertices all lie on one line leaves
// the turn about that line free, so J^T J has no Cholesky factor. The step
// raises the diagonal a little instead of giving up, and the handles are
// still reached.
TEST(GaussNewtonSolve, NodeWithCollinearHandlesAndNoNeighboursStillSolves) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(8, 2, 4.0, 1.0, V, F);
    std::vector<int> nodes;
    for (int i = 0; i < V.rows(); ++i)
        if (V(i, 1) == 0.0 && static_cast<int>(V(i, 0) * 2) % 2 == 0) nodes.push_back(i);
    const int corner = static_cast<int>(V.rows()) - 1;  // (4, 1, 0)
    nodes.push_back(corner);
    FaceMesh mesh(&V, &F, DefMeshParams());
    mesh.m_graph = make_hand_graph(V, nodes, 1.2, 3);
    // Cut the corner node's links both ways.
    const int lone = static_cast<int>(nodes.size()) - 1;
    mesh.m_graph.m_node_neighbours[lone].clear();
    for (auto& list : mesh.m_graph.m_node_neighbours) {
        IndexWeightList kept;
        for (const auto& e : list)
            if (e.first != lone) kept.push_back(e);
        list = kept;
    }
    const Eigen::MatrixXd rest = V;
    for (int i = 0; i < V.rows(); ++i) {
        if (V(i, 0) == 0.0) mesh.m_handles[i] = rest.row(i).transpose();
        if (V(i, 0) == 4.0)
            mesh.m_handles[i] = rest.row(i).transpose() + Eigen::Vector3d(0, 0, 0.5);
    }
    std::string out;
    ASSERT_TRUE(quiet_solve(mesh, out)) << out;
    EXPECT_NE(out.find("step: the normal matrix is singular; its diagonal is raised by "),
              std::string::npos)
        << out;
    EXPECT_TRUE(V.allFinite());
    for (const auto& h : mesh.m_handles)
        EXPECT_LT((V.row(h.first).transpose() - h.second).norm(), 0.05) << "vertex " << h.first;
}
