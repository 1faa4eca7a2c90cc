// Awkward meshes taken through the whole program, from the mesh file to
// "deformedMesh.off": no crash, no hang, and a deformed mesh with finite
// coordinates whose handles reached their targets. Where the graph has nodes
// that no handle reaches (on a component without handles), those nodes are
// held in place and the solve still ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/mesh_io.h"
#include "tests/support/test_files.h"
#include "tests/support/test_meshes.h"

namespace {

struct AwkwardCase {
    const char* name;
    AwkwardMesh kind;
    int node_count;  // "deformationGraphNodeNum:" first value
};

void PrintTo(const AwkwardCase& c, std::ostream* os) {
    *os << c.name;
}

class AwkwardMeshRun : public ::testing::TestWithParam<AwkwardCase> {};

TEST_P(AwkwardMeshRun, ReachesDeformedMesh) {
    const AwkwardCase& c = GetParam();
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_awkward_mesh(c.kind, V, F);
    ASSERT_TRUE(write_mesh(dir + "/mesh.off", V, F));

    // The grid's ends: x = 0 held at rest, x = 3 lifted by 0.5 (values that
    // single precision holds exactly).
    std::vector<std::pair<int, Eigen::Vector3d>> targets;
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        const Eigen::Vector3d p = V.row(i).transpose();
        if (p.x() == 0.0) targets.emplace_back(static_cast<int>(i), p);
        if (p.x() == 3.0) targets.emplace_back(static_cast<int>(i), p + Eigen::Vector3d(0, 0, 0.5));
    }
    std::ostringstream handles;
    handles << targets.size() << "\n";
    for (const auto& t : targets)
        handles << t.first << " " << t.second.x() << " " << t.second.y() << " " << t.second.z()
                << "\n";
    ASSERT_TRUE(write_text_file(dir + "/handles.txt", handles.str()));
    ASSERT_TRUE(write_text_file(dir + "/init.txt",
                                "mesh: mesh.off\nhandle: handles.txt\n"
                                "deformationGraphNodeNum: " +
                                    std::to_string(c.node_count) +
                                    " 6 6 2.1\nweight: 1 10 100 0.5 0.5 1\nend\n"));

    const ProcessResult run = run_program(DG_PROGRAM_PATH, dir, "n\nn\n", "", 60);
    ASSERT_FALSE(run.timed_out) << "the program hung";
    ASSERT_FALSE(run.signalled) << run.err;

    ASSERT_EQ(run.exit_code, 0) << run.err;
    Eigen::MatrixXd out_V;
    Eigen::MatrixXi out_F;
    ASSERT_TRUE(read_mesh(dir + "/deformedMesh.off", out_V, out_F));
    ASSERT_EQ(out_V.rows(), V.rows());
    EXPECT_EQ(out_F, F);
    EXPECT_TRUE(out_V.allFinite());
    for (const auto& t : targets)
        EXPECT_LT((out_V.row(t.first).transpose() - t.second).norm(), 1e-3)
            << "handle vertex " << t.first;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AwkwardMeshRun,
    ::testing::Values(AwkwardCase{"edge_of_three_faces", AwkwardMesh::edge_of_three_faces, 8},
                      AwkwardCase{"repeated_vertex", AwkwardMesh::repeated_vertex, 8},
                      AwkwardCase{"zero_area_and_needle", AwkwardMesh::zero_area_and_needle, 8},
                      AwkwardCase{"duplicated_faces", AwkwardMesh::duplicated_faces, 8},
                      AwkwardCase{"unreferenced_vertices", AwkwardMesh::unreferenced_vertices, 8},
                      // Fewer nodes than components: at least one component has none.
                      AwkwardCase{"several_components", AwkwardMesh::several_components, 2},
                      AwkwardCase{"holes", AwkwardMesh::holes, 8},
                      AwkwardCase{"handles_in_one_component", AwkwardMesh::second_component, 8}),
    [](const ::testing::TestParamInfo<AwkwardCase>& param_info) { return param_info.param.name; });

}  // namespace
