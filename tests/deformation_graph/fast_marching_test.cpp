// The fast-marching records, the triangle update with its unfolding, and the
// front propagation: hand-solved cases, the march's stopping rules, geodesic
// distances on meshes with known distances, and agreement with a plain
// full-rebuild march.
#include "deformation_graph/fast_marching/fast_marching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/deformation_graph/plain_fast_marching.h"
#include "tests/support/test_meshes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using Vertex = FastMarchingVertex;

// Prepares marching on (V, F), swallowing the connectivity lines.
void init_quietly(FastMarching& marching, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
    testing::internal::CaptureStdout();
    marching.init(V, F);
    testing::internal::GetCapturedStdout();
}

Vertex record(int index, int source, double distance, int state) {
    Vertex r;
    r.m_index = index;
    r.m_source = source;
    r.m_distance = distance;
    r.m_state = state;
    return r;
}

void expect_same_records(const FastMarching& a, const FastMarching& b) {
    ASSERT_EQ(a.m_vertices.size(), b.m_vertices.size());
    for (std::size_t i = 0; i < a.m_vertices.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(a.m_vertices[i].m_distance, b.m_vertices[i].m_distance);
        EXPECT_EQ(a.m_vertices[i].m_source, b.m_vertices[i].m_source);
        EXPECT_EQ(a.m_vertices[i].m_state, b.m_vertices[i].m_state);
    }
    EXPECT_EQ(a.m_seeds, b.m_seeds);
}

TEST(FastMarchingRecords, InitResetAndReinit) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_grid(2, 2, 1.0, 1.0, V, F);
    FastMarching m;
    testing::internal::CaptureStdout();
    m.init(V, F);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "has build the vertex_triangle connectivity!\n"
              "has build the triangle_triangle connectivity!\n");
    ASSERT_EQ(m.m_vertices.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(m.m_vertices[i].m_index, static_cast<int>(i));
        EXPECT_EQ(m.m_vertices[i].m_source, -1);
        EXPECT_EQ(m.m_vertices[i].m_distance, 1e15);
        EXPECT_EQ(m.m_vertices[i].m_state, Vertex::far);
    }
    EXPECT_EQ(m.m_params.m_radius, 1e9);
    EXPECT_EQ(m.m_params.m_cost, nullptr);
    EXPECT_EQ(m.m_params.m_bound, nullptr);

    Vertex r = record(4, 5, 2.5, Vertex::frozen);
    r.reset();
    EXPECT_EQ(r.m_index, 4);
    EXPECT_EQ(r.m_source, -1);
    EXPECT_EQ(r.m_distance, 1e15);
    EXPECT_EQ(r.m_state, Vertex::far);

    // A second init keeps the connectivity quietly but renews records and seeds.
    m.march(V, F, {0});
    EXPECT_EQ(m.m_seeds, std::vector<int>{0});
    testing::internal::CaptureStdout();
    m.init(V, F);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(m.m_seeds.empty());
    EXPECT_EQ(m.m_vertices[4].m_distance, 1e15);
    EXPECT_EQ(m.m_VV.size(), 9u);
}

struct TwoPointCase {
    const char* name;
    double TA, TB, a, b, cos_t, k;
    double expected;
};

