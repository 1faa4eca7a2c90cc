#pragma once

#include <Eigen/Core>
#include <memory>
#include <utility>
#include <vector>

#include "deformation_graph/fast_marching/front_heap.h"
#include "deformation_graph/fast_marching/mesh_connectivity.h"

// Distance of a vertex no front has reached, and of a triangle that offers no
// candidate. On a mesh large enough, reached vertices lie farther than this:
// whether a record was reached is told by its source (-1 while not reached).
constexpr double kUnreachedDistance = 1e15;

// Per-vertex state of the geodesic fast marching.
struct FastMarchingVertex {
    enum State { far = 0, trial = 1, frozen = 2 };

    FastMarchingVertex() = default;

    // Source -1, distance unreached, state far; the index stays.
    void reset() {
        m_source = -1;
        m_distance = kUnreachedDistance;
        m_state = far;
    }

    int m_index = -1;                        // row of the vertex in V
    int m_source = -1;                       // seed whose front set the distance
    double m_distance = kUnreachedDistance;  // geodesic distance found so far
    int m_state = far;                       // far, trial or frozen
    int m_heap_slot = -1;                    // position in the front while trial
};

// Settings of a march. The arrays are owned by whoever installs them.
struct FastMarchingParams {
    double m_radius = 1e9;      // a march ends at the first frozen distance >= this
    double* m_cost = nullptr;   // per-vertex cost factor, or none for 1.0
    double* m_bound = nullptr;  // per-vertex largest distance to enter the front, or none
};

// Geodesic distances on a triangle mesh by fast marching from seed vertices.
// Distances and sources stay in the records from one march to the next.
class FastMarching {
public:
    FastMarching() = default;
    FastMarching(const FastMarching&) = delete;
    FastMarching& operator=(const FastMarching&) = delete;

