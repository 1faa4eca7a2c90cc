#pragma once

#include <Eigen/Core>

#include "deformation_graph/deformation_graph.h"

// What a deformation graph leaves unlinked within the parts of its mesh (the
// sets of vertices that faces join), where a larger radius would link it.
struct GraphGaps {
    // Nodes that no node-neighbour list ties to another node (their own list
    // is empty and no other list names them), while their part of the mesh
    // holds another node: the smoothness term leaves them apart.
    int lone_nodes = 0;
    // Vertices with an empty vertex-node list in a part of the mesh that
    // holds a node: no transform reaches them, so they keep their positions.
    int unlinked_vertices = 0;
};

// Finds the gaps of a graph on its mesh. A node alone on its part and the
// vertices of a part without nodes (vertices that no face uses among them)
// are no gaps: no radius would link them.
//   graph         graph whose m_vertex_nodes has vertex_count lists and whose
//                 node vertices and node indices lie in range
//   F             #F by 3 indices into the mesh's vertices (entries outside
//                 [0, vertex_count) join nothing)
//   vertex_count  the mesh's number of vertices
// Returns the counts; both 0 for a graph without gaps.
GraphGaps find_graph_gaps(const DeformationGraph& graph, const Eigen::MatrixXi& F,
                          Eigen::Index vertex_count);
