/*
 * Runs the program's stages in order on files in one folder and times each with a steady clock,
 * and runs work in forked children so that the parent can read each child's peak memory from
 * wait4. time_in_child builds on run_in_child: the child runs the stages and writes the raw
 * StageTimings struct into a pipe, and the parent reads it after the child has exited. The table
 * helpers print Markdown rows and flush after each one, so rows appear while later sizes are still
 * running.
 */
#include "bench/whole_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/handle_files.h"
#include "app/mesh_io.h"
#include "deform/face_mesh.h"

namespace {

// Returns the text after the colon and the following space of the first line that starts with
// "model name", or "unknown" when /proc/cpuinfo cannot be read or has no such line.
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

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parameters from the six numbers of a weight line, in the program's order.
DefMeshParams weight_line(const double (&weights)[6]) {
    DefMeshParams params;
    params.m_rigid_weight = weights[0];
    params.m_smooth_weight = weights[1];
    params.m_pos_weight = weights[2];
    params.m_rigid_factor = weights[3];
    params.m_smooth_factor = weights[4];
    params.m_pos_factor = weights[5];
    return params;
}

}  // namespace

StageTimings run_whole(const std::string& mesh_path, const std::string& dir,
                       const double (&weights)[6], const GraphBuilder& build_graph,
                       bool graph_only) {
    StageTimings t;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    const auto whole = std::chrono::steady_clock::now();

    auto start = std::chrono::steady_clock::now();
    // A mesh that cannot be read returns before any field is set, so every timing and count stays
    // zero.
    if (!read_mesh(mesh_path, V, F)) return t;
    std::vector<int> labels;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translation[3] = {0, 0, 0};
    // The results of the label and transform reads are not checked, so the run goes on with
    // whatever they leave in labels, matrix and translation.
    read_handle_labels(dir + "/select.txt", labels);
    read_handle_transform(dir + "/turn.txt", matrix, translation);
    t.reading = seconds_since(start);
    t.vertices = static_cast<long>(V.rows());
    t.faces = static_cast<long>(F.rows());
    // Labels other than 0 and 2, such as 1 for free, count as neither held nor moved.
    for (int label : labels) {
        if (label == 0) ++t.held;
        if (label == 2) ++t.moved;
    }

    FaceMesh mesh(&V, &F, weight_line(weights));
    // set_handles receives mesh.m_handles itself. DefMesh::set_handles recognises it by address,
    // skips the copy and only marks those vertices as handles.
    labels_to_targets(V, labels, matrix, translation, mesh.m_handles);
    mesh.set_handles(mesh.m_handles);

    start = std::chrono::steady_clock::now();
    build_graph(mesh, V, F);
    // The graph is saved first and then rounded as saved, both inside the graph timing, so the
    // later stages work on the graph as it was written.
    mesh.m_graph.save(dir + "/deformationGraph.txt");
    round_as_saved(mesh.m_graph);
    t.graph = seconds_since(start);
    t.nodes = static_cast<long>(mesh.m_graph.m_nodes.rows());
    // With graph_only set, weights, solve and writing stay zero, and whole ends after the graph
    // stage.
    if (graph_only) {
        t.whole = seconds_since(whole);
        return t;
    }

    start = std::chrono::steady_clock::now();
    // Each vertex's node list is turned into weights in place.
    for (IndexWeightList& list : mesh.m_graph.m_vertex_nodes) distances_to_weights(list);
    t.weights = seconds_since(start);

    start = std::chrono::steady_clock::now();
    const bool solved = mesh.solve(10);
    t.solve = seconds_since(start);

    start = std::chrono::steady_clock::now();
    write_mesh(dir + "/deformedMesh.off", V, F);
    t.writing = seconds_since(start);
    t.whole = seconds_since(whole);
    // solved is 1 only when solve returned true and every coordinate of V is finite.
    t.solved = solved && V.allFinite() ? 1 : 0;
    return t;
}

bool run_in_child(const std::function<bool()>& fn, const std::string& console_path,
                  struct rusage& usage) {
    // Flushing before fork keeps text still buffered in the parent from being written a second
    // time by the child.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // _exit skips the exit handlers and the stream buffers copied from the parent, so stdout
        // is flushed by hand first.
        if (!std::freopen(console_path.c_str(), "w", stdout)) _exit(1);
        const bool ok = fn();
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // usage is zeroed before wait4 fills it with the child's resources.
    std::memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool time_in_child(const std::function<StageTimings()>& stages, const std::string& console_path,
                   StageTimings& t, double& peak_mb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    struct rusage usage;
    // The timings are far smaller than a pipe's buffer, so the child's write
    // does not wait for the parent's read.
    bool ok = run_in_child(
        [&] {
            // The child closes its copy of the read end and uses only the write end.
            close(fds[0]);
            const StageTimings result = stages();
            return write(fds[1], &result, sizeof result) == sizeof result;
        },
        console_path, usage);
    // The parent closes its write end before reading. A child that wrote nothing then makes read
    // return 0 instead of blocking.
    close(fds[1]);
    // A short read fails the call even when the child exited with 0.
    ok = read(fds[0], &t, sizeof t) == sizeof t && ok;
    close(fds[0]);
    // ru_maxrss divided by 1024 turns kilobytes into MB, e.g. 2097152 gives 2048.
    peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return ok;
}

void print_machine() {
    std::printf("machine: %ld cores, %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpu_model().c_str());
}

void print_table_header(const std::vector<std::string>& columns) {
    std::string names = "|", alignment = "|";
    for (size_t i = 0; i < columns.size(); ++i) {
        names += " " + columns[i] + " |";
        // Every column except the last gets "---:" (right-aligned); the last gets ":---:"
        // (centred).
        alignment += i + 1 < columns.size() ? "---:|" : ":---:|";
    }
    std::printf("%s\n%s\n", names.c_str(), alignment.c_str());
    std::fflush(stdout);
}

void print_table_row(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const std::string& c : cells) row += " " + c + " |";
    std::printf("%s\n", row.c_str());
    std::fflush(stdout);
}

std::string cell(long count) {
    return std::to_string(count);
}

std::string cell(double value, int decimals) {
    char text[64];
    // The precision comes from decimals, e.g. 1.236 with 2 prints "1.24" and with 0 prints "1".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}
