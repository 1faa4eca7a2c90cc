/*
 * Builds small triangle meshes for tests as a vertex matrix V (one x, y, z row per point) and a
 * face matrix F (three vertex indices per row): flat grids, open cylinders, subdivided and bumpy
 * spheres grown from an icosahedron, boxes and fans. Each generator resizes and fills V and F;
 * append_mesh and jitter_vertices then combine or perturb them. make_awkward_mesh starts from a 12
 * by 4 grid and adds one kind of defect, such as an edge with three faces, repeated vertices,
 * duplicated faces or holes. Shared vertices come either from exact coordinate matches
 * (MeshBuilder) or from index maps keyed on the ends of an edge.
 */
#include "tests/support/test_meshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Builds a mesh from a list of points, merging exactly equal points, and a
// list of triangles over the point list.
class MeshBuilder {
public:
    // Exact equality of all three coordinates decides whether a point is new; otherwise the index
    // of its first copy is returned.
    int add_point(double x, double y, double z) {
        auto key = std::make_tuple(x, y, z);
        auto it = m_index.find(key);
        if (it != m_index.end()) return it->second;
        int id = static_cast<int>(m_points.size());
        m_points.push_back({x, y, z});
        m_index.emplace(key, id);
        return id;
    }
    void add_triangle(int a, int b, int c) { m_faces.push_back({a, b, c}); }
    // Rows follow insertion order, so the ids from add_point are row numbers of V.
    void fill(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const {
        V.resize(static_cast<Eigen::Index>(m_points.size()), 3);
        for (size_t i = 0; i < m_points.size(); ++i)
            for (int c = 0; c < 3; ++c) V(static_cast<Eigen::Index>(i), c) = m_points[i][c];
        F.resize(static_cast<Eigen::Index>(m_faces.size()), 3);
        for (size_t i = 0; i < m_faces.size(); ++i)
            for (int c = 0; c < 3; ++c) F(static_cast<Eigen::Index>(i), c) = m_faces[i][c];
    }

private:
    std::map<std::tuple<double, double, double>, int> m_index;
    std::vector<std::array<double, 3>> m_points;
    std::vector<std::array<int, 3>> m_faces;
};

// The twelve corners of the icosahedron on the unit sphere, and its twenty
// faces, counter-clockwise seen from outside.
std::vector<Eigen::Vector3d> icosahedron_points() {
    // p is the golden ratio; (±1, ±p, 0) and its cyclic shifts are the corners of a regular
    // icosahedron, normalized onto the unit sphere.
    const double p = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Eigen::Vector3d> pts = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0},
                                        {0, -1, p}, {0, 1, p}, {0, -1, -p}, {0, 1, -p},
                                        {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
    for (auto& q : pts) q.normalize();
    return pts;
}

std::vector<std::array<int, 3>> icosahedron_faces() {
    return {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
            {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
}

}  // namespace

void make_grid(int nx, int ny, double size_x, double size_y, Eigen::MatrixXd& V,
               Eigen::MatrixXi& F) {
    // Vertex (i, j) is row j (nx + 1) + i, at x = size_x i / nx, y = size_y j / ny; e.g. nx = 2,
    // ny = 1 gives 6 vertices and 4 faces.
    V.resize(static_cast<Eigen::Index>(nx + 1) * (ny + 1), 3);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            V.row(j * (nx + 1) + i) << size_x * i / nx, size_y * j / ny, 0.0;
    F.resize(static_cast<Eigen::Index>(2) * nx * ny, 3);
    int f = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // a, b are the lower corners of cell (i, j) and c, d the upper ones; both triangles
            // share the diagonal a-d and run counter-clockwise seen from +z.
            int a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            F.row(f++) << a, b, d;
            F.row(f++) << a, d, c;
        }
}

void make_cylinder(int segments, int rings, double r, double height, Eigen::MatrixXd& V,
                   Eigen::MatrixXi& F) {
    // rings + 1 circles of segments vertices each; angle 2π is not repeated, so the seam closes
    // through the wrap k1 = (k + 1) % segments, and the ends stay open.
    V.resize(static_cast<Eigen::Index>(segments) * (rings + 1), 3);
    for (int ring = 0; ring <= rings; ++ring)
        for (int k = 0; k < segments; ++k) {
            double t = 2.0 * kPi * k / segments;
            V.row(ring * segments + k) << r * std::cos(t), r * std::sin(t), height * ring / rings;
        }
    F.resize(static_cast<Eigen::Index>(2) * segments * rings, 3);
    int f = 0;
    for (int ring = 0; ring < rings; ++ring)
        for (int k = 0; k < segments; ++k) {
            int k1 = (k + 1) % segments;
            int a = ring * segments + k, b = ring * segments + k1;
            int c = a + segments, d = b + segments;
            F.row(f++) << a, b, d;
            F.row(f++) << a, d, c;
        }
}

void make_sphere(int subdivisions, double r, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    std::vector<Eigen::Vector3d> pts = icosahedron_points();
    std::vector<std::array<int, 3>> tris = icosahedron_faces();
    // Each pass splits every triangle into four through its edge midpoints, pushed out to the unit
    // sphere; face counts run 20, 80, 320, that is 20 * 4^s.
    for (int s = 0; s < subdivisions; ++s) {
        // mid is rebuilt per pass and keyed on the sorted pair of ends, so the two triangles on
        // one edge share its midpoint instead of making two.
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            pts.push_back((pts[a] + pts[b]).normalized());
            int id = static_cast<int>(pts.size()) - 1;
            mid.emplace(key, id);
            return id;
        };
        std::vector<std::array<int, 3>> next;
        next.reserve(tris.size() * 4);
        for (const auto& t : tris) {
            int ab = midpoint(t[0], t[1]), bc = midpoint(t[1], t[2]), ca = midpoint(t[2], t[0]);
            next.push_back({t[0], ab, ca});
            next.push_back({t[1], bc, ab});
            next.push_back({t[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        tris.swap(next);
    }
    V.resize(static_cast<Eigen::Index>(pts.size()), 3);
    // Points stay on the unit sphere during subdivision and are scaled by r only here.
    for (size_t i = 0; i < pts.size(); ++i) V.row(static_cast<Eigen::Index>(i)) = r * pts[i];
    F.resize(static_cast<Eigen::Index>(tris.size()), 3);
    for (size_t i = 0; i < tris.size(); ++i)
        F.row(static_cast<Eigen::Index>(i)) << tris[i][0], tris[i][1], tris[i][2];
}

void make_bumpy_sphere(int frequency, double bump, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    // Frequencies below 1 act as 1, which keeps the icosahedron's own faces.
    const int n = std::max(frequency, 1);
    const std::vector<Eigen::Vector3d> corners = icosahedron_points();
    const std::vector<std::array<int, 3>> faces = icosahedron_faces();
    std::vector<Eigen::Vector3d> pts = corners;
    // For n = frequency: 12 corners, 30 edges of n - 1 inner points, 20 faces of (n - 1)(n - 2) /
    // 2 inner points, which sums to 10 n² + 2; e.g. n = 2 gives 42.
    pts.reserve(static_cast<size_t>(10) * n * n + 2);
    // The n - 1 inner points of every icosahedron edge, from its lower
    // corner to its higher one, made once so that both faces share them.
    std::map<std::pair<int, int>, int> edge_start;
    auto edge_point = [&](int a, int b, int t) {  // t steps from a towards b
        const auto key = std::minmax(a, b);
        auto it = edge_start.find(key);
        if (it == edge_start.end()) {
            it = edge_start.emplace(key, static_cast<int>(pts.size())).first;
            for (int s = 1; s < n; ++s)
                pts.push_back(corners[key.first] +
                              (corners[key.second] - corners[key.first]) * s / n);
        }
        // Inner points are stored from the lower-numbered corner, step s at start + s - 1; from
        // the higher corner, step t is stored step n - t. E.g. n = 4, a = 7, b = 3, t = 1 gives
        // start + 2, three steps from corner 3.
        return it->second + (a < b ? t - 1 : n - t - 1);
    };
    std::vector<std::array<int, 3>> tris;
    tris.reserve(static_cast<size_t>(20) * n * n);
    std::vector<int> ids;
    for (const auto& f : faces) {
        const int a = f[0], b = f[1], c = f[2];
        // Lattice point (i, j) is a + (b - a) i / n + (c - a) j / n.
        auto id = [&](int i, int j) -> int& {
            return ids[static_cast<size_t>(j) * (n + 1) + static_cast<size_t>(i)];
        };
        // Reset to -1 per face so no entry of the previous face can be read as this one's.
        ids.assign(static_cast<size_t>(n + 1) * (n + 1), -1);
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i + j <= n; ++i) {
                // Corners are tested before edges, since (n, 0) and (0, n) also satisfy the edge
                // tests below.
                if (i == 0 && j == 0) {
                    id(i, j) = a;
                } else if (i == n) {
                    id(i, j) = b;
                } else if (j == n) {
                    id(i, j) = c;
                } else if (j == 0) {
                    id(i, j) = edge_point(a, b, i);
                } else if (i == 0) {
                    id(i, j) = edge_point(a, c, j);
                } else if (i + j == n) {
                    // On the edge i + j = n the point is b + (c - b) j / n, so j counts steps from
                    // b.
                    id(i, j) = edge_point(b, c, j);
                } else {
                    id(i, j) = static_cast<int>(pts.size());
                    pts.push_back(corners[a] + (corners[b] - corners[a]) * i / n +
                                  (corners[c] - corners[a]) * j / n);
                }
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i + j < n; ++i) {
                // Each lattice cell gives an upward triangle, and a downward one unless it touches
                // the edge b-c: n² triangles per face, 20 n² in all.
                tris.push_back({id(i, j), id(i + 1, j), id(i, j + 1)});
                if (i + j + 1 < n) tris.push_back({id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
            }
    }
    V.resize(static_cast<Eigen::Index>(pts.size()), 3);
    for (size_t i = 0; i < pts.size(); ++i) {
        // Every point, flat ones included, is projected onto the unit sphere and scaled by a
        // radius within bump of 1, since the sine product stays in [-1, 1].
        const Eigen::Vector3d u = pts[i].normalized();
        const double r =
            1.0 + bump * std::sin(6 * u.x()) * std::sin(5 * u.y()) * std::sin(4 * u.z());
        V.row(static_cast<Eigen::Index>(i)) = r * u;
    }
    F.resize(static_cast<Eigen::Index>(tris.size()), 3);
    for (size_t i = 0; i < tris.size(); ++i)
        F.row(static_cast<Eigen::Index>(i)) << tris[i][0], tris[i][1], tris[i][2];
}

void make_box(int nx, int ny, int nz, double lx, double ly, double lz, Eigen::MatrixXd& V,
              Eigen::MatrixXi& F) {
    MeshBuilder mb;
    const int n[3] = {nx, ny, nz};
    const double len[3] = {lx, ly, lz};
    // Each face of the box: the fixed axis, its side, and the two running axes
    // ordered so that (u x v) points outwards.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // (axis + 1, axis + 2) mod 3 is a right-handed pair, so u × v points along +axis;
            // swapping them on side 0 turns it to -axis, outwards there too.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side == 0) std::swap(u, v);
            std::vector<int> ids(static_cast<size_t>(n[u] + 1) * (n[v] + 1));
            for (int j = 0; j <= n[v]; ++j)
                for (int i = 0; i <= n[u]; ++i) {
                    double p[3];
                    p[axis] = side ? len[axis] : 0.0;
                    p[u] = len[u] * i / n[u];
                    p[v] = len[v] * j / n[v];
                    // add_point merges points that two or three faces produce with equal
                    // coordinates, which is how neighbouring faces share their border vertices.
                    ids[static_cast<size_t>(j) * (n[u] + 1) + i] = mb.add_point(p[0], p[1], p[2]);
                }
            for (int j = 0; j < n[v]; ++j)
                for (int i = 0; i < n[u]; ++i) {
                    int a = ids[static_cast<size_t>(j) * (n[u] + 1) + i],
                        b = ids[static_cast<size_t>(j) * (n[u] + 1) + i + 1];
                    int c = ids[static_cast<size_t>(j + 1) * (n[u] + 1) + i],
                        d = ids[static_cast<size_t>(j + 1) * (n[u] + 1) + i + 1];
                    // Same diagonal split as make_grid, so each face keeps the winding set by u
                    // and v.
                    mb.add_triangle(a, b, d);
                    mb.add_triangle(a, d, c);
                }
        }
    mb.fill(V, F);
}

void make_fan(int faces, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    // Row 0 is the centre and rows 1 to faces lie on the unit circle; face k joins the centre to
    // rim rows k + 1 and k + 2, the last wrapping to row 1. E.g. faces = 3 gives (0,1,2), (0,2,3),
    // (0,3,1).
    V.resize(static_cast<Eigen::Index>(faces) + 1, 3);
    V.row(0) << 0.0, 0.0, 0.0;
    for (int k = 0; k < faces; ++k) {
        const double angle = 2.0 * kPi * k / faces;
        V.row(k + 1) << std::cos(angle), std::sin(angle), 0.0;
    }
    F.resize(faces, 3);
    for (int k = 0; k < faces; ++k) F.row(k) << 0, k + 1, (k + 1) % faces + 1;
}

void append_mesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2,
                 const Eigen::MatrixXi& F2) {
    const Eigen::Index nv = V.rows(), nf = F.rows();
    V.conservativeResize(nv + V2.rows(), 3);
    V.bottomRows(V2.rows()) = V2;
    F.conservativeResize(nf + F2.rows(), 3);
    // Appended faces are shifted by the old vertex count so they point at V2's rows in their new
    // place; with nv = 10, face (0, 1, 2) becomes (10, 11, 12).
    F.bottomRows(F2.rows()) = F2.array() + static_cast<int>(nv);
}

void jitter_vertices(Eigen::MatrixXd& V, double amount, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> offset(-amount, amount);
    for (int c = 0; c < 3; ++c) {
        // An axis on which all vertices agree, such as z of a flat grid, is left alone so the mesh
        // stays in its plane; a given seed always yields the same offsets.
        if (V.rows() == 0 || V.col(c).minCoeff() == V.col(c).maxCoeff()) continue;
        for (Eigen::Index i = 0; i < V.rows(); ++i) V(i, c) += offset(generator);
    }
}

void make_awkward_mesh(AwkwardMesh kind, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
    // Every kind starts from the same grid over 3 by 1: 65 vertices, 96 faces, cells 0.25 square,
    // vertex (i, j) at row j * 13 + i.
    make_grid(12, 4, 3.0, 1.0, V, F);
    const int nx = 12;
    auto vertex = [&](int i, int j) { return j * (nx + 1) + i; };
    auto add_vertex = [&](double x, double y, double z) {
        V.conservativeResize(V.rows() + 1, 3);
        V.row(V.rows() - 1) << x, y, z;
        return static_cast<int>(V.rows() - 1);
    };
    auto add_faces = [&](std::initializer_list<std::array<int, 3>> faces) {
        for (const auto& f : faces) {
            F.conservativeResize(F.rows() + 1, 3);
            F.row(F.rows() - 1) << f[0], f[1], f[2];
        }
    };
    switch (kind) {
        case AwkwardMesh::edge_of_three_faces: {
            // The diagonal of cell (5, 1) already has two faces.
            const int tip = add_vertex(1.4, 0.4, 0.5);
            add_faces({{vertex(5, 1), vertex(6, 2), tip}});
            break;
        }
        case AwkwardMesh::repeated_vertex:
            // Repeats in the first and second place, in the first and third, and one vertex used
            // three times.
            add_faces({{vertex(3, 1), vertex(3, 1), vertex(4, 1)},
                       {vertex(8, 2), vertex(9, 2), vertex(8, 2)},
                       {vertex(6, 3), vertex(6, 3), vertex(6, 3)}});
            break;
        case AwkwardMesh::zero_area_and_needle: {
            // Collinear along a grid edge, coincident with grid vertices, and
            // a needle 1e-9 off the edge from (9, 0) to (10, 0).
            const int mid = add_vertex(0.5 * (V(vertex(2, 2), 0) + V(vertex(3, 2), 0)),
                                       V(vertex(2, 2), 1), 0.0);
            // twin has the coordinates of vertex (7, 1) but its own index, so the face has zero
            // area without a repeated index.
            const int twin = add_vertex(V(vertex(7, 1), 0), V(vertex(7, 1), 1), 0.0);
            const int needle =
                add_vertex(0.5 * (V(vertex(9, 0), 0) + V(vertex(10, 0), 0)), -1e-9, 0.0);
            add_faces({{vertex(2, 2), mid, vertex(3, 2)},
                       {vertex(7, 1), twin, vertex(8, 1)},
                       {vertex(9, 0), needle, vertex(10, 0)}});
            break;
        }
        case AwkwardMesh::duplicated_faces: {
            const Eigen::Index n = F.rows();
            // Every face appears twice; odd-numbered copies swap two indices and so run the other
            // way. E.g. with 96 faces, row 97 is row 1 reversed.
            F.conservativeResize(2 * n, 3);
            for (Eigen::Index f = 0; f < n; ++f) {
                F.row(n + f) = F.row(f);
                if (f % 2 == 1) std::swap(F(n + f, 1), F(n + f, 2));
            }
            break;
        }
        case AwkwardMesh::unreferenced_vertices: {
            // One unused vertex in front of the grid (shifting every index by
            // one) and two after it.
            Eigen::MatrixXd shifted(V.rows() + 1, 3);
            shifted.row(0) << 1.5, 0.5, 2.0;
            shifted.bottomRows(V.rows()) = V;
            V = shifted;
            // Adding one to every index keeps each face on its own vertex after the insert at row
            // 0.
            F.array() += 1;
            add_vertex(100.0, -50.0, 3.0);
            add_vertex(1.5, 0.5, -2.0);
            break;
        }
        case AwkwardMesh::several_components: {
            // Three lone triangles of side 0.2, away from the grid and from each other, one at z =
            // 5.
            const double offsets[3][3] = {{10, 0, 0}, {1, 10, 0}, {-7, -7, 5}};
            for (const auto& o : offsets) {
                const int a = add_vertex(o[0], o[1], o[2]);
                const int b = add_vertex(o[0] + 0.2, o[1], o[2]);
                const int c = add_vertex(o[0], o[1] + 0.2, o[2]);
                add_faces({{a, b, c}});
            }
            break;
        }
        case AwkwardMesh::holes: {
            // Cells (3, 1), (4, 1), (4, 2) and (8, 2) removed: two holes.
            auto keep = [](Eigen::Index f) {
                // Faces 2c and 2c + 1 belong to cell c, counted along rows of 12 as in make_grid;
                // e.g. faces 64 and 65 are cell 32, i = 8, j = 2.
                const Eigen::Index cell = f / 2, i = cell % 12, j = cell / 12;
                return !((j == 1 && (i == 3 || i == 4)) || (j == 2 && (i == 4 || i == 8)));
            };
            // Sized for every face and cut to the kept count n afterwards.
            Eigen::MatrixXi kept(F.rows(), 3);
            Eigen::Index n = 0;
            for (Eigen::Index f = 0; f < F.rows(); ++f)
                if (keep(f)) kept.row(n++) = F.row(f);
            F = kept.topRows(n);
            break;
        }
        case AwkwardMesh::second_component: {
            Eigen::MatrixXd V2;
            Eigen::MatrixXi F2;
            make_grid(12, 4, 3.0, 1.0, V2, F2);
            // The copy lies at y 3 to 4, two units from the first grid, with x from 0.4 to 2.8
            // after the shift and scale; it shares no vertices with the first.
            V2.col(1).array() += 3.0;
            V2.col(0).array() += 0.5;  // x stays inside (0, 3) apart from the first grid's ends
            V2.col(0) *= 0.8;
            append_mesh(V, F, V2, F2);
            break;
        }
    }
}
