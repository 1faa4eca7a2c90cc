// Vertex-vertex, vertex-face and face-face adjacency on small hand-made face
// lists whose answers are known.
#include "deformation_graph/fast_marching/mesh_connectivity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "deformation_graph/fast_marching/fast_marching.h"

namespace {

using Lists = std::vector<std::vector<int>>;

Eigen::MatrixXi faces(const std::vector<std::vector<int>>& rows) {
    Eigen::MatrixXi F(static_cast<Eigen::Index>(rows.size()), 3);
    for (std::size_t f = 0; f < rows.size(); ++f)
        for (int j = 0; j < 3; ++j)
            F(static_cast<Eigen::Index>(f), j) = rows[f][static_cast<std::size_t>(j)];
    return F;
}

struct ConnectivityCase {
    const char* name;
    std::vector<std::vector<int>> F;
    int vertex_count;
    Lists VV, VF;
    std::vector<std::vector<int>> TT, TTi;
};

void PrintTo(const ConnectivityCase& c, std::ostream* os) {
    *os << c.name;
}

class Connectivity : public testing::TestWithParam<ConnectivityCase> {};

TEST_P(Connectivity, BuildsKnownAdjacency) {
    const ConnectivityCase& c = GetParam();
    IndexLists VV, VF;
    Eigen::MatrixXi TT, TTi;
    const Eigen::MatrixXi F = faces(c.F);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(build_connectivity(F, VV, VF, TT, TTi, c.vertex_count));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "has build the vertex_triangle connectivity!\n"
              "has build the triangle_triangle connectivity!\n");
    EXPECT_EQ(VV.to_vectors(), c.VV);
    EXPECT_EQ(VF.to_vectors(), c.VF);
    EXPECT_EQ(TT, faces(c.TT));
    EXPECT_EQ(TTi, faces(c.TTi));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Connectivity,
    testing::Values(ConnectivityCase{"SingleTriangle",
                                     {{0, 1, 2}},
                                     -1,
                                     {{1, 2}, {0, 2}, {0, 1}},
                                     {{0}, {0}, {0}},
                                     {{-1, -1, -1}},
                                     {{-1, -1, -1}}},
                    ConnectivityCase{"TwoTriangles",
                                     {{0, 1, 2}, {2, 1, 3}},
                                     -1,
                                     {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}},
                                     {{0}, {0, 1}, {0, 1}, {1}},
                                     {{-1, 1, -1}, {0, -1, -1}},
                                     {{-1, 0, -1}, {1, -1, -1}}},
                    // Edge 0-1 shared by three faces: 0 -> 1, 1 -> 2, 2 -> 1.
                    ConnectivityCase{"EdgeOfThreeFaces",
                                     {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
                                     -1,
                                     {{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 1}, {0, 1}, {0, 1}},
                                     {{0, 1, 2}, {0, 1, 2}, {0}, {1}, {2}},
                                     {{1, -1, -1}, {2, -1, -1}, {1, -1, -1}},
                                     {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}}},
                    // Vertex 1 is unused but below the largest entry: an empty list.
                    ConnectivityCase{"UnusedVertexBelowLargest",
                                     {{0, 2, 3}},
                                     -1,
                                     {{2, 3}, {}, {0, 3}, {0, 2}},
                                     {{0}, {}, {0}, {0}},
                                     {{-1, -1, -1}},
                                     {{-1, -1, -1}}},
                    // A face naming vertex 0 twice: 0 is its own neighbour, listed in the
                    // face twice, and the face pairs with itself across its two 0-1 edges.
                    ConnectivityCase{"RepeatedCorner",
                                     {{0, 1, 0}},
                                     -1,
                                     {{0, 1}, {0}},
                                     {{0, 0}, {0}},
                                     {{0, 0, -1}},
                                     {{1, 0, -1}}},
                    // Faces naming a vertex outside [0, vertex_count), or a negative one,
                    // are left out of every structure.
                    ConnectivityCase{"FacesOutsideTheMeshLeftOut",
                                     {{0, 1, 2}, {2, 1, 7}, {1, 2, -1}, {2, 1, 3}},
                                     4,
                                     {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}},
                                     {{0}, {0, 3}, {0, 3}, {3}},
                                     {{-1, 3, -1}, {-1, -1, -1}, {-1, -1, -1}, {0, -1, -1}},
                                     {{-1, 0, -1}, {-1, -1, -1}, {-1, -1, -1}, {1, -1, -1}}}),
    [](const testing::TestParamInfo<ConnectivityCase>& p) { return std::string(p.param.name); });

TEST(Connectivity, UnusedVertexAboveLargestHasNoLists) {
    Eigen::MatrixXd V = Eigen::MatrixXd::Zero(5, 3);
    FastMarching marching;
    testing::internal::CaptureStdout();
    marching.init(V, faces({{0, 1, 2}}));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(marching.m_VV.size(), 3u);
    EXPECT_EQ(marching.m_VF.size(), 3u);
    EXPECT_EQ(marching.m_vertices.size(), 5u);
}

TEST(Connectivity, EmptyInputChangesAndPrintsNothing) {
    IndexLists VV, VF;
    build_vertex_vertex(faces({{0, 1, 2}}), VV);
    build_vertex_triangle(faces({{0, 1, 2}}), VF);
    Eigen::MatrixXi TT = Eigen::MatrixXi::Constant(1, 3, 5), TTi = TT;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(build_connectivity(Eigen::MatrixXi(0, 3), VV, VF, TT, TTi));
    FastMarching marching;
    EXPECT_FALSE(marching.build_connectivity(Eigen::MatrixXd(0, 3), faces({{0, 1, 2}})));
    EXPECT_FALSE(marching.build_connectivity(Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXi(0, 3)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(VV.to_vectors(), (Lists{{1, 2}, {0, 2}, {0, 1}}));
    EXPECT_EQ(VF.to_vectors(), (Lists{{0}, {0}, {0}}));
    EXPECT_EQ(TT, Eigen::MatrixXi::Constant(1, 3, 5));
    EXPECT_EQ(marching.m_VV.size(), 0u);
    EXPECT_EQ(marching.m_TT.rows(), 0);
}

}  // namespace
