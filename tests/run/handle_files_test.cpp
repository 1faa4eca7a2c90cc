// The three handle-file readers and the label-to-target rule.
#include "app/handle_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/edge_numbers.h"
#include "tests/support/test_files.h"

namespace {

// Each test gets its own fresh temporary directory from SetUp, and file() writes into it. The
// loops below reuse one file name per test, so every case overwrites the previous case's text
// before it is read.
class HandleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = make_temp_dir();
        // An ASSERT in SetUp ends the test before its body runs, so no test writes to an empty
        // directory path.
        ASSERT_FALSE(m_dir.empty());
    }
    // Writes text to a file in the temporary directory and returns its path.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value. A failed write still returns the path, and the read that follows then fails on
        // it.
        EXPECT_TRUE(write_text_file(path, text));
        return path;
    }
    std::string m_dir;
};

struct TargetsCase {
    const char* name;
    std::string text;
    bool ok;
    // The starting entry 100 appears in every expected map. That shows the reader adds to the map
    // and never clears it, and that on failure the records completed before the bad one stay.
    HandleTargets expected;  // map after reading, starting from {100: (7, 7, 7)}
    // For a file with text after its records: the lines and records the
    // warning counts ("2 lines after its 1 record"); empty for no warning.
    std::string ignored = "";
};

TEST_F(HandleFiles, ReadHandleTargetsCases) {
    const Eigen::Vector3d kept(7, 7, 7);
    const std::vector<TargetsCase> cases = {
        {"later record replaces earlier",
         "2\n5 0.1 0 0\n5 1 1 1\n",
         true,
         {{5, {1, 1, 1}}, {100, kept}}},
        {"count zero adds nothing", "0\n", true, {{100, kept}}},
        {"negative count is malformed", "-2\n1 1 1 1\n", false, {{100, kept}}},
        {"tokens after the last record are not read",
         "1 3 1 2 3 junk 4",
         true,
         {{3, {1, 2, 3}}, {100, kept}},
         "1 line after its 1 record"},
        {"records beyond the count are not read",
         "1\n0 0 0 0\n35 1 1 1\n",
         true,
         {{0, {0, 0, 0}}, {100, kept}},
         "1 line after its 1 record"},
        {"text on the last record's line",
         "2\n1 1 1 1\n2 2 2 2 # two handles\n",
         true,
         {{1, {1, 1, 1}}, {2, {2, 2, 2}}, {100, kept}},
         "1 line after its 2 records"},
        {"text on the last record's line and several lines after it",
         "1\n1 1 1 1 2\n2 2 2\n\n  \n3 3 3 3\r\n\t4 4 4 4",
         true,
         {{1, {1, 1, 1}}, {100, kept}},
         "4 lines after its 1 record"},
        {"lines ended by carriage returns alone",
         "1\r1 1 1 1\r2 2 2 2\r\r3 3 3 3\r",
         true,
         {{1, {1, 1, 1}}, {100, kept}},
         "2 lines after its 1 record"},
        {"only blank lines after the last record",
         "1\n1 1 1 1 \t\n\n \r\n\v\f\n   ",
         true,
         {{1, {1, 1, 1}}, {100, kept}}},
        {"records after a count of zero",
         "0\n5 1 1 1\n6 2 2 2\n",
         true,
         {{100, kept}},
         "2 lines after its 0 records"},
        {"any layout and CRLF line ends",
         "2\r\n0\r\n1 2 3 1\r\n-4 -5 -6\r\n",
         true,
         {{0, {1, 2, 3}}, {1, {-4, -5, -6}}, {100, kept}}},
        {"empty file", "", false, {{100, kept}}},
        {"count not a number", "two\n1 1 1 1\n", false, {{100, kept}}},
        {"comment lines are not recognised", "# handles\n1\n1 1 1 1\n", false, {{100, kept}}},
        {"file shorter than its count keeps complete records",
         "3\n1 1 1 1\n2 2 2 2\n",
         false,
         {{1, {1, 1, 1}}, {2, {2, 2, 2}}, {100, kept}}},
        {"record ending early is not stored",
         "2\n1 1 1 1\n2 2 2\n",
         false,
         {{1, {1, 1, 1}}, {100, kept}}},
        {"bad token in a record", "2\n1 1 x 1\n2 2 2 2\n", false, {{100, kept}}},
        {"index not an int", "1\n1.5 1 1 1\n", false, {{100, kept}}},
        {"coordinate beyond float range", "1\n1 1e39 0 0\n", false, {{100, kept}}},
        {"number glued to text", "1\n1 1 2x 3\n", false, {{100, kept}}},
        {"count glued to text", "1x\n1 1 1 1\n", false, {{100, kept}}},
        {"hexadecimal coordinate", "1\n1 0x1p3 0 0\n", false, {{100, kept}}},
        {"coordinate nan", "1\n1 nan 0 0\n", false, {{100, kept}}},
    };
    for (const TargetsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("handles.txt", c.text);
        // The map is rebuilt for each case, so entries stored by one case never reach the next.
        HandleTargets targets = {{100, kept}};
        HandleFileError error = HandleFileError::none;
        // Only the reader's own output is captured, so err holds just its warning or error line.
        testing::internal::CaptureStderr();
        const bool ok = read_handle_targets(path, targets, &error);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok);
        // Every file here exists, so a failure can only be malformed, never not_opened.
        EXPECT_EQ(error, c.ok ? HandleFileError::none : HandleFileError::malformed);
        // There are three stderr outcomes. A clean read prints nothing. A read that ignores
        // trailing text prints exactly one warning with the counted lines and records. A failure
        // prints a message that need only name the path.
        if (c.ok && c.ignored.empty()) {
            EXPECT_EQ(err, "");
        } else if (c.ok) {
            EXPECT_EQ(err, "warning: handle file " + path + ": text on " + c.ignored +
                               " is ignored (the count at the start of the file says how many "
                               "records are read)\n");
        } else {
            EXPECT_NE(err.find(path), std::string::npos) << err;
        }
        // The sizes are compared first, so the per-key loop over the expected entries also rules
        // out any extra key in the result.
        ASSERT_EQ(targets.size(), c.expected.size());
        for (const auto& entry : c.expected) {
            ASSERT_EQ(targets.count(entry.first), 1u) << "vertex " << entry.first;
            EXPECT_EQ(targets[entry.first], entry.second) << "vertex " << entry.first;
        }
    }
}

