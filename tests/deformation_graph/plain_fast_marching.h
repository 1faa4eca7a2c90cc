#pragma once

// The fast marching and the graph building in their plain form: every state
// set far before each march, a heap of record pointers rebuilt in full after
// every lowering, full scans for the farthest vertex and for the vertices
// within the radius, every record reset before each per-node march. Tests
// compare the library's faster versions against these.

#include <Eigen/Core>
#include <utility>
#include <vector>

#include "deformation_graph/deformation_graph.h"
#include "deformation_graph/fast_marching/fast_marching.h"

// Marches on m (already initialised on V and F) from the seeds.
void plain_march(FastMarching& m, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                 const std::vector<int>& seeds);

// Picks the farthest point by a full scan of m's distances (the lowest vertex
// of the largest distance above 0, else vertex 0), fills bound with those
// distances and marches from the pick bounded by them.
//   bound  out: #V distances, installed as m's bound
// Returns the pick and its distance before the march.
std::pair<int, double> plain_farthest_point(FastMarching& m, const Eigen::MatrixXd& V,
                                            const Eigen::MatrixXi& F, std::vector<double>& bound);

// Builds the deformation graph from a given start vertex, printing what the
// library's build prints. Returns the largest finite nearest-node distance.
double plain_build(DeformationGraph& graph, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                   int start_vertex, int node_count, double radius_coef, int node_neighbour_count,
                   int vertex_node_count);
