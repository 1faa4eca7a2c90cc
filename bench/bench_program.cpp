// Runs the whole deformation on generated tubes of about 100,000 and
// 1,000,000 vertices with 121 and 1,001 graph nodes, in the order the program
// takes: reading (mesh, selection and transform files), graph (build and
// save), weights, solve (at most ten steps) and writing "deformedMesh.off".
// Every case runs in its own child process, so that its peak memory is its
// own. Prints one table row per case, ready for the README.
//   bench_program          all four cases
//   bench_program small    the two 100,000-vertex cases only
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/handle_files.h"
#include "app/mesh_io.h"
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

// Seconds of each stage, as the child reports them to the parent.
struct Timings {
    double reading = 0, graph = 0, weights = 0, solve = 0, writing = 0;
    long vertices = 0, faces = 0, nodes = 0;
    int solved = 0;  // the solve succeeded and every coordinate is finite
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
Timings run_stages(const Case& c, const std::string& dir) {
    Timings t;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;

    auto start = std::chrono::steady_clock::now();
    if (!read_mesh(dir + "/tube.off", V, F)) return t;
    std::vector<int> labels;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translation[3] = {0, 0, 0};
    read_handle_labels(dir + "/select.txt", labels);
    read_handle_transform(dir + "/turn.txt", matrix, translation);
    t.reading = seconds_since(start);
    t.vertices = static_cast<long>(V.rows());
    t.faces = static_cast<long>(F.rows());

    DefMeshParams params;
    params.m_rigid_weight = 1;
    params.m_smooth_weight = 10;
    params.m_pos_weight = 100;
    params.m_rigid_factor = 0.5;
    params.m_smooth_factor = 0.5;
    params.m_pos_factor = 1;
    FaceMesh mesh(&V, &F, params);
    labels_to_targets(V, labels, matrix, translation, mesh.m_handles);
    mesh.set_handles(mesh.m_handles);

    start = std::chrono::steady_clock::now();
    build_deformation_graph(mesh.m_graph, V, F, c.node_count, 2.1, 6, 6);
    mesh.m_graph.save(dir + "/deformationGraph.txt");
    t.graph = seconds_since(start);
    t.nodes = static_cast<long>(mesh.m_graph.m_nodes.rows());

    start = std::chrono::steady_clock::now();
    for (IndexWeightList& list : mesh.m_graph.m_vertex_nodes) distances_to_weights(list);
    t.weights = seconds_since(start);

    start = std::chrono::steady_clock::now();
    const bool solved = mesh.solve(10);
    t.solve = seconds_since(start);

    start = std::chrono::steady_clock::now();
    write_mesh(dir + "/deformedMesh.off", V, F);
    t.writing = seconds_since(start);
    t.solved = solved && V.allFinite() ? 1 : 0;
    return t;
}

// Runs one case in a child process; false when the child failed.
bool run_case(const Case& c, Timings& t, double& peak_mb) {
    const std::string dir = make_temp_dir();
    if (dir.empty() || !write_inputs(c, dir)) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        // The stages print their progress; keep the table readable.
        std::freopen("/dev/null", "w", stdout);
        const Timings result = run_stages(c, dir);
        const bool sent = write(fds[1], &result, sizeof result) == sizeof result;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    const bool received = read(fds[0], &t, sizeof t) == sizeof t;
    close(fds[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    for (const char* name :
         {"tube.off", "select.txt", "turn.txt", "deformationGraph.txt", "deformedMesh.off"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const bool small_only = argc > 1 && std::strcmp(argv[1], "small") == 0;
    std::vector<Case> cases = {{200, 500, 120}, {200, 500, 1000}};
    if (!small_only) {
        cases.push_back({400, 2500, 120});
        cases.push_back({400, 2500, 1000});
    }
    std::printf("machine: %ld cores, %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpu_model().c_str());
    std::printf("stages in seconds; graph = build and save; peak = resident memory of the run\n\n");
    std::printf(
        "| vertices | faces | nodes | reading | graph | weights | solve | writing | total "
        "| peak MB | solved |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:---:|\n");
    std::fflush(stdout);
    int failures = 0;
    for (const Case& c : cases) {
        Timings t;
        double peak_mb = 0.0;
        if (!run_case(c, t, peak_mb)) {
            std::printf("| %d x %d tube, %d nodes: the run failed |\n", c.segments, c.rings + 1,
                        c.node_count + 1);
            ++failures;
            continue;
        }
        const double total = t.reading + t.graph + t.weights + t.solve + t.writing;
        std::printf("| %ld | %ld | %ld | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %s |\n",
                    t.vertices, t.faces, t.nodes, t.reading, t.graph, t.weights, t.solve, t.writing,
                    total, peak_mb, t.solved ? "yes" : "no");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