TEST_F(HandleFiles, HandleCoordinatesAreSinglePrecision) {
    HandleTargets targets;
    ASSERT_TRUE(read_handle_targets(file("h.txt", "1\n2 0.1 -0.3 1e-8\n"), targets));
    ASSERT_EQ(targets.count(2), 1u);
    // The coordinate is read as a float and widened, so 0.1 becomes the float nearest 0.1, not the
    // double 0.1.
    EXPECT_EQ(targets[2].x(), 0.100000001490116119384765625);
    EXPECT_EQ(targets[2].y(), static_cast<double>(-0.3f));
    EXPECT_EQ(targets[2].z(), static_cast<double>(1e-8f));
    EXPECT_NE(targets[2].x(), 0.1);
}

// The same tokens read in double precision show what the rounding moved; a
// later record replaces an earlier one in both maps, and a record that is
// not complete enters neither.
TEST_F(HandleFiles, ExactReadingBesideTheSinglePrecisionTargets) {
    // Vertex 2 appears twice and its second record wins in both maps. targets starts with entry
    // 100 and ends with 3 keys, while exact starts empty and ends with 2. The token 16777217 is
    // 2^24 + 1, which a float cannot hold, so it rounds to 16777216. The signed "+1e-8" and the
    // leading-dot ".5" are both accepted.
    HandleTargets targets = {{100, {7, 7, 7}}};
    HandleTargets exact;
    HandleFileError error = HandleFileError::none;
    ASSERT_TRUE(read_handle_targets(
        file("h.txt", "3\n2 9 9 9\n5 4000000.1 -0.3 +1e-8\n2 0.1 16777217 .5\n"), targets, &error,
        &exact));
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(targets.size(), 3u);
    EXPECT_EQ(exact.at(2), Eigen::Vector3d(0.1, 16777217.0, 0.5));
    EXPECT_EQ(targets.at(2), Eigen::Vector3d(static_cast<double>(0.1f), 16777216.0, 0.5));
    EXPECT_EQ(exact.at(5), Eigen::Vector3d(4000000.1, -0.3, 1e-8));
    // The float nearest to 4000000.1 is 4000000 (a quarter apart there).
    EXPECT_EQ(targets.at(5).x(), 4000000.0);

    // The record count is 2, but the second record has only three numbers. Only the complete first
    // record reaches the exact map. The stderr text is captured just to keep it off the console.
    HandleTargets short_exact;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_handle_targets(file("short.txt", "2\n1 1 1 1\n2 2 2\n"), targets, &error,
                                     &short_exact));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(short_exact.size(), 1u);
    EXPECT_EQ(short_exact.at(1), Eigen::Vector3d(1, 1, 1));
}

