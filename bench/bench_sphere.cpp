// Runs the whole deformation on a scan-like mesh: a bumpy, slightly jittered
// sphere of about 104K, 416K and 1.66M vertices, 121 graph nodes (node count
// 120), the lowest 15% of the vertices held and the highest 15% turned by
// 30 degrees (selection and transform files), weights 2 50 1 1 5 10. The
// stages follow the program's order: reading (mesh, selection and transform
// files), graph (build and save), weights, solve (at most ten steps) and
// writing "deformedMesh.off". The graph starts at vertex 0 rather than at a
// random vertex, so that runs and builds can be compared exactly.
//
// Every size runs in its own child process, so its peak memory is its own;
// the inputs are written by another child beforehand. Prints one table row
// per size.
//   bench_sphere                      all three sizes
//   bench_sphere 100k 400k            the named sizes only (100k, 400k, 1600k)
//   bench_sphere --keep DIR 100k      also keeps the run's files in DIR/100k
//                                     (graph file, "deformedMesh.off" and the
//                                     console text, for comparing builds)
//   bench_sphere --graph-only 400k    stops after the graph stage (reading and
//                                     graph only; peak memory up to there)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

struct Size {
    const char* name;
    int frequency;  // make_bumpy_sphere: 10 * frequency^2 + 2 vertices
};

const Size kSizes[] = {{"100k", 102}, {"400k", 204}, {"1600k", 408}};

// The mesh, the selection (lowest 15% of z held, highest 15% moved) and a
// turn of 30 degrees about the x axis through the lowest moved height.
bool write_inputs(const Size& size, const std::string& dir) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_bumpy_sphere(size.frequency, 0.08, V, F);
    jitter_vertices(V, 0.25 / size.frequency, 7);
    if (!write_mesh(dir + "/sphere.off", V, F)) return false;

    std::vector<double> z(V.col(2).data(), V.col(2).data() + V.rows());
    const size_t cut = z.size() * 15 / 100;
    std::nth_element(z.begin(), z.begin() + static_cast<long>(cut), z.end());
    const double low = z[cut];
    std::nth_element(z.begin(), z.begin() + static_cast<long>(z.size() - 1 - cut), z.end());
    const double high = z[z.size() - 1 - cut];
    std::string labels = "# 0 held, 2 turned, 1 free\n";
    labels.reserve(static_cast<size_t>(V.rows()) * 2 + 64);
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        labels += V(i, 2) < low ? "0\n" : V(i, 2) > high ? "2\n" : "1\n";

    const double angle = 30.0 * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    char turn[256];
    std::snprintf(turn, sizeof turn, "1 0 0 0\n0 %.17g %.17g %.17g\n0 %.17g %.17g %.17g\n", c, -s,
                  s * high, s, c, high - c * high);
    return write_text_file(dir + "/select.txt", labels) && write_text_file(dir + "/turn.txt", turn);
}

// The run's stages on the files in dir, in the program's order; the child's part.
StageTimings run_stages(const std::string& dir, bool graph_only) {
    return run_whole(
        dir + "/sphere.off", dir, {2, 50, 1, 1, 5, 10},
        [](FaceMesh& mesh, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
            std::printf("graph_node_num:120 radious_coef:2.1\n");
            std::fflush(stdout);
            detail::build_deformation_graph_from(mesh.m_graph, V, F, 0, 120, 2.1, 6, 6);
        },
        graph_only);
}

const char* const kFiles[] = {"sphere.off",           "select.txt",       "turn.txt",
                              "deformationGraph.txt", "deformedMesh.off", "console.txt"};

// Writes the inputs, runs the stages and, with keep set, moves the run's
// files there. False when a child failed.
bool run_size(const Size& size, const std::string& keep, bool graph_only, StageTimings& t,
              double& peak_mb) {
    const std::string dir = make_temp_dir();
    if (dir.empty()) return false;
    struct rusage usage;
    const bool ok = run_in_child([&] { return write_inputs(size, dir); }, "/dev/null", usage) &&
                    time_in_child([&] { return run_stages(dir, graph_only); }, dir + "/console.txt",
                                  t, peak_mb);
    for (const char* name : kFiles) {
        const std::string from = dir + "/" + name;
        if (!keep.empty()) {
            const std::string to_dir = keep + "/" + size.name;
            mkdir(keep.c_str(), 0755);
            mkdir(to_dir.c_str(), 0755);
            if (std::strcmp(name, "sphere.off") != 0 &&
                std::rename(from.c_str(), (to_dir + "/" + name).c_str()) == 0)
                continue;
        }
        std::remove(from.c_str());
    }
    rmdir(dir.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keep;
    bool graph_only = false;
    std::vector<Size> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keep = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--graph-only") == 0) {
            graph_only = true;
            continue;
        }
        bool known = false;
        for (const Size& size : kSizes)
            if (std::strcmp(argv[i], size.name) == 0) {
                sizes.push_back(size);
                known = true;
            }
        if (!known) {
            std::fprintf(stderr,
                         "usage: bench_sphere [--keep DIR] [--graph-only] [100k] [400k] [1600k]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes.assign(std::begin(kSizes), std::end(kSizes));

    print_machine();
    std::printf(
        "stages in seconds; graph = build and save; whole = reading to writing; peak = resident "
        "memory of the run\n\n");
    print_table_header({"vertices", "held", "moved", "nodes", "reading", "graph", "weights",
                        "solve", "writing", "whole", "peak MB", "solved"});
    int failures = 0;
    for (const Size& size : sizes) {
        StageTimings t;
        double peak_mb = 0.0;
        if (!run_size(size, keep, graph_only, t, peak_mb)) {
            std::printf("| %s: the run failed |\n", size.name);
            ++failures;
            continue;
        }
        print_table_row({cell(t.vertices), cell(t.held), cell(t.moved), cell(t.nodes),
                         cell(t.reading, 2), cell(t.graph, 2), cell(t.weights, 2), cell(t.solve, 2),
                         cell(t.writing, 2), cell(t.whole, 2), cell(peak_mb, 0),
                         graph_only ? "-"
                         : t.solved ? "yes"
                                    : "no"});
    }
    return failures == 0 ? 0 : 1;
}
