// The configuration reader: comments, exact keys, values read in order up to
// the first unreadable one, "end", and line ends.
#include "app/init_config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/edge_numbers.h"
#include "tests/support/test_files.h"

namespace {

// A default-constructed config holds the values a file that sets nothing must leave: an empty mesh
// path, 120 nodes, 6 neighbours, 6 nodes per vertex, radius coefficient 2.1 and six zero weights,
// as InitialValues checks.
InitConfig defaults() {
    return InitConfig();
}

// One row of the file table: a name shown by SCOPED_TRACE on failure, the file text, the config
// expected after the read and the exact standard error; rows that leave warnings out expect
// silence.
struct ConfigCase {
    const char* name;
    std::string text;
    InitConfig expected;
    // The whole of standard error: one warning per value that is there but
    // cannot be read, nothing else.
    std::string warnings = "";
};

// Builds an expected config from the initial values plus one change, so a row names only the
// fields its file sets; the captureless lambdas in the table convert to this function pointer.
InitConfig with(void (*change)(InitConfig&)) {
    InitConfig c;
    change(c);
    return c;
}

// Compares field by field so that a failure names the field that differs; weights are checked per
// index, and the index is added to the message.
void expect_same(const InitConfig& got, const InitConfig& want) {
    EXPECT_EQ(got.m_mesh_path, want.m_mesh_path);
    EXPECT_EQ(got.m_handle_path, want.m_handle_path);
    EXPECT_EQ(got.m_handle_sel_path, want.m_handle_sel_path);
    EXPECT_EQ(got.m_handle_def_path, want.m_handle_def_path);
    EXPECT_EQ(got.m_graph_path, want.m_graph_path);
    EXPECT_EQ(got.m_graph_node_num, want.m_graph_node_num);
    EXPECT_EQ(got.m_node_neighbour_count, want.m_node_neighbour_count);
    EXPECT_EQ(got.m_vertex_node_count, want.m_vertex_node_count);
    EXPECT_EQ(got.m_radious_coef, want.m_radious_coef);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got.m_weight[i], want.m_weight[i]) << "weight " << i;
}

// Each test gets its own temporary directory, so files and expected warning paths never clash
// between tests.
class InitConfigRead : public ::testing::Test {
protected:
    void SetUp() override { m_dir = make_temp_dir(); }
    // Writes the text to one fixed file in the test directory, overwriting the previous case's
    // file, then reads it back with standard error captured around the read alone. The read must
    // report success even when values are unreadable, because warnings do not fail it.
    InitConfig read(const std::string& text) {
        const std::string path = m_dir + "/init.txt";
        EXPECT_TRUE(write_text_file(path, text));
        InitConfig c;
        c.m_mesh_path = "stale";  // the reader must start from the initial values
        testing::internal::CaptureStderr();
        EXPECT_TRUE(read_init_config(path.c_str(), c));
        m_err = testing::internal::GetCapturedStderr();
        return c;
    }
    // The start of a warning about the file read.
    std::string warning(int line) const {
        return "warning: " + m_dir + "/init.txt line " + std::to_string(line) + ": ";
    }
    std::string m_dir;
    std::string m_err;  // standard error of the last read
};

// Compared as plain values without reading a file; the 2.1 check is exact because both sides come
// from the same double literal.
TEST_F(InitConfigRead, InitialValues) {
    const InitConfig c;
    EXPECT_EQ(c.m_mesh_path, "");
    EXPECT_EQ(c.m_graph_node_num, 120);
    EXPECT_EQ(c.m_node_neighbour_count, 6);
    EXPECT_EQ(c.m_vertex_node_count, 6);
    EXPECT_EQ(c.m_radious_coef, 2.1);
    EXPECT_EQ(c.m_weight, (std::array<float, 6>{0, 0, 0, 0, 0, 0}));
}

