// Time and peak memory of building deformation graphs on generated grids of
// about 10k, 100k and 1M vertices with 121 and 1001 nodes, and time of the
// mesh connectivity of a disc fanned from one vertex with 200,000 faces
// listed in reverse (one vertex of very high valence). Each case runs in its
// own child process so that its peak resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/quiet_cout.h"
#include "deformation_graph/build_deformation_graph.h"
#include "deformation_graph/fast_marching/mesh_connectivity.h"
#include "tests/support/test_meshes.h"

namespace {

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void run_case(int cells, int node_count) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(cells, cells, 1.0, 1.0, V, F);
    jitter_vertices(V, 0.1 / cells, 1);
    const long mesh_kb = peak_rss_kb();

    DeformationGraph graph;
    double seconds = 0.0;
    {
        const QuietCout quiet;
        const auto start = std::chrono::steady_clock::now();
        detail::build_deformation_graph_from(graph, V, F, 0, node_count - 1, 2.1, 6, 6);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::printf("%9ld vertices %5d nodes  %8.3f s  peak %7.1f MB  (mesh alone %6.1f MB)\n",
                static_cast<long>(V.rows()), node_count, seconds, peak_rss_kb() / 1024.0,
                mesh_kb / 1024.0);
    std::fflush(stdout);
}

void run_fan_case(int faces) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_fan(faces, V, F);
    F = F.colwise().reverse().eval();

    IndexLists VV, VF;
    Eigen::MatrixXi TT, TTi;
    double seconds = 0.0;
    {
        const QuietCout quiet;
        const auto start = std::chrono::steady_clock::now();
        build_connectivity(F, VV, VF, TT, TTi, static_cast<int>(V.rows()));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::printf(
        "%9ld faces fanned from one vertex, in reverse  connectivity %8.3f s  peak %7.1f MB\n",
        static_cast<long>(F.rows()), seconds, peak_rss_kb() / 1024.0);
    std::fflush(stdout);
}

// Runs fn in a child process; reports a failed child with what.
template <class Fn>
void in_child(Fn fn, const std::string& what) {
    const pid_t child = fork();
    if (child == 0) {
        fn();
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("case with %s failed\n", what.c_str());
    }
}

}  // namespace

int main() {
    std::printf("deformation graph build (radius coefficient 2.1, caps 6 and 6)\n");
    std::fflush(stdout);
    for (int cells : {100, 316, 1000}) {
        for (int nodes : {121, 1001}) {
            in_child([&] { run_case(cells, nodes); },
                     std::to_string(cells) + " cells and " + std::to_string(nodes) + " nodes");
        }
    }
    in_child([] { run_fan_case(200000); }, "the fan of 200000 faces");
    return 0;
}
