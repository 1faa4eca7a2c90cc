// The whole program run as a process in a temporary directory, with scripted
// answers on standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/mesh_io.h"
#include "deformation_graph/deformation_graph.h"
#include "tests/support/case_name.h"
#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

const char kQuestion1[] = "Do you want to check the deformation graph? press Y or N?\n";
const char kQuestion2[] = "Do you want toshow the deformed model ? press Y or N?\n";
const char kSolveLine[] = "start to solve deformation...\n";

// Bar [0,1] x [0,1] x [0,4]: the vertices with z <= kHeldBelow are held, those
// with z >= kMovedAbove are moved by kShift.
constexpr double kHeldBelow = 0.34;
constexpr double kMovedAbove = 3.66;
const Eigen::Vector3d kShift(0.6, 0.0, 0.2);

// A small bar mesh in a temporary directory, with its handle files.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = make_temp_dir();
        ASSERT_FALSE(m_dir.empty());
        make_box(3, 3, 12, 1.0, 1.0, 4.0, m_V, m_F);
        ASSERT_TRUE(write_mesh(path("bar.off"), m_V, m_F));

        std::ostringstream labels, handles;
        labels << "# bar labels\n";
        for (Eigen::Index i = 0; i < m_V.rows(); ++i) {
            const Eigen::Vector3d p = m_V.row(i).transpose();
            int label = 1;
            if (p.z() <= kHeldBelow) {
                label = 0;
                m_targets.emplace_back(static_cast<int>(i), p);
            } else if (p.z() >= kMovedAbove) {
                label = 2;
                m_targets.emplace_back(static_cast<int>(i), p + kShift);
            }
            labels << label << "\n";
        }
        handles << m_targets.size() << "\n";
        for (const auto& t : m_targets)
            handles << t.first << " " << t.second.x() << " " << t.second.y() << " " << t.second.z()
                    << "\n";
        write("bar_select.txt", labels.str());
        write("bar_shift.txt", "1 0 0 0.6\n0 1 0 0\n0 0 1 0.2\n");
        write("bar_handles.txt", handles.str());
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(write_text_file(path(name), text));
    }
    std::string read(const std::string& name) const {
        std::string text;
        EXPECT_TRUE(read_text_file(path(name), text)) << name;
        return text;
    }
    bool exists(const std::string& name) const { return file_exists(path(name)); }

    // Vertex v's position as a graph file writes it.
    std::string position_of(Eigen::Index v) const {
        std::ostringstream text;
        text << m_V(v, 0) << " " << m_V(v, 1) << " " << m_V(v, 2);
        return text.str();
    }

    // A graph file for the bar with one node on vertex 0, written at the
    // given position, and the given list of vertex 0; every other list empty.
    std::string one_node_graph(const std::string& position, const std::string& first_list) const {
        std::string text =
            std::to_string(m_V.rows()) + " 1 0.5\n0 " + position + "\n0 \n" + first_list + "\n";
        for (Eigen::Index v = 1; v < m_V.rows(); ++v) text += "0 \n";
        return text;
    }

    // A graph file for the bar with one node, on vertex node_vertex at its
    // position, linked at distance 0 to every vertex or to its own only.
    std::string one_node_graph_linking(Eigen::Index node_vertex, bool every_vertex) const {
        std::string text = std::to_string(m_V.rows()) + " 1 0.5\n" + std::to_string(node_vertex) +
                           " " + position_of(node_vertex) + "\n0 \n";
        for (Eigen::Index v = 0; v < m_V.rows(); ++v)
            text += every_vertex || v == node_vertex ? "1 0 0 \n" : "0 \n";
        return text;
    }

    // A vertex halfway along the bar, far from every handle.
    Eigen::Index middle_vertex() const {
        for (Eigen::Index v = 0; v < m_V.rows(); ++v)
            if (std::fabs(m_V(v, 2) - 2.0) < 1e-9) return v;
        return -1;
    }

    // Writes init.txt: the bar, a small graph and weights that converge,
    // followed by the extra lines given.
    void write_init(const std::string& extra_lines, bool with_weights = true) {
        write("init.txt",
              "mesh: bar.off\n"
              "deformationGraphNodeNum: 20\n" +
                  std::string(with_weights ? "weight: 1 10 100 0.5 0.5 1\n" : "") + extra_lines +
                  "end\n");
    }

    ProcessResult run(const std::string& answers, const std::string& env_unset = "") const {
        return run_program(DG_PROGRAM_PATH, m_dir, answers, env_unset);
    }

    // Names of the files in the directory.
    std::set<std::string> listing() const { return directory_listing(m_dir); }

    // Makes the directory one that anyone may write and that has the sticky
    // bit, as /tmp, and plants in it the link name, owned by nobody, to
    // private/secret.txt: root's own file (with_target) or none.
    void plant_nobodys_link(const std::string& name, bool with_target) {
        ASSERT_EQ(chmod(m_dir.c_str(), 01777), 0);
        ASSERT_EQ(mkdir(path("private").c_str(), 0700), 0);
        if (with_target) {
            write("private/secret.txt", "secret\n");
            ASSERT_EQ(chmod(path("private/secret.txt").c_str(), 0600), 0);
        }
        ASSERT_EQ(symlink("private/secret.txt", path(name).c_str()), 0);
        ASSERT_EQ(lchown(path(name).c_str(), 65534, 65534), 0);
    }

    // The link of plant_nobodys_link is still there, and its target as it was.
    void expect_nobodys_link_untouched(const std::string& name, bool with_target) const {
        struct stat st {};
        ASSERT_EQ(lstat(path(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(directory_listing(path("private")),
                  with_target ? std::set<std::string>{"secret.txt"} : std::set<std::string>{});
        if (with_target) {
            EXPECT_EQ(read("private/secret.txt"), "secret\n");
        }
    }

    // The largest distance of a handle vertex of deformedMesh.off from its target.
    double largest_handle_error() const {
        Eigen::MatrixXd D;
        Eigen::MatrixXi DF;
        EXPECT_TRUE(read_mesh(path("deformedMesh.off"), D, DF));
        EXPECT_EQ(D.rows(), m_V.rows());
        EXPECT_EQ(DF, m_F);
        if (D.rows() != m_V.rows()) return 1e9;
        double largest = 0.0;
        for (const auto& t : m_targets)
            largest = std::max(largest, (D.row(t.first).transpose() - t.second).norm());
        return largest;
    }

    std::string m_dir;
    Eigen::MatrixXd m_V;
    Eigen::MatrixXi m_F;
    std::vector<std::pair<int, Eigen::Vector3d>> m_targets;
};

// Why the link name of ProgramRun::plant_nobodys_link is not followed, as
// the run, as root, reports it.
std::string nobodys_link_refused(const std::string& name) {
    return "the link " + name +
           " is not followed: it lies in a directory that anyone may write and that has the "
           "sticky bit (.), and belongs to user 65534, neither this process's user (0) nor the "
           "directory's owner (0)";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A run that loads the graph file an earlier run built and saved gives the
// earlier run's result byte for byte, also far from the origin, where the six
// digits of the file's node positions are coarser than the bar (y = 4e6 + 0.5
// is written as 4e+06): the loaded nodes take their vertices' positions, and
// the building run solved on the file's six-digit distances. (Nodes at the
// file's rounded positions moved this bar's result by about 1e-2 of its
// diagonal, the rounding of the distances alone by about 1.5e-6.)
TEST_F(ProgramRun, BuiltGraphIsSavedThenLoadedUnchanged) {
    write_init("handle_sel: bar_select.txt\nhandle_def: bar_shift.txt\ndeformationGraph: g.txt\n");
    // The transform is a translation, so it moves the bar's end alike anywhere.
    const Eigen::MatrixXd rest = m_V;
    const auto rest_targets = m_targets;
    const Eigen::RowVector3d offsets[] = {{0, 0, 0}, {5e5, 4e6, 100}};
    for (const Eigen::RowVector3d& offset : offsets) {
        SCOPED_TRACE(testing::Message() << "bar moved by " << offset);
        m_V = rest.rowwise() + offset;
        m_targets = rest_targets;
        for (auto& t : m_targets) t.second += offset.transpose();
        ASSERT_TRUE(write_mesh(path("bar.off"), m_V, m_F));
        std::remove(path("g.txt").c_str());
        std::remove(path("deformedMesh.off").c_str());

        const ProcessResult first = run("n\nn\n");
        ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
        EXPECT_EQ(first.out.rfind("graph_node_num:20 radious_coef:2.1\n", 0), 0u) << first.out;
        EXPECT_TRUE(contains(first.out, "deformation graph has been saved to fileg.txt\n"));
        ASSERT_TRUE(exists("g.txt"));
        ASSERT_TRUE(exists("deformedMesh.off"));
        const std::string graph = read("g.txt");
        if (offset.y() != 0.0) {
            EXPECT_TRUE(contains(graph, " 4e+06 ")) << graph.substr(0, 200);
        }
        EXPECT_LT(largest_handle_error(), 0.01);
        const std::string built_result = read("deformedMesh.off");

        ASSERT_EQ(std::remove(path("deformedMesh.off").c_str()), 0);
        const ProcessResult second = run("n\nn\n");
        ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
        EXPECT_FALSE(contains(second.out, "graph_node_num:"));
        EXPECT_FALSE(contains(second.out, "has been saved"));
        EXPECT_EQ(second.out.rfind(kQuestion1, 0), 0u) << second.out;
        EXPECT_EQ(read("g.txt"), graph);
        ASSERT_TRUE(exists("deformedMesh.off"));
        EXPECT_LT(largest_handle_error(), 0.01);
        EXPECT_EQ(read("deformedMesh.off"), built_result);
    }
}

// A vertex whose two nodes lie at distances that differ only past the sixth
// digit, 0.99999986 and 1.00000014: the file holds both as 1, and in memory
// the nearer would take all of the weight, in the file half of it. The kite
// A B C D has sides of nearly 1 and the diagonal AC (its two triangles meet
// there); two nodes go on opposite corners whatever the random start, so the
// other two corners have such a pair. The building run solves on the
// distances as the file holds them, so the run that loads the file gives its
// result byte for byte (solved on the distances in memory, the two results
// put the corners without a node up to about 1 apart).
TEST_F(ProgramRun, DistancesThatTheFileMakesEqualGiveTheSameResult) {
    const double h = 0.7, k = std::sqrt(1.0 - h * h);
    Eigen::MatrixXd V(4, 3);
    V << -h, 0, 0, 2e-7, k, 0, h, 0, 0, -1.5e-7, -k, 0;
    Eigen::MatrixXi F(2, 3);
    F << 0, 2, 1, 0, 3, 2;
    ASSERT_TRUE(write_mesh(path("kite.off"), V, F));
    // A held, C raised by 0.5 out of the kite's plane.
    std::ostringstream handles;
    handles.precision(17);
    handles << "2\n0 " << -h << " 0 0\n2 " << h << " 0 0.5\n";
    write("kite_handles.txt", handles.str());
    write("init.txt",
          "mesh: kite.off\nhandle: kite_handles.txt\ndeformationGraph: g.txt\n"
          "deformationGraphNodeNum: 1\nweight: 1 10 100 0.5 0.5 1\nend\n");
    // Each round draws its own start; either pair of corners may carry the nodes.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::remove(path("g.txt").c_str());
        const ProcessResult built = run("n\nn\n");
        ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
        EXPECT_EQ(built.err, "");
        const std::string graph = read("g.txt");
        // Of the two corners without a node, each lists both nodes at 1.
        EXPECT_EQ(std::count(graph.begin(), graph.end(), '\n'), 9) << graph;
        size_t ties = 0;
        for (size_t at = graph.find("\n2 0 1 1 1 \n"); at != std::string::npos;
             at = graph.find("\n2 0 1 1 1 \n", at + 1))
            ++ties;
        EXPECT_EQ(ties, 2u) << graph;
        const std::string result = read("deformedMesh.off");

        const ProcessResult loaded = run("n\nn\n");
        ASSERT_EQ(loaded.exit_code, 0) << loaded.out << loaded.err;
        EXPECT_FALSE(contains(loaded.out, "graph_node_num:")) << "loaded, not built again";
        EXPECT_EQ(read("deformedMesh.off"), result);
    }
}

TEST_F(ProgramRun, DialogueOfABuiltGraphAnsweredNoTwice) {
    write_init("handle: bar_handles.txt\n");
    const ProcessResult r = run("n\nn\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const size_t graph_line = r.out.find("graph_node_num:20 radious_coef:2.1\n");
    const size_t saved =
        r.out.find("deformation graph has been saved to filedeformationGraph.txt\n");
    const size_t q1 = r.out.find(kQuestion1);
    const size_t solve = r.out.find(kSolveLine);
    const size_t q2 = r.out.find(kQuestion2);
    EXPECT_EQ(graph_line, 0u) << r.out;
    EXPECT_LT(graph_line, saved);
    EXPECT_LT(saved, q1);
    EXPECT_LT(q1, solve);
    EXPECT_LT(solve, q2);
    EXPECT_NE(q2, std::string::npos);
    EXPECT_TRUE(
        r.out.size() >= sizeof(kQuestion2) - 1 &&
        r.out.compare(r.out.size() - (sizeof(kQuestion2) - 1), std::string::npos, kQuestion2) == 0)
        << "the second question is the last text";
    EXPECT_TRUE(exists("deformationGraph.txt"));
}

struct UnwritableOutputCase {
    const char* name;
    std::string in_the_way;     // what stands at deformedMesh.off: "directory",
                                // "FIFO link", "earlier result", or "nobody's link"
                                // (to private/secret.txt, in a directory that
                                // anyone may write and that has the sticky bit)
    bool full_disk;             // the second run cannot write more than a few bytes
    bool target_exists = true;  // for "nobody's link": private/secret.txt exists
};
void PrintTo(const UnwritableOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableOutput : public ProgramRun,
                         public ::testing::WithParamInterface<UnwritableOutputCase> {};

// The result is written beside deformedMesh.off and renamed over it only when
// complete: a failed write leaves whatever was there as it was, leaves no
// other file behind, still asks the second question and ends with -6.
TEST_P(UnwritableOutput, StillAsksTheSecondQuestionAndEndsWithMinus6) {
    const UnwritableOutputCase& c = GetParam();
    write_init("handle: bar_handles.txt\ndeformationGraph: g.txt\n");
    if (c.in_the_way == "directory") {
        ASSERT_EQ(mkdir(path("deformedMesh.off").c_str(), 0755), 0);
    } else if (c.in_the_way == "FIFO link") {
        // A link to a device such as /dev/full is refused the same way.
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink("fifo", path("deformedMesh.off").c_str()), 0);
    } else if (c.in_the_way == "nobody's link") {
        if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
        plant_nobodys_link("deformedMesh.off", c.target_exists);
    }
    // An earlier run leaves the graph (so the run under test saves none) and,
    // unless something else is in the way, a good result.
    const ProcessResult earlier = run("n\nn\n");
    if (c.in_the_way == "earlier result") {
        ASSERT_EQ(earlier.exit_code, 0) << earlier.out << earlier.err;
    } else {
        ASSERT_EQ(earlier.exit_code, -6) << earlier.out << earlier.err;
    }
    ASSERT_TRUE(exists("g.txt"));
    std::string before_text;
    if (c.in_the_way == "earlier result") before_text = read("deformedMesh.off");
    const std::set<std::string> before = listing();

    ProcessResult r;
    {
        std::unique_ptr<FileSizeLimit> full;
        if (c.full_disk) full = std::make_unique<FileSizeLimit>(1000);
        r = run_program(DG_PROGRAM_PATH, m_dir, "n\nn\n", "", 60);
    }
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, -6) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, kQuestion2));
    EXPECT_EQ(r.err.rfind("Error writing mesh file deformedMesh.off: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(listing(), before);
    if (c.in_the_way == "earlier result") {
        EXPECT_EQ(read("deformedMesh.off"), before_text);
    }
    if (c.in_the_way == "nobody's link") {
        EXPECT_EQ(r.err, "Error writing mesh file deformedMesh.off: " +
                             nobodys_link_refused("deformedMesh.off") + "\n");
        expect_nobodys_link_untouched("deformedMesh.off", c.target_exists);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, UnwritableOutput,
    ::testing::Values(UnwritableOutputCase{"directory in the way", "directory", false},
                      UnwritableOutputCase{"link to a FIFO", "FIFO link", false},
                      UnwritableOutputCase{"full disk keeps an earlier result", "earlier result",
                                           true},
                      UnwritableOutputCase{"link of another user in a shared sticky directory",
                                           "nobody's link", false},
                      UnwritableOutputCase{"link of another user to a missing file",
                                           "nobody's link", false, false}),
    case_name<UnwritableOutputCase>);

struct UnsavedGraphCase {
    const char* name;
    std::string graph_path;  // "deformationGraph:" value
    std::string in_the_way;  // what stands at the path: "", "directory", "FIFO" or
                             // "nobody's link" (to private/secret.txt, which does not
                             // exist, in a directory that anyone may write and that
                             // has the sticky bit)
    bool full_disk;          // no file can grow beyond a few bytes
    int exit_code;
};
void PrintTo(const UnsavedGraphCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsavedGraph : public ProgramRun, public ::testing::WithParamInterface<UnsavedGraphCase> {};

// A graph that cannot be saved costs one warning that names the file; the
// run goes on, and no graph file, whole or cut short, is left behind.
TEST_P(UnsavedGraph, WarnsOnceAndTheRunGoesOn) {
    const UnsavedGraphCase& c = GetParam();
    write("plain", "plain\n");
    if (c.in_the_way == "directory") {
        ASSERT_EQ(mkdir(path(c.graph_path).c_str(), 0755), 0);
    } else if (c.in_the_way == "FIFO") {
        ASSERT_EQ(mkfifo(path(c.graph_path).c_str(), 0644), 0);
    } else if (c.in_the_way == "nobody's link") {
        if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
        // The link points to no file, so no graph is read through it.
        plant_nobodys_link(c.graph_path, false);
    }
    write_init("handle: bar_handles.txt\ndeformationGraph: " + c.graph_path + "\n");
    std::set<std::string> expected = listing();
    ProcessResult r;
    {
        std::unique_ptr<FileSizeLimit> full;
        if (c.full_disk) full = std::make_unique<FileSizeLimit>(1000);
        r = run_program(DG_PROGRAM_PATH, m_dir, "n\nn\n", "", 60);
    }
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string warning = "warning: cannot save the deformation graph to " + c.graph_path;
    EXPECT_TRUE(contains(r.err, warning)) << r.err;
    EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << "one warning: " << r.err;
    EXPECT_FALSE(contains(r.out, "has been saved"));
    EXPECT_TRUE(contains(r.out, kSolveLine));
    if (c.exit_code == 0) expected.insert("deformedMesh.off");
    EXPECT_EQ(listing(), expected);
    if (c.in_the_way == "nobody's link") {
        EXPECT_TRUE(contains(r.err, warning + ": " + nobodys_link_refused(c.graph_path) +
                                        "; the run goes on without saving it\n"))
            << r.err;
        expect_nobodys_link_untouched(c.graph_path, false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, UnsavedGraph,
    ::testing::Values(UnsavedGraphCase{"parent is a regular file", "plain/g.txt", "", false, 0},
                      UnsavedGraphCase{"directory that does not exist", "nodir/g.txt", "", false,
                                       0},
                      // Not read either: one line says so before the graph is built.
                      UnsavedGraphCase{"directory in the way", "g.txt", "directory", false, 0},
                      UnsavedGraphCase{"FIFO in the way", "g.txt", "FIFO", false, 0},
                      UnsavedGraphCase{"link of another user in a shared sticky directory", "g.txt",
                                       "nobody's link", false, 0},
                      // Neither the graph nor the result fits.
                      UnsavedGraphCase{"full disk", "g.txt", "", true, -6}),
    case_name<UnsavedGraphCase>);

// A run ended while it writes the graph file or the result (here by the
// signal of the file-size limit) leaves no temporary file behind, and an
// earlier file as it was.
TEST_F(ProgramRun, EndedWhileWritingLeavesNoTemporaryFile) {
    write_init("handle: bar_handles.txt\ndeformationGraph: g.txt\n");
    std::set<std::string> before = listing();
    ProcessResult r;
    {
        const FileSizeLimit limit(1000, true);
        r = run_program(DG_PROGRAM_PATH, m_dir, "n\nn\n", "", 60);
    }
    EXPECT_TRUE(r.signalled && !r.timed_out) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "graph_node_num:")) << r.out;
    EXPECT_FALSE(contains(r.out, "has been saved")) << r.out;
    EXPECT_EQ(listing(), before);

    const ProcessResult earlier = run("n\nn\n");
    ASSERT_EQ(earlier.exit_code, 0) << earlier.out << earlier.err;
    const std::string graph = read("g.txt");
    const std::string result = read("deformedMesh.off");
    before = listing();
    {
        const FileSizeLimit limit(1000, true);
        r = run_program(DG_PROGRAM_PATH, m_dir, "n\nn\n", "", 60);
    }
    EXPECT_TRUE(r.signalled && !r.timed_out) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, kSolveLine)) << r.out;
    EXPECT_FALSE(contains(r.out, kQuestion2)) << r.out;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read("g.txt"), graph);
    EXPECT_EQ(read("deformedMesh.off"), result);
}

// A graph file whose name is as long as the directory allows is saved, and
// loaded by the next run.
TEST_F(ProgramRun, GraphFileOfTheLongestNameIsSavedAndLoaded) {
    const long longest = pathconf(m_dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 4);
    const std::string name = std::string(static_cast<size_t>(longest) - 4, 'g') + ".txt";
    write_init("handle: bar_handles.txt\ndeformationGraph: " + name + "\n");
    std::set<std::string> expected = listing();
    expected.insert(name);
    expected.insert("deformedMesh.off");

    const ProcessResult first = run("n\nn\n");
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_TRUE(contains(first.out, "deformation graph has been saved to file" + name + "\n"))
        << first.out << first.err;
    EXPECT_EQ(listing(), expected);
    const std::string graph = read(name);

    const ProcessResult second = run("n\nn\n");
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_FALSE(contains(second.out, "graph_node_num:")) << "loaded, not built again";
    EXPECT_EQ(read(name), graph);
}

struct HandleFormCase {
    const char* name;
    std::string init_lines;
};
void PrintTo(const HandleFormCase& c, std::ostream* os) {
    *os << c.name;
}

class HandleForm : public ProgramRun, public ::testing::WithParamInterface<HandleFormCase> {};

TEST_P(HandleForm, HandleVerticesEndNearTheirTargets) {
    write("too_many.txt", std::string(10000, '1'));
    write_init(GetParam().init_lines);
    const ProcessResult r = run("n n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(exists("deformedMesh.off"));
    EXPECT_LT(largest_handle_error(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Run, HandleForm,
    ::testing::Values(HandleFormCase{"explicit handle file", "handle: bar_handles.txt\n"},
                      HandleFormCase{"selection and transform",
                                     "handle_sel: bar_select.txt\nhandle_def: bar_shift.txt\n"},
                      // The explicit file wins: the selection file named here would be refused.
                      HandleFormCase{
                          "explicit file wins over the label form",
                          "handle: bar_handles.txt\nhandle_sel: too_many.txt\nhandle_def: "
                          "missing.txt\n"}),
    case_name<HandleFormCase>);

struct MeshShapeCase {
    const char* name;
    double scale;      // size of the bar (1 by 1 by 4 at scale 1)
    double reference;  // size of an ordinary bar whose result, on the same graph, is
                       // this one's scaled; 0 for none
    int off_faces;     // vertices that no face uses: a third before the bar's, the rest after
    bool solved;       // answered no twice; else yes without a display, ending after the graph
    std::string err;   // standard error of a solved run; {V} stands for the vertex count
};
void PrintTo(const MeshShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class MeshShape : public ProgramRun, public ::testing::WithParamInterface<MeshShapeCase> {
protected:
    // Writes the bar at the given size, with vertices that no face uses in
    // front of it (before) and after it (after), as the mesh file name, its
    // labels as name_select.txt and the handle transform as name_shift.txt,
    // and init.txt for it with the graph file name_graph.txt. The rigidity
    // weight, the one term without a unit, grows with the size, so that the
    // balance of the terms stays (up to single precision: a size of 1e37 at
    // most).
    void write_bar(const std::string& name, double size, Eigen::Index before, Eigen::Index after) {
        const Eigen::Index n = m_V.rows();
        Eigen::MatrixXd W(before + n + after, 3);
        std::ostringstream labels;
        for (Eigen::Index v = 0; v < W.rows(); ++v) {
            const bool on_face = v >= before && v < before + n;
            if (on_face) {
                W.row(v) = size * m_V.row(v - before);
            } else {
                W.row(v) << size * 2.0, size * (3.0 + static_cast<double>(v)), size * 2.0;
            }
            const double z = on_face ? m_V(v - before, 2) : 2.0;
            labels << (z <= kHeldBelow ? 0 : z >= kMovedAbove ? 2 : 1) << "\n";
        }
        const Eigen::MatrixXi F = m_F.array() + static_cast<int>(before);
        ASSERT_TRUE(write_mesh(path(name + ".off"), W, F));
        write(name + "_select.txt", labels.str());
        std::ostringstream shift, init;
        shift.precision(17);
        shift << "1 0 0 " << size * kShift.x() << "\n0 1 0 " << size * kShift.y() << "\n0 0 1 "
              << size * kShift.z() << "\n";
        write(name + "_shift.txt", shift.str());
        init << "mesh: " << name << ".off\nhandle_sel: " << name
             << "_select.txt\nhandle_def: " << name << "_shift.txt\ndeformationGraph: " << name
             << "_graph.txt\ndeformationGraphNodeNum: 20\nweight: "
             << (size <= 1e37 ? 10 * size : 10.0) << " 10 100 0.5 0.5 1\nend\n";
        write("init.txt", init.str());
    }

    // Reads a graph file; false when it does not hold M lists after N nodes.
    static bool read_graph(const std::string& text, double& radius, std::vector<int>& nodes,
                           std::vector<Eigen::Vector3d>& positions, IndexWeightLists& neighbours,
                           IndexWeightLists& vertex_lists) {
        std::istringstream in(text);
        long M = 0, N = 0;
        if (!(in >> M >> N >> radius)) return false;
        nodes.resize(static_cast<size_t>(N));
        positions.resize(static_cast<size_t>(N));
        for (long j = 0; j < N; ++j) {
            Eigen::Vector3d& p = positions[static_cast<size_t>(j)];
            if (!(in >> nodes[static_cast<size_t>(j)] >> p.x() >> p.y() >> p.z())) return false;
        }
        const auto read_lists = [&in](IndexWeightLists& lists, long count) {
            lists.assign(static_cast<size_t>(count), {});
            for (IndexWeightList& list : lists) {
                long c = 0;
                if (!(in >> c)) return false;
                list.resize(static_cast<size_t>(c));
                for (auto& e : list)
                    if (!(in >> e.first >> e.second)) return false;
            }
            return true;
        };
        return read_lists(neighbours, N) && read_lists(vertex_lists, M);
    }
};

// However large the mesh, the graph reaches all of it: every vertex that a
// face uses gets its nodes and every handle moves, without a warning. Vertices
// that no face uses get no node, keep their positions and are counted in one
// warning. On the same graph, the result is that of an ordinary bar, scaled.
TEST_P(MeshShape, GraphCoversTheSurfaceAndTheResultIsAnOrdinaryBars) {
    const MeshShapeCase& c = GetParam();
    const Eigen::Index n = m_V.rows();
    const Eigen::Index before = c.off_faces / 3;
    const Eigen::Index total = n + c.off_faces;
    write_bar("big", c.scale, before, c.off_faces - before);

    const ProcessResult r = c.solved ? run("n\nn\n") : run("y\n", "DISPLAY");
    EXPECT_EQ(r.exit_code, c.solved ? 0 : -5) << r.out << r.err;
    std::string err = c.err;
    if (err.find("{V}") != std::string::npos)
        err.replace(err.find("{V}"), 3, std::to_string(total));
    if (c.solved) {
        EXPECT_EQ(r.err, err);
    }
    const auto on_face = [&](Eigen::Index v) { return v >= before && v < before + n; };

    double radius = 0.0;
    std::vector<int> nodes;
    std::vector<Eigen::Vector3d> positions;
    IndexWeightLists neighbours, vertex_lists;
    ASSERT_TRUE(
        read_graph(read("big_graph.txt"), radius, nodes, positions, neighbours, vertex_lists));
    ASSERT_EQ(vertex_lists.size(), static_cast<size_t>(total));
    EXPECT_EQ(nodes.size(), 21u);
    for (int v : nodes) EXPECT_TRUE(on_face(v)) << "node on vertex " << v;
    for (Eigen::Index v = 0; v < total; ++v)
        EXPECT_EQ(vertex_lists[static_cast<size_t>(v)].empty(), !on_face(v)) << "vertex " << v;
    if (!c.solved) return;

    Eigen::MatrixXd W, D;
    Eigen::MatrixXi WF, DF;
    ASSERT_TRUE(read_mesh(path("big.off"), W, WF));
    ASSERT_TRUE(read_mesh(path("deformedMesh.off"), D, DF));
    ASSERT_EQ(D.rows(), total);
    for (Eigen::Index v = 0; v < total; ++v) {
        if (!on_face(v)) {
            EXPECT_EQ(D.row(v), W.row(v)) << "vertex " << v;
        }
    }
    for (const auto& t : m_targets)
        EXPECT_LT((D.row(t.first + before).transpose() / c.scale - t.second).norm(), 0.01);
    if (c.reference == 0.0) return;

    // The run on the saved graph, and an ordinary bar's on the same graph at
    // its size, both read from files with the same digits.
    const ProcessResult again = run("n\nn\n");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    ASSERT_TRUE(read_mesh(path("deformedMesh.off"), D, DF));
    const double factor = c.reference / c.scale;
    std::ostringstream graph;
    graph.precision(17);
    graph << n << " " << nodes.size() << " " << radius * factor << "\n";
    for (size_t j = 0; j < nodes.size(); ++j)
        graph << nodes[j] - before << " " << positions[j].x() * factor << " "
              << positions[j].y() * factor << " " << positions[j].z() * factor << "\n";
    const auto write_list = [&graph, factor](const IndexWeightList& list) {
        graph << list.size() << " ";
        for (const auto& e : list) graph << e.first << " " << e.second * factor << " ";
        graph << "\n";
    };
    for (const IndexWeightList& list : neighbours) write_list(list);
    for (Eigen::Index v = before; v < before + n; ++v)
        write_list(vertex_lists[static_cast<size_t>(v)]);
    write_bar("ordinary", c.reference, 0, 0);
    write("ordinary_graph.txt", graph.str());
    const ProcessResult ordinary = run("n\nn\n");
    ASSERT_EQ(ordinary.exit_code, 0) << ordinary.err;
    Eigen::MatrixXd U;
    ASSERT_TRUE(read_mesh(path("deformedMesh.off"), U, DF));
    ASSERT_EQ(U.rows(), n);
    EXPECT_LT((D.middleRows(before, n) / c.scale - U / c.reference).cwiseAbs().maxCoeff(), 1e-6);
}

// The ordinary bar is 1e6 across: at size 1 the solve's stop tests, which
// add 1 to energies and compare steps with a fixed limit, would end its
// stages at other steps than at a size far from 1.
INSTANTIATE_TEST_SUITE_P(
    Run, MeshShape,
    ::testing::Values(
        MeshShapeCase{"bar 1e12 across", 1e12, 1e6, 0, true, ""},
        MeshShapeCase{"bar 1e30 across", 1e30, 1e6, 0, true, ""},
        // A rigidity weight of 1e151 is beyond single precision: the
        // rigidity counts for nothing, but the handles still reach their targets.
        MeshShapeCase{"bar 1e150 across", 1e150, 0, 0, true, ""},
        // The graph only: the solve's energies would be beyond the largest double.
        MeshShapeCase{"bar 1e300 across", 1e300, 0, 0, false, ""},
        MeshShapeCase{"bar with 150 vertices on no face", 1.0, 1.0, 150, true,
                      "warning: 150 of {V} vertices are used by no face; they get no graph node "
                      "and keep their positions\n"}),
    case_name<MeshShapeCase>);

// A transform file that does not open, or is a directory (not opened, one
// line naming it), holds the vertices labelled 2 where they are.
TEST_F(ProgramRun, TransformFileThatDoesNotOpenHoldsTheMovedEnd) {
    ASSERT_EQ(mkdir(path("t_dir").c_str(), 0755), 0);
    for (const char* name : {"no_transform.txt", "t_dir"}) {
        SCOPED_TRACE(name);
        write_init("handle_sel: bar_select.txt\nhandle_def: " + std::string(name) + "\n");
        const ProcessResult r = run("n\nn\n");
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, name)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Identity and no shift: every handle stays at rest, and so does the bar.
        Eigen::MatrixXd D;
        Eigen::MatrixXi DF;
        ASSERT_TRUE(read_mesh(path("deformedMesh.off"), D, DF));
        ASSERT_EQ(D.rows(), m_V.rows());
        EXPECT_LT((D - m_V).cwiseAbs().maxCoeff(), 1e-3);
    }
}

struct AnswerCase {
    const char* name;
    std::string answers;
    int exit_code;
    bool solved;  // "start to solve" printed and deformedMesh.off written
    bool asked_twice;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class Answers : public ProgramRun, public ::testing::WithParamInterface<AnswerCase> {};

// Without a display a window cannot open, so a yes shows up as -5.
TEST_P(Answers, AreSingleCharactersAndEndOfInputIsNo) {
    const AnswerCase& c = GetParam();
    write_init("handle: bar_handles.txt\ndeformationGraph: g.txt\n");
    const ProcessResult r = run(c.answers, "DISPLAY");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, kQuestion1));
    EXPECT_EQ(contains(r.out, kSolveLine), c.solved);
    EXPECT_EQ(exists("deformedMesh.off"), c.solved);
    EXPECT_EQ(contains(r.out, kQuestion2), c.asked_twice);
    if (c.exit_code == -5) {
        EXPECT_NE(r.err, "");
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(exists("g.txt"));  // saved before the first question
}

INSTANTIATE_TEST_SUITE_P(
    Run, Answers,
    ::testing::Values(AnswerCase{"the word no answers both questions", "no\n", 0, true, true},
                      AnswerCase{"n then Y on one line shows the result", "nY\n", -5, true, true},
                      AnswerCase{"lower-case y first shows the graph", "y\n", -5, false, false},
                      AnswerCase{"upper-case Y after blanks shows the graph", "  \n\tY", -5, false,
                                 false},
                      AnswerCase{"end of input at the first question", "", 0, true, true},
                      AnswerCase{"end of input at the second question", "n", 0, true, true},
                      AnswerCase{"blank lines are skipped", "\n\n \t\nN\n\n\nn\n", 0, true, true},
                      AnswerCase{"any other character is no", "x z\n", 0, true, true}),
    case_name<AnswerCase>);

TEST_F(ProgramRun, MissingConfigurationAndMissingMesh) {
    const std::set<std::string> before = listing();
    ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(), before);

    write("init.txt", "mesh: no_such_mesh.off\nhandle: bar_handles.txt\n");
    const std::set<std::string> with_init = listing();
    r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, -2);
    EXPECT_TRUE(
        contains(r.out, "cant' open mesh file no_such_mesh.off in Tesk_deformation_test!\n"))
        << r.out;
    EXPECT_EQ(listing(), with_init);
}

struct BadInputCase {
    const char* name;
    std::string init_lines;
    const char* file;  // written before the run
    std::string text;
};
void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInput : public ProgramRun, public ::testing::WithParamInterface<BadInputCase> {};

// Handles are read before the graph is looked at, so a bad handle file stops
// the run before any graph file is written.
TEST_P(BadInput, StopsWithMinus3AndWritesNothing) {
    const BadInputCase& c = GetParam();
    std::string text = c.text;
    if (text == "<one label more than vertices>") {
        text.clear();
        for (Eigen::Index i = 0; i <= m_V.rows(); ++i) text += "0\n";
    } else if (text == "<handle beyond the mesh>") {
        text = "2\n0 0 0 0\n" + std::to_string(m_V.rows()) + " 1 1 1\n";
    } else if (text == "<graph with a node off its vertex>") {
        text = one_node_graph("1e8 1e8 1e8", "0 ");
    } else if (text == "<graph with a negative distance>") {
        text = one_node_graph(position_of(0), "2 0 -1e300 0 1 ");
    } else if (text == "<graph with a node among its own neighbours>") {
        text = std::to_string(m_V.rows()) + " 1 0.5\n0 " + position_of(0) + "\n1 0 0.5 \n1 0 0 \n";
        for (Eigen::Index v = 1; v < m_V.rows(); ++v) text += "0 \n";
    } else if (text == "<graph naming a node twice for a vertex>") {
        text = std::to_string(m_V.rows()) + " 1 0.5\n0 " + position_of(0) + "\n0 \n2 0 0 0 0 \n";
        for (Eigen::Index v = 1; v < m_V.rows(); ++v) text += "0 \n";
    } else if (text == "<graph of radius 0 as earlier builds saved it>") {
        // Every vertex carries a node, and no list holds anything.
        const Eigen::Index M = m_V.rows();
        text = std::to_string(M) + " " + std::to_string(M) + " 0\n";
        for (Eigen::Index j = 0; j < M; ++j)
            text += std::to_string(j) + " " + position_of(j) + "\n";
        for (Eigen::Index j = 0; j < 2 * M; ++j) text += "0 \n";
    } else if (text == "<graph with more nodes than vertices>") {
        const Eigen::Index M = m_V.rows();
        text = std::to_string(M) + " " + std::to_string(M + 1) + " 0\n";
        for (Eigen::Index j = 0; j <= M; ++j) text += "0 " + position_of(0) + "\n";
        for (Eigen::Index j = 0; j <= 2 * M; ++j) text += "0 \n";
    }
    write(c.file, text);
    write_init(c.init_lines + "deformationGraph: g.txt\n");
    const std::set<std::string> before = listing();
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, -3) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.file)) << "the message names the file: " << r.err;
    EXPECT_FALSE(contains(r.out, kQuestion1));
    EXPECT_EQ(listing(), before) << "nothing is written";
    EXPECT_EQ(read(c.file), text) << "the file is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Run, BadInput,
    ::testing::Values(
        BadInputCase{"handle file shorter than its count", "handle: h.txt\n", "h.txt",
                     "3\n0 0 0 0\n1 1 1 1\n"},
        BadInputCase{"handle file with a bad token", "handle: h.txt\n", "h.txt", "1\n0 0 zero 0\n"},
        BadInputCase{"handle file without a count", "handle: h.txt\n", "h.txt", ""},
        BadInputCase{"handle file with a negative count", "handle: h.txt\n", "h.txt",
                     "-1\n0 0 0 0\n"},
        BadInputCase{"handle index beyond the mesh", "handle: h.txt\n", "h.txt",
                     "<handle beyond the mesh>"},
        BadInputCase{"negative handle index", "handle: h.txt\n", "h.txt", "1\n-1 0 0 0\n"},
        BadInputCase{"transform file with eleven numbers",
                     "handle_sel: bar_select.txt\nhandle_def: t.txt\n", "t.txt",
                     "1 0 0 0\n0 1 0 0\n0 0 1\n"},
        BadInputCase{"selection file with more labels than vertices",
                     "handle_sel: s.txt\nhandle_def: bar_shift.txt\n", "s.txt",
                     "<one label more than vertices>"},
        BadInputCase{"graph file that ends early", "handle: bar_handles.txt\n", "g.txt",
                     "3 1 0.5\n0 0 0\n"},
        // A sound graph file, but of a three-vertex mesh with one node.
        BadInputCase{"graph file of another mesh", "handle: bar_handles.txt\n", "g.txt",
                     "3 1 0.5\n0 0 0 0\n0 \n1 0 0 \n1 0 0.1 \n1 0 0.2 \n"},
        BadInputCase{"graph file with a node off its vertex", "handle: bar_handles.txt\n", "g.txt",
                     "<graph with a node off its vertex>"},
        BadInputCase{"graph file with a negative distance", "handle: bar_handles.txt\n", "g.txt",
                     "<graph with a negative distance>"},
        BadInputCase{"graph file with more nodes than vertices", "handle: bar_handles.txt\n",
                     "g.txt", "<graph with more nodes than vertices>"},
        // Graphs that no solve can use.
        BadInputCase{"graph file with a node among its own neighbours", "handle: bar_handles.txt\n",
                     "g.txt", "<graph with a node among its own neighbours>"},
        BadInputCase{"graph file naming a node twice for a vertex", "handle: bar_handles.txt\n",
                     "g.txt", "<graph naming a node twice for a vertex>"},
        BadInputCase{"graph file of radius 0 as earlier builds saved it",
                     "handle: bar_handles.txt\n", "g.txt",
                     "<graph of radius 0 as earlier builds saved it>"}),
    case_name<BadInputCase>);

