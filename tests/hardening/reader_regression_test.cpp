// Inputs that once made a file reader crash, hang or misbehave. Each is read
// through the program's own readers, which must come back promptly with the
// stated result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/handle_files.h"
#include "app/init_config.h"
#include "app/mesh_io.h"
#include "deformation_graph/deformation_graph.h"
#include "tests/support/test_files.h"

namespace {

struct MeshCase {
    const char* name;
    const char* file_name;
    std::string bytes;
    bool readable;
    Eigen::Index vertices;  // when readable
    Eigen::Index faces;     // when readable
};

const char* const kPlyTriangleHeader =
    "ply\nformat ascii 1.0\n"
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\n";
const char* const kPlyTriangleData = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

TEST(ReaderRegression, MeshFilesComeBackPromptly) {
    const std::vector<MeshCase> cases = {
        // An element without properties that declares a huge number of
        // entries used to be counted through one by one: a hang.
        {"ply element without properties, huge count", "junk.ply",
         std::string(kPlyTriangleHeader) + "element junk 9223372036854775807\nend_header\n" +
             kPlyTriangleData,
         true, 3, 1},
        {"ply element without properties before a vertex element the data cannot hold", "first.ply",
         "ply\nformat binary_little_endian 1.0\nelement junk 4000000000\n"
         "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n",
         false, 0, 0},
    };
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.file_name;
        ASSERT_TRUE(write_text_file(path, c.bytes));
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        ASSERT_EQ(read_mesh(path, V, F), c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(V.rows(), c.vertices);
        EXPECT_EQ(F.rows(), c.faces);
        EXPECT_TRUE(V.allFinite());
    }
}

// Something other than a regular file at the path of an input.
struct SpecialFile {
    const char* name;
    std::function<bool(const std::string& path)> make;
    const char* kind;  // as the message names it
};

// One reader of the program's inputs: its file name extension, and whether
// it gave the answer of a file that cannot be opened (with its outputs left
// as they were).
struct InputReader {
    const char* name;
    const char* extension;
    std::function<bool(const std::string& path)> refuses;
};

// No reader opens anything but a regular file: a directory, a FIFO without a
// writer (opening it would block) and links to endless devices are refused
// up front, with the answer of a file that cannot be opened and one line on
// standard error that names the path.
TEST(ReaderRegression, OnlyRegularFilesAreRead) {
    const SpecialFile specials[] = {
        {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
         "a directory"},
        {"FIFO without a writer", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
         "a FIFO"},
        {"link to /dev/zero",
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
         "a character device"},
        {"link to /dev/full",
         [](const std::string& p) { return symlink("/dev/full", p.c_str()) == 0; },
         "a character device"},
    };
    auto mesh_refused = [](const std::string& path) {
        Eigen::MatrixXd V = Eigen::MatrixXd::Constant(1, 3, 5.0);
        Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 3, 5);
        return !read_mesh(path, V, F) && V == Eigen::MatrixXd::Constant(1, 3, 5.0) &&
               F == Eigen::MatrixXi::Constant(1, 3, 5);
    };
    const InputReader readers[] = {
        {"configuration", ".txt",
         [](const std::string& path) {
             InitConfig config;
             config.m_mesh_path = "kept.off";
             return !read_init_config(path.c_str(), config) && config.m_mesh_path == "kept.off";
         }},
        {"OFF mesh", ".off", mesh_refused},
        {"OBJ mesh", ".obj", mesh_refused},
        {"PLY mesh", ".ply", mesh_refused},
        {"deformation graph", ".txt",
         [](const std::string& path) {
             DeformationGraph graph;
             graph.m_radius = 7.0;
             return graph.load_with_status(path) == GraphFileStatus::not_opened &&
                    graph.m_radius == 7.0 && graph.m_nodes.rows() == 0;
         }},
        {"handle file", ".txt",
         [](const std::string& path) {
             HandleTargets targets = {{1, Eigen::Vector3d(1, 2, 3)}};
             HandleFileError error = HandleFileError::none;
             return !read_handle_targets(path, targets, &error) &&
                    error == HandleFileError::not_regular && targets.size() == 1;
         }},
        {"selection file", ".txt",
         [](const std::string& path) {
             std::vector<int> labels = {4};
             HandleFileError error = HandleFileError::none;
             return !read_handle_labels(path, labels, &error) &&
                    error == HandleFileError::not_regular && labels == std::vector<int>{4};
         }},
        {"transform file", ".txt",
         [](const std::string& path) {
             double matrix[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
             double translation[3] = {9, 9, 9};
             HandleFileError error = HandleFileError::none;
             return !read_handle_transform(path, matrix, translation, &error) &&
                    error == HandleFileError::not_regular && matrix[0] == 9.0 &&
                    translation[2] == 9.0;
         }},
    };
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    int count = 0;
    for (const SpecialFile& special : specials) {
        for (const InputReader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " that is a " + special.name);
            const std::string path = dir + "/input" + std::to_string(count++) + reader.extension;
            ASSERT_TRUE(special.make(path));
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            // A reader that opened the FIFO would wait for a writer for ever:
            // the alarm ends the test instead of letting it hang.
            alarm(20);
            const bool refused = reader.refuses(path);
            alarm(0);
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(refused);
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_NE(err.find(std::string("not a regular file (") + special.kind + ")"),
                      std::string::npos)
                << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        }
    }
}

}  // namespace
