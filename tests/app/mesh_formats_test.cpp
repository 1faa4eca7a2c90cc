// The readers of each mesh format: the variants they accept, and the damaged
// files they refuse with one line on standard error.
#include <gtest/gtest.h>

#include <string>

#include "app/off_file.h"
#include "tests/support/test_files.h"

namespace {

using Reader = bool (*)(const std::string&, Eigen::MatrixXd&, Eigen::MatrixXi&);

struct GoodCase {
    const char* name;
    std::string bytes;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

Eigen::MatrixXd rows_d(std::initializer_list<std::initializer_list<double>> r) {
    Eigen::MatrixXd M(static_cast<Eigen::Index>(r.size()), 3);
    Eigen::Index i = 0;
    for (auto row : r) {
        Eigen::Index c = 0;
        for (double v : row) M(i, c++) = v;
        ++i;
    }
    return M;
}

Eigen::MatrixXi rows_i(std::initializer_list<std::initializer_list<int>> r) {
    Eigen::MatrixXi M(static_cast<Eigen::Index>(r.size()), 3);
    Eigen::Index i = 0;
    for (auto row : r) {
        Eigen::Index c = 0;
        for (int v : row) M(i, c++) = v;
        ++i;
    }
    return M;
}

class MeshFormats : public ::testing::Test {
protected:
    void SetUp() override { m_dir = make_temp_dir(); }

    void expect_reads(Reader reader, const char* ext, const GoodCase& tc) {
        SCOPED_TRACE(tc.name);
        const std::string path = m_dir + "/good." + ext;
        ASSERT_TRUE(write_text_file(path, tc.bytes));
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        testing::internal::CaptureStderr();
        const bool ok = reader(path, V, F);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(V, tc.V);
        EXPECT_EQ(F, tc.F);
    }

    // The reader refuses the bytes with one line on standard error that names
    // the file and contains `problem`, and leaves V and F alone.
    void expect_refused(Reader reader, const char* ext, const char* name, const std::string& bytes,
                        const std::string& problem) {
        SCOPED_TRACE(name);
        const std::string path = m_dir + "/bad." + ext;
        ASSERT_TRUE(write_text_file(path, bytes));
        Eigen::MatrixXd V = Eigen::MatrixXd::Constant(1, 3, 5.0);
        Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 3, 5);
        testing::internal::CaptureStderr();
        const bool ok = reader(path, V, F);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find(problem), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(V, Eigen::MatrixXd::Constant(1, 3, 5.0));
        EXPECT_EQ(F, Eigen::MatrixXi::Constant(1, 3, 5));
    }

    // Every prefix of a good file is either read or refused, never read out
    // of bounds (the sanitizer build checks this).
    void expect_prefixes_safe(Reader reader, const char* ext, const std::string& bytes) {
        const std::string path = m_dir + "/prefix." + ext;
        testing::internal::CaptureStderr();
        for (size_t n = 0; n < bytes.size(); ++n) {
            ASSERT_TRUE(write_text_file(path, bytes.substr(0, n)));
            Eigen::MatrixXd V;
            Eigen::MatrixXi F;
            if (reader(path, V, F)) {
                EXPECT_EQ(V.cols(), 3);
                EXPECT_EQ(F.cols(), 3);
                if (F.size() > 0) {
                    EXPECT_GE(F.minCoeff(), 0);
                    EXPECT_LT(F.maxCoeff(), V.rows());
                }
            }
        }
        testing::internal::GetCapturedStderr();
    }