// A coordinate is taken exactly when formatted stream extraction of a float
// takes the whole token, and then has the value that extraction gives.
TEST_F(HandleFiles, CoordinateTokensReadAsTheStreamReadsThem) {
    // The tokens mix accepted forms with rejected ones, such as a trailing letter, a bare
    // exponent, a comma, hexadecimal, infinities and nan.
    const char* const tokens[] = {
        "2.5",  "-0",    "+7",    "1.",     ".5",     "+.5e+1", "00012.500", "1E3",      "1e-3",
        "0.1",  "1e-50", "1e-45", "3.4e38", "3.5e38", "1e400",  "1e-400",    "1e",       "1e+",
        ".",    "-",     "+-1",   "e5",     ".e5",    "1.5.2",  "1e5e",      "1,5",      "0x1p3",
        "0x10", "inf",   "-inf",  "nan",    "1O",     "2.1x",   "16777217",  "4000000.1"};
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        std::istringstream stream(token);
        float reference = 0.0f;
        // The reference accepts a token only if float extraction succeeds, consumes the whole
        // token (peek reaches EOF) and yields a finite value. The handle reader must agree with
        // this on every token.
        const bool readable =
            (stream >> reference) && stream.peek() == EOF && std::isfinite(reference);
        HandleTargets targets;
        testing::internal::CaptureStderr();
        // The token is put in a one-record file as the x coordinate of vertex 3.
        const bool ok =
            read_handle_targets(file("h.txt", std::string("1\n3 ") + token + " 0 0\n"), targets);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, readable);
        if (ok && readable) {
            EXPECT_EQ(targets.at(3).x(), static_cast<double>(reference));
        }
    }
}

// The rule of every reader: a number too small for its type reads as the
// nearest value of the type, one beyond its range is refused. A handle
// coordinate is a float (its double reading beside it is the exact one); a
// transform entry is a double.
TEST_F(HandleFiles, NumbersTooSmallReadAsTheNearestAndTooLargeAreRefused) {
    // Each row gives a token and its expected readings. An empty as_float means the handle reader
    // refuses the token, and an empty as_double means the transform reader does.
    for (const EdgeNumber& row : edge_numbers()) {
        SCOPED_TRACE(row.token);
        HandleTargets targets, exact;
        HandleFileError error = HandleFileError::none;
        testing::internal::CaptureStderr();
        const bool ok = read_handle_targets(
            file("h.txt", std::string("1\n3 ") + row.token + " 0 0\n"), targets, &error, &exact);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(ok, row.as_float.has_value()) << err;
        if (ok) {
            // Values are compared with same_bits rather than ==.
            EXPECT_TRUE(same_bits(targets.at(3).x(), *row.as_float)) << targets.at(3).x();
            EXPECT_TRUE(same_bits(exact.at(3).x(), *row.as_double)) << exact.at(3).x();
        } else {
            EXPECT_EQ(error, HandleFileError::malformed);
            // A refused record leaves the map empty, since targets started empty and the single
            // record never completed.
            EXPECT_TRUE(targets.empty());
        }

        const std::string path =
            file("t.txt", std::string("1 0 0 ") + row.token + "\n0 1 0 0\n0 0 1 0\n");
        double matrix[9], translation[3] = {7, 7, 7};
        testing::internal::CaptureStderr();
        const bool read = read_handle_transform(path, matrix, translation, &error);
        const std::string transform_err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(read, row.as_double.has_value()) << transform_err;
        if (read) {
            EXPECT_TRUE(same_bits(translation[0], *row.as_double)) << translation[0];
        } else {
            EXPECT_EQ(transform_err,
                      "transform file " + path + ": holds 3 readable numbers, twelve are needed\n");
            // translation[0] keeps its starting 7 because the failing number is never stored.
            EXPECT_EQ(translation[0], 7);
        }
    }
}

