// The graph record's text file (exact bytes, round trip, refusal of damaged
// files) and the distance-to-weight conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deformation_graph/build_deformation_graph.h"
#include "deformation_graph/deformation_graph.h"
#include "tests/support/edge_numbers.h"
#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

// Two nodes on a four-vertex mesh, with values that exercise the number format.
DeformationGraph small_graph() {
    DeformationGraph g;
    g.m_radius = 1.05;
    g.m_nodes.resize(2, 3);
    g.m_nodes << 2.5, 123456.0, 1234567.0, 0.0000125, -1.0, 0.1;
    g.m_node_vertex = {3, 0};
    g.m_node_neighbours = {{{1, 0.25}}, {}};
    g.m_vertex_nodes = {{{1, 0.0}, {0, 0.5}}, {}, {{0, 1.0 / 3.0}}, {{0, 0.0}}};
    return g;
}

const char* const kSmallGraphText =
    "4 2 1.05\n"
    "3 2.5 123456 1.23457e+06\n"
    "0 1.25e-05 -1 0.1\n"
    "1 1 0.25 \n"
    "0 \n"
    "2 1 0 0 0.5 \n"
    "0 \n"
    "1 0 0.333333 \n"
    "1 0 0 \n";

// Saves graph to path without its line on standard output; save's result.
bool save_quietly(DeformationGraph& graph, const std::string& path) {
    testing::internal::CaptureStdout();
    const bool saved = graph.save(path);
    testing::internal::GetCapturedStdout();
    return saved;
}

void expect_same_graph(const DeformationGraph& a, const DeformationGraph& b) {
    EXPECT_EQ(a.m_radius, b.m_radius);
    EXPECT_EQ(a.m_nodes, b.m_nodes);
    EXPECT_EQ(a.m_node_vertex, b.m_node_vertex);
    EXPECT_EQ(a.m_node_neighbours, b.m_node_neighbours);
    EXPECT_EQ(a.m_vertex_nodes, b.m_vertex_nodes);
}

TEST(DeformationGraphFile, SaveWritesExactBytesAndPrintsPath) {
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/deformationGraph.txt";
    DeformationGraph g = small_graph();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.save(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "deformation graph has been saved to file" + path + "\n");
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, kSmallGraphText);
}

// The list lines write every number as the standard stream does by default,
// over values across the whole range of doubles.
TEST(DeformationGraphFile, ListNumbersAreWrittenAsTheStreamWritesThem) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  1e-4,
                                  9.999995e-5,
                                  1e-5,
                                  999999,
                                  999999.5,
                                  1e6,
                                  123456.5,
                                  1.0 / 3.0,
                                  2.5e-300,
                                  4.9e-324,
                                  1.7e308,
                                  0.000123456789,
                                  5e-7,
                                  -2.75,
                                  std::nextafter(1.0, 2.0),
                                  9.9999949999,
                                  99999.95,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(mantissa(generator) * std::pow(10.0, exponent(generator)));
    }
    DeformationGraph g;
    g.m_radius = 1.0;
    g.m_vertex_nodes.resize(1);
    std::ostringstream expected;
    expected << "1 0 1\n" << values.size() << ' ';
    for (std::size_t i = 0; i < values.size(); ++i) {
        g.m_vertex_nodes[0].emplace_back(static_cast<int>(i) - 7, values[i]);
        expected << static_cast<int>(i) - 7 << ' ' << values[i] << ' ';
    }
    expected << '\n';
    const std::string path = make_temp_dir() + "/g.txt";
    ASSERT_TRUE(save_quietly(g, path));
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, expected.str());
}

// The rule of every reader: a number too small for a double reads as the
// nearest double, one beyond the range is refused. Here a node coordinate.
TEST(DeformationGraphFile, NumbersTooSmallReadAsTheNearestAndTooLargeAreRefused) {
    const std::string path = make_temp_dir() + "/g.txt";
    for (const EdgeNumber& row : edge_numbers()) {
        SCOPED_TRACE(row.token);
        ASSERT_TRUE(write_text_file(
            path, std::string("1 1 0.5\n0 0 ") + row.token + " 0\n0 \n1 0 0.25 \n"));
        DeformationGraph g = small_graph();
        testing::internal::CaptureStderr();
        const GraphFileStatus status = g.load_with_status(path);
        const std::string err = testing::internal::GetCapturedStderr();
        if (row.as_double) {
            ASSERT_EQ(status, GraphFileStatus::loaded) << err;
            EXPECT_TRUE(same_bits(g.m_nodes(0, 1), *row.as_double)) << g.m_nodes(0, 1);
        } else {
            EXPECT_EQ(status, GraphFileStatus::refused);
            EXPECT_NE(err.find(std::string("\"") + row.token +
                               "\" where a node coordinate was expected is not a finite number"),
                      std::string::npos)
                << err;
            expect_same_graph(g, small_graph());
        }
    }
}