void PrintTo(const TwoPointCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoPointUpdate : public testing::TestWithParam<TwoPointCase> {};

TEST_P(TwoPointUpdate, GivesHandSolvedValue) {
    const TwoPointCase& c = GetParam();
    EXPECT_NEAR(FastMarching::two_point_update(c.TA, c.TB, c.a, c.b, c.cos_t, c.k), c.expected,
                1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoPointUpdate,
                         testing::Values(
                             // Height of the unit equilateral triangle: the second root.
                             TwoPointCase{"Equilateral", 0, 0, 1, 1, 0.5, 1, std::sqrt(3.0) / 2},
                             TwoPointCase{"RightAngle", 0, 0, 1, 1, 0, 1, 1 / std::sqrt(2.0)},
                             // r equals a cos theta: the strict test fails, edge path.
                             TwoPointCase{"BoundaryOfWindow", 0, 0.5, 1, 1, 0.5, 1, 1.0},
                             TwoPointCase{"ObtuseGivesEdgePath", 0, 0.2, 1, 2, -0.5, 1, 1.2},
                             // A and B coincide: linear with no root, edge path.
                             TwoPointCase{"DegenerateLinear", 1, 1, 1, 1, 1, 1, 2.0},
                             // Twice the cost doubles the height.
                             TwoPointCase{"CostFactor", 0, 0, 1, 1, 0.5, 2, std::sqrt(3.0)}),
                         [](const testing::TestParamInfo<TwoPointCase>& p) {
                             return std::string(p.param.name);
                         });

// A flat fan: the obtuse triangle (C, A, B) with C at the origin, and beyond
// its edge AB the vertex P that lies inside the angle at C.
struct ObtuseFan {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXi TT, TTi;
    std::vector<Vertex> records;
    ObtuseFan(bool with_far_side) {
        V.resize(4, 3);
        V << 0, 0, 0,    // C
            1, 0.1, 0,   // A
            -1, 0.1, 0,  // B
            0, 1, 0;     // P
        if (with_far_side) {
            F.resize(2, 3);
            F << 0, 1, 2, 2, 1, 3;
        } else {
            F.resize(1, 3);
            F << 0, 1, 2;
        }
        IndexLists VV, VF;
        testing::internal::CaptureStdout();
        build_connectivity(F, VV, VF, TT, TTi);
        testing::internal::GetCapturedStdout();
        // A plane wave travelling towards -y: T = 10 - y, so T(C) = 10.
        records = {record(0, -1, 1e15, Vertex::far), record(1, 7, 9.9, Vertex::frozen),
                   record(2, 7, 9.9, Vertex::trial), record(3, 7, 9.0, Vertex::frozen)};
    }
    double update(bool unfold) const {
        return FastMarching::update_triangle(V, F, TT, TTi, records, 0, records[0], records[1],
                                             records[2], 7, 1.0, unfold);
    }
};

TEST(TriangleUpdate, UnfoldingRecoversThePlaneWave) {
    ObtuseFan fan(true);
    const double edge_path = 9.9 + std::sqrt(1.01);
    EXPECT_NEAR(fan.update(true), 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(fan.update(false), edge_path);

    double length = -1, cos_a = -1, cos_b = -1;
    const Vertex* P = FastMarching::unfold_obtuse_angle(fan.V, fan.F, fan.TT, fan.TTi, fan.records,
                                                        0, 0, 1, 2, length, cos_a, cos_b);
    ASSERT_EQ(P, &fan.records[3]);
    EXPECT_NEAR(length, 1.0, 1e-12);
    EXPECT_NEAR(cos_a, 0.1 / std::sqrt(1.01), 1e-12);
    EXPECT_NEAR(cos_b, 0.1 / std::sqrt(1.01), 1e-12);

    // A far P is of no use: the whole triangle gives the edge path.
    fan.records[3].m_state = Vertex::far;
    EXPECT_DOUBLE_EQ(fan.update(true), edge_path);
}

TEST(TriangleUpdate, BoundaryEdgeEndsTheWalk) {
    ObtuseFan fan(false);
    double length = -1, cos_a = -1, cos_b = -1;
    EXPECT_EQ(FastMarching::unfold_obtuse_angle(fan.V, fan.F, fan.TT, fan.TTi, fan.records, 0, 0, 1,
                                                2, length, cos_a, cos_b),
              nullptr);
    EXPECT_EQ(length, -1);
    EXPECT_DOUBLE_EQ(fan.update(true), 9.9 + std::sqrt(1.01));
}

TEST(TriangleUpdate, CornerValidity) {
    ObtuseFan fan(true);
    struct Case {
        const char* name;
        int a_source, a_state, b_source, b_state;
        double expected;
    };
    const double ca = std::sqrt(1.01);
    const Case cases[] = {
        {"BothFar", 7, Vertex::far, 7, Vertex::far, 1e15},
        {"OnlyAValid", 7, Vertex::trial, 3, Vertex::frozen, 9.9 + ca},
        {"OnlyBValidAFar", 7, Vertex::far, 7, Vertex::trial, 9.9 + ca},
        {"NeitherFromThisSource", 3, Vertex::frozen, 4, Vertex::trial, 1e15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fan.records[1].m_source = c.a_source;
        fan.records[1].m_state = c.a_state;
        fan.records[2].m_source = c.b_source;
        fan.records[2].m_state = c.b_state;
        EXPECT_DOUBLE_EQ(fan.update(true), c.expected);
    }
}

TEST(TriangleUpdate, VertexAcrossEdge) {
    ObtuseFan fan(true);
    int g = 9, p = 9;
    EXPECT_EQ(FastMarching::vertex_across_edge(fan.F, fan.TT, fan.TTi, 0, 0, g, p), 1);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(p, 3);
    p = 9;
    EXPECT_EQ(FastMarching::vertex_across_edge(fan.F, fan.TT, fan.TTi, 0, 1, g, p), -1);
    EXPECT_EQ(g, -1);
    EXPECT_EQ(p, 9);
    // Not a corner of the face: no face across.
    EXPECT_EQ(FastMarching::vertex_across_edge(fan.F, fan.TT, fan.TTi, 0, 3, g, p), -1);
}

// A 4 by 4 unit grid (25 vertices) for the stopping rules.
struct UnitGrid : testing::Test {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    FastMarching m;
    void SetUp() override {
        make_grid(4, 4, 4.0, 4.0, V, F);
        init_quietly(m, V, F);
    }
    int count_state(int state) const {
        return static_cast<int>(std::count_if(m.m_vertices.begin(), m.m_vertices.end(),
                                              [&](const Vertex& r) { return r.m_state == state; }));
    }
};

TEST_F(UnitGrid, OneSeedReachesEveryVertex) {
    m.march(V, F, {12});
    EXPECT_EQ(count_state(Vertex::frozen), 25);
    for (const Vertex& r : m.m_vertices) EXPECT_EQ(r.m_source, 12);
    EXPECT_EQ(m.m_vertices[12].m_distance, 0.0);
    EXPECT_DOUBLE_EQ(m.m_vertices[13].m_distance, 1.0);
    EXPECT_EQ(m.m_seeds, std::vector<int>{12});
    m.march(V, F, {12, 12});
    EXPECT_EQ(m.m_seeds, (std::vector<int>{12, 12, 12}));
    EXPECT_EQ(count_state(Vertex::frozen), 25);
}

TEST_F(UnitGrid, DistanceEqualToRadiusEndsTheMarch) {
    m.m_params.m_radius = 1.0;
    m.march(V, F, {0});
    // Vertices 1 and 5 both lie at 1.0: the first one taken off the front
    // ends the march frozen, the other stays trial, 6 (at sqrt 2) too.
    EXPECT_EQ(m.m_vertices[0].m_state, Vertex::frozen);
    EXPECT_EQ(m.m_vertices[1].m_state + m.m_vertices[5].m_state, Vertex::frozen + Vertex::trial);
    EXPECT_EQ(m.m_vertices[6].m_state, Vertex::trial);
    EXPECT_EQ(count_state(Vertex::frozen), 2);
    EXPECT_EQ(count_state(Vertex::trial), 2);
    const int stopped = m.m_vertices[1].m_state == Vertex::frozen ? 1 : 5;
    // The stopping vertex's neighbours kept their state.
    EXPECT_EQ(m.m_vertices[stopped == 1 ? 2 : 10].m_state, Vertex::far);
}

TEST_F(UnitGrid, ZeroRadiusFreezesOnlyTheSeed) {
    m.m_params.m_radius = 0.0;
    m.march(V, F, {7});
    EXPECT_EQ(m.m_vertices[7].m_state, Vertex::frozen);
    EXPECT_EQ(count_state(Vertex::frozen), 1);
    EXPECT_EQ(count_state(Vertex::trial), 0);
}

TEST_F(UnitGrid, BoundAdmitsOnlyCandidatesNotAboveIt) {
    std::vector<double> bound(25, 100.0);
    bound[1] = 1.0;    // candidate 1.0: equal, enters
    bound[5] = 0.999;  // candidate 1.0: above, stays far
    m.m_vertices[5].m_distance = 0.5;
    m.m_vertices[5].m_source = 3;
    m.m_params.m_bound = bound.data();
    m.m_params.m_radius = 1.2;
    m.march(V, F, {0});
    EXPECT_NE(m.m_vertices[1].m_state, Vertex::far);
    EXPECT_EQ(m.m_vertices[1].m_distance, 1.0);
    EXPECT_EQ(m.m_vertices[5].m_state, Vertex::far);
    EXPECT_EQ(m.m_vertices[5].m_distance, 0.5);
    EXPECT_EQ(m.m_vertices[5].m_source, 3);
}

TEST_F(UnitGrid, SecondMarchOverwritesWhatItReaches) {
    m.march(V, F, {0});
    const double before = m.m_vertices[24].m_distance;
    m.march(V, F, {24});
    EXPECT_EQ(m.m_vertices[24].m_distance, 0.0);
    EXPECT_EQ(m.m_vertices[0].m_distance, before);
    for (const Vertex& r : m.m_vertices) EXPECT_EQ(r.m_source, 24);
}

// A march reads the positions of the matrix it is given: here one of twice
// the size, which doubles every distance exactly.
TEST_F(UnitGrid, MarchOnAnotherMatrixUsesItsPositions) {
    m.march(V, F, {6});
    std::vector<double> once;
    for (const Vertex& r : m.m_vertices) once.push_back(r.m_distance);
    const Eigen::MatrixXd doubled = 2.0 * V;
    m.march(doubled, F, {6});
    for (std::size_t i = 0; i < once.size(); ++i)
        EXPECT_EQ(m.m_vertices[i].m_distance, 2.0 * once[i]) << "vertex " << i;
}

TEST_F(UnitGrid, TrialVertexTakesAnEqualLaterOffer) {
    // Two seeds at equal distance from vertex 2: whichever freezes second
    // offers 2 an equal candidate, and 2 takes that seed as source.
    m.m_params.m_radius = 1.5;
    m.march(V, F, {1, 3});
    const Vertex& v2 = m.m_vertices[2];
    EXPECT_EQ(v2.m_distance, 1.0);
    EXPECT_TRUE(v2.m_source == 1 || v2.m_source == 3);
}

TEST(FastMarchingEdges, ComponentsSeedsOutsideAndNoConnectivity) {
    Eigen::MatrixXd V, V2;
    Eigen::MatrixXi F, F2;
    make_grid(3, 3, 1.0, 1.0, V, F);
    make_grid(2, 2, 1.0, 1.0, V2, F2);
    append_mesh(V, F, V2, F2);
    // One more vertex that no face uses, above every face entry.
    V.conservativeResize(V.rows() + 1, 3);
    V.row(V.rows() - 1) << 5, 5, 5;
    FastMarching m;
    init_quietly(m, V, F);
    m.march(V, F, {0});
    for (Eigen::Index i = 16; i < V.rows(); ++i) {
        EXPECT_EQ(m.m_vertices[static_cast<std::size_t>(i)].m_state, Vertex::far);
        EXPECT_EQ(m.m_vertices[static_cast<std::size_t>(i)].m_distance, 1e15);
    }
    // The unused vertex freezes alone; seeds without a record are skipped.
    const int lone = static_cast<int>(V.rows() - 1);
    m.march(V, F, {lone, -1, 1000});
    EXPECT_EQ(m.m_vertices[static_cast<std::size_t>(lone)].m_state, Vertex::frozen);
    EXPECT_EQ(m.m_vertices[0].m_state, Vertex::far);
    EXPECT_EQ(m.m_seeds, (std::vector<int>{0, lone}));

    // No faces at all: no connectivity, and a march freezes just the seed.
    FastMarching bare;
    init_quietly(bare, V, Eigen::MatrixXi(0, 3));
    bare.march(V, Eigen::MatrixXi(0, 3), {2});
    EXPECT_EQ(bare.m_vertices[2].m_state, Vertex::frozen);
    EXPECT_EQ(bare.m_vertices[3].m_state, Vertex::far);
}

// The farthest point is picked from the records as they stand, also when a
// caller has reset all or some of them since the last pick: each pick, its
// march and every record match a pick by a plain scan of the distances and a
// plain bounded march.
TEST(FarthestPoint, FollowsRecordsThatTheCallerReset) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    make_sphere(3, 1.0, V, F);
    jitter_vertices(V, 0.01, 8);
    const std::size_t n = static_cast<std::size_t>(V.rows());
    struct Reset {
        const char* name;
        std::function<bool(std::size_t)> resets;  // which records the caller resets
    };
    const Reset resets[] = {{"every record", [](std::size_t) { return true; }},
                            {"every seventh record", [](std::size_t i) { return i % 7 == 3; }},
                            {"one record", [](std::size_t i) { return i == 400; }}};
    // Runs one sequence of picks; a failed pick ends only its own sequence.
    const auto picks_with = [&](const Reset& reset) {
        FastMarching fast, plain;
        init_quietly(fast, V, F);
        init_quietly(plain, V, F);
        fast.march(V, F, {0});
        plain_march(plain, V, F, {0});
        std::vector<double> bound;
        // Eight picks first, so that the next one could reuse what they did;
        // then the reset, and three more picks.
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE("pick " + std::to_string(step));
            if (step == 8) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (reset.resets(i)) {
                        fast.m_vertices[i].reset();
                        plain.m_vertices[i].reset();
                    }
                }
            }
            const std::pair<int, double> plain_pick = plain_farthest_point(plain, V, F, bound);
            testing::internal::CaptureStdout();
            const std::pair<int, double> fast_pick = fast.farthest_point(V, F);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(fast_pick, plain_pick);
            expect_same_records(fast, plain);
        }
    };
    for (const Reset& reset : resets) {
        SCOPED_TRACE(reset.name);
        picks_with(reset);
    }
}

