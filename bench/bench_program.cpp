// Runs the whole deformation on generated tubes of about 100,000 and
// 1,000,000 vertices with 121 and 1,001 graph nodes, in the order the program
// takes: reading (mesh, selection and transform files), graph (build and
// save), weights, solve (at most ten steps) and writing "deformedMesh.off".
// Every case runs in its own child process, so that its peak memory is its
// own. Prints one table row per case, ready for the README.
//   bench_program          all four cases
//   bench_program small    the two 100,000-vertex cases only
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/mesh_io.h"
#include "bench/whole_run.h"
#include "deform/face_mesh.h"
#include "deformation_graph/build_deformation_graph.h"
#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

struct Case {
    int segments;    // vertices around the tube
    int rings;       // rings + 1 circles of vertices along it
    int node_count;  // farthest points after the start node
};

// A tube of radius 1 and height 10, the lowest ring held at rest and the
// highest one turned a quarter turn about the axis.
bool write_inputs(const Case& c, const std::string& dir) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_cylinder(c.segments, c.rings, 1.0, 10.0, V, F);
    if (!write_mesh(dir + "/tube.off", V, F)) return false;
    std::string labels = "# 0 held, 2 turned, 1 free\n";
    labels.reserve(static_cast<size_t>(V.rows()) * 2 + 64);
    for (int ring = 0; ring <= c.rings; ++ring) {
        const char* label = ring == 0 ? "0\n" : ring == c.rings ? "2\n" : "1\n";
        for (int k = 0; k < c.segments; ++k) labels += label;
    }
    return write_text_file(dir + "/select.txt", labels) &&
           write_text_file(dir + "/turn.txt", "0 -1 0 0\n1 0 0 0\n0 0 1 0\n");
}

// The run's stages on the files in dir; the child's part.
StageTimings run_stages(const Case& c, const std::string& dir) {
    return run_whole(
        dir + "/tube.off", dir, {1, 10, 100, 0.5, 0.5, 1},
        [&](FaceMesh& mesh, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
            build_deformation_graph(mesh.m_graph, V, F, c.node_count, 2.1, 6, 6);
        },
        false);
}

// Runs one case in a child process; false when the child failed.
bool run_case(const Case& c, StageTimings& t, double& peak_mb) {
    const std::string dir = make_temp_dir();
    if (dir.empty() || !write_inputs(c, dir)) return false;
    const bool ok = time_in_child([&] { return run_stages(c, dir); }, "/dev/null", t, peak_mb);
    for (const char* name :
         {"tube.off", "select.txt", "turn.txt", "deformationGraph.txt", "deformedMesh.off"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small_only = argc > 1 && std::strcmp(argv[1], "small") == 0;
    std::vector<Case> cases = {{200, 500, 120}, {200, 500, 1000}};
    if (!small_only) {
        cases.push_back({400, 2500, 120});
        cases.push_back({400, 2500, 1000});
    }
    print_machine();
    std::printf("stages in seconds; graph = build and save; peak = resident memory of the run\n\n");
    print_table_header({"vertices", "faces", "nodes", "reading", "graph", "weights", "solve",
                        "writing", "total", "peak MB", "solved"});
    int failures = 0;
    for (const Case& c : cases) {
        StageTimings t;
        double peak_mb = 0.0;
        if (!run_case(c, t, peak_mb)) {
            std::printf("| %d x %d tube, %d nodes: the run failed |\n", c.segments, c.rings + 1,
                        c.node_count + 1);
            ++failures;
            continue;
        }
        const double total = t.reading + t.graph + t.weights + t.solve + t.writing;
        print_table_row({cell(t.vertices), cell(t.faces), cell(t.nodes), cell(t.reading, 2),
                         cell(t.graph, 2), cell(t.weights, 2), cell(t.solve, 2), cell(t.writing, 2),
                         cell(total, 2), cell(peak_mb, 0), t.solved ? "yes" : "no"});
    }
    return failures == 0 ? 0 : 1;
}
