// Mesh reading and writing by file extension, and the full-precision round
// trip through every format.
#include "app/mesh_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

// One quad in each format.
const char* kQuadOff = "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
const char* kQuadObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
const char* kQuadPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";

// Runs fn and returns what it printed on standard output and standard error.
template <typename Fn>
std::pair<std::string, std::string> captured(Fn fn) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err};
}

struct ExtensionCase {
    const char* name;     // file name inside the temporary directory
    bool handled;         // a reader and writer apply
    const char* content;  // the file's bytes: the format the name would choose
};

TEST(MeshIo, ExtensionRulesForReadingAndWriting) {
    const ExtensionCase cases[] = {
        {"m.off", true, kQuadOff},          {"m.OFF", true, kQuadOff},
        {"m.Off", false, kQuadOff},         {"m.oFF", false, kQuadOff},
        {"a.b.off", true, kQuadOff},        {"m.obj", true, kQuadObj},
        {"m.OBJ", true, kQuadObj},          {"a.b.obj", true, kQuadObj},
        {"m.Obj", false, kQuadObj},         {"m.ply", true, kQuadPly},
        {"m.PLy", true, kQuadPly},          {"m.PLY", false, kQuadPly},
        {"m.Ply", false, kQuadPly},         {"m.", false, kQuadOff},
        {"m.off.bak", false, kQuadOff},     {"m.off ", false, kQuadOff},
        {"data.old/mesh", false, kQuadOff},
    };
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/data.old").c_str(), 0755), 0);
    for (const ExtensionCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string path = dir + "/" + tc.name;
        ASSERT_TRUE(write_text_file(path, tc.content));
        Eigen::MatrixXd V = Eigen::MatrixXd::Constant(1, 3, 7.0);
        Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 3, 7);
        bool ok = false;
        auto printed = captured([&] { ok = read_mesh(path, V, F); });
        EXPECT_EQ(printed.first, "");
        EXPECT_EQ(printed.second, "");
        EXPECT_EQ(ok, tc.handled);
        if (tc.handled) {
            EXPECT_EQ(V.rows(), 4);
            ASSERT_EQ(F.rows(), 2);  // the quad split as a fan
            EXPECT_EQ(F.row(0), Eigen::RowVector3i(0, 1, 2));
            EXPECT_EQ(F.row(1), Eigen::RowVector3i(0, 2, 3));
        } else {
            EXPECT_EQ(V, Eigen::MatrixXd::Constant(1, 3, 7.0));
            EXPECT_EQ(F, Eigen::MatrixXi::Constant(1, 3, 7));
        }

        // Writing with a refused name leaves the file alone.
        const std::string out_path = dir + "/out_" + tc.name;
        if (std::string(tc.name).find('/') != std::string::npos) continue;
        printed = captured([&] { ok = write_mesh(out_path, V, F); });
        EXPECT_EQ(printed.first, "");
        EXPECT_EQ(ok, tc.handled);
        EXPECT_EQ(file_exists(out_path), tc.handled);
    }
}

TEST(MeshIo, NameWithoutPointPrintsItsMessage) {
    const char* names[] = {"mesh", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        auto printed = captured([&] { EXPECT_FALSE(read_mesh(name, V, F)); });
        EXPECT_EQ(printed.first, std::string("Error: No file extension found in :") + name + "\n");
        printed = captured([&] { EXPECT_FALSE(write_mesh(name, V, F)); });
        EXPECT_EQ(printed.first, std::string("Error: No file extension found in :") + name + "\n");
    }
    // A point in a directory part decides the extension: no message.
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    auto printed = captured([&] { EXPECT_FALSE(read_mesh("../mesh", V, F)); });
    EXPECT_EQ(printed.first, "");
}

// A mesh whose coordinates need all 17 digits, plus values that six-digit
// rounding or a sloppy parser would change.
void awkward_mesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    make_sphere(2, 1.0, V, F);
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        for (int c = 0; c < 3; ++c)
            V(i, c) = u(rng) * std::pow(10.0, static_cast<int>(i % 40) - 20);
    V.row(0) << 0.1, -0.0, 1e300;
    V.row(1) << std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min();
    V.row(2) << 1.0 / 3.0, 2.0 / 3.0, 123456789.123456789;
    V.row(3) << 5e-324, 0.30000000000000004, -1e-310;
}

