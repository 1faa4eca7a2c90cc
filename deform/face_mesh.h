#pragma once

#include <Eigen/Core>
#include <vector>

#include "deform/Varo.h"
#include "deform/def_mesh.h"
#include "deformation_graph/deformation_graph.h"
#include "sparse/normal_product.h"
#include "sparse/taucs_ccs.h"

// Deformable mesh driven by a deformation graph: one affine transform per
// graph node (12 unknowns: the 3x3 matrix row by row, then the translation),
// solved by Gauss-Newton steps on the sparse normal equations of a rigidity,
// smoothness and handle-position energy.
class SparseCholeskySolver;

class FaceMesh : public DefMesh {
public:
    // V  #V by 3 vertex positions, not owned, deformed in place by solve
    // F  #F by 3 indices into V, not owned
    // params  energy weights and factors, copied
    FaceMesh(Eigen::MatrixXd* V, Eigen::MatrixXi* F, DefMeshParams params);
    ~FaceMesh() override;

    void reserved_hook() override;

    // Sets up a solve of at most n steps: sizes, buffers, identity transforms,
    // residual, Jacobian, normal matrix and gradient. Returns false (and
    // prints why) when the graph does not match the mesh or the handles, or a
    // buffer cannot be obtained.
    bool LM_Init(int n) override;

    // One Gauss-Newton step with convergence tests and the weight schedule.
    // Returns false when the iteration has ended, and also (setting
    // m_solve_failed) when the normal matrix cannot be factored or the update
    // is not finite.
    bool step() override;

    void finish() override;
    void release_solver() override;

    // Moves every vertex of V by the blend of its nodes' transforms at x,
    // then every graph node by its own translation.
    void update_mesh() override;

    // Hook after the trial unknowns are formed; a subclass may adjust them.
    //   x_new  m_x_num trial unknowns (in/out)
    virtual void after_step(const double* x_new);

    // Replaces every row of V by its blended position at x. A vertex whose
    // node list is empty keeps its position.
    virtual void deform_vertices();

    // Fills fvec at the unknowns: rigidity rows per node, smoothness rows per
    // node-neighbour pair, position rows per handle, then extra rows.
    //   x  m_x_num unknowns (in)
    virtual void compute_residual(const double* x);

    // Hook for the rows of an extra energy term, written after the position
    // rows and the rows that hold untied nodes. A subclass that adds rows
    // counts them in m_I and adds them to m_fx_num in its compute_sizes,
    // after calling FaceMesh::compute_sizes.
    //   x  unknowns (in), row  running row counter (in/out)
    virtual void extra_residual_rows(const double* x, int& row);

    // Builds JacobianRows at x and from them Jt, J and the lower triangle of
    // J^T J, releasing the previous J^T J. Jt and J are refilled in their own
    // arrays when they have the shape of the new ones, as within a solve;
    // otherwise they are released and made anew. A matrix that cannot be
    // allocated is left null.
    //   x  m_x_num unknowns (in)
    virtual void compute_jacobian(const double* x);

    // Hook for the Jacobian rows of an extra energy term.
    virtual void extra_jacobian_rows(const double* x, int& row);

    // Writes identity matrices and zero translations for every node.
    //   x  m_x_num doubles (out)
    virtual void initial_guess(double* x);

    // Sizes the problem from the graph and the handles: m_fx_num counts the
    // three terms and the hold rows of untied nodes, and m_I is set to 0.
    // Prints the row count and, after "m_I=:", the rows beyond the three
    // terms (hold rows plus m_I).
    virtual void compute_sizes();

    // Returns m_initialized; the argument is not used.
    virtual bool is_initialized(int unused);

    // Levenberg-Marquardt loop after LM_Init in solver mode 0: damped normal
    // equations, gain ratio, damping update, until a stopping test fires or
    // k reaches kmax; then deforms V by x (the graph nodes stay) and writes
    // m_normals. A loop that already ended only prints the iteration count.
    // When the damped matrix cannot be factored the loop stops and sets
    // m_solve_failed and m_stopped; V and the graph stay as they were.
    virtual void LM_solve();

    // Unused extension slot.
    virtual void reserved_tail_hook();

    // Adds each node's translation in xs to its graph node position.
    //   xs  m_x_num unknowns (in)
    void move_nodes(const double* xs);

    // Quiet Levenberg-Marquardt loop after LM_Init in solver mode 0: calls
    // lm_step until it stops or k reaches kmax, keeping accepted steps. It
    // neither deforms the mesh nor prints besides the steps' messages.
    void lm_loop();

    // One damped step from x. On acceptance the new unknowns are in x_new
    // (the caller exchanges x and x_new), Fx is their energy and the
    // Jacobian and g belong to them; otherwise only the damping grows.
    //   accepted  whether the step was taken (out)
    // A matrix that cannot be factored sets m_solve_failed and m_stopped.
    void lm_step(bool& accepted);

    // Self-contained Gauss-Newton solve of `steps` steps with its own linear
    // solver and the weight schedule, then moves V and the graph nodes. The
    // solver buffers stay allocated.
    //   steps  number of steps
    // Returns false when the graph does not match the mesh or the handles, a
    // buffer cannot be obtained, or the normal equations cannot be solved (V
    // and the graph then stay as they were, m_solve_failed is set).
    bool solve_fixed(int steps);

    // Sets m_smooth to the number of node-neighbour pairs and returns it.
    int count_smooth_pairs();

    // Sums of squares of fvec over the rigidity, smoothness and position row
    // blocks, and in I over the rows after them (hold rows and m_I rows); y
    // is always 0.
    void sum_energy_terms(double& rigid, double& smooth, double& pos, double& I, double& y);

