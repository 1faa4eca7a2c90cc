// The shipped example run as a process on a graph file kept beside this test,
// so that the run is deterministic (a built graph starts from a random node).
// Its console text is compared with a trace captured from the program: every
// size, energy, iteration, weight and stop line in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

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

}  // namespace