TEST_F(HandleFiles, NegativeCountIsNamed) {
    const std::string path = file("neg.txt", "-1\n");
    HandleTargets targets;
    HandleFileError error = HandleFileError::none;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_handle_targets(path, targets, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "handle file " + path + ": the record count -1 is negative\n");
    EXPECT_EQ(error, HandleFileError::malformed);
    EXPECT_TRUE(targets.empty());
}

// A file that does not open differs from a malformed one. All three readers return false with
// not_opened, print nothing to either stream, and leave every output exactly as it was.
TEST_F(HandleFiles, MissingFilesLeaveOutputsUnchangedAndPrintNothing) {
    const std::string missing = m_dir + "/no_such_file.txt";
    HandleTargets targets = {{3, {1, 2, 3}}};
    std::vector<int> labels = {4, 5};
    double matrix[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    double translation[3] = {-1, -2, -3};
    HandleFileError e1 = HandleFileError::none, e2 = e1, e3 = e1;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_handle_targets(missing, targets, &e1));
    EXPECT_FALSE(read_handle_labels(missing, labels, &e2));
    EXPECT_FALSE(read_handle_transform(missing, matrix, translation, &e3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(e1, HandleFileError::not_opened);
    EXPECT_EQ(e2, HandleFileError::not_opened);
    EXPECT_EQ(e3, HandleFileError::not_opened);
    EXPECT_EQ(targets.size(), 1u);
    EXPECT_EQ(labels, (std::vector<int>{4, 5}));
    // matrix was filled with 9 down to 1, so entry i must still be 9 - i.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], 9 - i);
    EXPECT_EQ(translation[0], -1);
    EXPECT_EQ(translation[2], -3);
}

struct LabelsCase {
    const char* name;
    std::string text;
    std::vector<int> expected;
};

TEST_F(HandleFiles, ReadHandleLabelsCases) {
    // The comment is 5000 characters long and ends in "2 2 2". The reader must skip the whole
    // line, so that none of those digits becomes a label.
    const std::string long_comment = "#" + std::string(5000, 'c') + " 2 2 2\n";
    // Leading blank and comment lines are skipped. After that, the list ends at the first '#' or
    // the first token that is not an int. Such input is not an error: every case returns true.
    const std::vector<LabelsCase> cases = {
        {"two comment lines, one indented", "# first\n   # second\n0\n2\n1\n", {0, 2, 1}},
        {"blank lines around comments", "\n\n# a\n\n\t# b\n\n0 2\n", {0, 2}},
        {"'#' after the labels ends the list", "0 2 # later\n1 1\n", {0, 2}},
        {"token that is not an int ends the list", "0 2 x 1\n", {0, 2}},
        {"comment lines only", "# nothing\n# here\n", {}},
        {"empty file", "", {}},
        {"comment line longer than any buffer", long_comment + "0 1 2\n", {0, 1, 2}},
        {"CRLF line ends", "# c\r\n2\r\n0\r\n", {2, 0}},
        {"last label without a line end", "1 2", {1, 2}},
    };
    for (const LabelsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // labels starts as eight 9s and error starts as malformed. This shows the reader replaces
        // the whole vector, even with an empty one, and sets error to none.
        std::vector<int> labels = {9, 9, 9, 9, 9, 9, 9, 9};
        HandleFileError error = HandleFileError::malformed;
        EXPECT_TRUE(read_handle_labels(file("sel.txt", c.text), labels, &error));
        EXPECT_EQ(error, HandleFileError::none);
        EXPECT_EQ(labels, c.expected);
    }
}

struct TransformCase {
    const char* name;
    std::string text;
    // numbers_read counts the numbers stored before reading stops. Only a count of 12 makes the
    // file usable.
    int numbers_read;  // 12 for a usable file
};

TEST_F(HandleFiles, ReadHandleTransformCases) {
    const std::string three_lines = "1 2 3 10\n4 5 6 11\n7 8 9 12\n";
    const std::vector<TransformCase> cases = {
        {"three lines", three_lines, 12},
        {"one line", "1 2 3 10 4 5 6 11 7 8 9 12", 12},
        {"leading comments, one very long",
         "# t\n  #" + std::string(4000, 'x') + "\n" + three_lines, 12},
        {"extra tokens after twelve are ignored", three_lines + "13 14\n", 12},
        {"eleven numbers", "1 2 3 10\n4 5 6 11\n7 8 9\n", 11},
        {"bad token at the sixth place", "1 2 3 10\n4 y 6 11\n7 8 9 12\n", 5},
        {"comment after the data started", "1 2 3 10\n# 4 5 6 11\n7 8 9 12\n", 4},
        {"empty file", "", 0},
        {"comments only", "# a\n# b\n", 0},
        {"number beyond double range", "1 2 3 1e999 4 5 6 11 7 8 9 12", 3},
        {"number glued to text", "1 2 3 10abc 4 5 6 11 7 8 9 12", 3},
    };
    // Where the k-th number of the file goes: matrix entries 0..2 and
    // translation 0, then the second row, then the third.
    const double expected_matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double expected_translation[3] = {10, 11, 12};
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("def.txt", c.text);
        double matrix[9], translation[3];
        // Every output starts at -100, so a position the reader never reached can be told apart
        // from one it stored.
        for (double& m : matrix) m = -100;
        for (double& t : translation) t = -100;
        HandleFileError error = HandleFileError::none;
        testing::internal::CaptureStderr();
        const bool ok = read_handle_transform(path, matrix, translation, &error);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.numbers_read == 12);
        if (ok) {
            EXPECT_EQ(error, HandleFileError::none);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(error, HandleFileError::malformed);
            EXPECT_NE(err.find(path), std::string::npos) << err;
        }
        for (int k = 0; k < 12; ++k) {
            // Reading is row by row: the k-th number goes to row k/4, and column 3 of a row is its
            // translation. For "bad token at the sixth place", numbers_read is 5. k = 4 (row 1,
            // column 0) expects matrix[3] = 4, while k = 5 (row 1, column 1) expects matrix[4] to
            // stay -100.
            const int row = k / 4, col = k % 4;
            const double got = col < 3 ? matrix[3 * row + col] : translation[row];
            const double want = k < c.numbers_read ? (col < 3 ? expected_matrix[3 * row + col]
                                                              : expected_translation[row])
                                                   : -100;
            EXPECT_EQ(got, want) << "number " << k;
        }
    }
}