    // Stores the block energies in Fx_rigid .. Fx_y and prints them.
    void print_energy_terms();

    int m_rigid;
    int m_smooth;
    int m_handle_num;
    int m_fx_num;  // all residual rows, hold rows and m_I included
    int m_I;       // rows of a subclass's extra term only; 0 in FaceMesh
    DeformationGraph m_graph;
    ::JacobianRows JacobianRows;
    double Fx;
    double Fxnew;
    taucs_ccs_matrix* J;
    taucs_ccs_matrix* JtJ;
    taucs_ccs_matrix* Jt;
    int m_x_num;
    double* dp;
    double* g;
    double* x;
    double* x_new;
    double* fvec;
    // Levenberg-Marquardt scalars, set up only in solver mode 0.
    float tau;
    float e1;
    float e2;
    float e3;
    int k;
    int kmax;
    double nu;
    double mu;
    double luo;
    double m_max_g;
    double m_max_diag;
    double Fx_rigid;
    double Fx_smooth;
    double Fx_pos;
    double Fx_I;
    double Fx_y;
    int m_solver_mode;

private:
    // Finds the nodes that nothing ties to a handle: those whose group of
    // nodes, linked by neighbour lists and by shared handle vertices, holds
    // no node with a non-zero weight at a handle vertex. Such a group (a
    // component without handles, a node on an unused vertex) leaves the
    // normal equations singular, so each of its nodes is held at the
    // identity by twelve rows of weight m_I_weight. With every node tied to
    // a handle, or with m_I_weight 0, the list is empty and the energy is
    // exactly the three terms.
    void find_free_nodes();

    // Rows that hold the free nodes at the identity, twelve per node; they
    // follow the position rows and are counted in m_fx_num, never in m_I.
    int hold_rows() const { return 12 * static_cast<int>(m_free_nodes.size()); }

    // Writes the rows that hold each free node at the identity, from row on.
    //   x    m_x_num unknowns (in)
    //   row  running row counter (in/out)
    void free_node_residual_rows(const double* x, int& row);
    void free_node_jacobian_rows(int& row);

    // Allocates the unknowns, update, gradient and residual buffers for the
    // current sizes, starts from identity transforms and evaluates the
    // residual, the Jacobian with J^T J, the energy Fx and the gradient g.
    // Returns false, after the allocation message, when memory is short.
    bool set_up_unknowns();

    // Factors J^T J with its stored diagonal raised by a small multiple of its
    // largest entry, for a normal matrix without a Cholesky factor because a
    // few directions are free: a graph node without neighbours whose handle
    // vertices lie on one line leaves a turn about that line undetermined.
    // The shift holds such directions where they are and changes the rest of
    // the step only at its own small scale. Returns false when no shift gives
    // a factor (a column without any entry stays singular).
    //   solver  the step's solver, already given J^T J's pattern (in/out)
    bool factor_shifted(SparseCholeskySolver& solver);

    // Solves the normal equations (J^T J) dp = g for the update and checks
    // that it is finite.
    //   solver             linear solver of the calling loop (in/out)
    //   fresh              true: order and analyse J^T J afresh; false: reuse
    //                      the pattern the solver analysed last
    //   shift_if_singular  when J^T J has no Cholesky factor, try again with a
    //                      slightly raised diagonal (factor_shifted)
    //   caller             name for the failure message
    // Returns false, after a message and setting m_solve_failed, when no
    // usable update comes out: with untied nodes held at the identity this
    // takes weights that are 0 or not finite, a free node with m_I_weight 0,
    // or weights too far apart. With no unknowns there is nothing to solve.
    bool solve_normal_equations(SparseCholeskySolver& solver, bool fresh, bool shift_if_singular,
                                const char* caller);

    // g = -(J^T fvec) and m_max_g, its largest absolute entry.
    void update_gradient();

    // Rebuilds J, J^T and J^T J at the given unknowns, then g and m_max_g
    // from fvec, which must hold the residual there.
    //   at      m_x_num unknowns (in)
    //   caller  name for the failure message
    // Returns false, after a message and setting m_solve_failed, when a
    // matrix cannot be allocated.
    bool jacobian_and_gradient(const double* at, const char* caller);

    // End of a converged stage of the weight schedule. When the rigidity
    // weight is below its floor of 0.1, or at_limit, prints the final-stage
    // message and returns false; otherwise multiplies the three weights by
    // their factors, prints the new rigidity and smoothness weights and
    // returns true.
    //   at_limit  whether the loop has taken its last allowed step
    bool next_stage(bool at_limit);

    // Moves to x + dp: evaluates and prints the new energy, applies the two
    // energy-change convergence tests, makes the new unknowns current and
    // recomputes the Jacobian and the gradient there.
    //   caller            name for the failure message
    //   converge_stopped  set to true when a convergence test fires (in/out)
    // Returns false, after a message, when the Jacobian cannot be allocated.
    bool take_update(const char* caller, bool& converge_stopped);

    // Checks that the graph and the handles can be indexed safely: one
    // neighbour list per node, one node list per vertex of V, node indices
    // in range, no node its own neighbour, handle keys rows of V.
    bool graph_matches_mesh() const;

    // Gives every list of JacobianRows room for the entries that the kernels
    // append to it, so that the first build of a solve allocates each list
    // once at its length; later builds refill the same storage.
    void reserve_jacobian_rows();

    std::vector<int> m_free_nodes;   // nodes held at the identity, ascending
    NormalProduct m_normal_product;  // J^T J for the fixed pattern of a solve
};
