#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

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
        EXPECT_EQ(mesh.m_params.m_rigid_weight, c.rigid);  // factor 1
        EXPECT_EQ(mesh.m_params.m_smooth_weight, c.weights_change ? 250.0 : 50.0);
        EXPECT_EQ(mesh.m_params.m_pos_weight, c.weights_change ? 100.0 : 10.0);
        if (c.weights_change) {
            std::ostringstream line;
            line << "m_rigid_weight:=" << c.rigid << " m_smooth_weight:=250\n";
            EXPECT_NE(out.find(line.str()), std::string::npos) << out;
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