// Label 0 holds a vertex at its rest position. Label 2 maps it to matrix·p + translation, with the
// matrix taken row by row. Label 1 leaves any earlier entry untouched. Vertex 1 at (4, 5, 6)
// becomes (-5 + 1, 4, 6 + 2) = (-4, 4, 8). Vertex 3 at (-1, 0, 1) becomes (0 + 1, -1, 1 + 2) = (1,
// -1, 3).
TEST(LabelsToTargets, HeldMovedAndFreeVertices) {
    Eigen::MatrixXd V(4, 3);
    V << 1, 2, 3,  //
        4, 5, 6,   //
        7, 8, 9,   //
        -1, 0, 1;
    // A quarter turn about z, then a shift: (x, y, z) -> (-y + 1, x, z + 2).
    const double matrix[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double translation[3] = {1, 0, 2};
    HandleTargets targets = {{2, {0, 0, 0}}, {3, {5, 5, 5}}};
    labels_to_targets(V, {0, 2, 1, 2, 2, 0}, matrix, translation, targets);

    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0], Eigen::Vector3d(1, 2, 3));   // held at rest
    EXPECT_EQ(targets[1], Eigen::Vector3d(-4, 4, 8));  // moved
    EXPECT_EQ(targets[2], Eigen::Vector3d(0, 0, 0));   // free: earlier entry stays
    EXPECT_EQ(targets[3], Eigen::Vector3d(1, -1, 3));  // moved, earlier entry replaced
    // Labels 4 and 5 name no vertex and add nothing.
}

// Here the label list is shorter than the vertex list, and vertices past its end get no entry.
// Vertex 1 at (1, 0, 0) has label 2 and is lifted to (1, 0, 1). Vertex 2 has label 1 and adds
// nothing to the empty map.
TEST(LabelsToTargets, IdentityWithLiftAndShortList) {
    Eigen::MatrixXd V(5, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 2;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double lift[3] = {0, 0, 1};
    HandleTargets targets;
    labels_to_targets(V, {0, 2, 1}, identity, lift, targets);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(targets[1], Eigen::Vector3d(1, 0, 1));
    EXPECT_EQ(targets.count(2), 0u);
    EXPECT_EQ(targets.count(3), 0u);  // beyond the list: free
}

}  // namespace
