#pragma once

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

// One (index, value) entry of an adjacency list: a node index with either a
// geodesic distance or, after distances_to_weights, a blend weight.
using IndexWeightList = std::vector<std::pair<int, double>>;
using IndexWeightLists = std::vector<IndexWeightList>;

// The deformation graph of one mesh: node positions, the mesh vertex under
// each node, node-node and vertex-node adjacency with geodesic distances, and
// the radius used to link them.
class DeformationGraph {
public:
    DeformationGraph();
    ~DeformationGraph();

    // Writes the graph text file.
    //   path  file to create or truncate, relative to the working directory
    // Returns false when the file cannot be opened.
    bool save(std::string path);

    // Replaces the content with the graph text file at path.
    // Returns false when the file cannot be opened.
    bool load(std::string path);

    Eigen::MatrixXd m_nodes;             // N by 3 rest positions of the nodes
    std::vector<int> m_node_vertex;      // N mesh-vertex indices, one per node
    IndexWeightLists m_node_neighbours;  // N lists of (node, distance)
    IndexWeightLists m_vertex_nodes;     // #V lists of (node, distance or weight)
    double m_radius;                     // linking radius
};

// Turns the distances of one vertex-node list into blend weights in place.
//   list  (node, distance) entries in, (node, weight) entries out
void distances_to_weights(IndexWeightList& list);
