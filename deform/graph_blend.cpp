/*
 * Applies each graph node's affine transform: it blends the node transforms into a point's
 * deformed position and shifts the stored node positions by their translations.
 */
#include "deform/graph_blend.h"

#include "deform/Varo.h"

Eigen::Vector3d blend_position(const double* x, const Eigen::Vector3d& v,
                               const DeformationGraph& graph, const IndexWeightList& nodes) {
    double p[3] = {0.0, 0.0, 0.0};
    for (const auto& entry : nodes) {
        const int j = entry.first;
        const double wj = entry.second;
        const double g[3] = {graph.m_nodes(j, 0), graph.m_nodes(j, 1), graph.m_nodes(j, 2)};
        const double d[3] = {v[0] - g[0], v[1] - g[1], v[2] - g[2]};
        double r[3];
        // R_j is read from x[12j] to x[12j+8], and its translation t_j follows at x[12j+9], which
        // is added below.
        mat3_times_vec3(x + 12 * j, d, r);
        for (int c = 0; c < 3; ++c) {
            r[c] = r[c] + g[c];
            r[c] = r[c] + x[12 * j + 9 + c];
            r[c] = r[c] * wj;
            p[c] = p[c] + r[c];
        }
    }
    return Eigen::Vector3d(p[0], p[1], p[2]);
}

void move_graph_nodes(const double* x, DeformationGraph& graph) {
    const int n = static_cast<int>(graph.m_nodes.rows());
    for (int i = 0; i < n; ++i) {
        // The node rows change in place, so a second call adds the translations again.
        for (int c = 0; c < 3; ++c) graph.m_nodes(i, c) += x[12 * i + 9 + c];
    }
}