struct UnsolvableCase {
    const char* name;
    std::string init_lines;
    bool with_weights;
    std::string message;              // part of the message on standard error
    const char* directory = nullptr;  // made before the run, in place of a file
    bool asks = true;                 // the first question is asked
    bool graph_saved = true;          // deformationGraph.txt is saved
    const char* file = nullptr;       // written before the run, with text
    std::string text = "";            // a "<...>" text is made by the test
};
void PrintTo(const UnsolvableCase& c, std::ostream* os) {
    *os << c.name;
}

class Unsolvable : public ProgramRun, public ::testing::WithParamInterface<UnsolvableCase> {};

TEST_P(Unsolvable, StopsWithMinus4WithoutWritingTheMesh) {
    const UnsolvableCase& c = GetParam();
    if (c.directory) {
        ASSERT_EQ(mkdir(path(c.directory).c_str(), 0755), 0);
    }
    std::string text = c.text;
    if (text == "<graph of one node linking every vertex>") {
        text = one_node_graph_linking(0, true);
    } else if (text == "<graph linking only a middle vertex>") {
        ASSERT_GE(middle_vertex(), 0);
        text = one_node_graph_linking(middle_vertex(), false);
    }
    const bool mesh_file = text == "<bar 1e200 across>";
    if (mesh_file) {
        ASSERT_TRUE(write_mesh(path(c.file), 1e200 * m_V, m_F));
    } else if (c.file) {
        write(c.file, text);
    }
    write_init(c.init_lines, c.with_weights);
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, -4) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(contains(r.out, kQuestion1), c.asks);
    EXPECT_FALSE(contains(r.out, kQuestion2));
    EXPECT_FALSE(exists("deformedMesh.off"));
    // A graph is saved before the first question.
    EXPECT_EQ(exists("deformationGraph.txt"), c.graph_saved);
    if (c.file && !mesh_file) {
        EXPECT_EQ(read(c.file), text) << "the file is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, Unsolvable,
    ::testing::Values(UnsolvableCase{"no handle configuration", "", true, "no handle targets"},
                      UnsolvableCase{"selection file without a transform file",
                                     "handle_sel: bar_select.txt\n", true, "no handle targets"},
                      UnsolvableCase{"handle file that does not open", "handle: no_handles.txt\n",
                                     true, "no_handles.txt"},
                      UnsolvableCase{"selection file that does not open",
                                     "handle_sel: no_select.txt\nhandle_def: bar_shift.txt\n", true,
                                     "no_select.txt"},
                      // Not opened, as if it did not exist, with one line naming it.
                      UnsolvableCase{"handle file that is a directory", "handle: h_dir\n", true,
                                     "warning: handle file h_dir: not a regular file (a directory)",
                                     "h_dir"},
                      UnsolvableCase{"selection file that is a directory",
                                     "handle_sel: s_dir\nhandle_def: bar_shift.txt\n", true,
                                     "warning: selection file s_dir: not a regular file "
                                     "(a directory)",
                                     "s_dir"},
                      UnsolvableCase{"all weights zero", "handle: bar_handles.txt\n", false,
                                     "could not be solved"},
                      // Every vertex carries a node, so the graph radius is 0
                      // and no vertex has a node list: the graph could move
                      // nothing in this run or a later one, and is not saved.
                      UnsolvableCase{"more nodes than vertices",
                                     "handle: bar_handles.txt\ndeformationGraphNodeNum: 5000\n",
                                     true, "no vertex is linked to a graph node", nullptr, false,
                                     false},
                      // The sampling stops once every vertex carries a node.
                      UnsolvableCase{"two billion nodes",
                                     "handle: bar_handles.txt\ndeformationGraphNodeNum: "
                                     "2000000000 6 6 2.1\n",
                                     true, "choose a smaller node count", nullptr, false, false}),
    case_name<UnsolvableCase>);

