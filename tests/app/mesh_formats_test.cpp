// The readers of each mesh format: the variants they accept, and the damaged
// files they refuse with one line on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/obj_file.h"
#include "app/off_file.h"
#include "app/ply_file.h"
#include "tests/support/edge_numbers.h"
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
        // Equal values may still differ in the sign of a zero.
        if (V.size() == tc.V.size()) {
            EXPECT_EQ(std::memcmp(V.data(), tc.V.data(), sizeof(double) * V.size()), 0)
                << "bit for bit";
        }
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
        testing::internal::CaptureStderr();
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A fresh file per prefix: rewriting one file in place makes the
            // file system flush it on every close.
            const std::string path =
                m_dir + "/prefix" + std::to_string(m_prefix_files++) + "." + ext;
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
    int m_prefix_files = 0;
};

const Eigen::MatrixXd kTriV = rows_d({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
const Eigen::MatrixXi kTriF = rows_i({{0, 1, 2}});
const Eigen::MatrixXd kQuadV = rows_d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
const Eigen::MatrixXi kQuadF = rows_i({{0, 1, 2}, {0, 2, 3}});

// ---------------------------------------------------------------- numbers

// Every format reads a coordinate by the rule of every reader: a number too
// small for its type becomes the nearest value of the type, a number beyond
// its range is refused, named in the message. Its type is double, except in
// a PLY float property.
TEST_F(MeshFormats, NumbersTooSmallReadAsTheNearestAndTooLargeAreRefused) {
    struct Format {
        Reader reader;
        const char* ext;
        std::string before, after;  // the file around the token, y of vertex 1
        bool single;                // read as a float
        const char* where;          // what the message says before the problem
    };
    const auto ply_up_to_the_token = [](const std::string& type) {
        return "ply\nformat ascii 1.0\nelement vertex 3\nproperty " + type + " x\nproperty " +
               type + " y\nproperty " + type +
               " z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 ";
    };
    const Format formats[] = {
        {read_off, "off", "OFF\n3 1 0\n0 0 0\n1 ", " 0\n0 1 0\n3 0 1 2\n", false, "line 4: "},
        {read_obj, "obj", "v 0 0 0\nv 1 ", " 0\nv 0 1 0\nf 1 2 3\n", false, "line 2: "},
        {read_ply, "ply", ply_up_to_the_token("double"), " 0\n0 1 0\n3 0 1 2\n", false, ": "},
        {read_ply, "ply", ply_up_to_the_token("float"), " 0\n0 1 0\n3 0 1 2\n", true, ": "},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(std::string(format.ext) + (format.single ? " float" : ""));
        for (const EdgeNumber& row : edge_numbers()) {
            const std::string bytes = format.before + row.token + format.after;
            const std::optional<double> expected =
                format.single ? (row.as_float ? std::optional<double>(*row.as_float) : std::nullopt)
                              : row.as_double;
            if (expected) {
                Eigen::MatrixXd V = kTriV;
                V(1, 1) = *expected;
                expect_reads(format.reader, format.ext, {row.token, bytes, V, kTriF});
            } else {
                expect_refused(format.reader, format.ext, row.token, bytes,
                               std::string(format.where) + "number out of " +
                                   (format.single ? "float" : "double") + " range '" + row.token +
                                   "'\n");
            }
        }
    }
}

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
    // A trailing comment changes nothing: each fault is named where it is.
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
        {"truncated vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n",
         "the file ends after line 4, holding 2 of 3 vertices"},
        {"truncated faces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n" + kPad, "1 of 2 faces"},
        {"short vertex", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n" + kPad,
         "line 4: vertex has fewer than 3 coordinates"},
        // Shorter than its counts promise only because of the fault itself.
        {"short vertex, nothing after", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
         "line 4: vertex has fewer than 3 coordinates"},
        {"malformed number", "OFF\n3 1 0\n0 0 0\n1 0x 0\n0 1 0\n3 0 1 2\n",
         "malformed number '0x'"},
        {"not finite", "OFF\n3 1 0\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n", "not finite"},
        {"infinite", "OFF\n3 1 0\n0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n", "not finite"},
        {"overflowing number", "OFF\n3 1 0\n0 0 0\n1 1e999 0\n0 1 0\n3 0 1 2\n",
         "line 4: number out of double range '1e999'"},
        {"two-corner face", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n" + kPad,
         "line 6: face has fewer than 3 corners"},
        {"two-corner face, nothing after", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n",
         "line 6: face has fewer than 3 corners"},
        {"short face line, nothing after", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
         "line 6: face has fewer indices than its count"},
        {"face short of its count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", "fewer indices"},
        {"index past the end", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "vertex index 3 outside"},
        {"negative index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
         "vertex index -1 outside"},
        {"malformed index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1.0 2\n", "malformed index"},
        {"no faces", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "no faces"},
        // Counts far beyond the file: nothing is allocated for them.
        {"huge counts", "OFF\n2000000000 2000000000 0\n0 0 0\n",
         "the file ends after line 3, holding 1 of 2000000000 vertices"},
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

// ---------------------------------------------------------------- PLY

// Appends value to bytes in the given byte order.
template <typename T>
void put(std::string& bytes, T value, bool big_endian) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    const uint16_t probe = 1;
    const bool host_little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes += static_cast<char>(b[(big_endian == host_little) ? sizeof(T) - 1 - i : i]);
}

// A binary PLY quad: x, y, z of type C between two other vertex values, an
// edge element to skip, and faces with a texture list before the corners, the
// corner list counted by N with indices of type I.
template <typename C, typename N, typename I>
std::string binary_quad(bool big_endian, const char* c_name, const char* n_name, const char* i_name,
                        const char* line_end) {
    std::string h = std::string("ply") + line_end + "format " +
                    (big_endian ? "binary_big_endian" : "binary_little_endian") + " 1.0" +
                    line_end + "comment made by hand" + line_end + "element vertex 4" + line_end +
                    "property uchar red" + line_end + "property " + c_name + " x" + line_end +
                    "property " + c_name + " y" + line_end + "property " + c_name + " z" +
                    line_end + "property float nx" + line_end + "element edge 1" + line_end +
                    "property int vertex1" + line_end + "property int vertex2" + line_end +
                    "element face 1" + line_end + "property list uchar float texcoord" + line_end +
                    "property list " + n_name + " " + i_name + " vertex_index" + line_end +
                    "end_header" + line_end;
    const int xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& p : xy) {
        put<uint8_t>(h, 200, big_endian);
        put<C>(h, static_cast<C>(p[0]), big_endian);
        put<C>(h, static_cast<C>(p[1]), big_endian);
        put<C>(h, static_cast<C>(0), big_endian);
        put<float>(h, 1.0f, big_endian);
    }
    put<int32_t>(h, 0, big_endian);
    put<int32_t>(h, 1, big_endian);
    put<uint8_t>(h, 2, big_endian);
    put<float>(h, 0.5f, big_endian);
    put<float>(h, 0.25f, big_endian);
    put<N>(h, 4, big_endian);
    for (int k = 0; k < 4; ++k) put<I>(h, static_cast<I>(k), big_endian);
    return h;
}

