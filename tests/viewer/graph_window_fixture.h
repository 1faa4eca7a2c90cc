#pragma once

#include <Eigen/Core>

#include "app/viewer/show_deformation_graph.h"
#include "app/viewer/viewer.h"
#include "deformation_graph/deformation_graph.h"
#include "tests/support/test_meshes.h"

// A 4 by 4 grid over [0, 4] x [0, 4] (vertex (i, j) is j * 5 + i; the cell
// at (i, j) holds faces 2 (4 j + i) below its diagonal and 2 (4 j + i) + 1
// above it) with four nodes on vertices 0, 6, 12 and 24, chained
// 0 - 1 - 2 - 3. Vertex 7 is tied to nodes 1 and 2; vertex 20 to none.
// A viewer is set up by the graph window's own set-up.
struct GraphWindowFixture {
    GraphWindowFixture() {
        make_grid(4, 4, 4.0, 4.0, V, F);
        graph.m_node_vertex = {0, 6, 12, 24};
        graph.m_nodes.resize(4, 3);
        for (int i = 0; i < 4; ++i) graph.m_nodes.row(i) = V.row(graph.m_node_vertex[size_t(i)]);
        graph.m_node_neighbours = {
            {{1, 1.4}}, {{0, 1.4}, {2, 1.4}}, {{1, 1.4}, {3, 2.8}}, {{2, 2.8}}};
        graph.m_vertex_nodes.assign(size_t(V.rows()), IndexWeightList{{1, 0.5}});
        graph.m_vertex_nodes[7] = {{1, 1.0}, {2, 1.0}};
        graph.m_vertex_nodes[20].clear();
        graph.m_radius = 3.0;
    }

    // Sets the viewer up as the graph window does before it opens; C is the
    // window's colour matrix, which picks paint.
    void set_up(Viewer& viewer) { set_up_graph_window(viewer, C, graph, V, F); }

    // Cursor position (y from the top) over a mesh point in the last frame.
    static Eigen::Vector2i cursor_of(const Viewer& viewer, const Eigen::Vector3d& p) {
        const ViewerCore& core = viewer.core;
        const Eigen::Vector4f clip =
            core.proj * core.view * core.model *
            Eigen::Vector4f(float(p.x()), float(p.y()), float(p.z()), 1.0f);
        const Eigen::Vector2f ndc = clip.head<2>() / clip(3);
        return Eigen::Vector2i(
            int((ndc.x() + 1.0f) * 0.5f * core.viewport(2) + 0.5f),
            int(core.viewport(3) - (ndc.y() + 1.0f) * 0.5f * core.viewport(3) + 0.5f));
    }

    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd C;  // filled by set_up
    DeformationGraph graph;
};