TEST(DeformationGraphFile, EmptyGraphSavesHeaderOnly) {
    const std::string path = make_temp_dir() + "/g.txt";
    DeformationGraph g;
    ASSERT_TRUE(save_quietly(g, path));
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, "0 0 0\n");
}

TEST(DeformationGraphFile, RoundTripReplacesEverythingAndRounds) {
    const std::string path = make_temp_dir() + "/g.txt";
    DeformationGraph g = small_graph();
    ASSERT_TRUE(save_quietly(g, path));

    // Loading into a graph with other content replaces all of it.
    DeformationGraph loaded;
    loaded.m_nodes = Eigen::MatrixXd::Ones(5, 3);
    loaded.m_node_vertex = {9, 9, 9, 9, 9};
    loaded.m_vertex_nodes.resize(11);
    loaded.m_radius = 7.0;
    EXPECT_EQ(loaded.load_with_status(path), GraphFileStatus::loaded);

    DeformationGraph expected = small_graph();
    expected.m_nodes(1, 0) = 1.25e-05;
    expected.m_nodes(0, 2) = 1234570.0;
    expected.m_vertex_nodes[2][0].second = 0.333333;
    expect_same_graph(loaded, expected);

    // Saving the loaded graph reproduces the file exactly.
    const std::string again = path + ".again";
    ASSERT_TRUE(save_quietly(loaded, again));
    std::string a, b;
    ASSERT_TRUE(read_text_file(path, a));
    ASSERT_TRUE(read_text_file(again, b));
    EXPECT_EQ(a, b);
}

TEST(DeformationGraphFile, LoadIgnoresLineStructure) {
    const std::string path = make_temp_dir() + "/g.txt";
    ASSERT_TRUE(write_text_file(path,
                                "4\t2 1.05 3 2.5 123456 1.23457e+06 0 1.25e-05 -1 0.1 1 1 "
                                "0.25\r\n0 2 1 0 0 0.5 0 1 0 0.333333 1 0 0"));
    DeformationGraph g;
    EXPECT_TRUE(g.load(path));
    EXPECT_EQ(g.m_vertex_nodes.size(), 4u);
    EXPECT_EQ(g.m_vertex_nodes[0], (IndexWeightList{{1, 0.0}, {0, 0.5}}));
}

// A save that fails prints nothing, says why, and leaves an earlier file at
// the path, and the rest of the directory, as they were.
TEST(DeformationGraphFile, SaveFailuresReturnFalseSilently) {
    struct SaveCase {
        const char* name;
        std::string path;
        bool full_disk;  // writes beyond a few bytes fail
        // Parts of the graph that disagree in their node count: "vertices"
        // (one node vertex too few), "more vertices" (one too many),
        // "neighbours" (one node-neighbour list too few), "columns" (node
        // positions of two coordinates); empty for a sound graph.
        std::string inconsistent = "";
        const char* problem = "";  // a piece of the problem text
    };
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(dir + "/plain", "plain\n"));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/fifo_link").c_str()), 0);
    ASSERT_TRUE(write_text_file(dir + "/earlier.txt", kSmallGraphText));
    const SaveCase cases[] = {
        {"directory that does not exist", dir + "/no_such_dir/g.txt", false},
        {"device", "/dev/full", false},
        {"directory in the way", dir + "/dir", false},
        {"parent is a regular file", dir + "/plain/g.txt", false},
        {"link to a FIFO", dir + "/fifo_link", false},
        {"full disk with an earlier file", dir + "/earlier.txt", true},
        // Once written with vertex -1 for the node without one.
        {"node vertex missing", dir + "/earlier.txt", false, "vertices",
         "2 node positions but 1 node vertices"},
        {"node vertex too many", dir + "/earlier.txt", false, "more vertices",
         "2 node positions but 3 node vertices"},
        {"node-neighbour list missing", dir + "/new.txt", false, "neighbours",
         "2 node positions but 1 node-neighbour lists"},
        {"two coordinates per node", dir + "/new.txt", false, "columns",
         "node positions have 2 columns, not 3"},
    };
    const std::set<std::string> before = directory_listing(dir);
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeformationGraph g = small_graph();
        g.m_vertex_nodes.resize(1000, {{0, 0.5}, {1, 0.25}});
        if (c.inconsistent == "vertices") g.m_node_vertex.pop_back();
        if (c.inconsistent == "more vertices") g.m_node_vertex.push_back(1);
        if (c.inconsistent == "neighbours") g.m_node_neighbours.pop_back();
        if (c.inconsistent == "columns") g.m_nodes.conservativeResize(2, 2);
        std::string problem;
        testing::internal::CaptureStdout();
        {
            std::unique_ptr<FileSizeLimit> full;
            if (c.full_disk) full = std::make_unique<FileSizeLimit>(1000);
            alarm(20);  // a save that opened the FIFO would wait for a reader
            EXPECT_FALSE(g.save(c.path, &problem));
            alarm(0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(problem, "");
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(directory_listing(dir), before);
    }
    std::string text;
    ASSERT_TRUE(read_text_file(dir + "/earlier.txt", text));
    EXPECT_EQ(text, kSmallGraphText);
}