const char* kPlyAsciiHead =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
    "property double z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";

TEST_F(MeshFormats, PlyVariants) {
    const GoodCase cases[] = {
        {"ascii", std::string(kPlyAsciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kTriV, kTriF},
        {"ascii, CRLF, comments, other elements and properties",
         "ply\r\nformat ascii 1.0\r\ncomment by hand\r\nobj_info none\r\nelement vertex 3\r\n"
         "property float z\r\nproperty float nx\r\nproperty float y\r\nproperty float x\r\n"
         "element material 1\r\nproperty list uchar float rgb\r\nelement face 1\r\n"
         "property list uchar float texcoord\r\nproperty list int uint vertex_index\r\n"
         "property uchar flags\r\nend_header\r\n"
         "0 1 0 0\r\n0 1 0 1\r\n0 1 1 0\r\n3 .5 .5 .5\r\n2 0 1   3 0 1 2 7\r\n",
         kTriV, kTriF},
        {"ascii polygon split as a fan",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty int x\nproperty int y\n"
         "property int z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
         kQuadV, kQuadF},
        {"ascii float keeps the nearest float",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "0.1 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         rows_d({{static_cast<double>(0.1f), 0, 0}, {1, 0, 0}, {0, 1, 0}}), kTriF},
        {"little endian float/uchar/int",
         binary_quad<float, uint8_t, int32_t>(false, "float", "uchar", "int", "\n"), kQuadV,
         kQuadF},
        {"big endian float32/uint8/int32",
         binary_quad<float, uint8_t, int32_t>(true, "float32", "uint8", "int32", "\n"), kQuadV,
         kQuadF},
        {"big endian double/ushort/uint, CRLF header",
         binary_quad<double, uint16_t, uint32_t>(true, "double", "ushort", "uint", "\r\n"), kQuadV,
         kQuadF},
        {"little endian float64/int16/uint16",
         binary_quad<double, int16_t, uint16_t>(false, "float64", "int16", "uint16", "\n"), kQuadV,
         kQuadF},
        {"big endian short/char/uchar",
         binary_quad<int16_t, int8_t, uint8_t>(true, "short", "char", "uchar", "\n"), kQuadV,
         kQuadF},
        {"little endian int32/uint32/short",
         binary_quad<int32_t, uint32_t, int16_t>(false, "int32", "uint32", "short", "\r\n"), kQuadV,
         kQuadF},
    };
    for (const GoodCase& tc : cases) expect_reads(read_ply, "ply", tc);
}

TEST_F(MeshFormats, PlyBinaryBitsAreKept) {
    // Doubles that no decimal rounding would keep, in both byte orders.
    const double odd[3] = {0.1 + 0.2, -std::numeric_limits<double>::denorm_min(), 1.0 / 3.0};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        std::string bytes = std::string("ply\nformat ") +
                            (big ? "binary_big_endian" : "binary_little_endian") +
                            " 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                            "property double z\nelement face 1\n"
                            "property list uchar int vertex_indices\nend_header\n";
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) put<double>(bytes, odd[(i + c) % 3], big);
        put<uint8_t>(bytes, 3, big);
        for (int k : {2, 1, 0}) put<int32_t>(bytes, k, big);
        Eigen::MatrixXd want(3, 3);
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) want(i, c) = odd[(i + c) % 3];
        expect_reads(read_ply, "ply", {"odd doubles", bytes, want, rows_i({{2, 1, 0}})});
    }
}

