#pragma once

#include <Eigen/Core>
#include <utility>

#include "deformation_graph/deformation_graph.h"

class Viewer;

// Lists the graph on standard output and opens the window titled
// "show_DeformationGraph": the mesh in white, the nodes as red points, the
// node-neighbour links as black lines. Any mouse button on the mesh picks the
// nearest corner of the hit face: a report line on standard error, the vertex
// painted red, blue lines to the vertices of the nodes it is tied to. Picks
// accumulate until the window is closed. Indices of the graph that do not fit
// the mesh are left out of the drawing and the picking.
//   graph  deformation graph of the mesh
//   V      #V by 3 vertex positions
//   F      #F by 3 indices into V
// Returns 0 after the window is closed, or -5 when no window could be opened
// (a message on standard error says why).
int show_deformation_graph(const DeformationGraph& graph, const Eigen::MatrixXd& V,
                           const Eigen::MatrixXi& F);

// Sets a viewer up as show_deformation_graph sets up its window before it
// opens: C made white, background (0, 0, 0.1), the mesh, points of 10 pixels,
// the pick handler, C handed to the viewer, and the graph drawn and listed
// (draw_deformation_graph).
//   viewer  a fresh viewer (changed)
//   C       #V by 3 vertex colours (output, all 1); the pick handler keeps a
//           reference to it, as it does to graph, V and F
//   graph   deformation graph of the mesh
//   V       #V by 3 vertex positions
//   F       #F by 3 indices into V
void set_up_graph_window(Viewer& viewer, Eigen::MatrixXd& C, const DeformationGraph& graph,
                         const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// Adds the graph to the viewer's overlay and lists it on standard output:
// the line overlay is emptied, then each node gets a red point and a black
// line to each neighbour, and its line "i: k1 k2 ... " is written; then one
// line per vertex-node list with its entry count. Nodes and neighbours
// without a position row are listed but not drawn.
//   graph   deformation graph
//   viewer  viewer whose overlay receives the points and lines
void draw_deformation_graph(const DeformationGraph& graph, Viewer& viewer);

// Adds blue lines from a picked vertex to the vertices of the nodes it is tied
// to: the neighbours of the first node sitting on the vertex, or else the
// nodes of the vertex's own vertex-node list. Entries whose node or vertex
// does not exist are skipped.
//   graph   deformation graph
//   vertex  picked row of V
//   V       #V by 3 vertex positions (both ends of every line)
//   viewer  viewer whose overlay receives the lines
void draw_vertex_links(const DeformationGraph& graph, int vertex, const Eigen::MatrixXd& V,
                       Viewer& viewer);

// The graph window's mouse-press handler. Casts the ray under the cursor; on a
// hit picks the face corner with the largest barycentric coordinate, writes
// "Picked face(vertex): f (v)" to standard error, paints row v of C red, hands
// C to the viewer and draws the vertex's links. Button and modifier are ignored.
//   viewer    viewer whose cursor, camera and overlay are used
//   button    mouse button (ignored)
//   modifier  modifier keys (ignored)
//   V         #V by 3 vertex positions
//   F         #F by 3 indices into V
//   C         #V by 3 vertex colours, changed by a pick
//   graph     deformation graph of the mesh
// Returns true when the press picked a vertex (it is consumed), false when it
// hit nothing (nothing changes).
bool pick_vertex(Viewer& viewer, int button, int modifier, const Eigen::MatrixXd& V,
                 const Eigen::MatrixXi& F, Eigen::MatrixXd& C, const DeformationGraph& graph);

// Index (0, 1 or 2) and value of the largest of a, b and c; among equal
// largest values the highest index wins.
std::pair<int, double> max_of_three(double a, double b, double c);
