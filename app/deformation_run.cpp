#include "app/deformation_run.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/handle_files.h"
#include "app/mesh_io.h"
#include "app/viewer/show_deformation_graph.h"
#include "app/viewer/show_deformed_mesh.h"
#include "deform/face_mesh.h"
#include "deformation_graph/bounding_box_diagonal.h"
#include "deformation_graph/build_deformation_graph.h"
#include "deformation_graph/deformation_graph.h"
#include "deformation_graph/graph_gaps.h"

namespace {

// Exit statuses of the run beyond those of the driver.
constexpr int kBadInputFile = -3;
constexpr int kCannotSolve = -4;
constexpr int kOutputNotWritten = -6;

// The deformable mesh of the run. It refers to V and F and, like them, stays
// until the process ends: it is never destroyed, so nothing runs at exit and
// no order of destruction matters. A later run in the same process replaces
// it, releasing the earlier one.
FaceMesh* g_mesh = nullptr;

// Reads one answer character by formatted extraction (blanks and line ends
// are skipped; the rest of the line stays for the next question). Only 'Y'
// and 'y' mean yes; the end of input means no.
bool answer_is_yes(char& answer) {
    if (!(std::cin >> answer)) answer = 'n';
    return answer == 'Y' || answer == 'y';
}

void warn_not_opened(const char* what, const std::string& path) {
    std::cerr << "warning: cannot open " << what << " " << path << "; the run goes on without it"
              << std::endl;
}

// Handles from the explicit handle file. Returns 0, or the exit status when
// the file cannot be used.
int explicit_handles(const std::string& path, FaceMesh& mesh, const Eigen::MatrixXd& V) {
    const Eigen::Index vertex_count = V.rows();
    HandleFileError error = HandleFileError::none;
    HandleTargets exact;
    if (!read_handle_targets(path, mesh.m_handles, &error, &exact)) {
        if (error == HandleFileError::malformed) return kBadInputFile;
        if (error == HandleFileError::not_opened) warn_not_opened("handle file", path);
    }
    for (const auto& target : mesh.m_handles) {
        if (target.first < 0 || target.first >= vertex_count) {
            std::cerr << "handle file " << path << ": vertex index " << target.first
                      << " is outside the mesh (" << vertex_count << " vertices)" << std::endl;
            return kBadInputFile;
        }
    }
    // The targets are read in single precision, as the file format defines;
    // far from the origin that rounding can move a target further than the
    // mesh's detail, so it is said once.
    const double diagonal = bounding_box_diagonal(V);
    const double tolerance = 1e-6 * diagonal;
    int moved = 0;
    double largest = 0.0;
    int largest_vertex = 0;
    for (const auto& read : exact) {
        const double distance = (mesh.m_handles.at(read.first) - read.second).norm();
        if (!(distance > tolerance)) continue;
        ++moved;
        if (distance > largest) {
            largest = distance;
            largest_vertex = read.first;
        }
    }
    if (moved > 0) {
        std::cerr << "warning: handle file " << path << ": targets are read in single precision, "
                  << "which moves ";
        if (moved == 1) {
            std::cerr << "the target of vertex " << largest_vertex << " by " << largest;
        } else {
            std::cerr << moved << " targets by up to " << largest << " (vertex " << largest_vertex
                      << ")";
        }
        std::cerr << ", more than 1e-6 of the mesh's bounding-box diagonal (" << diagonal << ")"
                  << std::endl;
    }
    return 0;
}

// Handles from the selection file and the handle transform. Returns 0, or
// the exit status when a file cannot be used.
int label_handles(const std::string& sel_path, const std::string& def_path, FaceMesh& mesh,
                  const Eigen::MatrixXd& V) {
    std::vector<int> labels;
    // Without a readable transform the moved vertices stay where they are.
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translation[3] = {0, 0, 0};
    HandleFileError error = HandleFileError::none;
    if (!read_handle_labels(sel_path, labels, &error) && error == HandleFileError::not_opened)
        warn_not_opened("selection file", sel_path);
    if (labels.size() > static_cast<size_t>(V.rows())) {
        std::cerr << "selection file " << sel_path << ": holds " << labels.size()
                  << " labels, the mesh has " << V.rows() << " vertices" << std::endl;
        return kBadInputFile;
    }
    if (!read_handle_transform(def_path, matrix, translation, &error)) {
        if (error == HandleFileError::malformed) return kBadInputFile;
        if (error == HandleFileError::not_opened) warn_not_opened("transform file", def_path);
    }
    labels_to_targets(V, labels, matrix, translation, mesh.m_handles);
    return 0;
}

// The first number of a built graph that its file could not hold (the loader
// takes only finite values and distances that are not negative), or an empty
// text when there is none.
std::string unsavable_value(const DeformationGraph& graph, double radius_coef) {
    std::ostringstream text;
    if (!std::isfinite(graph.m_radius)) {
        text << "the graph radius is " << graph.m_radius << " (the radius coefficient "
             << radius_coef << " of \"deformationGraphNodeNum:\" times the largest distance "
             << "from a vertex to its nearest node)";
        return text.str();
    }
    const auto first_bad = [&text](const IndexWeightLists& lists, const char* kind) {
        for (size_t i = 0; i < lists.size(); ++i) {
            for (const auto& entry : lists[i]) {
                if (!(std::isfinite(entry.second) && entry.second >= 0.0)) {
                    text << "the distance of node " << entry.first << " in " << kind << " list "
                         << i << " is " << entry.second;
                    return true;
                }
            }
        }
        return false;
    };
    if (first_bad(graph.m_node_neighbours, "node-neighbour") ||
        first_bad(graph.m_vertex_nodes, "vertex-node")) {
        return text.str();
    }
    return std::string();
}

// Why a built graph links no vertex to a node, or an empty text when it links
// one. Such a graph moves nothing whatever the handles, and the loader
// refuses its file.
//   largest  the largest distance from a vertex to its nearest node
std::string links_no_vertex(const DeformationGraph& graph, double radius_coef, double largest,
                            Eigen::Index vertex_count) {
    for (const IndexWeightList& list : graph.m_vertex_nodes)
        if (!list.empty()) return std::string();
    std::ostringstream text;
    text << "no vertex is linked to a graph node, since the graph radius is " << graph.m_radius
         << " (the radius coefficient " << radius_coef
         << " of \"deformationGraphNodeNum:\" times the largest distance from a vertex to its "
            "nearest node, "
         << largest << ")";
    if (largest == 0.0) {
        text << "; every vertex lies at distance 0 from a node (the graph has "
             << graph.m_nodes.rows() << " nodes for " << vertex_count
             << " vertices): choose a smaller node count (first value of "
                "\"deformationGraphNodeNum:\")";
    } else {
        text << "; choose a positive radius coefficient (fourth value of "
                "\"deformationGraphNodeNum:\")";
    }
    return text.str();
}

// Warns of what the graph leaves unlinked within the parts of the mesh:
// nodes tied to no other node, and vertices linked to no node, which keep
// their positions. Both are linked by a larger radius coefficient.
//   loaded_graph  the graph file when the graph was loaded, else empty
void warn_of_graph_gaps(const DeformationGraph& graph, const Eigen::MatrixXi& F,
                        Eigen::Index vertex_count, double radius_coef,
                        const std::string& loaded_graph) {
    const GraphGaps gaps = find_graph_gaps(graph, F, vertex_count);
    const auto advice = [&](const char* verb, int count) {
        std::ostringstream text;
        text << "; a larger radius coefficient (fourth value of \"deformationGraphNodeNum:\"";
        if (loaded_graph.empty()) {
            text << ", now " << radius_coef << ") " << verb << (count == 1 ? " it" : " them");
        } else {
            text << ") " << verb << (count == 1 ? " it" : " them") << " in a new graph; this one "
                 << "was loaded from " << loaded_graph << " (delete it to build a new one)";
        }
        return text.str();
    };
    if (gaps.lone_nodes > 0) {
        std::cerr << "warning: " << gaps.lone_nodes << " of " << graph.m_node_vertex.size()
                  << " graph nodes have no neighbour node, so the smoothness term ties them to no "
                     "other node"
                  << advice("joins", gaps.lone_nodes) << std::endl;
    }
    if (gaps.unlinked_vertices == 1) {
        std::cerr << "warning: 1 vertex of a part of the mesh that carries graph nodes is linked "
                     "to no node and keeps its position"
                  << advice("links", 1) << std::endl;
    } else if (gaps.unlinked_vertices > 1) {
        std::cerr << "warning: " << gaps.unlinked_vertices
                  << " vertices of parts of the mesh that carry graph nodes are linked to no node "
                     "and keep their positions"
                  << advice("links", gaps.unlinked_vertices) << std::endl;
    }
}

// Handle targets this many bounding-box diagonals from their vertices leave
// double precision no room for the mesh's shape; a solve that fails with
// them most likely fails because of them.
constexpr double kFarTargetDiagonals = 1e15;

// The part of a message about a failed solve that names the handle input as
// the likely cause, when a target lies that far from its vertex, or
// infinitely far; else an empty text.
//   V  #V by 3 rest positions
std::string far_targets(const InitConfig& config, const FaceMesh& mesh, const Eigen::MatrixXd& V) {
    double farthest = 0.0;
    for (const auto& target : mesh.m_handles) {
        const Eigen::Vector3d step = target.second - V.row(target.first).transpose();
        const double d = std::hypot(std::hypot(step.x(), step.y()), step.z());
        if (!(d <= farthest)) farthest = d;  // a distance that is not finite wins
    }
    const double diagonal = bounding_box_diagonal(V);
    if (farthest <= kFarTargetDiagonals * diagonal) return std::string();
    std::ostringstream text;
    text << "; the handle targets of ";
    if (!config.m_handle_path.empty()) {
        text << "the handle file " << config.m_handle_path;
    } else {
        text << "the selection file " << config.m_handle_sel_path << " and the transform file "
             << config.m_handle_def_path;
    }
    text << " move a vertex by " << farthest << ", more than " << kFarTargetDiagonals
         << " times the mesh's bounding-box diagonal (" << diagonal
         << "): they are the likely cause";
    return text.str();
}

// The part of a message about a failed solve that names the mesh's size as
// the likely cause, when the squares of its lengths times the smoothness or
// position weight no longer fit in a double; else an empty text.
//   params  the run's weights
//   V       #V by 3 rest positions
std::string too_large(const DefMeshParams& params, const Eigen::MatrixXd& V) {
    const double diagonal = bounding_box_diagonal(V);
    const double weighted =
        std::max(std::fabs(params.m_smooth_weight), std::fabs(params.m_pos_weight)) * diagonal;
    if (std::isfinite(weighted * weighted * static_cast<double>(V.rows()))) return std::string();
    std::ostringstream text;
    text << "; the mesh is " << diagonal
         << " across (its bounding-box diagonal), so large that the squares in the energy "
            "overflow: it is the likely cause; scale the mesh and its handle targets down "
            "(see \"Mesh size and weights\" in the README)";
    return text.str();
}

// The part of a message about a failed run that names the graph file, when
// the graph was loaded from it; else an empty text.
std::string loaded_graph_note(const std::string& loaded_graph) {
    if (loaded_graph.empty()) return std::string();
    return "; the deformation graph was loaded from " + loaded_graph +
           " (to build a new one, delete it or name another file in \"deformationGraph:\")";
}

}  // namespace