// Largest and mean difference between the marched and the exact distances
// from seed.
struct MarchError {
    double largest = 0.0;
    double mean = 0.0;
};

MarchError march_error(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int seed,
                       const std::function<double(const Eigen::Vector3d&)>& exact) {
    FastMarching m;
    init_quietly(m, V, F);
    m.march(V, F, {seed});
    MarchError e;
    for (Eigen::Index i = 0; i < V.rows(); ++i) {
        const double d = m.m_vertices[static_cast<std::size_t>(i)].m_distance;
        const double off = std::fabs(d - exact(V.row(i).transpose()));
        e.largest = std::max(e.largest, off);
        e.mean += off / static_cast<double>(V.rows());
    }
    return e;
}

struct GeodesicCase {
    const char* name;
    // Builds the mesh at a refinement level (1 coarse, 4 at least four
    // times finer) and gives the seed.
    std::function<int(int, Eigen::MatrixXd&, Eigen::MatrixXi&)> mesh;
    std::function<double(const Eigen::Vector3d&, const Eigen::Vector3d&)> exact;
    double coarse_largest;  // bounds on the coarse level's errors
    double coarse_mean;
};

void PrintTo(const GeodesicCase& c, std::ostream* os) {
    *os << c.name;
}

class GeodesicDistance : public testing::TestWithParam<GeodesicCase> {};

