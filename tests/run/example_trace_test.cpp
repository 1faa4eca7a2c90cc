// The shipped example run as a process on a graph file kept beside this test,
// so that the run is deterministic (a built graph starts from a random node).
// Its console text is compared with a trace captured from the program: every
// size, energy, iteration, weight and stop line in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/test_files.h"

namespace {

const std::string kExamples = std::string(DG_SOURCE_DIR) + "/examples";
const std::string kGolden = std::string(DG_SOURCE_DIR) + "/tests/run/golden";

// Numbers of the trace agree when they differ by at most this fraction of
// the larger one. The console prints six significant digits, so a value on a
// rounding edge may move by one unit in the sixth digit (up to 1e-5 of it)
// between builds; anything a real change of the step does is far larger.
constexpr double kRelativeTolerance = 1.1e-5;
// Values this small are rounding noise of an exact zero (the smoothness
// energy at the identity transforms) and agree with any other such value.
constexpr double kNoise = 1e-20;

bool starts_number(const std::string& s, size_t i) {
    auto digit = [&s](size_t k) {
        return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]));
    };
    if (digit(i)) return true;
    if (i < s.size() && s[i] == '.') return digit(i + 1);
    if (i < s.size() && s[i] == '-') return digit(i + 1) || (s[i + 1] == '.' && digit(i + 2));
    return false;
}

int line_of(const std::string& s, size_t i) {
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + std::min(i, s.size()), '\n'));
}

