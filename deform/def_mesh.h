#pragma once

#include <Eigen/Core>
#include <map>
#include <string>
#include <vector>

// Energy weights of a deformation solve and the factors by which the weight
// schedule multiplies them after each converged stage.
struct DefMeshParams {
    DefMeshParams();

    double m_rigid_weight;   // rigidity rows
    double m_smooth_weight;  // smoothness rows
    double m_pos_weight;     // handle-position rows
    double m_I_weight;       // rows of an extra term a subclass may add
    double m_rigid_factor;   // applied to m_rigid_weight after a converged stage
    double m_smooth_factor;  // applied to m_smooth_weight after a converged stage
    double m_pos_factor;     // applied to m_pos_weight after a converged stage
};

// Role of a mesh vertex in the solve.
enum Vertex_Type_Laplacian { Vertex_Free = 0, Vertex_Handle = 1 };

// Per-vertex classification of the mesh.
struct VertexTypeTable {
    int m_free_num = 0;                          // number of free vertices
    std::vector<Vertex_Type_Laplacian> m_types;  // one entry per row of V
    std::vector<int> m_free_index;               // rank of each free vertex among the free ones
};

// Handle constraints: vertex index -> target position, in ascending index.
using HandleTargets = std::map<int, Eigen::Vector3d>;

// Abstract deformable mesh. It refers to the caller's V and F (V is deformed
// in place), holds the energy parameters and the handle constraints, and
// drives one solve through the virtual steps that a concrete mesh implements.
class DefMesh {
public:
    // V  #V by 3 vertex positions, not owned, deformed in place by solve
    // F  #F by 3 indices into V, not owned
    // params  energy weights and factors, copied
    DefMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, DefMeshParams params);
    virtual ~DefMesh();

    DefMesh(const DefMesh&) = delete;
    DefMesh& operator=(const DefMesh&) = delete;

    // Installs handle constraints and marks their vertices as handles, every
    // other vertex as free.
    //   targets  vertex index -> target position (may be m_handles itself)
    // Returns false, changing nothing, when a key is not a row of V.
    virtual bool set_handles(const HandleTargets& targets);

    // Fills m_order (free vertices, then handles, each ascending), m_free_num
    // and m_free_index from the current classification.
    virtual void order_vertices();

    // Unused extension slot.
    virtual void reserved_hook() = 0;

    // Runs one whole solve of at most n steps, then deforms V and the graph.
    //   n  step limit
    // Returns false when the solve could not be set up or a step could not be
    // computed (singular normal matrix, non-finite update); V and the graph
    // are then left as they were.
    virtual bool solve(int n);

    // Prepares the solver state for a solve of at most n steps.
    // Returns false when the state cannot be set up.
    virtual bool LM_Init(int n) = 0;

    // One iteration. Returns false when the iteration has ended.
    virtual bool step() = 0;

    // Deforms V and the graph from the solved unknowns (only after a
    // successful set-up and no failed step), then releases the solver state.
    virtual void finish();

    // Frees the solver buffers and returns to the stopped state.
    virtual void release_solver() = 0;

    // True while no solve is running.
    virtual bool is_stopped();

    // Moves V and the graph by the solved transforms.
    virtual void update_mesh() = 0;

    // Whether vertex i is classified free, respectively a handle (false for
    // an index outside the classification).
    bool is_free_vertex(int i);
    bool is_handle_vertex(int i);

    // Reads "I_weight:", "rigid_weight:", "smooth_weight:" and "pos_weight:"
    // values from a text file into m_params, up to "end". Prints a warning
    // and keeps the weights when the file cannot be opened.
    //   path  weight file
    void read_weight_file(const std::string& path);

    DefMeshParams m_params;
    VertexTypeTable m_vertex_types;
    std::vector<int> m_order;
    HandleTargets m_handles;
    bool m_initialized;
    bool m_stopped;
    int iter;
    int m_iter_max;
    Eigen::MatrixXd m_normals;
    Eigen::MatrixXd* m_V;
    Eigen::MatrixXi* m_F;

    // Set by a step that could not compute its update; cleared when a solve
    // starts. A failed solve leaves V and the graph untouched.
    bool m_solve_failed;
};
