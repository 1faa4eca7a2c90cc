#pragma once

#include <Eigen/Core>

// Casts the ray through a window position into the scene and finds the
// nearest triangle it hits (either side of the triangle counts).
//   pos       window position (x, y), y counting up from the viewport's bottom
//   modelview 4 by 4 mesh-to-eye matrix
//   proj      4 by 4 eye-to-clip matrix
//   viewport  x, y, width, height of the viewport in the same pixels as pos
//   V         #V by 3 vertex positions
//   F         #F by 3 indices into V; faces with an index outside V are skipped
//   fid       row of F hit first (output, set only on a hit)
//   bc        barycentric coordinates of the hit point in the corner order of
//             that row: hit = bc(0) V(F(fid,0)) + bc(1) V(F(fid,1)) + bc(2) V(F(fid,2))
//             (output, set only on a hit)
// Returns true when the ray hits a triangle; false on a miss or when the
// matrices cannot be inverted.
bool unproject_onto_mesh(const Eigen::Vector2f& pos, const Eigen::Matrix4f& modelview,
                         const Eigen::Matrix4f& proj, const Eigen::Vector4f& viewport,
                         const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int& fid,
                         Eigen::Vector3d& bc);