TEST_F(MeshFormats, PlyDamaged) {
    const std::string head = kPlyAsciiHead;
    const std::string le_head =
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n";
    std::string le_nan = le_head;
    for (float v :
         {0.f, 0.f, 0.f, 1.f, std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f, 1.f, 0.f})
        put<float>(le_nan, v, false);
    put<uint8_t>(le_nan, 3, false);
    for (int k = 0; k < 3; ++k) put<int32_t>(le_nan, k, false);
    std::string le_good = le_head;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put<float>(le_good, v, false);
    put<uint8_t>(le_good, 3, false);
    for (int k = 0; k < 3; ++k) put<int32_t>(le_good, k, false);
    std::string le_long_list = le_head;
    le_long_list.replace(le_long_list.find("list uchar int"), 14, "list int int");
    for (int k = 0; k < 9; ++k) put<float>(le_long_list, 0.f, false);
    put<int32_t>(le_long_list, 1000000000, false);
    put<int32_t>(le_long_list, 0, false);

    struct Bad {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    const Bad cases[] = {
        {"empty file", "", "no \"ply\" line"},
        {"no magic", "format ascii 1.0\nend_header\n", "no \"ply\" line"},
        {"no end_header", "ply\nformat ascii 1.0\nelement vertex 3\n", "end_header"},
        {"unknown format", "ply\nformat binary 1.0\nend_header\n", "unknown format"},
        {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty real x\nend_header\n",
         "unknown property type 'real'"},
        {"unknown header line", "ply\nformat ascii 1.0\nelemnt vertex 1\nend_header\n",
         "unknown header line"},
        {"truncated ascii", head + "0 0 0\n1 0 0\n0 1 0\n3 0 1\n", "ends inside the data"},
        {"truncated binary faces", le_good.substr(0, le_good.size() - 2), "longer than the rest"},
        {"truncated binary vertices", le_good.substr(0, le_head.size() + 10),
         "more than the file can hold"},
        {"huge count",
         "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n",
         "more than the file can hold"},
        {"huge list", le_long_list, "longer than the rest"},
        {"malformed number", head + "0 0 0\n1 0 0\n0 1e 0\n3 0 1 2\n", "malformed number '1e'"},
        {"malformed index", head + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2.0\n", "malformed integer"},
        {"not finite ascii", head + "0 0 0\n1 0 0\n0 inf 0\n3 0 1 2\n", "not finite"},
        {"not finite binary", le_nan, "not finite"},
        {"two-corner face", head + "0 0 0\n1 0 0\n0 1 0\n2 0 1\n", "fewer than 3 corners"},
        {"index past the end", head + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "vertex index 3 outside"},
        {"negative index", head + "0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "vertex index -1 outside"},
        {"no faces",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n0 1 0\n",
         "no faces"},
        {"no face element",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
         "no faces"},
        {"float indices",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar float vertex_indices\n"
         "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "not of an integer type"},
        {"vertex without z",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0\n1 0\n0 1\n3 0 1 2\n",
         "no x, y and z"},
    };
    for (const Bad& tc : cases) expect_refused(read_ply, "ply", tc.name, tc.bytes, tc.problem);
}

TEST_F(MeshFormats, PlyPrefixesAreSafe) {
    expect_prefixes_safe(read_ply, "ply",
                         std::string(kPlyAsciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    expect_prefixes_safe(
        read_ply, "ply",
        binary_quad<double, uint16_t, uint32_t>(true, "double", "ushort", "uint", "\n"));
    expect_prefixes_safe(
        read_ply, "ply",
        binary_quad<float, uint8_t, int32_t>(false, "float", "uchar", "int", "\r\n"));
}

// ---------------------------------------------------------------- OBJ

TEST_F(MeshFormats, ObjVariants) {
    const GoodCase cases[] = {
        {"plain", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kTriV, kTriF},
        {"corner forms, groups and materials",
         "# by hand\nmtllib none.mtl\no thing\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
         "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\ng side\nusemtl red\nf 1/1 2/2 3/3\n"
         "f 2//1 4//1 3//1\ns off\nf 1/1/1 2/2/1 3/3/1\n",
         rows_d({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
         rows_i({{0, 1, 2}, {1, 3, 2}, {0, 1, 2}})},
        {"negative indices count back from the face",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 1 1 0\nf -3 -1 -2\n",
         rows_d({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), rows_i({{0, 1, 2}, {1, 3, 2}})},
        {"polygon split as a fan", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", kQuadV,
         kQuadF},
        {"CRLF, tabs, w and colour values",
         "v\t0 0 0 1\r\n  v 1 0 0 1 0.5 0.5\r\nv 0 1 0\r\n\r\nf\t1 2\t3 \r\n", kTriV, kTriF},
        {"vertex order kept when faces come first", "v 0 0 0\nf 1 2 3\nv 1 0 0\nv 0 1 0\n", kTriV,
         kTriF},
        {"last line without line end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", kTriV, kTriF},
        {"byte-order mark before the first vertex",
         "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kTriV, kTriF},
        // Written by common exporters: a corner with its normal left out, and
        // a comment after the corners.
        {"corner v// without a normal",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1// 2// 3//\n"
         "f 1//1 3// -1//\n",
         kQuadV, kQuadF},
        {"comment after the corners",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 # first\nf 1 3 4\t#second 5 6\n", kQuadV,
         kQuadF},
        {"comment right after a corner's blank", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 #\n", kTriV,
         kTriF},
        // The nearest double to each decimal, as written.
        {"coordinates exact to the last bit",
         "v 0.1 0.30000000000000004 -1e-300\nv 4000000.1 1 0\nv 0 1 0\nf 1 2 3\n",
         rows_d({{0.1, 0.30000000000000004, -1e-300}, {4000000.1, 1, 0}, {0, 1, 0}}), kTriF},
    };
    for (const GoodCase& tc : cases) expect_reads(read_obj, "obj", tc);
}

TEST_F(MeshFormats, ObjDamaged) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Bad {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    const Bad cases[] = {
        {"empty file", "", "no faces"},
        {"only vertices", tri, "no faces"},
        {"malformed number", "v 0 0 0\nv 1 0x 0\nv 0 1 0\nf 1 2 3\n", "line 2: malformed number"},
        {"short vertex", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n", "line 2: vertex has fewer than 3"},
        {"not finite", "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n", "not finite"},
        {"two-corner face", tri + "f 1 2\n", "fewer than 3 corners"},
        {"empty face", tri + "f \n", "fewer than 3 corners"},
        {"malformed corner", tri + "f 1 2/ 3\n", "malformed face corner '2/'"},
        {"corner with junk", tri + "f 1 2x 3\n", "malformed face corner"},
        {"index zero", tri + "f 0 1 2\n", "vertex index 0 (indices count from 1)"},
        {"index past the end", tri + "f 1 2 4\n", "vertex index 4 outside the 3 vertices"},
        {"relative index before the first vertex", tri + "f -1 -2 -4\n",
         "vertex index -4 reaches before"},
        {"index beyond int", tri + "f 1 2 99999999999\n", "malformed face corner"},
        {"texture index without a normal", tri + "f 1 2/1/ 3\n", "malformed face corner '2/1/'"},
        {"three slashes", tri + "f 1 2/// 3\n", "malformed face corner '2///'"},
        {"normal index that is no number", tri + "f 1 2//x 3\n", "malformed face corner '2//x'"},
        {"comment glued to a corner", tri + "f 1 2 3#c\n", "malformed face corner '3#c'"},
        {"comment before the third corner", tri + "f 1 2 # 3\n",
         "line 4: face has fewer than 3 corners"},
        {"comment on a vertex line before its third coordinate", "v 0 0 # 0\n" + tri + "f 1 2 3\n",
         "line 1: malformed number '#'"},
        // A bad index is named only after the whole file was read: a
        // malformed line later on comes first.
        {"malformed line after a bad index", tri + "f 0 1 2\nf 1 2 x\n",
         "line 5: malformed face corner 'x'"},
    };
    for (const Bad& tc : cases) expect_refused(read_obj, "obj", tc.name, tc.bytes, tc.problem);
}

TEST_F(MeshFormats, ObjPrefixesAreSafe) {
    expect_prefixes_safe(read_obj, "obj",
                         "# c\nv 0 0 0\nv 1.5 0 0 1\nvt 0 0\nvn 0 0 1\nv 1 1e1 0\n"
                         "f 1/1/1 2//1 -1\nv 0 1 0\nf 1 2 3 4\nf 1// 2// 4 # c\n");
}

}  // namespace