INSTANTIATE_TEST_SUITE_P(
    Graph, Unsolvable,
    ::testing::Values(
        UnsolvableCase{"radius coefficient 0",
                       "handle: bar_handles.txt\ndeformationGraphNodeNum: 20 6 6 0\n", true,
                       "choose a positive radius coefficient (fourth value of "
                       "\"deformationGraphNodeNum:\"); deformationGraph.txt is not written",
                       nullptr, false, false},
        // A -4 after a loaded graph names its file.
        UnsolvableCase{"loaded graph that reaches no handle",
                       "handle: bar_handles.txt\ndeformationGraph: g.txt\n", true,
                       "no handle vertex is reached by a graph node (the handles lie on a part of "
                       "the mesh that no node's radius reaches): nothing can move; the "
                       "deformation graph was loaded from g.txt (to build a new one, delete it "
                       "or name another file in \"deformationGraph:\")",
                       nullptr, true, false, "g.txt", "<graph linking only a middle vertex>"},
        UnsolvableCase{"all weights zero with a loaded graph",
                       "handle: bar_handles.txt\ndeformationGraph: g.txt\n", false,
                       "check the weights); the deformation graph was loaded from g.txt", nullptr,
                       true, false, "g.txt", "<graph of one node linking every vertex>"},
        // Targets that no result in double precision can reach.
        UnsolvableCase{"translation of 1e300", "handle_sel: bar_select.txt\nhandle_def: far.txt\n",
                       true,
                       "the handle targets of the selection file bar_select.txt and the "
                       "transform file far.txt move a vertex by 1e+300, more than 1e+15 times "
                       "the mesh's bounding-box diagonal",
                       nullptr, true, true, "far.txt", "1 0 0 1e300\n0 1 0 0\n0 0 1 0\n"},
        // The graph covers a mesh of any size, but the squared lengths of the
        // energy overflow.
        UnsolvableCase{"bar 1e200 across", "mesh: big.off\nhandle: bar_handles.txt\n", true,
                       "the mesh is 4.24264e+200 across (its bounding-box diagonal), so large "
                       "that the squares in the energy overflow: it is the likely cause",
                       nullptr, true, true, "big.off", "<bar 1e200 across>"}),
    case_name<UnsolvableCase>);