TEST(DeformationGraphFile, MissingFileIsNotOpenedAndGraphKept) {
    DeformationGraph g = small_graph();
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.load_with_status(make_temp_dir() + "/missing.txt"), GraphFileStatus::not_opened);
    EXPECT_FALSE(g.load(make_temp_dir() + "/missing.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_same_graph(g, small_graph());
}

struct DamagedFile {
    const char* name;
    std::string text;
    const char* problem;  // a piece of the expected message
};

void PrintTo(const DamagedFile& c, std::ostream* os) {
    *os << c.name;
}

class DamagedGraphFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedGraphFile, IsRefusedWithOneLineAndGraphKept) {
    const std::string path = make_temp_dir() + "/g.txt";
    ASSERT_TRUE(write_text_file(path, GetParam().text));
    DeformationGraph g = small_graph();
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.load_with_status(path), GraphFileStatus::refused);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().problem), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    // One short line of printable text, whatever the file holds.
    EXPECT_LT(err.size(), path.size() + 200) << err;
    for (std::size_t i = 0; i + 1 < err.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(err[i]);
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << i << " is " << int(c) << ": " << err;
    }
    expect_same_graph(g, small_graph());

    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.load(path));
    testing::internal::GetCapturedStderr();
    expect_same_graph(g, small_graph());
}

const std::string kGood = kSmallGraphText;

