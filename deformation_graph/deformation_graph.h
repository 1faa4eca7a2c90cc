#pragma once

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

// One (index, value) entry of an adjacency list: a node index with either a
// geodesic distance or, after distances_to_weights, a blend weight.
using IndexWeightList = std::vector<std::pair<int, double>>;
using IndexWeightLists = std::vector<IndexWeightList>;

// What reading a graph file came to.
enum class GraphFileStatus {
    loaded,      // the graph now holds the file's content
    not_opened,  // the file could not be opened (nothing printed) or is not a
                 // regular file (one line on standard error); graph unchanged
    refused,     // the file is damaged; reported on standard error, graph unchanged
};

// The deformation graph of one mesh: node positions, the mesh vertex under
// each node, node-node and vertex-node adjacency with geodesic distances, and
// the radius used to link them.
class DeformationGraph {
public:
    DeformationGraph();
    ~DeformationGraph();

    // Writes the graph text file and prints the saved-graph line. The file is
    // written beside path and renamed over it only once complete.
    //   path     file to create or replace, relative to the working directory
    //   problem  optional (out): why the save failed
    // Returns false when the node positions, node vertices and node-neighbour
    // lists differ in number (nothing is created), or when the file cannot be
    // created or written; nothing is printed, and an earlier file at path is
    // left as it was.
    bool save(std::string path, std::string* problem = nullptr);

    // Replaces the content with the graph text file at path.
    //   path  file to read, relative to the working directory
    // Returns false when the file cannot be opened or is refused as damaged
    // (see load_with_status); the graph is then unchanged.
    bool load(std::string path);

    // Reads the graph text file at path into a temporary graph and, when the
    // whole file is sound, swaps it in. A file that ends early, holds a token
    // that is not a finite number, a negative count or distance, more nodes
    // than vertices (N > M), a node index outside [0, N), a node vertex
    // outside [0, M), counts the file is too small to hold, or anything after
    // the last list, is refused, and so is a graph that no solve can use: a
    // node among its own neighbours, a node named twice in one list, no
    // nodes, or no node in any vertex-node list. A refusal prints one line on
    // standard error naming the file and the problem (a bad token is echoed
    // cut short, its unprintable bytes escaped). The counts are checked
    // before anything is sized by them.
    //   path  file to read, relative to the working directory
    //   mesh  optional #V by 3 vertex positions of the mesh the graph must
    //         belong to: M must equal #V, and every node must lie on its
    //         vertex within 1e-4 of the vertex's coordinate plus 1e-4 of the
    //         bounding-box diagonal, per coordinate (files round to six
    //         significant digits); each node then takes its vertex's exact
    //         position. Without a mesh the nodes keep the file's positions.
    // Something other than a regular file (a directory, a device, a FIFO) is
    // not opened: one line on standard error names it, and the result is
    // not_opened.
    // Returns loaded, not_opened or refused.
    GraphFileStatus load_with_status(std::string path, const Eigen::MatrixXd* mesh = nullptr);

    Eigen::MatrixXd m_nodes;             // N by 3 rest positions of the nodes
    std::vector<int> m_node_vertex;      // N mesh-vertex indices, one per node
    IndexWeightLists m_node_neighbours;  // N lists of (node, distance)
    IndexWeightLists m_vertex_nodes;     // #V lists of (node, distance or weight)
    double m_radius;                     // linking radius
};

// Rounds the values that the graph text file holds to what save writes and
// load reads back: the radius and the distances of both kinds of list, each
// to six significant digits, then to the double nearest that text. The node
// positions are kept, as a graph loaded against its mesh takes them from its
// vertices. A run that builds a graph solves on it so rounded, and so on the
// graph that every later run loads from its file. Values that are not finite
// (no file holds them) are kept.
//   graph  in/out: the graph whose values are rounded
void round_as_saved(DeformationGraph& graph);

// Turns the distances of one vertex-node list into blend weights in place:
// w = (1 - d / dmax)^2, normalised to sum 1, where dmax is the largest
// distance. A non-empty list with no entry below its largest distance (one
// entry, equal distances, or a largest distance of 0) gets 1 / count for every
// entry. Indices and order are unchanged; an empty list stays empty.
//   list  (node, distance) entries in, (node, weight) entries out
void distances_to_weights(IndexWeightList& list);
