#pragma once

#include <Eigen/Core>

#include "deformation_graph/deformation_graph.h"
#include "deformation_graph/fast_marching/fast_marching.h"

// Builds the deformation graph of a mesh: node_count + 1 nodes by
// farthest-point sampling on geodesic distance from a random start vertex,
// then node-node and vertex-node links within radius_coef times the largest
// nearest-node distance, each list cut to its nearest entries. Prints the
// connectivity and construction progress. The sampling marches reach the
// whole of each component they start in, whatever the mesh's size. It stops
// early, with a warning on standard error, once every vertex lies at distance
// 0 from a node (a further pick would repeat a node's vertex), so no vertex
// carries two nodes. Nodes go only on vertices that a face uses; vertices
// that no face uses get no node and an empty vertex-node list, and one
// warning on standard error gives their count. A mesh without vertices leaves
// an empty graph; one whose vertices no face uses, a graph without nodes.
//   graph                 out: replaced completely
//   V                     #V by 3 vertex positions
//   F                     #F by 3 indices into V
//   node_count            number of farthest points after the start vertex
//   radius_coef           linking radius as a multiple of the largest
//                         nearest-node distance
//   node_neighbour_count  cap of every node-neighbour list (<= 0: no cap)
//   vertex_node_count     cap of every vertex-node list (<= 0: no cap)
// Returns the largest finite nearest-node distance after sampling (0 for a
// mesh without vertices).
double build_deformation_graph(DeformationGraph& graph, const Eigen::MatrixXd& V,
                               const Eigen::MatrixXi& F, int node_count, double radius_coef,
                               int node_neighbour_count, int vertex_node_count);

// The sampling and linking of build_deformation_graph on a prepared
// fast-marching object (init done on V and F), from a start vertex drawn at
// random among the vertices that a face uses. Arguments and result as
// build_deformation_graph.
double sample_graph_nodes(DeformationGraph& graph, FastMarching& marching, const Eigen::MatrixXd& V,
                          const Eigen::MatrixXi& F, int node_count, double radius_coef,
                          int node_neighbour_count, int vertex_node_count);

// Sets the radius from the sampled distances in marching (those of the
// vertices a front reached), the node rows from graph.m_node_vertex, and
// fills both kinds of list by one march per node within the radius, then
// cuts them. Arguments as build_deformation_graph; graph.m_node_vertex must
// name vertices of V.
// Returns the largest finite nearest-node distance.
double link_graph_nodes(DeformationGraph& graph, FastMarching& marching, const Eigen::MatrixXd& V,
                        const Eigen::MatrixXi& F, double radius_coef, int node_neighbour_count,
                        int vertex_node_count);

// Cuts every list holding more than cap entries to its cap nearest ones,
// sorted by distance (ties in no fixed order); shorter lists are untouched.
//   lists  in/out: (index, distance) lists
//   cap    largest length kept
void keep_nearest(IndexWeightLists& lists, int cap);

namespace detail {

// sample_graph_nodes and build_deformation_graph with a given start vertex
// instead of a random one, so that builds can be repeated exactly. A start
// vertex outside V, or one that no face uses, leaves an empty graph.
double sample_graph_nodes_from(DeformationGraph& graph, FastMarching& marching,
                               const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int start_vertex,
                               int node_count, double radius_coef, int node_neighbour_count,
                               int vertex_node_count);
double build_deformation_graph_from(DeformationGraph& graph, const Eigen::MatrixXd& V,
                                    const Eigen::MatrixXi& F, int start_vertex, int node_count,
                                    double radius_coef, int node_neighbour_count,
                                    int vertex_node_count);

}  // namespace detail
