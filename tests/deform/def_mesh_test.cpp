/*
 * Tests the bookkeeping of the DefMesh base class through BareMesh, a subclass whose solver hooks
 * do nothing. The checks cover the default weights, the stopped state after construction, and how
 * set_handles marks each vertex as a handle or free. They also cover refusal of a handle map with
 * any key outside the mesh, the free-first order from order_vertices, and reading weights from a
 * text file. The fixture gives the mesh the addresses of a zero 5×3 V and an empty F, so later
 * changes to V are seen by the mesh.
 */
#include "deform/def_mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// The smallest concrete mesh: enough to exercise the handle bookkeeping and
// the weight file of the base class.
class BareMesh : public DefMesh {
public:
    using DefMesh::DefMesh;
    // Each hook does nothing or returns false, so only base-class code runs in these tests.
    void reserved_hook() override {}
    bool LM_Init(int) override { return false; }
    bool step() override { return false; }
    void release_solver() override {}
    void update_mesh() override {}
};

class DefMeshTest : public ::testing::Test {
protected:
    DefMeshTest() : V(Eigen::MatrixXd::Zero(5, 3)), mesh(&V, &F, DefMeshParams()) {}
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    // Declared after V and F, so both exist when the mesh is built with their addresses.
    BareMesh mesh;
};

TEST(DefMeshParams, Defaults) {
    const DefMeshParams p;
    EXPECT_EQ(p.m_rigid_weight, 2.0);
    EXPECT_EQ(p.m_smooth_weight, 50.0);
    EXPECT_EQ(p.m_pos_weight, 1.0);
    EXPECT_EQ(p.m_I_weight, 10.0);
    EXPECT_EQ(p.m_rigid_factor, 1.0);
    EXPECT_EQ(p.m_smooth_factor, 5.0);
    EXPECT_EQ(p.m_pos_factor, 10.0);
}

TEST_F(DefMeshTest, StartsStopped) {
    EXPECT_TRUE(mesh.is_stopped());
    EXPECT_FALSE(mesh.m_initialized);
    EXPECT_EQ(mesh.iter, 0);
    EXPECT_EQ(mesh.m_iter_max, 0);
}

TEST_F(DefMeshTest, SetHandlesClassifiesEveryVertex) {
    ASSERT_TRUE(mesh.set_handles({}));
    ASSERT_EQ(mesh.m_vertex_types.m_types.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(mesh.is_free_vertex(i));

    // Keys are vertex indices and values are target positions.
    ASSERT_TRUE(mesh.set_handles({{1, {0, 0, 1}}, {3, {0, 0, 2}}}));
    EXPECT_TRUE(mesh.is_handle_vertex(1));
    EXPECT_TRUE(mesh.is_handle_vertex(3));

    // A second map replaces the first and clears its marks.
    ASSERT_TRUE(mesh.set_handles({{4, {1, 1, 1}}}));
    EXPECT_EQ(mesh.m_handles.size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(mesh.is_free_vertex(i)) << "vertex " << i;
    EXPECT_TRUE(mesh.is_handle_vertex(4));

    // The mesh's own map may be passed, as the run does.
    mesh.m_handles[0] = Eigen::Vector3d(2, 2, 2);
    ASSERT_TRUE(mesh.set_handles(mesh.m_handles));
    EXPECT_TRUE(mesh.is_handle_vertex(0));
    EXPECT_TRUE(mesh.is_handle_vertex(4));

    // The table follows the vertex count, whatever its length was before.
    V = Eigen::MatrixXd::Zero(3, 3);
    mesh.m_handles.clear();
    ASSERT_TRUE(mesh.set_handles(mesh.m_handles));
    EXPECT_EQ(mesh.m_vertex_types.m_types.size(), 3u);
    EXPECT_EQ(mesh.m_vertex_types.m_free_index.size(), 3u);
}

TEST_F(DefMeshTest, SetHandlesRefusesKeysOutsideTheMesh) {
    ASSERT_TRUE(mesh.set_handles({{2, {0, 0, 0}}}));
    for (int key : {-1, 5, 1000}) {
        SCOPED_TRACE(key);
        // The keys -1, 5 (one past the last of five vertices) and 1000 all lie outside 0..4. The
        // whole map is refused even though key 0 is valid.
        EXPECT_FALSE(mesh.set_handles({{0, {0, 0, 0}}, {key, {1, 2, 3}}}));
        // Nothing changed.
        EXPECT_EQ(mesh.m_handles.size(), 1u);
        EXPECT_TRUE(mesh.is_handle_vertex(2));
        EXPECT_TRUE(mesh.is_free_vertex(0));
    }
}

TEST_F(DefMeshTest, OrderVerticesPutsFreeVerticesFirst) {
    mesh.set_handles({});
    mesh.order_vertices();
    // With no handles the order is the identity and all five vertices count as free.
    EXPECT_EQ(mesh.m_order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mesh.m_vertex_types.m_free_num, 5);

    mesh.set_handles({{1, {0, 0, 0}}, {3, {0, 0, 0}}});
    mesh.order_vertices();
    // Free vertices 0, 2, 4 come first in index order, then handles 1, 3. m_free_index gives each
    // free vertex its place among them, so vertex 4 maps to 2.
    EXPECT_EQ(mesh.m_order, (std::vector<int>{0, 2, 4, 1, 3}));
    EXPECT_EQ(mesh.m_vertex_types.m_free_num, 3);
    EXPECT_EQ(mesh.m_vertex_types.m_free_index[0], 0);
    EXPECT_EQ(mesh.m_vertex_types.m_free_index[2], 1);
    EXPECT_EQ(mesh.m_vertex_types.m_free_index[4], 2);
}

TEST_F(DefMeshTest, WeightFile) {
    const std::string dir = make_temp_dir();
    struct Case {
        std::string name;
        std::string text;
        double rigid, smooth, pos, I;
    };
    // In the third case pos_weight is read as 6, then "abc" stops reading, so rigid_weight stays
    // at 2 and smooth_weight at 50.
    const Case cases[] = {
        {"stops at end", "rigid_weight: 4 end smooth_weight: 9", 4, 50, 1, 10},
        {"all keys, other tokens skipped",
         "# x I_weight: 3 pos_weight: 0.5\nfoo smooth_weight: 7\n", 2, 7, 0.5, 3},
        {"bad number ends reading", "pos_weight: 6 rigid_weight: abc smooth_weight: 9", 2, 50, 6,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mesh for each case, so weights read in one case do not carry into the next.
        BareMesh m(&V, &F, DefMeshParams());
        const std::string path = dir + "/weights.txt";
        ASSERT_TRUE(write_text_file(path, c.text));
        m.read_weight_file(path);
        EXPECT_EQ(m.m_params.m_rigid_weight, c.rigid);
        EXPECT_EQ(m.m_params.m_smooth_weight, c.smooth);
        EXPECT_EQ(m.m_params.m_pos_weight, c.pos);
        EXPECT_EQ(m.m_params.m_I_weight, c.I);
        // The weight file sets only weights; the factors keep their defaults.
        EXPECT_EQ(m.m_params.m_smooth_factor, 5.0);
    }

    testing::internal::CaptureStdout();
    // A missing file prints one warning line and leaves every weight at its default.
    mesh.read_weight_file(dir + "/missing.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning:no weight file!\n");
    EXPECT_EQ(mesh.m_params.m_rigid_weight, 2.0);
}

}  // namespace