// The rule of every reader: a number too small for its type reads as the
// nearest value of the type, one beyond its range is unreadable. The radius
// coefficient is a double, a weight a float.
TEST_F(InitConfigRead, NumbersTooSmallReadAsTheNearestAndTooLargeAreUnreadable) {
    // Each row of edge_numbers pairs a token with its result as a double and as a float; an empty
    // result means the token is unreadable in that type.
    for (const EdgeNumber& row : edge_numbers()) {
        SCOPED_TRACE(row.token);
        const std::string token = row.token;
        // The token is the fourth value of the graph line, which is read as a double, and the
        // first weight, which is read as a float. The trailing 3 shows whether reading went on
        // past it: a readable token puts 3 in weight[1], while an unreadable one stops the line
        // and leaves all six weights at 0.
        const InitConfig c =
            read("deformationGraphNodeNum: 5 6 6 " + token + "\nweight: " + token + " 3\n");
        std::string warnings;
        if (row.as_double) {
            EXPECT_TRUE(same_bits(c.m_radious_coef, *row.as_double)) << c.m_radious_coef;
        } else {
            // The three int values before it still read; only the radius keeps 2.1, and the
            // warning uses the singular form because the failed value is the last of four.
            EXPECT_EQ(c.m_radious_coef, 2.1);
            warnings += warning(1) +
                        "\"deformationGraphNodeNum:\" cannot read value 4 of 4 from \"" + token +
                        "\"; it keeps its earlier value\n";
        }
        if (row.as_float) {
            EXPECT_TRUE(same_bits(c.m_weight[0], *row.as_float)) << c.m_weight[0];
            EXPECT_EQ(c.m_weight[1], 3.0f);
        } else {
            EXPECT_EQ(c.m_weight, (std::array<float, 6>{0, 0, 0, 0, 0, 0}));
            warnings += warning(2) + "\"weight:\" cannot read value 1 of 6 from \"" + token +
                        "\"; values 1 to 6 keep their earlier values\n";
        }
        // Standard error must equal the concatenation exactly, so an extra, missing or reordered
        // warning fails; a token readable in both types expects an empty string.
        EXPECT_EQ(m_err, warnings);
    }
}