    std::string m_dir;
};

const Eigen::MatrixXd kTriV = rows_d({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
const Eigen::MatrixXi kTriF = rows_i({{0, 1, 2}});
const Eigen::MatrixXd kQuadV = rows_d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
const Eigen::MatrixXi kQuadF = rows_i({{0, 1, 2}, {0, 2, 3}});

// ---------------------------------------------------------------- OFF

TEST_F(MeshFormats, OffVariants) {
    const GoodCase cases[] = {
        {"plain", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kTriV, kTriF},
        {"counts without edge count", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kTriV, kTriF},
        {"header glued to counts", "OFF3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kTriV, kTriF},
        {"counts on the header line", "OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", kTriV, kTriF},
        {"comments and blank lines",
         "# made by hand\n\nOFF\n# counts\n3 1 0\n\n0 0 0\n  # middle\n1 0 0\n0 1 0\n\n3 0 1 2\n",
         kTriV, kTriF},
        {"COFF colours ignored",
         "COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n", kTriV,
         kTriF},
        {"NOFF normals ignored", "NOFF\n3 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
         kTriV, kTriF},
        {"CNOFF",
         "CNOFF\n3 1 0\n0 0 0 0 0 1 1 1 1 1\n1 0 0 0 0 1 1 1 1 1\n0 1 0 0 0 1 1 1 1 1\n3 0 1 2\n",
         kTriV, kTriF},
        {"CRLF, tabs and colour after a face",
         "OFF\r\n3 1 0\r\n0\t0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2 255 0 0\r\n", kTriV, kTriF},
        {"polygon split as a fan", "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n", kQuadV,
         kQuadF},
        {"number forms", "OFF\n3 1 0\n0.0 -0 +0\n1e0 0 0\n0 .1e1 0\n3 0 1 2\n",
         rows_d({{0, -0.0, 0}, {1, 0, 0}, {0, 1, 0}}), kTriF},
    };
    for (const GoodCase& tc : cases) expect_reads(read_off, "off", tc);
}

TEST_F(MeshFormats, OffDamaged) {
    // A trailing comment, so that a short file still passes the size check on
    // its counts and reaches the fault under test.
    const std::string kPad = "# ..............................\n";
    struct Bad {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    const Bad cases[] = {
        {"empty file", "", "empty"},
        {"no header", "3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "header"},
        {"binary header", "OFF BINARY\n", "counts"},
        {"no counts", "OFF\n", "counts"},
        {"negative count", "OFF\n-3 1 0\n", "counts"},
        {"truncated vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n", "more than the rest"},
        {"truncated faces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" + kPad, "1 of 2 faces"},
        {"short vertex", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n" + kPad,
         "fewer than 3 coordinates"},
        {"malformed number", "OFF\n3 1 0\n0 0 0\n1 0x 0\n0 1 0\n3 0 1 2\n",
         "malformed number '0x'"},
        {"not finite", "OFF\n3 1 0\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n", "not finite"},
        {"infinite", "OFF\n3 1 0\n0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n", "not finite"},
        {"overflowing number", "OFF\n3 1 0\n0 0 0\n1 1e999 0\n0 1 0\n3 0 1 2\n",
         "malformed number"},
        {"two-corner face", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n" + kPad,
         "fewer than 3 corners"},
        {"face short of its count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", "fewer indices"},
        {"index past the end", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "vertex index 3 outside"},
        {"negative index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
         "vertex index -1 outside"},
        {"malformed index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1.0 2\n", "malformed index"},
        {"no faces", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "no faces"},
        {"huge counts", "OFF\n2000000000 2000000000 0\n0 0 0\n", "more than the rest"},
    };
    for (const Bad& tc : cases) expect_refused(read_off, "off", tc.name, tc.bytes, tc.problem);
    expect_refused(read_off, "off", "missing file", "", "empty");
    const std::string missing = m_dir + "/none.off";
    testing::internal::CaptureStderr();
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    EXPECT_FALSE(read_off(missing, V, F));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(missing + ": cannot open"),
              std::string::npos);
}

TEST_F(MeshFormats, OffPrefixesAreSafe) {
    expect_prefixes_safe(
        read_off, "off",
        "# c\nCOFF 4 2 0\n0 0 0 1 1 1 1\n1.5 0 0\n1 1e1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n");
}

}  // namespace