// A header claiming far more nodes than vertices, padded with short node and
// list lines so that every other check passes.
std::string padded_node_file() {
    std::string text = "3 1000 1\n";
    for (int j = 0; j < 1000; ++j) text += "0 0 0 0\n";
    for (int j = 0; j < 1000 + 3; ++j) text += "0 \n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedGraphFile,
    testing::Values(
        DamagedFile{"Empty", "", "ends early"}, DamagedFile{"EndsInHeader", "4 2", "ends early"},
        DamagedFile{"EndsInLastList", "1 1 1\n0 0 0 0\n0 \n1 0         ", "ends early"},
        DamagedFile{"WordForCount", "4 two 1.05\n", "not an integer"},
        DamagedFile{"FractionForIndex", "1 1 1\n0.5 0 0 0\n0 \n0 \n", "not an integer"},
        DamagedFile{"WordForDistance", "1 1 1\n0 0 0 0\n0 \n1 0 far \n", "not a finite number"},
        DamagedFile{"NanCoordinate", "1 1 1\n0 nan 0 0\n0 \n0 \n", "not a finite number"},
        DamagedFile{"OverflowingRadius", "1 1 1e999\n0 0 0 0\n0 \n0 \n", "not a finite number"},
        DamagedFile{"OverflowingCount", "99999999999 1 1\n", "not an integer"},
        DamagedFile{"NegativeVertexCount", "-1 0 1\n", "negative"},
        DamagedFile{"NegativeNodeCount", "0 -2 1\n", "negative"},
        DamagedFile{"NegativeListCount", "1 1 1\n0 0 0 0\n-1 \n0 \n", "negative"},
        DamagedFile{"NodeVertexTooLarge", "1 1 1\n1 0 0 0\n0 \n0 \n", "outside [0, 1)"},
        DamagedFile{"NodeVertexNegative", "1 1 1\n-1 0 0 0\n0 \n0 \n", "outside [0, 1)"},
        DamagedFile{"NeighbourIndexTooLarge", "1 1 1\n0 0 0 0\n1 1 0.5 \n0 \n", "outside [0, 1)"},
        DamagedFile{"VertexNodeIndexNegative", "1 1 1\n0 0 0 0\n0 \n1 -1 0 \n", "outside [0, 1)"},
        DamagedFile{"HugeCounts", "2000000000 2000000000 1\n", "more than the file can hold"},
        DamagedFile{"HugeListCount", "1 1 1\n0 0 0 0\n2000000000 0 0 \n0 \n",
                    "more than the file can hold"},
        DamagedFile{"TrailingContent", kGood + "7 \n", "after the last"},
        DamagedFile{"MoreNodesThanVertices", "1 2 1\n0 0 0 0\n0 0 0 0\n0 \n0 \n0 \n",
                    "node count 2 is more than the vertex count 1"},
        DamagedFile{"PaddedHugeNodeCount", padded_node_file(),
                    "node count 1000 is more than the vertex count 3"},
        // Once turned into weights, this distance gave inf / inf.
        DamagedFile{"NegativeVertexNodeDistance", "2 1 1\n0 0 0 0\n0\n2 0 -1e300 0 1\n0\n",
                    "negative distance -1e+300 in vertex-node list 0"},
        DamagedFile{"NegativeNeighbourDistance",
                    "2 2 1\n0 0 0 0\n1 0 0 0\n1 1 -0.5 \n1 0 0.5 \n0 \n0 \n",
                    "negative distance -0.5 in node-neighbour list 0"},
        // Graphs that no solve can use.
        DamagedFile{"NodeAmongItsOwnNeighbours",
                    "2 2 1\n0 0 0 0\n1 0 0 0\n1 1 0.5 \n2 0 0.5 1 0.25 \n1 0 0 \n1 1 0 \n",
                    "node 1 is among its own neighbours (node-neighbour list 1)"},
        DamagedFile{"NeighbourNamedTwice",
                    "3 3 1\n0 0 0 0\n1 0 0 0\n2 0 0 0\n2 1 0.5 2 0.5 \n2 0 0.5 0 0.5 \n0 \n"
                    "1 0 0 \n1 1 0 \n1 2 0 \n",
                    "node 0 is named twice in node-neighbour list 1"},
        DamagedFile{"NodeNamedTwiceForAVertex",
                    "2 2 1\n0 0 0 0\n1 0 0 0\n1 1 0.5 \n1 0 0.5 \n2 0 0 1 0.5 \n2 1 0 1 0 \n",
                    "node 1 is named twice in vertex-node list 1"},
        DamagedFile{"NoNodes", "2 0 1\n0 \n0 \n", "the graph has no nodes"},
        // As a build of radius 0 wrote it (every vertex carrying a node).
        DamagedFile{"NoVertexLinkedToANode", "2 2 0\n0 0 0 0\n1 0 0 0\n0 \n0 \n0 \n0 \n",
                    "every vertex-node list is empty"},
        // A bad token is echoed cut short, its unprintable bytes escaped.
        DamagedFile{"LongToken", "4 " + std::string(100000, '7') + "x 1\n",
                    "\"77777777777777777777777777777777...\" where the node count was expected"},
        DamagedFile{"ControlBytesInToken", std::string("1 1 1\n3\x1b[2J\x01\\\xff 0 0 0\n0 \n0 \n"),
                    "\"3\\x1b[2J\\x01\\x5c\\xff\" where a node vertex was expected"}),
    [](const testing::TestParamInfo<DamagedFile>& p) { return std::string(p.param.name); });

// A graph file for the 3 by 3 vertex grid of make_grid(2, 2, 1, 1): vertex
// count M, one node on vertex 8 = (1, 1, 0) written at the given position,
// linked to its own vertex only.
std::string one_node_file(int M, const std::string& position) {
    std::string text = std::to_string(M) + " 1 0.5\n8 " + position + "\n0 \n";
    for (int v = 0; v < M; ++v) text += v == 8 ? "1 0 0 \n" : "0 \n";
    return text;
}

struct MeshCase {
    const char* name;
    std::string text;
    const char* problem;  // nullptr: the file loads
};