TEST_F(InitConfigRead, TableOfFiles) {
    const ConfigCase cases[] = {
        {"empty file", "", defaults()},
        {"only comments", "# mesh: a.off\n#weight: 1 2 3 4 5 6\n", defaults()},
        {"every key",
         "mesh: m.off\nhandle: h.txt\nhandle_sel: s.txt\nhandle_def: d.txt\n"
         "deformationGraph: g.txt\ndeformationGraphNodeNum: 50 4 5 3.5\n"
         "weight: 1 2 3 4 5 6\n",
         with([](InitConfig& c) {
             c.m_mesh_path = "m.off";
             c.m_handle_path = "h.txt";
             c.m_handle_sel_path = "s.txt";
             c.m_handle_def_path = "d.txt";
             c.m_graph_path = "g.txt";
             // The four values of deformationGraphNodeNum go, in order, to the node count, the
             // neighbour count, the vertex node count and the radius coefficient.
             c.m_graph_node_num = 50;
             c.m_node_neighbour_count = 4;
             c.m_vertex_node_count = 5;
             c.m_radious_coef = 3.5;
             c.m_weight = {1, 2, 3, 4, 5, 6};
         })},
        {"node count alone", "deformationGraphNodeNum: 50\n",
         with([](InitConfig& c) { c.m_graph_node_num = 50; })},
        {"unreadable value stops the key", "deformationGraphNodeNum: 50 x 8 3.0\n",
         with([](InitConfig& c) { c.m_graph_node_num = 50; }),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 2 of 4 from \"x\"; values 2 "
                      "to 4 keep their earlier values\n"},
        // A token is read whole or not at all.
        {"int with a fraction is unreadable", "deformationGraphNodeNum: 50.5 7 7 1\n", defaults(),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 1 of 4 from \"50.5\"; "
                      "values 1 to 4 keep their earlier values\n"},
        {"letter O in the node count", "deformationGraphNodeNum: 1O 6 6 2.1\n", defaults(),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 1 of 4 from \"1O\"; "
                      "values 1 to 4 keep their earlier values\n"},
        {"bad last value of the graph settings", "deformationGraphNodeNum: 100 5 4 2.1x\n",
         with([](InitConfig& c) {
             // "2.1x" fails only as the fourth value, so the first three values stay set and the
             // radius keeps 2.1.
             c.m_graph_node_num = 100;
             c.m_node_neighbour_count = 5;
             c.m_vertex_node_count = 4;
         }),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 4 of 4 from \"2.1x\"; it "
                      "keeps its earlier value\n"},
        {"bad last weight", "weight: 9 9 9 9 9 9\nweight: 10 10 100 0.5 0.5 1O\n",
         with([](InitConfig& c) { c.m_weight = {10, 10, 100, 0.5, 0.5, 9}; }),
         warning(2) + "\"weight:\" cannot read value 6 of 6 from \"1O\"; it keeps its earlier "
                      "value\n"},
        // Number forms that the stream reads: a leading '+', exponents, a
        // point without digits on one side.
        {"plus signs and exponents",
         "deformationGraphNodeNum: +50 -3 +7 21e-1\nweight: +1 .5 5. 1e-3 -2 +.5e+1\n",
         with([](InitConfig& c) {
             // A leading '+' is accepted, a negative neighbour count is taken as read, and 21e-1
             // gives 2.1.
             c.m_graph_node_num = 50;
             c.m_node_neighbour_count = -3;
             c.m_vertex_node_count = 7;
             c.m_radious_coef = 2.1;
             // Written as 1e-3f because the weight is a float; the double 1e-3 would not compare
             // equal.
             c.m_weight = {1, 0.5, 5, 1e-3f, -2, 5};
         })},
        // Forms it does not read whole: hexadecimal, inf and nan.
        {"hexadecimal, inf and nan are unreadable",
         "deformationGraphNodeNum: 0x10\nweight: 0x1p3\nweight: 1 inf\nweight: 1 2 nan\n",
         with([](InitConfig& c) { c.m_weight = {1, 2, 0, 0, 0, 0}; }),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 1 of 4 from \"0x10\"; " +
             "values 1 to 4 keep their earlier values\n" + warning(2) +
             "\"weight:\" cannot read value 1 of 6 from \"0x1p3\"; values 1 to 6 keep their " +
             "earlier values\n" + warning(3) +
             "\"weight:\" cannot read value 2 of 6 from \"inf\"; values 2 to 6 keep their " +
             "earlier values\n" + warning(4) +
             "\"weight:\" cannot read value 3 of 6 from \"nan\"; values 3 to 6 keep their " +
             "earlier values\n"},
        // A float holds at most about 3.4e38, a double about 1.8e308; values
        // too small for the type read as 0.
        {"values beyond the type's range are unreadable",
         "weight: 1 1e39 3\ndeformationGraphNodeNum: 5 6 6 1e400\nweight: 2 1e-50\n",
         with([](InitConfig& c) {
             c.m_graph_node_num = 5;
             c.m_weight = {2, 0, 0, 0, 0, 0};
         }),
         warning(1) + "\"weight:\" cannot read value 2 of 6 from \"1e39\"; values 2 to 6 keep " +
             "their earlier values\n" + warning(2) +
             "\"deformationGraphNodeNum:\" cannot read value 4 of 4 from \"1e400\"; it keeps " +
             "its earlier value\n"},
        {"int overflow is unreadable", "deformationGraphNodeNum: 99999999999 7\n", defaults(),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 1 of 4 from "
                      "\"99999999999\"; values 1 to 4 keep their earlier values\n"},
        {"unreadable last value", "deformationGraphNodeNum: 9 8 7 wide\n", with([](InitConfig& c) {
             // Values read before the failing one are kept; a failure later in the line does not
             // undo them.
             c.m_graph_node_num = 9;
             c.m_node_neighbour_count = 8;
             c.m_vertex_node_count = 7;
         }),
         warning(1) + "\"deformationGraphNodeNum:\" cannot read value 4 of 4 from \"wide\"; it "
                      "keeps its earlier value\n"},
        // A letter O for a zero: "1O" is no number, and the reading stops there.
        {"letter O in a weight", "mesh: a.off\nweight: 10 1O 100 0.5 0.5 1\n",
         with([](InitConfig& c) {
             // Reading stops at "1O", so the 100, 0.5, 0.5 and 1 after it are never read; the mesh
             // line before it is unaffected.
             c.m_mesh_path = "a.off";
             c.m_weight = {10, 0, 0, 0, 0, 0};
         }),
         warning(2) + "\"weight:\" cannot read value 2 of 6 from \"1O\"; values 2 to 6 keep "
                      "their earlier values\n"},
        {"one warning per line that stops early",
         "weight: 1 2 x\nweight: 5 5 5 5 5 5\x01\x02\n\nweight: 7 \x01\x7f" + std::string(50, 'z') +
             " 9\n",
         with([](InitConfig& c) { c.m_weight = {7, 5, 5, 5, 5, 0}; }),
         warning(1) + "\"weight:\" cannot read value 3 of 6 from \"x\"; values 3 to 6 keep " +
             "their earlier values\n" + warning(2) +
             "\"weight:\" cannot read value 6 of 6 from \"5??\"; it keeps its earlier value\n" +
             warning(4) + "\"weight:\" cannot read value 2 of 6 from \"??" + std::string(38, 'z') +
             "...\"; values 2 to 6 keep their earlier values\n"},
        {"three weights", "weight: 1 2 3\n",
         with([](InitConfig& c) { c.m_weight = {1, 2, 3, 0, 0, 0}; })},
        {"later weights keep earlier tail", "weight: 9 9 9 4 5 6\nweight: 1 2 3\n",
         with([](InitConfig& c) { c.m_weight = {1, 2, 3, 4, 5, 6}; })},
        {"key glued to value", "weight:1 2 3 4 5 6\nmesh:a.off\n", defaults()},
        {"later mesh wins", "mesh: a.off\nmesh: b.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "b.off"; })},
        {"later mesh without value", "mesh: a.off\nmesh:\nmesh:   \n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"second name ignored", "mesh: a.off b.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; }),
         warning(1) + "\"mesh:\" takes one file name and uses \"a.off\"; the rest of the line, " +
             "\"b.off\", is ignored (a file name cannot contain blanks)\n"},
        {"words after every kind of file name",
         "handle: h.txt  old\t\nhandle_sel: s.txt x y\nhandle_def: d.txt #\n"
         "deformationGraph: my graph.txt\r\nmesh: a.off\r\n",
         with([](InitConfig& c) {
             // A file-name key takes the first blank-separated token, so "my graph.txt" yields
             // "my". The quoted rest of the line has its trailing tab and carriage return
             // stripped, and "a.off\r" ends as "a.off" with no warning.
             c.m_mesh_path = "a.off";
             c.m_handle_path = "h.txt";
             c.m_handle_sel_path = "s.txt";
             c.m_handle_def_path = "d.txt";
             c.m_graph_path = "my";
         }),
         warning(1) + "\"handle:\" takes one file name and uses \"h.txt\"; the rest of the " +
             "line, \"old\", is ignored (a file name cannot contain blanks)\n" + warning(2) +
             "\"handle_sel:\" takes one file name and uses \"s.txt\"; the rest of the line, " +
             "\"x y\", is ignored (a file name cannot contain blanks)\n" + warning(3) +
             "\"handle_def:\" takes one file name and uses \"d.txt\"; the rest of the line, " +
             "\"#\", is ignored (a file name cannot contain blanks)\n" + warning(4) +
             "\"deformationGraph:\" takes one file name and uses \"my\"; the rest of the " +
             "line, \"graph.txt\", is ignored (a file name cannot contain blanks)\n"},
        // The numeric keys take a fixed number of values; what follows them
        // is ignored without a word, as a trailing comment would be.
        {"tokens after the last number are ignored",
         "deformationGraphNodeNum: 50 4 5 3.5 7\nweight: 1 2 3 4 5 6 # tuned\n",
         with([](InitConfig& c) {
             // The fifth graph value and the "# tuned" after six weights are ignored, and no
             // warning is printed for them.
             c.m_graph_node_num = 50;
             c.m_node_neighbour_count = 4;
             c.m_vertex_node_count = 5;
             c.m_radious_coef = 3.5;
             c.m_weight = {1, 2, 3, 4, 5, 6};
         })},
        // Some editors start a UTF-8 file with a byte-order mark.
        {"byte-order mark before the first key", "\xEF\xBB\xBFmesh: a.off\nweight: 1\n",
         with([](InitConfig& c) {
             // The mark is skipped only at the very start of the file; "weight: 1" sets just the
             // first weight.
             c.m_mesh_path = "a.off";
             c.m_weight = {1, 0, 0, 0, 0, 0};
         })},
        {"byte-order mark before a comment", "\xEF\xBB\xBF# mesh: b.off\nmesh: a.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"byte-order mark on a later line is no part of the file's start",
         "mesh: a.off\n\xEF\xBB\xBFmesh: b.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"keys are exact", "Mesh: a.off\nmesh : b.off\nMESH: c.off\nmesh d.off\n", defaults()},
        {"blanks before '#' is no comment but no key", "   # mesh: a.off\n  #mesh: b.off\n",
         defaults()},
        {"blanks before a key", "   \tmesh: a.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"end stops reading", "mesh: a.off\nend of the settings\nmesh: b.off\nweight: 1\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"only the whole token end", "endx\nend:\nmesh: a.off\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"blank lines change nothing", "\n   \n\t\nmesh: a.off\n\n\n",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"last line without line feed", "weight: 1 2 3 4 5 6\nmesh: a.off", with([](InitConfig& c) {
             // The final line is read even without a line feed.
             c.m_mesh_path = "a.off";
             c.m_weight = {1, 2, 3, 4, 5, 6};
         })},
        {"end as last line without line feed", "mesh: a.off\nend",
         with([](InitConfig& c) { c.m_mesh_path = "a.off"; })},
        {"carriage-return line ends",
         "# comment\r\nmesh: a.off\r\ndeformationGraphNodeNum: 7 3 2 1.5\r\nweight: 1 2\r\nend\r\n",
         with([](InitConfig& c) {
             // Carriage returns are dropped before values are read, so "1.5\r" gives 1.5 and
             // "end\r" still ends reading.
             c.m_mesh_path = "a.off";
             c.m_graph_node_num = 7;
             c.m_node_neighbour_count = 3;
             c.m_vertex_node_count = 2;
             c.m_radious_coef = 1.5;
             c.m_weight = {1, 2, 0, 0, 0, 0};
         })},
    };
    // The fixture's read replaces m_err on each call, so each row's warnings are checked alone and
    // nothing carries over from the row before.
    for (const ConfigCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        expect_same(read(tc.text), tc.expected);
        EXPECT_EQ(m_err, tc.warnings);
    }
}

