#pragma once

#include <Eigen/Core>
#include <vector>

#include "deform/face_mesh.h"
#include "deformation_graph/deformation_graph.h"

// Deformation graph over a mesh built directly from Euclidean distances, so
// that solver tests do not depend on the geodesic builder:
//   V             #V by 3 vertex positions
//   node_vertices  vertex index of every node
//   radius        nodes closer than this are each other's neighbours
//   k             every vertex is blended from its k nearest nodes; the
//                 weights (1 - d / d_k+1)^2 are normalised to sum to 1
DeformationGraph make_hand_graph(const Eigen::MatrixXd& V, const std::vector<int>& node_vertices,
                                 double radius, int k);

// A 4 by 1 by 1 box held at its base (x = 0) and lifted by `lift` along z at
// its tip (x = 4), with a hand-made graph: nodes on two opposite long edges,
// linked within 1.6, every vertex blended from its four nearest nodes.
struct LiftedBar {
    explicit LiftedBar(int nx = 8, double lift = 1.0);
    // Largest distance between a handle vertex and its target.
    double handle_error() const;

    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    FaceMesh mesh;
    Eigen::MatrixXd rest;  // V before any solve
};

// Adds a node at (10, 10, 10) with no neighbours and on no vertex's list; the
// solve holds it at the identity. Returns its index.
int add_lone_node(FaceMesh& mesh);

// Adds such a node and turns off the hold of such nodes (m_I_weight 0): its
// translation columns then have no entries and the normal equations have no
// solution.
void unsolvable_lone_node(FaceMesh& mesh);
