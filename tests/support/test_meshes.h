#pragma once

#include <Eigen/Core>

// Generated triangle meshes for tests and benchmarks. Every generator fills
//   V  #V by 3 vertex positions
//   F  #F by 3 indices into V, counter-clockwise seen from outside (+z for grids)

// Flat grid in the z = 0 plane over [0, size_x] x [0, size_y], with nx by ny
// cells, each split into two triangles along the diagonal from (i, j) to
// (i+1, j+1). Vertex (i, j) has index j * (nx + 1) + i.
void make_grid(int nx, int ny, double size_x, double size_y, Eigen::MatrixXd& V,
               Eigen::MatrixXi& F);

// Open tube around the z axis: radius r, z from 0 to height, `segments`
// vertices around and rings + 1 circles of them. Vertex (k, ring) has index
// ring * segments + k and lies at angle 2 pi k / segments.
void make_cylinder(int segments, int rings, double r, double height, Eigen::MatrixXd& V,
                   Eigen::MatrixXi& F);

// Closed icosphere of radius r centred at the origin: an icosahedron whose
// faces are split into four `subdivisions` times (12 vertices at 0,
// 10 * 4^s + 2 after s splits).
void make_sphere(int subdivisions, double r, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Closed, bumpy sphere of mean radius 1 centred at the origin, shaped like a
// scanned surface: every icosahedron face is split into frequency^2
// triangles (10 * frequency^2 + 2 vertices, 20 * frequency^2 faces), the
// points pushed out to the sphere and then along their direction by
// bump * sin(6x) sin(5y) sin(4z) of the unit direction (x, y, z).
// frequency 102, 204 and 408 give about 104K, 416K and 1.66M vertices.
void make_bumpy_sphere(int frequency, double bump, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Closed surface of the box [0, lx] x [0, ly] x [0, lz] with nx, ny, nz cells
// along the three axes; shared corner and edge vertices appear once.
void make_box(int nx, int ny, int nz, double lx, double ly, double lz, Eigen::MatrixXd& V,
              Eigen::MatrixXi& F);

// Unit disc in the z = 0 plane fanned from its centre, vertex 0: `faces`
// rim vertices (vertex k + 1 at angle 2 pi k / faces) and face k =
// (0, k + 1, (k + 1) mod faces + 1), so vertex 0 lies on every face.
void make_fan(int faces, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

// Appends mesh (V2, F2) to (V, F) as a separate component, shifting the face
// indices of the second mesh by the vertex count of the first.
void append_mesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::MatrixXd& V2,
                 const Eigen::MatrixXi& F2);

// Moves every vertex by an independent uniform offset in [-amount, amount] on
// each axis whose coordinates are not all equal (a flat grid stays flat),
// drawn from a generator seeded with seed, so that distances have no ties.
void jitter_vertices(Eigen::MatrixXd& V, double amount, unsigned seed);

// The awkward inputs real users bring, each built on the flat grid
// make_grid(12, 4, 3.0, 1.0): its vertices with x = 0 and x = 3 stay
// referenced by faces of one connected piece, so tests can put handles there.
enum class AwkwardMesh {
    edge_of_three_faces,    // a fin triangle on an interior grid edge
    repeated_vertex,        // faces that name one vertex twice (a a b, a b a)
    zero_area_and_needle,   // collinear, coincident and needle-thin triangles
    duplicated_faces,       // every face twice, half of the copies reversed
    unreferenced_vertices,  // unused vertices before (index 0) and after the grid's
    several_components,     // three small far triangles besides the grid
    holes,                  // interior cells of the grid removed
    second_component,       // a second grid beside the first, far enough not to touch
};

// Builds one awkward mesh (see AwkwardMesh).
//   kind  which oddity
//   V     #V by 3 vertex positions (out)
//   F     #F by 3 indices into V (out)
void make_awkward_mesh(AwkwardMesh kind, Eigen::MatrixXd& V, Eigen::MatrixXi& F);
