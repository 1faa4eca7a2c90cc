#pragma once

// Pieces of the benchmarks that time whole runs of the program: the stages in
// a child process of their own (so that its peak memory is the run's), the
// timings sent back to the parent, and the Markdown table they are printed in.

#include <sys/resource.h>

#include <Eigen/Core>
#include <functional>
#include <string>
#include <vector>

class FaceMesh;

// Seconds of each stage of one run and what it ran on, as the child reports
// them to the parent. A benchmark fills the fields it prints.
struct StageTimings {
    double reading = 0, graph = 0, weights = 0, solve = 0, writing = 0, whole = 0;
    long vertices = 0, faces = 0, nodes = 0, held = 0, moved = 0;
    int solved = 0;  // the solve succeeded and every coordinate is finite
};

// The graph stage's building: fills mesh.m_graph for the #V by 3 positions V
// and #F by 3 triangles F.
using GraphBuilder =
    std::function<void(FaceMesh& mesh, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)>;

// The stages of a run in the program's order, on the files in dir: reading
// (the mesh at mesh_path, "select.txt" and "turn.txt"), graph (build_graph,
// then saving "deformationGraph.txt" and rounding the graph as saved),
// weights, solve (at most ten steps) and writing "deformedMesh.off".
//   mesh_path    input mesh file
//   dir          input/output folder of the other files
//   weights      input 6 doubles, the weight line: the rigidity, smoothness
//                and position weights, then their factors
//   build_graph  the graph stage's building
//   graph_only   stop after the graph stage
// Returns the timings, with held (label 0) and moved (label 2) counted and
// whole from reading to the last stage run; all zero when the mesh cannot be
// read.
StageTimings run_whole(const std::string& mesh_path, const std::string& dir,
                       const double (&weights)[6], const GraphBuilder& build_graph,
                       bool graph_only);

// Runs fn in a child process with its standard output in console_path.
//   usage  receives the child's resources (ru_maxrss: its peak memory)
// Returns whether the child exited with 0, that is, fn returned true.
bool run_in_child(const std::function<bool()>& fn, const std::string& console_path,
                  struct rusage& usage);

// Runs stages in a child process with its standard output in console_path,
// and receives the timings they return through a pipe.
//   t        receives the child's timings
//   peak_mb  receives the child's peak resident memory in MB
// Returns false when the child failed or its timings did not arrive.
bool time_in_child(const std::function<StageTimings()>& stages, const std::string& console_path,
                   StageTimings& t, double& peak_mb);

// Prints "machine: N cores, MODEL" with the processor's model name.
void print_machine();

// Prints a Markdown table header: the columns, then the alignment line, every
// column right-aligned but the last, which is centred.
void print_table_header(const std::vector<std::string>& columns);

// Prints one Markdown table row of the given cells and flushes it.
void print_table_row(const std::vector<std::string>& cells);

// A table cell: a count, or a number with `decimals` digits after the point.
std::string cell(long count);
std::string cell(double value, int decimals);
