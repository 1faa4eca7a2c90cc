// Timings of the deformation solve: set-up and ten Gauss-Newton steps on a
// flat grid with a regular lattice of graph nodes, for 121 and 1001 nodes
// and 100 and 10000 handle vertices, with the phases of a step (residual,
// Jacobian with normal matrix, factorisation, solve) timed separately.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/quiet_cout.h"
#include "deform/face_mesh.h"
#include "sparse/sparse_cholesky_solver.h"
#include "tests/support/test_meshes.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Setup {
    int nodes_x, nodes_y;  // node lattice
    int spacing;           // grid cells between lattice nodes
    int handles;
};

// Fills the graph of mesh with a node at every spacing-th grid vertex, node
// neighbours within one lattice diagonal, and every vertex blended from its
// four nearest nodes.
void lattice_graph(const Eigen::MatrixXd& V, int grid_x, const Setup& s, DeformationGraph& graph) {
    std::vector<int> node_vertices;
    for (int b = 0; b < s.nodes_y; ++b)
        for (int a = 0; a < s.nodes_x; ++a)
            node_vertices.push_back(b * s.spacing * (grid_x + 1) + a * s.spacing);
    const int N = static_cast<int>(node_vertices.size());
    graph.m_node_vertex = node_vertices;
    graph.m_nodes.resize(N, 3);
    for (int j = 0; j < N; ++j) graph.m_nodes.row(j) = V.row(node_vertices[j]);
    const double step = (V.row(node_vertices[1]) - V.row(node_vertices[0])).norm();
    graph.m_radius = 1.5 * step;
    graph.m_node_neighbours.assign(N, {});
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) {
            const double d = (graph.m_nodes.row(i) - graph.m_nodes.row(j)).norm();
            if (i != j && d < graph.m_radius) graph.m_node_neighbours[j].emplace_back(i, d);
        }
    }
    graph.m_vertex_nodes.assign(V.rows(), {});
    std::vector<std::pair<double, int>> by_distance(N);
    for (int v = 0; v < V.rows(); ++v) {
        for (int j = 0; j < N; ++j) by_distance[j] = {(graph.m_nodes.row(j) - V.row(v)).norm(), j};
        std::partial_sort(by_distance.begin(), by_distance.begin() + 5, by_distance.end());
        const double dmax = by_distance[4].first;
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double w = 1.0 - by_distance[i].first / dmax;
            graph.m_vertex_nodes[v].emplace_back(by_distance[i].second, w * w);
            sum += w * w;
        }
        for (auto& entry : graph.m_vertex_nodes[v]) entry.second /= sum;
    }
}

void run(const Setup& s) {
    const int grid_x = (s.nodes_x - 1) * s.spacing;
    const int grid_y = (s.nodes_y - 1) * s.spacing;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(grid_x, grid_y, 1.0 * grid_x, 1.0 * grid_y, V, F);
    FaceMesh mesh(&V, &F, DefMeshParams());
    lattice_graph(V, grid_x, s, mesh.m_graph);

    // Handles spread evenly over the grid; the part right of the middle is
    // lifted in proportion to its distance from the middle.
    const int stride = static_cast<int>(V.rows()) / s.handles;
    for (int h = 0; h < s.handles; ++h) {
        const int v = h * stride;
        const double lift = std::max(0.0, V(v, 0) - 0.5 * grid_x) * 0.2;
        mesh.m_handles[v] = V.row(v).transpose() + Eigen::Vector3d(0, 0, lift);
    }
    mesh.set_handles(mesh.m_handles);

    double init_ms = 0.0;
    double steps_ms = 0.0;
    int steps = 0;
    double residual_ms = 0.0, jacobian_ms = 0.0, factor_ms = 0.0, refactor_ms = 0.0, solve_ms = 0.0;
    SparseCholeskySolver phases(0, false);
    std::vector<double> dp;
    int jtj_entries = 0;
    {
        QuietCout quiet;
        Clock::time_point t = Clock::now();
        mesh.LM_Init(10);
        init_ms = ms_since(t);
        dp.resize(mesh.m_x_num);
        for (int i = 0; i < 10 && !mesh.is_stopped(); ++i) {
            // The phases of this step, timed on the current state.
            t = Clock::now();
            mesh.compute_residual(mesh.x);
            residual_ms += ms_since(t);
            t = Clock::now();
            mesh.compute_jacobian(mesh.x);
            jacobian_ms += ms_since(t);
            t = Clock::now();
            if (i == 0) {
                phases.factor(mesh.JtJ);
                factor_ms = ms_since(t);
            } else {
                phases.refactor(mesh.JtJ);
                refactor_ms += ms_since(t);
            }
            t = Clock::now();
            phases.solve(dp.data(), mesh.g);
            solve_ms += ms_since(t);

            t = Clock::now();
            jtj_entries = mesh.JtJ->colptr[mesh.JtJ->n];
            const bool go_on = mesh.step();
            steps_ms += ms_since(t);
            ++steps;
            if (!go_on) break;
        }
        mesh.finish();
    }
    const double n = steps;
    std::printf(
        "%5d nodes %6d handles  %6d unknowns %7d rows %8d JtJ entries | LM_Init %8.2f ms | %2d "
        "steps, per step "
        "%8.2f ms: residual %7.2f  jacobian+JtJ %8.2f  factor(first) %8.2f  refactor %8.2f  "
        "solve %6.2f\n",
        static_cast<int>(mesh.m_graph.m_nodes.rows()), s.handles, mesh.m_x_num, mesh.m_fx_num,
        jtj_entries, init_ms, steps, steps_ms / n, residual_ms / n, jacobian_ms / n, factor_ms,
        steps > 1 ? refactor_ms / (n - 1) : 0.0, solve_ms / n);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const Setup setups[] = {
        {11, 11, 11, 100},
        {11, 11, 11, 10000},
        {77, 13, 4, 100},
        {77, 13, 4, 10000},
    };
    for (const Setup& s : setups) run(s);
    return 0;
}