// However many nodes are asked for, each vertex carries at most one: the
// run ends at once with a bounded amount of text, and saves no graph, since
// with every vertex carrying a node the graph radius is 0 and the graph
// could move nothing. A file of such a graph, as earlier builds saved it, is
// refused with a message that says so.
TEST_F(ProgramRun, HugeNodeCountEndsAtOnceWithoutSavingTheGraph) {
    write_init(
        "handle: bar_handles.txt\ndeformationGraphNodeNum: 2000000000 6 6 2.1\n"
        "deformationGraph: g.txt\n");
    const std::set<std::string> before = listing();
    const ProcessResult first = run_program(DG_PROGRAM_PATH, m_dir, "n\nn\n", "", 300);
    ASSERT_FALSE(first.timed_out);
    EXPECT_EQ(first.exit_code, -4) << first.err;
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 2 * m_V.rows() + 4);
    EXPECT_TRUE(contains(first.err,
                         "warning: every vertex lies at distance 0 from a graph node "
                         "after " +
                             std::to_string(m_V.rows()) + " nodes"))
        << first.err;
    const std::string M = std::to_string(m_V.rows());
    EXPECT_TRUE(contains(first.err, "(the graph has " + M + " nodes for " + M +
                                        " vertices): choose a smaller node count (first value of "
                                        "\"deformationGraphNodeNum:\"); g.txt is not written; "
                                        "deformedMesh.off is not written\n"))
        << first.err;
    EXPECT_EQ(listing(), before);

    std::string graph = M + " " + M + " 0\n";
    for (Eigen::Index j = 0; j < m_V.rows(); ++j)
        graph += std::to_string(j) + " " + position_of(j) + "\n";
    for (Eigen::Index j = 0; j < 2 * m_V.rows(); ++j) graph += "0 \n";
    write("g.txt", graph);
    const ProcessResult second = run("n\nn\n");
    EXPECT_EQ(second.exit_code, -3) << second.err;
    EXPECT_FALSE(contains(second.out, "graph_node_num:"));
    EXPECT_EQ(second.err,
              "cannot load deformation graph \"g.txt\": every vertex-node list is empty (as in a "
              "graph of radius 0), so no vertex could move; delete the file to build a new "
              "graph\n");
    EXPECT_EQ(read("g.txt"), graph);
}