TEST(MeshIo, RoundTripKeepsEveryBit) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    awkward_mesh(V, F);
    const std::string dir = make_temp_dir();
    for (const char* name : {"r.off", "r.OFF", "r.obj", "r.OBJ", "r.ply", "r.PLy"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(write_mesh(path, V, F));
        Eigen::MatrixXd V2;
        Eigen::MatrixXi F2;
        ASSERT_TRUE(read_mesh(path, V2, F2));
        ASSERT_EQ(V2.rows(), V.rows());
        ASSERT_EQ(V2.cols(), 3);
        EXPECT_EQ(std::memcmp(V2.data(), V.data(), sizeof(double) * V.size()), 0);
        EXPECT_EQ(F2, F);
    }
}

TEST(MeshIo, PlyIsWrittenAsAsciiWithDoubles) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(1, 1, 1.0, 1.0, V, F);
    const std::string path = make_temp_dir() + "/g.PLy";
    ASSERT_TRUE(write_mesh(path, V, F));
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text.rfind("ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 3\n"), std::string::npos)
        << text;
}

TEST(MeshIo, DeformedMeshNameWritesOff) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(1, 1, 2.0, 1.0, V, F);
    const std::string path = make_temp_dir() + "/deformedMesh.off";
    ASSERT_TRUE(write_mesh(path, V, F));
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, "OFF\n4 2 0\n0 0 0\n2 0 0\n0 1 0\n2 1 0\n3 0 1 3\n3 0 3 2\n");
}

struct UnwritableCase {
    const char* name;
    const char* file;  // inside the temporary directory; the extension is added
    bool full_disk;    // writes beyond a few bytes fail
};

// Every writer puts its file in place only once the whole file is written:
// a path it cannot write to, or a disk that fills up, leaves an earlier file
// as it was and no other file behind, after one line naming the path.
TEST(MeshIo, FailedWritesLeaveEverythingAsItWas) {
    const UnwritableCase cases[] = {
        {"directory that does not exist", "no_such_dir/out", false},
        {"directory in the way", "dir", false},
        {"parent is a regular file", "plain/out", false},
        // A link to a device such as /dev/full is refused the same way.
        {"link to a FIFO", "fifo_link", false},
        {"full disk with an earlier file", "earlier", true},
    };
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(20, 20, 1.0, 1.0, V, F);
    for (const char* ext : {".off", ".obj", ".ply"}) {
        const std::string dir = make_temp_dir();
        ASSERT_EQ(mkdir((dir + "/dir" + ext).c_str(), 0755), 0);
        ASSERT_TRUE(write_text_file(dir + "/plain", "plain\n"));
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        ASSERT_EQ(symlink("fifo", (dir + "/fifo_link" + ext).c_str()), 0);
        ASSERT_TRUE(write_text_file(dir + "/earlier" + ext, "earlier result\n"));
        const std::set<std::string> before = directory_listing(dir);
        for (const UnwritableCase& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + " " + ext);
            const std::string path = dir + "/" + tc.file + ext;
            std::pair<std::string, std::string> printed;
            {
                std::unique_ptr<FileSizeLimit> full;
                if (tc.full_disk) full = std::make_unique<FileSizeLimit>(1000);
                // A writer that opened the FIFO would wait for a reader: the
                // alarm ends the test instead of letting it hang.
                alarm(20);
                printed = captured([&] { EXPECT_FALSE(write_mesh(path, V, F)); });
                alarm(0);
            }
            EXPECT_EQ(printed.first, "");
            EXPECT_EQ(printed.second.rfind("Error writing mesh file " + path + ": ", 0), 0u)
                << printed.second;
            EXPECT_EQ(printed.second.find('\n'), printed.second.size() - 1) << printed.second;
            EXPECT_EQ(directory_listing(dir), before);
        }
        std::string text;
        EXPECT_TRUE(read_text_file(dir + "/earlier" + ext, text));
        EXPECT_EQ(text, "earlier result\n");
    }
}

}  // namespace