void PrintTo(const MeshCase& c, std::ostream* os) {
    *os << c.name;
}

class GraphFileForMesh : public testing::TestWithParam<MeshCase> {};

// With the mesh given, the file must hold its vertex count, and every node
// must lie on its vertex within 1e-4 of (bounding-box diagonal + |coordinate|)
// per coordinate: here 1e-4 * (sqrt(2) + 1) = 2.414e-4 in x and y and
// 1e-4 * sqrt(2) = 1.414e-4 in z for vertex (1, 1, 0). A node that loads
// takes its vertex's exact position.
TEST_P(GraphFileForMesh, LoadsOnlyWhenTheGraphBelongsToTheMesh) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(2, 2, 1.0, 1.0, V, F);
    const std::string path = make_temp_dir() + "/g.txt";
    ASSERT_TRUE(write_text_file(path, GetParam().text));
    DeformationGraph g = small_graph();
    testing::internal::CaptureStderr();
    const GraphFileStatus status = g.load_with_status(path, &V);
    const std::string err = testing::internal::GetCapturedStderr();
    if (GetParam().problem == nullptr) {
        EXPECT_EQ(status, GraphFileStatus::loaded);
        EXPECT_EQ(err, "");
        EXPECT_EQ(g.m_node_vertex, std::vector<int>{8});
        EXPECT_EQ(g.m_nodes, V.row(8));
        return;
    }
    EXPECT_EQ(status, GraphFileStatus::refused);
    EXPECT_EQ(err, "cannot load deformation graph \"" + path + "\": " + GetParam().problem + "\n");
    expect_same_graph(g, small_graph());
    // Without the mesh only the file's own consistency is checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.load_with_status(path), GraphFileStatus::loaded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphFileForMesh,
    testing::Values(
        MeshCase{"OnItsVertex", one_node_file(9, "1 1 0"), nullptr},
        MeshCase{"WithinTheAllowance", one_node_file(9, "1.0002 0.9998 0.0001"), nullptr},
        MeshCase{"JustBeyondTheAllowance", one_node_file(9, "1.0003 1 0"),
                 "node 0 at (1.0003, 1, 0) does not lie on its vertex 8 at (1, 1, 0)"},
        MeshCase{"FarFromItsVertex", one_node_file(9, "1e8 1e8 1e8"),
                 "node 0 at (1e+08, 1e+08, 1e+08) does not lie on its vertex 8 at (1, 1, 0)"},
        MeshCase{"WrittenForAnotherMesh", one_node_file(10, "1 1 0"),
                 "written for a mesh of 10 vertices, the mesh has 9"}),
    [](const testing::TestParamInfo<MeshCase>& p) { return std::string(p.param.name); });

// Saves a graph built on V and loads the file back against V: it must load
// without a word, and be the built graph rounded as saved, bit for bit (the
// built nodes on the built vertices exactly); the rounded graph saves to the
// same bytes.
//   built  (in/out) graph as the builder made it; rounded as saved on return
//   V      #V by 3 vertex positions of its mesh
void expect_loads_as_built(DeformationGraph& built, const Eigen::MatrixXd& V) {
    const std::string dir = make_temp_dir();
    ASSERT_TRUE(save_quietly(built, dir + "/g.txt"));
    round_as_saved(built);
    ASSERT_TRUE(save_quietly(built, dir + "/rounded.txt"));
    DeformationGraph loaded;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loaded.load_with_status(dir + "/g.txt", &V), GraphFileStatus::loaded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_same_graph(loaded, built);
    std::string text, rounded_text;
    ASSERT_TRUE(read_text_file(dir + "/g.txt", text));
    ASSERT_TRUE(read_text_file(dir + "/rounded.txt", rounded_text));
    EXPECT_EQ(rounded_text, text);
}

