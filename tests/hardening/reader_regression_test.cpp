// Inputs that once made a file reader crash, hang or misbehave. Each is read
// through the program's own mesh reading, which must come back promptly with
// the stated result.
#include <gtest/gtest.h>

#include <string>

#include "app/mesh_io.h"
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

}  // namespace