// A radius coefficient that makes the radius overflow: no graph file that the
// next run would refuse is written, and the run stops before the question.
TEST_F(ProgramRun, RadiusThatIsNotFiniteStopsBeforeTheSave) {
    write_init(
        "handle: bar_handles.txt\ndeformationGraphNodeNum: 1 6 6 1e308\n"
        "deformationGraph: g.txt\n");
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, -3) << r.out << r.err;
    EXPECT_EQ(r.err,
              "the built deformation graph cannot be used: the graph radius is inf (the radius "
              "coefficient 1e+308 of \"deformationGraphNodeNum:\" times the largest distance "
              "from a vertex to its nearest node); g.txt is not written\n");
    EXPECT_FALSE(contains(r.out, kQuestion1));
    EXPECT_FALSE(exists("g.txt"));
    EXPECT_FALSE(exists("deformedMesh.off"));
}

// Handle targets are read in single precision. Far from the origin (the bar
// moved by (5e5, 4e6, 100), where floats lie a quarter apart in y) that
// moves them by more than the mesh's detail: one warning says how many, how
// far and where, and the run goes on. The ordinary runs above get none.
TEST_F(ProgramRun, HandleTargetsRoundedFarFromTheOriginAreReported) {
    const Eigen::RowVector3d shift(5e5, 4e6, 100);
    const Eigen::MatrixXd far = m_V.rowwise() + shift;
    ASSERT_TRUE(write_mesh(path("far.off"), far, m_F));
    std::ostringstream handles;
    handles.precision(17);
    handles << m_targets.size() << "\n";
    const double tolerance = 1e-6 * (far.colwise().maxCoeff() - far.colwise().minCoeff()).norm();
    int moved = 0;
    double largest = 0.0;
    for (const auto& t : m_targets) {
        const Eigen::Vector3d target = t.second + shift.transpose();
        handles << t.first << " " << target.x() << " " << target.y() << " " << target.z() << "\n";
        const double rounding = (target.cast<float>().cast<double>() - target).norm();
        if (rounding > tolerance) ++moved;
        largest = std::max(largest, rounding);
    }
    ASSERT_GT(moved, 1);
    write("far_handles.txt", handles.str());
    write("init.txt",
          "mesh: far.off\ndeformationGraphNodeNum: 20\nweight: 1 10 100 0.5 0.5 1\n"
          "handle: far_handles.txt\nend\n");
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::ostringstream amount;
    amount << moved << " targets by up to " << largest << " (vertex ";
    EXPECT_EQ(r.err.rfind("warning: handle file far_handles.txt: targets are read in single "
                          "precision, which moves " +
                              amount.str(),
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(contains(r.err, "more than 1e-6 of the mesh's bounding-box diagonal (4.24264)\n"))
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(exists("deformedMesh.off"));
}

// A record added to a handle file without raising its count is not read:
// here it would move a held vertex by 9. The run says so once and goes on.
TEST_F(ProgramRun, RecordsBeyondTheHandleCountAreIgnoredWithAWarning) {
    write("h.txt", read("bar_handles.txt") + std::to_string(m_targets.front().first) + " 9 9 9\n");
    write_init("handle: h.txt\n");
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "warning: handle file h.txt: text on 1 line after its " +
                         std::to_string(m_targets.size()) +
                         " records is ignored (the count at the start of the file says how "
                         "many records are read)\n");
    ASSERT_TRUE(exists("deformedMesh.off"));
    EXPECT_LT(largest_handle_error(), 0.01);
}

// A letter O for a zero: "1O" is no number, so the reading rule stops the
// "weight:" line there, the position weight stays 0 and the result equals
// the input; both are said.
TEST_F(ProgramRun, UnreadableWeightAndZeroPositionWeightAreReported) {
    write_init("handle: bar_handles.txt\nweight: 10 1O 100 0.5 0.5 1\n", false);
    const ProcessResult r = run("n\nn\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err,
              "warning: init.txt line 4: \"weight:\" cannot read value 2 of 6 from \"1O\"; "
              "values 2 to 6 keep their earlier values\n"
              "warning: the position weight (third value of \"weight:\") is 0, so the handles "
              "pull on nothing and the mesh keeps its shape\n");
    Eigen::MatrixXd D;
    Eigen::MatrixXi DF;
    ASSERT_TRUE(read_mesh(path("deformedMesh.off"), D, DF));
    ASSERT_EQ(D.rows(), m_V.rows());
    EXPECT_LT((D - m_V).cwiseAbs().maxCoeff(), 1e-5);
}

}  // namespace