std::string line_at(const std::string& s, size_t i) {
    const size_t start = s.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t b = start == std::string::npos ? 0 : start + 1;
    const size_t e = s.find('\n', b);
    return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Compares two console texts: the text between numbers exactly, the numbers
// to kRelativeTolerance. Returns an empty string when they agree, else a
// description of the first difference.
std::string trace_difference(const std::string& expected, const std::string& actual) {
    size_t i = 0;
    size_t j = 0;
    while (i < expected.size() && j < actual.size()) {
        if (starts_number(expected, i) && starts_number(actual, j)) {
            char* end_e = nullptr;
            char* end_a = nullptr;
            const double e = std::strtod(expected.c_str() + i, &end_e);
            const double a = std::strtod(actual.c_str() + j, &end_a);
            const double scale = std::max(std::fabs(e), std::fabs(a));
            if (!(std::fabs(e - a) <= kRelativeTolerance * scale ||
                  (std::fabs(e) < kNoise && std::fabs(a) < kNoise))) {
                std::ostringstream os;
                os << "line " << line_of(expected, i) << ": number " << a << " where " << e
                   << " was expected\n  expected: " << line_at(expected, i)
                   << "\n  actual:   " << line_at(actual, j);
                return os.str();
            }
            i = static_cast<size_t>(end_e - expected.c_str());
            j = static_cast<size_t>(end_a - actual.c_str());
            continue;
        }
        if (expected[i] != actual[j]) break;
        ++i;
        ++j;
    }
    if (i == expected.size() && j == actual.size()) return "";
    std::ostringstream os;
    os << "line " << line_of(expected, i) << ": text differs\n  expected: " << line_at(expected, i)
       << "\n  actual:   " << line_at(actual, j);
    return os.str();
}

TEST(TraceComparison, TextExactNumbersWithinTolerance) {
    EXPECT_EQ(trace_difference("Fxnew: 168.353\n", "Fxnew: 168.354\n"), "");
    EXPECT_EQ(trace_difference("a:2.2803e-29 b\n", "a:-1.1e-30 b\n"), "");
    EXPECT_NE(trace_difference("Fxnew: 168.353\n", "Fxnew: 168.36\n"), "");
    EXPECT_NE(trace_difference("m_rigid_weight:=5\n", "m_rigid_weight:=5.001\n"), "");
    EXPECT_NE(trace_difference("fabs(Fxnew-Fx)<e*(1+Fx)\n", "fabs(Fxnew-Fx)<e*(1+Fx) \n"), "");
    EXPECT_NE(trace_difference(" iter 4\n", " iter 4\n iter 5\n"), "");
    EXPECT_NE(trace_difference(" iter 4\n iter 5\n", " iter 4\n"), "");
}

// The example's inputs with the kept graph file, in a fresh directory.
std::string example_dir() {
    const std::string dir = make_temp_dir();
    for (const char* name : {"init.txt", "bar.off", "bar_select.txt", "bar_twist.txt"}) {
        std::string text;
        if (!read_text_file(kExamples + "/" + name, text) ||
            !write_text_file(dir + "/" + name, text)) {
            return "";
        }
    }
    std::string graph;
    if (!read_text_file(kGolden + "/bar_graph.txt", graph) ||
        !write_text_file(dir + "/bar_graph.txt", graph)) {
        return "";
    }
    return dir;
}

// The whole console text of the example answered no twice: the sizes, the
// starting energies, each step's iteration and energy line, the weight
// schedule and the final-stage message, in order.
TEST(ShippedExample, ConsoleTraceOfTheSolveMatchesTheCapturedOne) {
    const std::string dir = example_dir();
    ASSERT_FALSE(dir.empty());
    std::string expected;
    ASSERT_TRUE(read_text_file(kGolden + "/bar_example_trace.txt", expected));

    const ProcessResult r = run_program(DG_PROGRAM_PATH, dir, "n\nn\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(trace_difference(expected, r.out), "") << r.out;

    // The graph was loaded, not rebuilt, and the result was written.
    std::string graph;
    std::string kept;
    ASSERT_TRUE(read_text_file(dir + "/bar_graph.txt", graph));
    ASSERT_TRUE(read_text_file(kGolden + "/bar_graph.txt", kept));
    EXPECT_EQ(graph, kept);
    EXPECT_TRUE(file_exists(dir + "/deformedMesh.off"));
}

struct RadiusCase {
    const char* name;
    const char* coefficient;  // fourth value of "deformationGraphNodeNum:"
    bool lone_nodes;          // the warning of nodes without a neighbour node
    int unlinked_vertices;    // the warning of vertices linked to no node: 1 given,
                              // 0 not given, -1 either (it depends on the start)
};
void PrintTo(const RadiusCase& c, std::ostream* os) {
    *os << c.name;
}

class ExampleRadius : public ::testing::TestWithParam<RadiusCase> {};

// The lines of text that contain part.
std::string lines_with(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    std::string found;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found += line + "\n";
    return found;
}

// The example with a smaller radius coefficient: its graph falls apart (with
// 1, most nodes lie farther apart than the radius; with 0.5, all of them, and
// vertices lie beyond the radius of every node). The run keeps its result and
// says so, once per kind, naming the coefficient, for the built graph and
// again, naming the file, for the loaded one. At 2.1 it says nothing.
TEST_P(ExampleRadius, GraphThatFallsApartIsReported) {
    const RadiusCase& c = GetParam();
    const std::string dir = example_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(std::remove((dir + "/bar_graph.txt").c_str()), 0);
    std::string init;
    ASSERT_TRUE(read_text_file(dir + "/init.txt", init));
    const std::string node_line = "deformationGraphNodeNum: 100 6 6 2.1\n";
    const size_t at = init.find(node_line);
    ASSERT_NE(at, std::string::npos);
    init.replace(at, node_line.size(),
                 "deformationGraphNodeNum: 100 6 6 " + std::string(c.coefficient) + "\n");
    ASSERT_TRUE(write_text_file(dir + "/init.txt", init));

    const std::string nodes =
        " of 101 graph nodes have no neighbour node, so the smoothness term "
        "ties them to no other node; a larger radius coefficient (fourth "
        "value of \"deformationGraphNodeNum:\"";
    const std::string vertices =
        " of parts of the mesh that carry graph nodes are linked to no "
        "node and keep their positions; a larger radius coefficient "
        "(fourth value of \"deformationGraphNodeNum:\"";
    std::string built_counts;
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "built");
        const ProcessResult r = run_program(DG_PROGRAM_PATH, dir, "n\nn\n");
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("graph_node_num:") == std::string::npos, loaded) << r.out;
        const std::string tail =
            loaded ? ") joins them in a new graph; this one was loaded from bar_graph.txt (delete "
                     "it to build a new one)\n"
                   : ", now " + std::string(c.coefficient) + ") joins them\n";
        const std::string node_warning = lines_with(r.err, nodes);
        EXPECT_EQ(node_warning.empty(), !c.lone_nodes) << r.err;
        if (c.lone_nodes) {
            EXPECT_EQ(node_warning.rfind("warning: ", 0), 0u) << r.err;
            EXPECT_EQ(node_warning.substr(node_warning.size() - tail.size()), tail) << r.err;
        }
        const std::string vertex_warning = lines_with(r.err, vertices);
        if (c.unlinked_vertices >= 0) {
            EXPECT_EQ(vertex_warning.empty(), c.unlinked_vertices == 0) << r.err;
        }
        if (!vertex_warning.empty()) {
            EXPECT_EQ(vertex_warning.rfind("warning: ", 0), 0u) << r.err;
            EXPECT_NE(vertex_warning.find(loaded ? ") links them in a new graph; this one was "
                                                   "loaded from bar_graph.txt"
                                                 : ", now " + std::string(c.coefficient) +
                                                       ") links them\n"),
                      std::string::npos)
                << r.err;
        }
        // The loaded graph is the built one: the same counts.
        const std::string counts = node_warning.substr(0, node_warning.find(" of 101")) + "|" +
                                   vertex_warning.substr(0, vertex_warning.find(" vertices"));
        if (loaded) {
            EXPECT_EQ(counts, built_counts);
        } else {
            built_counts = counts;
        }
        if (!c.lone_nodes && c.unlinked_vertices == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedExample, ExampleRadius,
                         // At 1 the vertex farthest from its node lies at the radius,
                         // which links only what lies within; the marches of the nodes
                         // may find it a little nearer.
                         ::testing::Values(RadiusCase{"coefficient 2.1", "2.1", false, 0},
                                           RadiusCase{"coefficient 1", "1", true, -1},
                                           RadiusCase{"coefficient 0.5", "0.5", true, 1}),
                         case_name<RadiusCase>);

}  // namespace