// Two distances of one vertex that differ only past the sixth digit become
// equal as the file holds them, and the vertex's weights jump from 1 and 0 to
// a half each: rounded as saved, the graph gives the weights its file gives.
// Values too small or too large for six digits to leave them alone come back
// as the file's reading gives them; node positions and values that are not
// finite stay.
TEST(DeformationGraphFile, RoundedAsSavedIsWhatTheFileReadsBack) {
    DeformationGraph g;
    g.m_radius = 2.1000004;
    g.m_nodes.resize(3, 3);
    g.m_nodes << 0.1234567, 4e6 + 0.5, -1e-9, 1, 2, 3, 1e300, 0.7, 2.5;
    g.m_node_vertex = {0, 1, 2};
    g.m_node_neighbours = {{{1, 1.4142136}}, {{0, 1.4142136}, {2, 1e-320}}, {}};
    g.m_vertex_nodes = {{{0, 0.0}},
                        {{0, 0.99999986}, {2, 1.00000014}},
                        {{2, 123456.75}, {1, 5e-324}, {0, 1.7976931348623157e308}},
                        {{1, 0.1}, {0, 3.3333333e-7}}};

    const std::string path = make_temp_dir() + "/g.txt";
    ASSERT_TRUE(save_quietly(g, path));
    DeformationGraph loaded;
    ASSERT_EQ(loaded.load_with_status(path), GraphFileStatus::loaded);

    DeformationGraph rounded = g;
    round_as_saved(rounded);
    EXPECT_EQ(rounded.m_nodes, g.m_nodes);
    EXPECT_EQ(rounded.m_node_vertex, g.m_node_vertex);
    loaded.m_nodes = g.m_nodes;  // loaded without a mesh: the file's six digits
    expect_same_graph(rounded, loaded);
    EXPECT_EQ(rounded.m_radius, 2.1);
    EXPECT_EQ(rounded.m_vertex_nodes[1], (IndexWeightList{{0, 1.0}, {2, 1.0}}));
    EXPECT_EQ(rounded.m_vertex_nodes[2][0].second, 123457.0);

    IndexWeightList in_memory = g.m_vertex_nodes[1];
    IndexWeightList as_saved = rounded.m_vertex_nodes[1];
    distances_to_weights(in_memory);
    distances_to_weights(as_saved);
    EXPECT_EQ(in_memory, (IndexWeightList{{0, 1.0}, {2, 0.0}}));
    EXPECT_EQ(as_saved, (IndexWeightList{{0, 0.5}, {2, 0.5}}));

    // Values across the range of doubles, and those where six digits are
    // hardest to decide: next to half-way between two six-digit numbers,
    // next to powers of ten, and next to 999999.5 at every scale.
    std::vector<double> values;
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> exponent(-320.0, 308.0), digits(1e5, 1e6);
    for (int i = 0; i < 20000; ++i) values.push_back(std::pow(10.0, exponent(generator)));
    for (int i = 0; i < 20000; ++i) {
        const int k = static_cast<int>(exponent(generator) / 10.0) - 5;
        const double half_way = (std::floor(digits(generator)) + 0.5) * std::pow(10.0, k);
        for (double v = std::nextafter(std::nextafter(half_way, 0.0), 0.0), n = 0; n < 5;
             ++n, v = std::nextafter(v, 1e308))
            values.push_back(v);
    }
    // Half-way exactly: the even neighbour is written.
    for (int i = 0; i < 2000; ++i) {
        const double half_way = std::floor(digits(generator)) + 0.5;
        values.push_back(half_way);
        values.push_back(half_way * 10.0);
    }
    for (int e = -30; e <= 30; ++e) {
        for (const double at : {std::pow(10.0, e), 999999.5 * std::pow(10.0, e - 6)}) {
            values.push_back(at);
            values.push_back(std::nextafter(at, 0.0));
            values.push_back(std::nextafter(at, 1e308));
        }
    }
    DeformationGraph many;
    many.m_radius = 1.0;
    many.m_nodes = Eigen::MatrixXd::Zero(1, 3);
    many.m_node_vertex = {0};
    many.m_node_neighbours.resize(1);
    for (const double v : values) many.m_vertex_nodes.push_back({{0, v}});
    const std::string many_path = make_temp_dir() + "/many.txt";
    ASSERT_TRUE(save_quietly(many, many_path));
    DeformationGraph many_loaded;
    ASSERT_EQ(many_loaded.load_with_status(many_path), GraphFileStatus::loaded);
    round_as_saved(many);
    ASSERT_EQ(many.m_vertex_nodes.size(), many_loaded.m_vertex_nodes.size());
    int differ = 0;
    for (std::size_t v = 0; v < values.size(); ++v) {
        const double kept = many.m_vertex_nodes[v][0].second;
        const double read = many_loaded.m_vertex_nodes[v][0].second;
        if (!same_bits(kept, read) && ++differ <= 5)
            ADD_FAILURE() << std::setprecision(17) << values[v] << " rounds to " << kept
                          << ", its file reads " << read;
    }
    EXPECT_EQ(differ, 0);

    DeformationGraph not_finite;
    not_finite.m_radius = std::numeric_limits<double>::infinity();
    not_finite.m_vertex_nodes = {{{0, std::numeric_limits<double>::quiet_NaN()}}};
    round_as_saved(not_finite);
    EXPECT_TRUE(std::isinf(not_finite.m_radius));
    EXPECT_TRUE(std::isnan(not_finite.m_vertex_nodes[0][0].second));
}

