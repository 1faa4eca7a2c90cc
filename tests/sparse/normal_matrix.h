#pragma once

// Jacobians shaped like those of the deformation-graph energy, for the sparse
// solver's tests and benchmark: 12 unknowns per node (its 3x3 matrix row by
// row, then its translation), nodes spread over the unit sphere, each linked
// to its six nearest nodes. The rows are
//   - six rigidity rows per node on its nine matrix entries,
//   - three smoothness rows per (node, neighbour) on the node's twelve
//     unknowns and the neighbour's translation,
//   - three position rows per handle (every seventh node) on the twelve
//     unknowns of each of its four nearest nodes,
// so J^T J has the block pattern of the deformation and is positive definite.

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "sparse/ccs_ops.h"

inline std::vector<std::vector<double>> sphere_nodes(int count) {
    std::vector<std::vector<double>> g(count);
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        g[i] = {r * std::cos(golden * i), r * std::sin(golden * i), z};
    }
    return g;
}

// Indices of the k nodes nearest to point p, nearest first, skipping `skip`.
inline std::vector<int> nearest_nodes(const std::vector<std::vector<double>>& g,
                                      const std::vector<double>& p, int k, int skip) {
    std::vector<std::pair<double, int>> d;
    for (int j = 0; j < static_cast<int>(g.size()); ++j) {
        if (j == skip) continue;
        double s = 0.0;
        for (int c = 0; c < 3; ++c) s += (g[j][c] - p[c]) * (g[j][c] - p[c]);
        d.push_back({s, j});
    }
    const int count = std::min<int>(k, static_cast<int>(d.size()));
    std::partial_sort(d.begin(), d.begin() + count, d.end());
    std::vector<int> out;
    for (int t = 0; t < count; ++t) out.push_back(d[t].second);
    return out;
}

// Jacobian rows (one list of (unknown, value) per row) for `nodes` nodes; the
// node matrices are the identity perturbed by `seed`. Unknowns: 12 * nodes.
inline CcsColumnLists deformation_jacobian_rows(int nodes, unsigned seed = 1) {
    const auto g = sphere_nodes(nodes);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<std::vector<double>> A(nodes, std::vector<double>(9));
    for (int j = 0; j < nodes; ++j)
        for (int e = 0; e < 9; ++e) A[j][e] = (e % 4 == 0 ? 1.0 : 0.0) + noise(rng);

    CcsColumnLists rows;
    const double w_rigid = std::sqrt(10.0), w_smooth = 1.0, w_pos = std::sqrt(100.0);
    // Rigidity: dot products of the matrix columns and their squared lengths.
    const int pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 0}, {1, 1}, {2, 2}};
    for (int j = 0; j < nodes; ++j) {
        for (const auto& p : pairs) {
            std::vector<std::pair<int, double>> row;
            for (int r = 0; r < 3; ++r) {
                const double a = A[j][3 * r + p[0]], b = A[j][3 * r + p[1]];
                if (p[0] == p[1]) {
                    row.push_back({12 * j + 3 * r + p[0], w_rigid * 2.0 * a});
                } else {
                    row.push_back({12 * j + 3 * r + p[0], w_rigid * b});
                    row.push_back({12 * j + 3 * r + p[1], w_rigid * a});
                }
            }
            rows.push_back(row);
        }
    }
    // Smoothness: A_j (g_k - g_j) + g_j + t_j - (g_k + t_k), one row per axis.
    for (int j = 0; j < nodes; ++j) {
        for (int k : nearest_nodes(g, g[j], 6, j)) {
            for (int r = 0; r < 3; ++r) {
                std::vector<std::pair<int, double>> row;
                for (int c = 0; c < 3; ++c)
                    row.push_back({12 * j + 3 * r + c, w_smooth * (g[k][c] - g[j][c])});
                row.push_back({12 * j + 9 + r, w_smooth});
                row.push_back({12 * k + 9 + r, -w_smooth});
                rows.push_back(row);
            }
        }
    }
    // Positions: a handle vertex near every seventh node, blended by four nodes.
    for (int h = 0; h < nodes; h += 7) {
        std::vector<double> v = {g[h][0] + 0.01, g[h][1] - 0.02, g[h][2] + 0.015};
        const auto near = nearest_nodes(g, v, 4, -1);
        for (int r = 0; r < 3; ++r) {
            std::vector<std::pair<int, double>> row;
            for (size_t t = 0; t < near.size(); ++t) {
                const int l = near[t];
                const double w = w_pos * (1.0 - 0.2 * static_cast<double>(t));
                for (int c = 0; c < 3; ++c)
                    row.push_back({12 * l + 3 * r + c, w * (v[c] - g[l][c])});
                row.push_back({12 * l + 9 + r, w});
            }
            rows.push_back(row);
        }
    }
    return rows;
}
