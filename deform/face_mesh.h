#pragma once

#include <Eigen/Core>
#include <vector>

#include "deform/Varo.h"
#include "deform/def_mesh.h"
#include "deformation_graph/deformation_graph.h"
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

    // Hook for the rows of an extra energy term (counted in m_I and m_fx_num).
    //   x  unknowns (in), row  running row counter (in/out)
    virtual void extra_residual_rows(const double* x, int& row);

    // Builds JacobianRows at x and from them Jt, J and the lower triangle of
    // J^T J, releasing the previous three. A matrix that cannot be allocated
    // is left null.
    //   x  m_x_num unknowns (in)
    virtual void compute_jacobian(const double* x);

    // Hook for the Jacobian rows of an extra energy term.
    virtual void extra_jacobian_rows(const double* x, int& row);

    // Writes identity matrices and zero translations for every node.
    //   x  m_x_num doubles (out)
    virtual void initial_guess(double* x);

    // Sizes the problem from the graph and the handles; prints the row count.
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

    // Sums of squares of fvec over the rigidity, smoothness, position and
    // extra row blocks; y is always 0.
    void sum_energy_terms(double& rigid, double& smooth, double& pos, double& I, double& y);

    // Stores the block energies in Fx_rigid .. Fx_y and prints them.
    void print_energy_terms();

    int m_rigid;
    int m_smooth;
    int m_handle_num;
    int m_fx_num;
    int m_I;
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

    std::vector<int> m_free_nodes;  // nodes held at the identity, ascending
};