// The program's own files load against their mesh, wherever the mesh lies and
// however large it is: six significant digits move a node of a unit mesh
// 1e6 from the origin by up to 0.5, still well within the allowance, and the
// loaded nodes are the built ones exactly.
TEST(DeformationGraphFile, BuiltGraphLoadsAgainstItsMeshAtAnyScaleAndOffset) {
    const struct {
        double scale;
        Eigen::RowVector3d offset;
    } placements[] = {{1.0, {0, 0, 0}},        {1e-6, {0, 0, 0}},          {1e6, {0, 0, 0}},
                      {1.0, {1e6, -1e6, 3e5}}, {1e-3, {-2.5e4, 7e3, 1.0}}, {1.0, {1e12, 0, 0}}};
    for (const auto& p : placements) {
        SCOPED_TRACE(testing::Message() << "scale " << p.scale << " offset " << p.offset);
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        make_sphere(2, 1.0, V, F);
        V = (V * p.scale).rowwise() + p.offset;
        DeformationGraph built;
        testing::internal::CaptureStdout();
        detail::build_deformation_graph_from(built, V, F, 5, 20, 2.1, 6, 6);
        testing::internal::GetCapturedStdout();
        expect_loads_as_built(built, V);
    }
}

// Every graph the builder writes loads, also those with lists cut to one
// entry (node-neighbour lists that are not symmetric), nodes without
// neighbours, vertices without nodes, and a node alone on a part of the mesh.
TEST(DeformationGraphFile, EveryBuiltGraphLoads) {
    Eigen::MatrixXd sphere_V, V;
    Eigen::MatrixXi sphere_F, F;
    make_sphere(2, 1.0, sphere_V, sphere_F);
    Eigen::MatrixXd far_V = sphere_V.rowwise() + Eigen::RowVector3d(10, 0, 0);
    V = sphere_V;
    F = sphere_F;
    // A second sphere far away, and a single triangle further still.
    append_mesh(V, F, far_V, sphere_F);
    Eigen::MatrixXd tri_V(3, 3);
    tri_V << 30, 0, 0, 31, 0, 0, 30, 1, 0;
    Eigen::MatrixXi tri_F(1, 3);
    tri_F << 0, 1, 2;
    append_mesh(V, F, tri_V, tri_F);
    const struct {
        const char* name;
        int node_count;
        double radius_coef;
        int neighbour_cap;
        int vertex_cap;
    } builds[] = {
        {"defaults", 20, 2.1, 6, 6},
        {"lists cut to one entry", 30, 2.1, 1, 1},
        {"uncut lists", 10, 3.0, 0, 0},
        {"a radius that links no node to another", 40, 0.01, 6, 6},
        {"one node per part", 2, 2.1, 6, 6},
    };
    bool one_way_link = false, node_alone = false, vertex_alone = false;
    for (const auto& b : builds) {
        SCOPED_TRACE(b.name);
        DeformationGraph built;
        testing::internal::CaptureStdout();
        detail::build_deformation_graph_from(built, V, F, 0, b.node_count, b.radius_coef,
                                             b.neighbour_cap, b.vertex_cap);
        testing::internal::GetCapturedStdout();
        for (std::size_t j = 0; j < built.m_node_neighbours.size(); ++j) {
            const IndexWeightList& list = built.m_node_neighbours[j];
            if (list.empty()) node_alone = true;
            for (const auto& entry : list) {
                const IndexWeightList& back = built.m_node_neighbours[entry.first];
                if (std::none_of(back.begin(), back.end(),
                                 [j](const auto& e) { return e.first == static_cast<int>(j); }))
                    one_way_link = true;
            }
        }
        for (const IndexWeightList& list : built.m_vertex_nodes)
            if (list.empty()) vertex_alone = true;
        expect_loads_as_built(built, V);
    }
    EXPECT_TRUE(one_way_link);
    EXPECT_TRUE(node_alone);
    EXPECT_TRUE(vertex_alone);
}

