#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <vector>

// A list of int lists stored back to back: list i is
// m_items[m_starts[i] .. m_starts[i + 1]).
struct IndexLists {
    // Read-only view of one list.
    struct List {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        std::size_t size() const { return static_cast<std::size_t>(last - first); }
        bool empty() const { return first == last; }
        int operator[](std::size_t i) const { return first[i]; }
    };

    // Number of lists.
    std::size_t size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    List operator[](std::size_t i) const {
        return List{m_items.data() + m_starts[i], m_items.data() + m_starts[i + 1]};
    }
    // Copies the lists out, for inspection.
    std::vector<std::vector<int>> to_vectors() const;

    std::vector<std::size_t> m_starts;  // size() + 1 offsets into m_items
    std::vector<int> m_items;
};

// In every builder below a face with an entry that is negative, or not below
// vertex_count when vertex_count >= 0, is left out: it gets no list entries,
// pairs with no face, and its rows of TT and TTi stay -1. The lists cover the
// indices 0 to the largest entry of the remaining faces.

// Vertex-vertex lists: list v holds every vertex sharing a face edge with v,
// ascending, each once.
//   F             #F by 3 indices into V
//   VV            out: one list per vertex index up to the largest entry of F
//   vertex_count  number of vertices, or -1 when unknown
void build_vertex_vertex(const Eigen::MatrixXi& F, IndexLists& VV, int vertex_count = -1);

// Vertex-face lists: list v holds every face with v as a corner, ascending,
// once per corner equal to v.
//   F             #F by 3 indices into V
//   VF            out: one list per vertex index up to the largest entry of F
//   vertex_count  number of vertices, or -1 when unknown
void build_vertex_triangle(const Eigen::MatrixXi& F, IndexLists& VF, int vertex_count = -1);

// Face-face adjacency across edges; edge i of face f joins corners i and
// (i + 1) mod 3. Faces sharing an undirected edge are linked in face order.
//   F             #F by 3 indices into V
//   TT            out: #F by 3, TT(f, i) the face across edge i of f, or -1
//   TTi           out: #F by 3, the index of the shared edge within TT(f, i), or -1
//   vertex_count  number of vertices, or -1 when unknown
void build_triangle_triangle(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi,
                             int vertex_count = -1);

// Builds all four structures and prints the two connectivity lines.
//   F             #F by 3 indices into V
//   VV, VF, TT, TTi  out: as built above
//   vertex_count  number of vertices, or -1 when unknown
// Returns false, changing and printing nothing, when F has no rows.
bool build_connectivity(const Eigen::MatrixXi& F, IndexLists& VV, IndexLists& VF,
                        Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi, int vertex_count = -1);
