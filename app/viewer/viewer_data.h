#pragma once

#include <Eigen/Core>

// What a viewer window shows: one triangle mesh with per-vertex colours and
// normals, plus an overlay of coloured points and line segments. Pure data:
// the window uploads it to OpenGL when it draws.
class ViewerData {
public:
    ViewerData();

    // Replaces the mesh, recomputes its normals and colours it light grey.
    // Faces with an index outside V are kept but never drawn.
    //   V  #V by 3 vertex positions
    //   F  #F by 3 indices into V
    void set_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

    // Sets the per-vertex colours of the mesh.
    //   C  #V by 3 colours (red, green, blue in [0, 1]), one row per vertex
    // Returns false, changing nothing, when C has another shape.
    bool set_colors(const Eigen::MatrixXd& C);

    // Appends points to the overlay.
    //   P  #P by 3 positions
    //   C  #P by 3 colours, or 1 by 3 for all of them
    // Returns false, changing nothing, when the shapes do not match.
    bool add_points(const Eigen::MatrixXd& P, const Eigen::MatrixXd& C);

    // Appends line segments to the overlay.
    //   P1  #L by 3 start positions
    //   P2  #L by 3 end positions
    //   C   #L by 3 colours, or 1 by 3 for all of them
    // Returns false, changing nothing, when the shapes do not match.
    bool add_edges(const Eigen::MatrixXd& P1, const Eigen::MatrixXd& P2, const Eigen::MatrixXd& C);

    Eigen::MatrixXd m_V;        // #V by 3 vertex positions
    Eigen::MatrixXi m_F;        // #F by 3 indices into m_V
    Eigen::MatrixXd m_normals;  // #V by 3 area-weighted vertex normals
    Eigen::MatrixXd m_colors;   // #V by 3 vertex colours
    bool m_mesh_changed;        // set when the mesh or its colours change

    // Overlay rows: x, y, z, red, green, blue per point; x1, y1, z1, x2, y2,
    // z2, red, green, blue per segment. Either may be emptied by resizing it
    // to 0 by 0; a matrix of another width is drawn as empty.
    Eigen::MatrixXd points;
    Eigen::MatrixXd lines;
};