int deformation_run(const InitConfig& config, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    // Parameters: the six configured values replace the defaults.
    DefMeshParams params;
    params.m_rigid_weight = config.m_weight[0];
    params.m_smooth_weight = config.m_weight[1];
    params.m_pos_weight = config.m_weight[2];
    params.m_rigid_factor = config.m_weight[3];
    params.m_smooth_factor = config.m_weight[4];
    params.m_pos_factor = config.m_weight[5];

    delete g_mesh;
    g_mesh = new FaceMesh(&V, &F, params);
    FaceMesh& mesh = *g_mesh;

    // Handles: the explicit file wins over the label form.
    if (!config.m_handle_path.empty()) {
        const int status = explicit_handles(config.m_handle_path, mesh, V);
        if (status != 0) return status;
        mesh.set_handles(mesh.m_handles);
    } else if (!config.m_handle_sel_path.empty() && !config.m_handle_def_path.empty()) {
        const int status =
            label_handles(config.m_handle_sel_path, config.m_handle_def_path, mesh, V);
        if (status != 0) return status;
        mesh.set_handles(mesh.m_handles);
    }

    // Graph: loaded when the configured file opens, else built and saved.
    std::string graph_path = config.m_graph_path;
    bool graph_ready = false;
    std::string loaded_graph;  // the graph file, when the graph was loaded
    if (!graph_path.empty()) {
        switch (mesh.m_graph.load_with_status(graph_path, &V)) {
            case GraphFileStatus::loaded:
                graph_ready = true;
                loaded_graph = graph_path;
                break;
            case GraphFileStatus::refused:
                return kBadInputFile;
            case GraphFileStatus::not_opened:
                break;
        }
    }
    if (!graph_ready) {
        std::cout << "graph_node_num:" << config.m_graph_node_num
                  << " radious_coef:" << config.m_radious_coef << std::endl;
        const double largest = build_deformation_graph(
            mesh.m_graph, V, F, config.m_graph_node_num, config.m_radious_coef,
            config.m_node_neighbour_count, config.m_vertex_node_count);
        if (graph_path.empty()) graph_path = "deformationGraph.txt";
        // A file the next run would refuse is not written.
        const std::string bad = unsavable_value(mesh.m_graph, config.m_radious_coef);
        if (!bad.empty()) {
            std::cerr << "the built deformation graph cannot be used: " << bad << "; " << graph_path
                      << " is not written" << std::endl;
            return kBadInputFile;
        }
        // Nor a graph that can move nothing: the next run would refuse it.
        const std::string unlinked =
            links_no_vertex(mesh.m_graph, config.m_radious_coef, largest, V.rows());
        if (!unlinked.empty()) {
            std::cerr << "the built deformation graph cannot be used: " << unlinked << "; "
                      << graph_path << " is not written; deformedMesh.off is not written"
                      << std::endl;
            return kCannotSolve;
        }
        std::string problem;
        if (!mesh.m_graph.save(graph_path, &problem)) {
            std::cerr << "warning: cannot save the deformation graph to " << graph_path << ": "
                      << problem << "; the run goes on without saving it" << std::endl;
        }
        // The run goes on with the graph as its file holds it, saved or not,
        // so that a later run that loads the file gives the same result.
        round_as_saved(mesh.m_graph);
    }
    warn_of_graph_gaps(mesh.m_graph, F, V.rows(), config.m_radious_coef, loaded_graph);

    char answer = 0;
    std::cout << "Do you want to check the deformation graph? press Y or N?\n" << std::flush;
    if (answer_is_yes(answer)) return show_deformation_graph(mesh.m_graph, V, F);

    for (IndexWeightList& list : mesh.m_graph.m_vertex_nodes) distances_to_weights(list);

    if (mesh.m_handles.empty()) {
        std::cerr << "no handle targets: nothing to solve for; deformedMesh.off is not written"
                  << std::endl;
        return kCannotSolve;
    }
    // A handle vertex that no graph node reaches cannot move; when none is
    // reached the solve could only return the mesh unchanged.
    int unreached = 0;
    for (const auto& target : mesh.m_handles)
        if (mesh.m_graph.m_vertex_nodes[target.first].empty()) ++unreached;
    if (unreached == static_cast<int>(mesh.m_handles.size())) {
        std::cerr << "no handle vertex is reached by a graph node (the handles lie on a part of "
                     "the mesh that no node's radius reaches): nothing can move"
                  << loaded_graph_note(loaded_graph) << "; deformedMesh.off is not written"
                  << std::endl;
        return kCannotSolve;
    }
    if (unreached > 0) {
        std::cerr << "warning: " << unreached << " of " << mesh.m_handles.size()
                  << " handle vertices are reached by no graph node and stay where they are"
                  << std::endl;
    }
    if (params.m_pos_weight == 0.0) {
        std::cerr << "warning: the position weight (third value of \"weight:\") is 0, so the "
                     "handles pull on nothing and the mesh keeps its shape"
                  << std::endl;
    }
    std::cout << "start to solve deformation...\n";
    // Measured on the rest pose, which the solve deforms in place.
    const std::string causes =
        far_targets(config, mesh, V) + too_large(params, V) + loaded_graph_note(loaded_graph);
    if (!mesh.solve(10)) {
        std::cerr << "the deformation could not be solved (the normal matrix has no Cholesky "
                     "factorisation, or a step was not finite; check the weights)"
                  << causes << "; deformedMesh.off is not written" << std::endl;
        return kCannotSolve;
    }

    if (!V.allFinite()) {
        std::cerr << "the deformation gave a vertex position that is not finite" << causes
                  << "; deformedMesh.off is not written" << std::endl;
        return kCannotSolve;
    }
    // The writer reports a failure itself and leaves an earlier file as it
    // was; the result can still be looked at.
    const bool written = write_mesh("deformedMesh.off", V, F);

    std::cout << "Do you want toshow the deformed model ? press Y or N?\n" << std::flush;
    int status = 0;
    if (answer_is_yes(answer)) status = show_deformed_mesh(V, F);
    return written ? status : kOutputNotWritten;
}
