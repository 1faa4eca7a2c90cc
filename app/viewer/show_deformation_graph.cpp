/*
 * Opens a viewer window showing a mesh with its deformation graph drawn over it, and lets mouse
 * clicks pick vertices. set_up_graph_window loads the mesh in white, installs the click callback
 * and draws graph nodes as red points joined by black edges. On a click, pick_vertex casts the
 * mouse position onto the mesh, takes the corner with the largest barycentric weight, paints that
 * vertex red and draws blue links from it. The callback captures V, F, C and graph by reference,
 * so they must outlive the viewer's loop, as they do inside show_deformation_graph.
 */
#include "app/viewer/show_deformation_graph.h"

#include <GLFW/glfw3.h>

#include <iostream>

#include "app/viewer/unproject_onto_mesh.h"
#include "app/viewer/viewer.h"

namespace {

// A node is drawable only when it has a row in m_nodes and those rows hold three coordinates.
bool has_node_position(const DeformationGraph& graph, int node) {
    return node >= 0 && node < graph.m_nodes.rows() && graph.m_nodes.cols() == 3;
}

// The mesh vertex under a node, or -1 when the node or its vertex does not exist.
int node_vertex(const DeformationGraph& graph, int node, const Eigen::MatrixXd& V) {
    if (node < 0 || size_t(node) >= graph.m_node_vertex.size()) return -1;
    const int v = graph.m_node_vertex[size_t(node)];
    return v >= 0 && v < V.rows() ? v : -1;
}

// Blue segment between two mesh vertices; the caller must pass valid rows of V.
void add_link(Viewer& viewer, const Eigen::MatrixXd& V, int from, int to) {
    viewer.data.add_edges(V.row(from), V.row(to), Eigen::RowVector3d(0.0, 0.0, 1.0));
}

}  // namespace

int show_deformation_graph(const DeformationGraph& graph, const Eigen::MatrixXd& V,
                           const Eigen::MatrixXi& F) {
    Viewer viewer;
    Eigen::MatrixXd C;
    set_up_graph_window(viewer, C, graph, V, F);
    // When launch_init fails, -5 is returned and neither rendering nor shutdown runs.
    if (!viewer.launch_init(true, false)) return -5;
    glfwSetWindowTitle(viewer.window, "show_DeformationGraph");
    viewer.launch_rendering(true);
    viewer.launch_shut();
    return 0;
}

void set_up_graph_window(Viewer& viewer, Eigen::MatrixXd& C, const DeformationGraph& graph,
                         const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    // One white color per vertex; pick_vertex changes rows of this C and uploads it again.
    C = Eigen::MatrixXd::Constant(V.rows(), 3, 1.0);
    viewer.core.background_color = Eigen::Vector4f(0.0f, 0.0f, 0.1f, 1.0f);
    viewer.data.set_mesh(V, F);
    viewer.core.point_size = 10.0f;
    // Captured by reference, so pick_vertex writes into the caller's C.
    viewer.callback_mouse_down = [&V, &F, &C, &graph](Viewer& v, int button, int modifier) {
        return pick_vertex(v, button, modifier, V, F, C, graph);
    };
    viewer.data.set_colors(C);
    draw_deformation_graph(graph, viewer);
}

void draw_deformation_graph(const DeformationGraph& graph, Viewer& viewer) {
    // Clearing the lines first keeps repeated calls from stacking edges; points are not cleared
    // here.
    viewer.data.lines.resize(0, 0);
    const Eigen::RowVector3d red(1.0, 0.0, 0.0), black(0.0, 0.0, 0.0);
    for (size_t i = 0; i < graph.m_node_neighbours.size(); ++i) {
        const int node = int(i);
        const bool drawn = has_node_position(graph, node);
        if (drawn) viewer.data.add_points(graph.m_nodes.row(node), red);
        // Also prints each node's neighbour list to standard output, and afterwards the number of
        // nodes listed for each vertex.
        std::cout << i << ": ";
        for (const auto& entry : graph.m_node_neighbours[i]) {
            const int k = entry.first;
            std::cout << k << " ";
            if (drawn && has_node_position(graph, k))
                viewer.data.add_edges(graph.m_nodes.row(node), graph.m_nodes.row(k), black);
        }
        std::cout << "\n";
    }
    for (const auto& list : graph.m_vertex_nodes) std::cout << list.size() << "\n";
}

void draw_vertex_links(const DeformationGraph& graph, int vertex, const Eigen::MatrixXd& V,
                       Viewer& viewer) {
    if (vertex < 0 || vertex >= V.rows() || V.cols() != 3) return;
    for (size_t i = 0; i < graph.m_node_vertex.size(); ++i) {
        // A vertex that carries a node is linked to the vertices of that node's neighbours. The
        // first matching node ends the search, and m_vertex_nodes is then not used.
        if (graph.m_node_vertex[i] != vertex) continue;
        if (i < graph.m_node_neighbours.size())
            for (const auto& entry : graph.m_node_neighbours[i]) {
                const int to = node_vertex(graph, entry.first, V);
                if (to >= 0) add_link(viewer, V, vertex, to);
            }
        return;
    }
    if (size_t(vertex) >= graph.m_vertex_nodes.size()) return;
    // Otherwise the vertex is linked to the vertices of the nodes listed for it.
    for (const auto& entry : graph.m_vertex_nodes[size_t(vertex)]) {
        const int to = node_vertex(graph, entry.first, V);
        if (to >= 0) add_link(viewer, V, vertex, to);
    }
}

bool pick_vertex(Viewer& viewer, int /*button*/, int /*modifier*/, const Eigen::MatrixXd& V,
                 const Eigen::MatrixXi& F, Eigen::MatrixXd& C, const DeformationGraph& graph) {
    const float x = float(viewer.current_mouse_x);
    // The mouse y is flipped because viewport coordinates count up from the bottom edge.
    const float y = viewer.core.viewport(3) - float(viewer.current_mouse_y);
    int face = -1;
    Eigen::Vector3d bc;
    if (!unproject_onto_mesh(Eigen::Vector2f(x, y), viewer.core.view * viewer.core.model,
                             viewer.core.proj, viewer.core.viewport, V, F, face, bc))
        return false;
    // The corner with the largest barycentric weight is the nearest to the hit; for example, bc =
    // (0.2, 0.7, 0.1) picks corner 1.
    const int corner = max_of_three(bc(0), bc(1), bc(2)).first;
    const int vertex = F(face, corner);
    std::cerr << "Picked face(vertex): " << face << " (" << vertex << ")" << std::endl;
    if (vertex >= 0 && vertex < C.rows() && C.cols() == 3)
        C.row(vertex) = Eigen::RowVector3d(1.0, 0.0, 0.0);
    viewer.data.set_colors(C);
    draw_vertex_links(graph, vertex, V, viewer);
    return true;
}

std::pair<int, double> max_of_three(double a, double b, double c) {
    // Ties go to the later argument. For example, a == c > b returns index 2, and three equal
    // values also return 2.
    if (a > b) return a > c ? std::make_pair(0, a) : std::make_pair(2, c);
    return b > c ? std::make_pair(1, b) : std::make_pair(2, c);
}