// A weight reads as the float nearest the text, so 0.1 becomes 0.1f, whose exact value as a double
// is shown and differs from the double 0.1.
TEST_F(InitConfigRead, WeightsAreSinglePrecision) {
    const InitConfig c = read("weight: 0.1 1e-3 3.3 0 0 0.7\n");
    EXPECT_EQ(c.m_weight[0], 0.1f);
    EXPECT_EQ(static_cast<double>(c.m_weight[0]), 0.100000001490116119384765625);
    EXPECT_NE(static_cast<double>(c.m_weight[0]), 0.1);
    EXPECT_EQ(c.m_weight[1], 1e-3f);
    EXPECT_EQ(c.m_weight[5], 0.7f);
}

// Calls the reader directly, because the fixture's read expects success. No file is written at
// this path, and the reader must return false without touching the values set beforehand.
TEST_F(InitConfigRead, MissingFileLeavesConfigUntouched) {
    InitConfig c;
    c.m_mesh_path = "kept";
    c.m_graph_node_num = 7;
    EXPECT_FALSE(read_init_config((m_dir + "/no_such_init.txt").c_str(), c));
    EXPECT_EQ(c.m_mesh_path, "kept");
    EXPECT_EQ(c.m_graph_node_num, 7);
}

}  // namespace