TEST_P(GeodesicDistance, ErrorIsSmallAndShrinksUnderRefinement) {
    const GeodesicCase& c = GetParam();
    MarchError errors[2];
    const int levels[2] = {1, 4};
    for (int l = 0; l < 2; ++l) {
        Eigen::MatrixXd V;
        Eigen::MatrixXi F;
        const int seed = c.mesh(levels[l], V, F);
        const Eigen::Vector3d s = V.row(seed).transpose();
        errors[l] =
            march_error(V, F, seed, [&](const Eigen::Vector3d& p) { return c.exact(s, p); });
    }
    EXPECT_LT(errors[0].largest, c.coarse_largest);
    EXPECT_LT(errors[0].mean, c.coarse_mean);
    // First order up to a logarithm: four times finer at least
    // shrinks the error by 0.6.
    EXPECT_LT(errors[1].largest, 0.6 * errors[0].largest);
    EXPECT_LT(errors[1].mean, 0.6 * errors[0].mean);
}

double euclidean(const Eigen::Vector3d& s, const Eigen::Vector3d& p) {
    return (p - s).norm();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeodesicDistance,
    testing::Values(GeodesicCase{"FlatGrid",
                                 [](int l, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                     make_grid(10 * l, 10 * l, 2.0, 2.0, V, F);
                                     return (10 * l + 1) * 5 * l + 5 * l;  // centre
                                 },
                                 euclidean, 0.15, 0.05},
                    // Cells five times wider than tall, sheared so that every cell's
                    // triangles have an angle of about 162 degrees.
                    GeodesicCase{"ShearedObtuseGrid",
                                 [](int l, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                     make_grid(4 * l, 20 * l, 2.0, 2.0, V, F);
                                     V.col(0) += 3.0 * V.col(1);
                                     return (4 * l + 1) * 10 * l + 2 * l;
                                 },
                                 euclidean, 0.7, 0.12},
                    GeodesicCase{"Sphere",
                                 [](int l, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                     make_sphere(l == 1 ? 2 : 5, 1.0, V, F);
                                     return 0;
                                 },
                                 [](const Eigen::Vector3d& s, const Eigen::Vector3d& p) {
                                     return std::acos(
                                         std::clamp(s.normalized().dot(p.normalized()), -1.0, 1.0));
                                 },
                                 0.08, 0.04},
                    // Distances on the tube unrolled into the plane.
                    GeodesicCase{"Cylinder",
                                 [](int l, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                     make_cylinder(24 * l, 8 * l, 1.0, 2.0, V, F);
                                     return 0;
                                 },
                                 [](const Eigen::Vector3d& s, const Eigen::Vector3d& p) {
                                     double phi = std::fabs(std::atan2(p.y(), p.x()) -
                                                            std::atan2(s.y(), s.x()));
                                     phi = std::min(phi, 2 * kPi - phi);
                                     return std::hypot(phi, p.z() - s.z());
                                 },
                                 0.25, 0.08}),
    [](const testing::TestParamInfo<GeodesicCase>& p) { return std::string(p.param.name); });