    // Prepares the object for a mesh: builds the connectivity unless the
    // object already holds it for this face count, makes one reset record per
    // vertex and empties m_seeds.
    //   V  #V by 3 vertex positions
    //   F  #F by 3 indices into V
    void init(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

    // Builds m_VV, m_VF, m_TT and m_TTi from F (faces naming a vertex outside
    // V are left out). Returns false, changing nothing, when V or F has no rows.
    bool build_connectivity(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

    // Marches from the seeds: seeds start at distance 0 with themselves as
    // source, every reached vertex gets its distance and source, and the march
    // ends when the front is empty or a frozen distance reaches m_radius.
    // Seeds outside [0, #V) are skipped; a vertex that no face uses has no
    // neighbours. Appends the seeds to m_seeds.
    //   V      #V by 3 vertex positions, as given to init
    //   F      #F by 3 indices into V, as given to init
    //   seeds  vertex indices
    void march(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const std::vector<int>& seeds);

    // False when a bound array is installed and d exceeds the record's bound.
    bool may_enter(const FastMarchingVertex& record, double d) const;

    // Called with every frozen vertex that does not end the march; does nothing.
    void on_frozen(FastMarchingVertex& record);

    // Vertices that the last march put into its front, in order of entry:
    // the only records whose state, distance or source that march changed.
    const std::vector<int>& touched() const { return m_touched; }

    // Whether some face uses vertex v, that is, whether a march can reach it
    // or leave it.
    bool on_a_face(int v) const {
        const std::size_t at = static_cast<std::size_t>(v);
        return v >= 0 && at < m_VF.size() && m_VF.m_starts[at] != m_VF.m_starts[at + 1];
    }

    // One march from the seeds, then count farthest points. The sampling stops
    // early at the first pick that is already a seed (every vertex then lies
    // at distance 0 from a seed, so each further pick would repeat it); that
    // pick is not kept, in m_seeds or in the result. Between its own picks no
    // record can change but by its marches, so each pick redoes only what the
    // previous march changed.
    //   V, F   the mesh given to init
    //   seeds  start vertices
    //   count  number of farthest points to add
    // Returns (vertex, distance before its march) for each farthest point kept.
    std::vector<std::pair<int, double>> sample_farthest(const Eigen::MatrixXd& V,
                                                        const Eigen::MatrixXi& F,
                                                        const std::vector<int>& seeds, int count);

    // Picks the farthest vertex among those on a face, from the records as
    // they stand: the lowest-numbered one that no front has reached (source
    // -1) when there is one, else the lowest-numbered one with the largest
    // distance (a distance that is not a number never wins), else, when every
    // distance is 0, the lowest-numbered vertex on a face (vertex 0 when no
    // face uses any). Installs the current distances (infinity for unreached
    // vertices) as the bound so that the march only lowers them, marches from
    // the pick and prints "max dist:=" with its distance.
    //   V, F  the mesh given to init
    // Returns (vertex, its distance before the march).
    std::pair<int, double> farthest_point(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

    // Frees the bound array installed by farthest_point and removes the bound.
    void release_bound();

    // Candidate distance of vertex C through the face (C, A, B), first-order
    // update with unfolding of an obtuse angle at C.
    //   V, F, TT, TTi, vertices  the mesh, its face adjacency and the records
    //   face    index of a face with corners C, A and B
    //   C       record being updated (its index is read)
    //   A, B    the other corners, A the one with the smaller or equal distance
    //   source  the source of the front being propagated
    //   k       cost per unit length
    //   unfold  whether an obtuse angle at C is split by unfolding
    // Returns the candidate, or kUnreachedDistance when the face offers none.
    static double update_triangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                  const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi,
                                  const std::vector<FastMarchingVertex>& vertices, int face,
                                  const FastMarchingVertex& C, const FastMarchingVertex& A,
                                  const FastMarchingVertex& B, int source, double k, bool unfold);

    // Planar wave front through a triangle from the corner distances.
    //   TA, TB  distances of the two known corners
    //   a       length from C to the corner with distance TB
    //   b       length from C to the corner with distance TA
    //   cos_t   cosine of the angle at C
    //   k       cost per unit length
    // Returns the candidate distance of C.
    static double two_point_update(double TA, double TB, double a, double b, double cos_t,
                                   double k);

    // Unfolds the faces beyond edge AB into the plane of (C, A, B) until a
    // vertex P is found whose image lies inside the obtuse angle at C (at
    // most 50 faces; a boundary edge ends the walk).
    //   V, F, TT, TTi, vertices  the mesh, its face adjacency and the records
    //   face     index of the face (C, A, B)
    //   c, a, b  vertex indices of C, A and B
    //   length   out: |CP'| for the image P' of P
    //   cos_a    out: cosine of the angle between CA and CP'
    //   cos_b    out: cosine of the angle between CP' and CB
    // Returns the record of P, or nullptr (out-parameters then untouched).
    static const FastMarchingVertex* unfold_obtuse_angle(
        const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
        const Eigen::MatrixXi& TTi, const std::vector<FastMarchingVertex>& vertices, int face,
        int c, int a, int b, double& length, double& cos_a, double& cos_b);

    // The face across the edge of face opposite its corner v.
    //   F, TT, TTi     faces and their adjacency
    //   face, v        a face and one of its corners
    //   adjacent_face  out: the face across, or -1
    //   far_vertex     out: the corner of that face off the shared edge
    //                  (untouched when there is no such face)
    // Returns adjacent_face; -1 also when v is not a corner of face.
    static int vertex_across_edge(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
                                  const Eigen::MatrixXi& TTi, int face, int v, int& adjacent_face,
                                  int& far_vertex);

    IndexLists m_VF;
    IndexLists m_VV;
    Eigen::MatrixXi m_TT;
    Eigen::MatrixXi m_TTi;
    std::vector<FastMarchingVertex> m_vertices;
    FastMarchingParams m_params;
    std::vector<int> m_seeds;

private:
    // For entry e of m_VF.m_items (face f in the list of vertex c): the two
    // other corners of f in cyclic order after c, the lengths of the edges
    // from c to them and the cosine of the angle at c, computed as the
    // triangle update computes them, so that a march reads one record per
    // face instead of searching the face and reading three positions.
    struct Corner {
        int m_other[2];
        double m_length[2];
        double m_cos;
    };
    // What unfolding finds for an entry whose angle is obtuse, for either
    // other corner as A (index 0: m_other[0]); m_vertex is the vertex P, -1
    // when the walk finds none, -2 until walked.
    struct Unfolding {
        std::size_t m_entry;
        int m_vertex[2];
        double m_length[2];
        double m_cos_a[2];
        double m_cos_b[2];
    };
    // farthest_point; with since_last_pick the records are known to have
    // changed since the previous pick only by the object's own marches.
    std::pair<int, double> pick_farthest(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                         bool since_last_pick);
    // Brings the bound array and the farthest-vertex tree up to the current
    // records: from all of them, or, with since_last_pick and when the one
    // march since the last pick touched few records, from those alone.
    void sync_bound(bool since_last_pick);
    // Fills m_corners and m_unfoldings from m_VF, V and F.
    void find_corners(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
    // The unfolding of obtuse corner entry e of vertex c with other corner
    // `first` as A (see Unfolding), walked on first use.
    const Unfolding& unfolding(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int c,
                               std::size_t e, int first);

    FrontHeap m_front;
    // Frees memory taken with std::aligned_alloc.
    struct FreeMemory {
        void operator()(void* p) const;
    };
    std::unique_ptr<Corner[], FreeMemory> m_corners;  // on large pages where offered
    std::size_t m_corner_count = 0;
    std::vector<Unfolding> m_unfoldings;  // in entry order
    std::vector<int> m_unfolding_starts;  // per vertex, into m_unfoldings
    // V as given to init: m_corners hold its geometry. V must not change
    // between init and march; a march on another matrix computes them again.
    const double* m_corners_of = nullptr;
    Eigen::Index m_corners_rows = -1;
    // A mesh 2^64 or more across has its geometry taken from its positions
    // divided by 2^m_length_exponent (kept in m_scaled_positions), so that no
    // square of a length overflows; lengths and distances are then multiplied
    // back. Any smaller mesh uses its positions as they are (exponent 0).
    int m_length_exponent = 0;
    Eigen::MatrixXd m_scaled_positions;
    std::vector<int> m_touched;
    std::vector<int> m_repeated_seeds;  // extra listings of seeds named twice
    long m_march_count = 0;
    // Bound array owned for farthest_point, and a max tree over the vertices
    // on a face, ranked as farthest_point ranks them (lowest index on ties),
    // in step with the records as of m_synced_march.
    std::vector<double> m_bound_storage;
    std::vector<int> m_far_tree;
    std::size_t m_far_leaves = 0;
    // Tree nodes waiting to be redone, one level at a time, each marked once.
    std::vector<char> m_far_mark;
    std::vector<std::size_t> m_far_level;
    std::vector<std::size_t> m_far_next;
    long m_synced_march = -1;
};