// The meshes the benchmarks and the other tests make, each built from two
// starts: every graph loads as built, rounded as saved.
TEST(DeformationGraphFile, GraphsOfEveryTestMeshLoadAsBuilt) {
    struct Mesh {
        std::string name;
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
    };
    std::vector<Mesh> meshes(5);
    meshes[0].name = "bumpy sphere";
    make_bumpy_sphere(8, 0.05, meshes[0].V, meshes[0].F);
    meshes[1].name = "tube";
    make_cylinder(24, 40, 1.0, 10.0, meshes[1].V, meshes[1].F);
    meshes[2].name = "jittered grid";
    make_grid(20, 10, 2.0, 1.0, meshes[2].V, meshes[2].F);
    jitter_vertices(meshes[2].V, 1e-8, 7);
    meshes[3].name = "box far from the origin";
    make_box(3, 3, 12, 1.0, 1.0, 4.0, meshes[3].V, meshes[3].F);
    meshes[3].V.rowwise() += Eigen::RowVector3d(5e5, 4e6, 100);
    meshes[4].name = "fan";
    make_fan(40, meshes[4].V, meshes[4].F);
    for (const AwkwardMesh kind :
         {AwkwardMesh::edge_of_three_faces, AwkwardMesh::repeated_vertex,
          AwkwardMesh::zero_area_and_needle, AwkwardMesh::duplicated_faces,
          AwkwardMesh::unreferenced_vertices, AwkwardMesh::several_components, AwkwardMesh::holes,
          AwkwardMesh::second_component}) {
        meshes.push_back({"awkward " + std::to_string(static_cast<int>(kind)), {}, {}});
        make_awkward_mesh(kind, meshes.back().V, meshes.back().F);
    }
    for (const Mesh& mesh : meshes) {
        for (const int start : {mesh.F(0, 0), mesh.F(mesh.F.rows() - 1, 2)}) {
            SCOPED_TRACE(mesh.name + " from vertex " + std::to_string(start));
            DeformationGraph built;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            detail::build_deformation_graph_from(built, mesh.V, mesh.F, start, 12, 2.1, 6, 6);
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            ASSERT_GT(built.m_nodes.rows(), 0);
            expect_loads_as_built(built, mesh.V);
        }
    }
}

struct WeightCase {
    const char* name;
    IndexWeightList in;
    std::vector<double> weights;
};

void PrintTo(const WeightCase& c, std::ostream* os) {
    *os << c.name;
}

class DistancesToWeights : public testing::TestWithParam<WeightCase> {};

TEST_P(DistancesToWeights, GivesExpectedWeightsKeepingIndices) {
    IndexWeightList list = GetParam().in;
    distances_to_weights(list);
    ASSERT_EQ(list.size(), GetParam().weights.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].first, GetParam().in[i].first);
        EXPECT_NEAR(list[i].second, GetParam().weights[i], 1e-12);
        EXPECT_TRUE(std::isfinite(list[i].second));
        EXPECT_GE(list[i].second, 0.0);
        sum += list[i].second;
    }
    if (!list.empty()) {
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DistancesToWeights,
    testing::Values(
        WeightCase{
            "OneTwoFour", {{4, 1.0}, {2, 2.0}, {7, 4.0}}, {0.5625 / 0.8125, 0.25 / 0.8125, 0.0}},
        WeightCase{"TwoDifferent", {{1, 0.3}, {0, 0.9}}, {1.0, 0.0}},
        WeightCase{"FarthestFirst", {{3, 0.9}, {5, 0.3}}, {0.0, 1.0}}, WeightCase{"Empty", {}, {}},
        WeightCase{"OneEntry", {{6, 0.7}}, {1.0}}, WeightCase{"OneEntryAtZero", {{6, 0.0}}, {1.0}},
        WeightCase{"AllEqual", {{0, 2.0}, {1, 2.0}, {2, 2.0}}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        WeightCase{"AllZero", {{2, 0.0}, {1, 0.0}}, {0.5, 0.5}},
        WeightCase{"NodeOnVertex", {{2, 0.0}, {1, 1.0}, {0, 1.0}}, {1.0, 0.0, 0.0}}),
    [](const testing::TestParamInfo<WeightCase>& p) { return std::string(p.param.name); });

}  // namespace