struct ReferenceCase {
    const char* name;
    std::function<void(Eigen::MatrixXd&, Eigen::MatrixXi&)> mesh;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

class AgreesWithPlainMarch : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AgreesWithPlainMarch, SameDistancesSourcesAndStates) {
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    GetParam().mesh(V, F);
    const int n = static_cast<int>(V.rows());
    FastMarching fast, plain;
    // The fast object first marches on the same faces with other positions,
    // so that anything it keeps from that mesh must be replaced by init.
    Eigen::MatrixXd moved = V;
    jitter_vertices(moved, 0.05, 3);
    init_quietly(fast, moved, F);
    fast.march(moved, F, {0});
    init_quietly(fast, V, F);
    init_quietly(plain, V, F);
    std::vector<double> bound_fast, bound_plain;

    // A sequence of marches as the graph building runs them: unbounded, then
    // bounded by the current distances, then from single seeds within a radius
    // after resets; distances carry over between them.
    const auto both = [&](const std::vector<int>& seeds) {
        fast.march(V, F, seeds);
        plain_march(plain, V, F, seeds);
        expect_same_records(fast, plain);
    };
    both({n / 3});
    both({0, n - 1, n / 2});
    for (int step = 0; step < 4; ++step) {
        bound_fast.resize(static_cast<std::size_t>(n));
        bound_plain.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            bound_fast[static_cast<std::size_t>(i)] =
                fast.m_vertices[static_cast<std::size_t>(i)].m_distance;
            bound_plain[static_cast<std::size_t>(i)] =
                plain.m_vertices[static_cast<std::size_t>(i)].m_distance;
        }
        fast.m_params.m_bound = bound_fast.data();
        plain.m_params.m_bound = bound_plain.data();
        both({(step * 7919) % n});
    }
    fast.m_params.m_bound = nullptr;
    plain.m_params.m_bound = nullptr;
    fast.m_params.m_radius = plain.m_params.m_radius = 0.3;
    for (int seed : {1, n / 2, n - 2}) {
        for (Vertex& r : fast.m_vertices) r.reset();
        for (Vertex& r : plain.m_vertices) r.reset();
        both({seed});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AgreesWithPlainMarch,
                         testing::Values(ReferenceCase{"JitteredGrid",
                                                       [](Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                                           make_grid(30, 25, 1.0, 1.0, V, F);
                                                           jitter_vertices(V, 0.01, 7);
                                                       }},
                                         ReferenceCase{"JitteredShearedGrid",
                                                       [](Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                                           make_grid(8, 40, 1.0, 1.0, V, F);
                                                           V.col(0) += 3.0 * V.col(1);
                                                           jitter_vertices(V, 0.002, 11);
                                                       }},
                                         ReferenceCase{"JitteredSphere",
                                                       [](Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
                                                           make_sphere(3, 1.0, V, F);
                                                           jitter_vertices(V, 0.01, 5);
                                                       }}),
                         [](const testing::TestParamInfo<ReferenceCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
