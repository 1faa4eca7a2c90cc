/*
 * Tests SparseCholeskySolver on symmetric matrices given by their lower triangle: factor, then
 * solve; refactor with new values on the same order and pattern; failures that leave no factor;
 * refusal of malformed input; the forms that hold their own matrix, with eliminate; the optional
 * log file; and set_blas_threads. Test matrices come from (row, column) maps through lower_matrix,
 * or from random_spd. Results are checked against exact solutions or by a max-norm residual built
 * on symmetric_times. solve only succeeds after a successful factor or refactor, and refactor only
 * accepts the order and pattern of the last factor.
 */
#include "sparse/sparse_cholesky_solver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sparse/blas_threads.h"
#include "sparse/ccs_ops.h"
#include "tests/sparse/normal_matrix.h"
#include "tests/sparse/owned_matrix.h"
#include "tests/support/test_files.h"

namespace {

// Flags of a symmetric double matrix whose lower triangle is stored; every matrix handed to the
// solver here carries them.
constexpr int kLower = TAUCS_DOUBLE | TAUCS_SYMMETRIC | TAUCS_LOWER;

// Lower-triangle matrix from (row, column) -> value entries with row >= column.
taucs_ccs_matrix* lower_matrix(int n, const std::map<std::pair<int, int>, double>& entries) {
    // One list per column, indexed by the column of each entry.
    CcsColumnLists cols(n);
    // The map is ordered by (row, column), so each column receives its rows in ascending order;
    // {(0,0),(1,0),(1,1)} gives column 0 rows 0, 1 and column 1 row 1.
    for (const auto& e : entries) cols[e.first.second].push_back({e.first.first, e.second});
    return ccs_from_columns(cols, n, kLower);
}

// y = A*x for the symmetric matrix whose lower triangle A stores.
std::vector<double> symmetric_times(const taucs_ccs_matrix* A, const std::vector<double>& x) {
    // y starts at zero because each stored entry adds to one or two of its elements.
    std::vector<double> y(A->n, 0.0);
    for (int c = 0; c < A->n; ++c) {
        for (int t = A->colptr[c]; t < A->colptr[c + 1]; ++t) {
            const int r = A->rowind[t];
            y[r] += A->values[t] * x[c];
            // A stored off-diagonal (r, c) also stands for (c, r), so it adds to y[c] as well; a
            // diagonal entry adds once. For [[4,2],[2,5]] and x = (1.375, 1.25) this gives y = (8,
            // 9).
            if (r != c) y[c] += A->values[t] * x[r];
        }
    }
    return y;
}

// Largest element of |A x - b| divided by the largest |b|.
double relative_residual(const taucs_ccs_matrix* A, const std::vector<double>& x,
                         const std::vector<double>& b) {
    const auto y = symmetric_times(A, x);
    double r = 0.0, s = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        r = std::max(r, std::abs(y[i] - b[i]));
        s = std::max(s, std::abs(b[i]));
    }
    return r / s;
}

std::vector<double> random_vector(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

// Random symmetric positive-definite matrix (diagonally dominant) with about
// `per_column` off-diagonal entries per column; `blocks` > 1 splits the
// unknowns into that many uncoupled groups.
taucs_ccs_matrix* random_spd(std::mt19937& rng, int n, int per_column, int blocks = 1) {
    // Picks that land on the diagonal, on a pair already drawn or across groups are dropped, so
    // per_column is only an upper bound on the entries of a column.
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::map<std::pair<int, int>, double> e;
    std::vector<double> row_sum(n, 0.0);
    for (int c = 0; c < n; ++c) {
        for (int k = 0; k < per_column; ++k) {
            const int r = pick(rng);
            // The group of index i is i * blocks / n; with n = 240 and blocks = 4, index 59 is in
            // group 0 and index 60 in group 1, so the groups hold 60 unknowns each.
            if (r == c || (r * blocks) / n != (c * blocks) / n) continue;
            const int hi = std::max(r, c), lo = std::min(r, c);
            if (e.count({hi, lo})) continue;
            const double v = u(rng);
            e[{hi, lo}] = v;
            // Each off-diagonal value counts in the sums of both of its rows, since it stands in
            // row hi and, mirrored, in row lo.
            row_sum[hi] += std::abs(v);
            row_sum[lo] += std::abs(v);
        }
    }
    // Each diagonal exceeds its row's off-diagonal magnitudes by at least 0.5, so the matrix is
    // strictly diagonally dominant with a positive diagonal and hence positive definite.
    for (int i = 0; i < n; ++i) e[{i, i}] = row_sum[i] + 0.5 + std::abs(u(rng));
    return lower_matrix(n, e);
}

// The BLAS runs on one thread, as in the program; with a thread pool these
// small factorisations only get slower.
class SparseCholeskySolverTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite, so every factorisation below uses one BLAS thread.
    static void SetUpTestSuite() { set_blas_threads(1); }
};

// A = [[4,2],[2,5]], b = (8,9): det 16 gives x0 = (40 - 18) / 16 = 1.375 and x1 = (36 - 16) / 16 =
// 1.25.
TEST_F(SparseCholeskySolverTest, SmallSystemAndInPlaceSolve) {
    Matrix A(lower_matrix(2, {{{0, 0}, 4.0}, {{1, 0}, 2.0}, {{1, 1}, 5.0}}));
    SparseCholeskySolver solver(2);
    EXPECT_FALSE(solver.has_factor());
    ASSERT_TRUE(solver.factor(A.p));
    EXPECT_TRUE(solver.has_factor());
    const double b[2] = {8.0, 9.0};
    double x[2] = {0.0, 0.0};
    ASSERT_TRUE(solver.solve(x, b));
    EXPECT_NEAR(x[0], 1.375, 1e-14);
    EXPECT_NEAR(x[1], 1.25, 1e-14);

    double xb[2] = {8.0, 9.0};
    // The same buffer serves as right-hand side and result, so solve must work in place.
    ASSERT_TRUE(solver.solve(xb, xb));
    EXPECT_NEAR(xb[0], 1.375, 1e-14);
    EXPECT_NEAR(xb[1], 1.25, 1e-14);
}

TEST_F(SparseCholeskySolverTest, RandomSystemsByResidual) {
    struct Case {
        const char* name;
        int n, per_column, blocks;
    };
    // Residuals must stay below 1e-12 for sparse, denser, block-diagonal, diagonal-only and
    // single-unknown matrices.
    const Case cases[] = {
        {"sparse 300", 300, 3, 1},
        {"denser 400", 400, 12, 1},
        {"four uncoupled blocks", 240, 5, 4},
        {"diagonal only", 200, 0, 1},
        {"one unknown", 1, 0, 1},
    };
    std::mt19937 rng(42);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix A(random_spd(rng, c.n, c.per_column, c.blocks));
        SparseCholeskySolver solver(c.n);
        ASSERT_TRUE(solver.factor(A.p));
        const auto b = random_vector(rng, c.n);
        std::vector<double> x(c.n);
        ASSERT_TRUE(solver.solve(x.data(), b.data()));
        EXPECT_LT(relative_residual(A.p, x, b), 1e-12);
    }
}

TEST_F(SparseCholeskySolverTest, RefactorWithNewValuesAndReleasedMatrix) {
    std::mt19937 rng(3);
    Matrix A(random_spd(rng, 300, 6));
    SparseCholeskySolver solver(300);
    ASSERT_TRUE(solver.factor(A.p));
    // New values on the same pattern: scale the off-diagonal part and shift
    // the diagonal, keeping it positive definite.
    Matrix B(ccs_copy(A.p));
    for (int c = 0; c < B.p->n; ++c) {
        for (int t = B.p->colptr[c]; t < B.p->colptr[c + 1]; ++t) {
            // The diagonal grows by 1.5 and the off-diagonals shrink to 0.7 in magnitude, so the
            // matrix stays diagonally dominant and keeps its pattern.
            B.p->values[t] *= (B.p->rowind[t] == c) ? 1.5 : -0.7;
        }
    }
    // A copy survives B's release at the next step and serves for the residual.
    Matrix B_copy(ccs_copy(B.p));
    ASSERT_TRUE(solver.refactor(B.p));
    B.reset(nullptr);  // the solver must not need the matrix any more
    const auto b = random_vector(rng, 300);
    std::vector<double> x(300);
    ASSERT_TRUE(solver.solve(x.data(), b.data()));
    EXPECT_LT(relative_residual(B_copy.p, x, b), 1e-12);
}

TEST_F(SparseCholeskySolverTest, SecondFactorReplacesFirstAndWorkVectorsGrow) {
    std::mt19937 rng(5);
    // Constructed for 2 unknowns, then factors 350 and then 120, so its work storage must grow and
    // still serve a smaller system afterwards.
    SparseCholeskySolver solver(2);
    Matrix small(lower_matrix(2, {{{0, 0}, 4.0}, {{1, 0}, 2.0}, {{1, 1}, 5.0}}));
    ASSERT_TRUE(solver.factor(small.p));
    for (int n : {350, 120}) {
        SCOPED_TRACE(n);
        Matrix A(random_spd(rng, n, 4));
        ASSERT_TRUE(solver.factor(A.p));
        const auto b = random_vector(rng, n);
        std::vector<double> x(n);
        ASSERT_TRUE(solver.solve(x.data(), b.data()));
        EXPECT_LT(relative_residual(A.p, x, b), 1e-12);
    }
}

TEST_F(SparseCholeskySolverTest, NoFactorMeansNoSolve) {
    SparseCholeskySolver empty(0);
    double x[1] = {5.0};
    const double b[1] = {1.0};
    // Without a factor, solve and refactor both fail and no factor appears.
    EXPECT_FALSE(empty.solve(x, b));
    Matrix A(lower_matrix(1, {{{0, 0}, 2.0}}));
    EXPECT_FALSE(empty.refactor(A.p));
    EXPECT_FALSE(empty.has_factor());
}

TEST_F(SparseCholeskySolverTest, UnusableMatricesAreReported) {
    struct Case {
        const char* name;
        int n;
        std::map<std::pair<int, int>, double> entries;
    };
    // Indefinite: [[1,2],[2,1]] has eigenvalues 3 and -1; singular: rows 0 and 1 are equal;
    // missing diagonal: column 1 is empty; 1e-310 is subnormal.
    const Case cases[] = {
        {"zero matrix", 3, {{{0, 0}, 0.0}, {{1, 1}, 0.0}, {{2, 2}, 0.0}}},
        {"no stored entry", 2, {}},
        {"singular", 3, {{{0, 0}, 1.0}, {{1, 0}, 1.0}, {{1, 1}, 1.0}, {{2, 2}, 1.0}}},
        {"indefinite", 2, {{{0, 0}, 1.0}, {{1, 0}, 2.0}, {{1, 1}, 1.0}}},
        {"negative diagonal", 3, {{{0, 0}, 1.0}, {{1, 1}, -2.0}, {{2, 2}, 1.0}}},
        {"missing diagonal entry", 2, {{{0, 0}, 1.0}, {{1, 0}, 0.5}}},
        {"pivot too small", 2, {{{0, 0}, 1.0}, {{1, 1}, 1e-310}}},
        {"not finite", 2, {{{0, 0}, 1.0}, {{1, 1}, NAN}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix A(lower_matrix(c.n, c.entries));
        SparseCholeskySolver solver(c.n);
        EXPECT_FALSE(solver.factor(A.p));
        EXPECT_FALSE(solver.has_factor());
        std::vector<double> x(c.n, 7.0), b(c.n, 1.0);
        EXPECT_FALSE(solver.solve(x.data(), b.data()));
        // A failed solve writes zeros into x, replacing the 7.0 it started with.
        EXPECT_EQ(x, std::vector<double>(c.n, 0.0));
    }
}

TEST_F(SparseCholeskySolverTest, RecoversAfterAFailedFactorisation) {
    Matrix good(lower_matrix(2, {{{0, 0}, 4.0}, {{1, 0}, 2.0}, {{1, 1}, 5.0}}));
    Matrix bad(lower_matrix(2, {{{0, 0}, 1.0}, {{1, 0}, 2.0}, {{1, 1}, 1.0}}));
    SparseCholeskySolver solver(2);
    ASSERT_TRUE(solver.factor(good.p));
    // A failed refactor drops the previous factor, so the following solve fails too.
    EXPECT_FALSE(solver.refactor(bad.p));
    double x[2];
    const double b[2] = {8.0, 9.0};
    EXPECT_FALSE(solver.solve(x, b));
    ASSERT_TRUE(solver.refactor(good.p));
    ASSERT_TRUE(solver.solve(x, b));
    EXPECT_NEAR(x[0], 1.375, 1e-14);
    EXPECT_NEAR(x[1], 1.25, 1e-14);

    // A first factorisation that fails still leaves the ordering and analysis
    // for a refactorisation with good values.
    SparseCholeskySolver fresh(2);
    // The failed factor still keeps its ordering and analysis, which the refactor with good values
    // then uses.
    EXPECT_FALSE(fresh.factor(bad.p));
    ASSERT_TRUE(fresh.refactor(good.p));
    ASSERT_TRUE(fresh.solve(x, b));
    EXPECT_NEAR(x[0], 1.375, 1e-14);
    EXPECT_NEAR(x[1], 1.25, 1e-14);
}

TEST_F(SparseCholeskySolverTest, RefactorRefusesAnotherOrderOrPattern) {
    Matrix A(lower_matrix(3, {{{0, 0}, 4.0}, {{1, 0}, 1.0}, {{1, 1}, 4.0}, {{2, 2}, 4.0}}));
    Matrix other_order(
        lower_matrix(4, {{{0, 0}, 4.0}, {{1, 1}, 4.0}, {{2, 2}, 4.0}, {{3, 3}, 4.0}}));
    Matrix other_pattern(
        lower_matrix(3, {{{0, 0}, 4.0}, {{2, 0}, 1.0}, {{1, 1}, 4.0}, {{2, 2}, 4.0}}));
    Matrix fewer_entries(lower_matrix(3, {{{0, 0}, 4.0}, {{1, 1}, 4.0}, {{2, 2}, 4.0}}));
    SparseCholeskySolver solver(3);
    ASSERT_TRUE(solver.factor(A.p));
    // Another order, (2,0) in place of (1,0), and a missing (1,0) are all refused, and each
    // refusal drops the factor.
    for (taucs_ccs_matrix* M : {other_order.p, other_pattern.p, fewer_entries.p}) {
        EXPECT_FALSE(solver.refactor(M));
        EXPECT_FALSE(solver.has_factor());
    }
    // The kept ordering and analysis still serve the right pattern.
    ASSERT_TRUE(solver.refactor(A.p));
    // A = [[4,1,0],[1,4,0],[0,0,4]] times (1,1,1) gives (5,5,4).
    std::vector<double> x(3), b = {5.0, 5.0, 4.0};
    ASSERT_TRUE(solver.solve(x.data(), b.data()));
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 1.0, 1e-14);
}

TEST_F(SparseCholeskySolverTest, MalformedMatricesAreRefused) {
    SparseCholeskySolver solver(3);
    // A null matrix is refused before anything is read.
    EXPECT_FALSE(solver.factor(static_cast<const taucs_ccs_matrix*>(nullptr)));
    struct Case {
        const char* name;
        CcsColumnLists cols;
    };
    const Case cases[] = {
        {"entry above the diagonal", {{{0, 2.0}}, {{0, 1.0}, {1, 2.0}}}},
        {"row out of range", {{{0, 2.0}, {5, 1.0}}, {{1, 2.0}}}},
        {"negative row", {{{0, 2.0}, {-1, 1.0}}, {{1, 2.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix A(ccs_from_columns(c.cols, 2, kLower));
        EXPECT_FALSE(solver.factor(A.p));
        EXPECT_FALSE(solver.has_factor());
    }
    Matrix A(lower_matrix(2, {{{0, 0}, 4.0}, {{1, 1}, 4.0}}));
    // colptr becomes {0, 3, 2}, so column 1 would end before it starts.
    A.p->colptr[1] = 3;  // column starts that run backwards
    EXPECT_FALSE(solver.factor(A.p));
}

TEST_F(SparseCholeskySolverTest, RepeatedEntriesAreSummed) {
    // (1,0) stored as two halves, the diagonal of column 1 twice.
    CcsColumnLists cols = {{{0, 4.0}, {1, 1.5}, {1, 0.5}}, {{1, 2.0}, {1, 3.0}}};
    Matrix A(ccs_from_columns(cols, 2, kLower));
    SparseCholeskySolver solver(2);
    ASSERT_TRUE(solver.factor(A.p));
    double x[2];
    const double b[2] = {8.0, 9.0};
    ASSERT_TRUE(solver.solve(x, b));
    EXPECT_NEAR(x[0], 1.375, 1e-14);
    EXPECT_NEAR(x[1], 1.25, 1e-14);
}

TEST_F(SparseCholeskySolverTest, EmptyMatrix) {
    // With no unknowns, factor, refactor and solve all succeed and solve reads no pointer.
    Matrix A(ccs_from_columns(CcsColumnLists{}, 0, kLower));
    SparseCholeskySolver solver(0);
    EXPECT_TRUE(solver.factor(A.p));
    EXPECT_TRUE(solver.refactor(A.p));
    EXPECT_TRUE(solver.solve(nullptr, nullptr));
}

// The normal matrix J^T J of a deformation-graph Jacobian: 121 nodes with six
// neighbours each, 12 unknowns per node; then a refactorisation with the
// values of another set of node matrices on the same pattern.
TEST_F(SparseCholeskySolverTest, DeformationNormalMatrix) {
    // 1452 unknowns; the seed only changes values, so the second normal matrix keeps the pattern
    // that refactor requires.
    const int nodes = 121, n = 12 * nodes;
    SparseCholeskySolver solver(n);
    std::mt19937 rng(11);
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        Matrix Jt(ccs_from_columns(deformation_jacobian_rows(nodes, seed), n));
        Matrix J(ccs_transpose(Jt.p));
        Matrix N(ccs_product_lower(Jt.p, J.p));
        ASSERT_NE(N.p, nullptr);
        ASSERT_EQ(N.p->n, n);
        ASSERT_TRUE(seed == 1 ? solver.factor(N.p) : solver.refactor(N.p));
        const auto b = random_vector(rng, n);
        std::vector<double> x(n);
        ASSERT_TRUE(solver.solve(x.data(), b.data()));
        // The tolerance is looser than the 1e-12 of the diagonally dominant cases.
        EXPECT_LT(relative_residual(N.p, x, b), 1e-9);
    }
}

TEST_F(SparseCholeskySolverTest, HeldMatrixFormsAndElimination) {
    // A = [[4, 1, 0], [1, 5, 2], [0, 2, 6]], lower triangle by columns.
    const std::vector<int> colptr = {0, 2, 4, 5};
    const std::vector<int> rowind = {0, 1, 1, 2, 2};
    const std::vector<double> values = {4.0, 1.0, 5.0, 2.0, 6.0};
    SparseCholeskySolver solver(3);
    ASSERT_TRUE(solver.factor(colptr, rowind, values));
    // A times (1,1,1) is (4+1, 1+5+2, 2+6) = (5, 8, 8); with doubled values the solution halves to
    // 0.5.
    std::vector<double> x(3), b = {5.0, 8.0, 8.0};  // A * (1, 1, 1)
    ASSERT_TRUE(solver.solve(x.data(), b.data()));
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-14);
    const std::vector<double> doubled = {8.0, 2.0, 10.0, 4.0, 12.0};
    ASSERT_TRUE(solver.refactor(colptr, rowind, doubled));
    ASSERT_TRUE(solver.solve(x.data(), b.data()));
    for (double v : x) EXPECT_NEAR(v, 0.5, 1e-14);
    // Factoring the original values again gives eliminate the matrix the reduced system below
    // assumes.
    ASSERT_TRUE(solver.factor(colptr, rowind, values));

    // Unknown 1 is known to be 2: the reduced system is
    // [[4, 0], [0, 6]] (x0, x2) = (b0 - 1*2, b2 - 2*2).
    std::vector<double> rhs = {6.0, 99.0, 10.0};
    std::vector<double> a2 = {0.1, 0.2, 0.3};
    // Fixing unknown 1 at 2 moves its column times 2 into the right-hand side (6 - 1*2 = 4, 10 -
    // 2*2 = 6), drops its row, whose 99 is discarded, and closes the gap in rhs and a2.
    solver.eliminate(1, 2.0, a2.data(), rhs.data());
    EXPECT_FALSE(solver.has_factor());
    EXPECT_EQ(rhs[0], 4.0);
    EXPECT_EQ(rhs[1], 6.0);
    EXPECT_EQ(a2[0], 0.1);
    EXPECT_EQ(a2[1], 0.3);
    // refactor refuses because the held matrix lost an unknown; factor() without arguments
    // analyses the reduced held matrix anew.
    EXPECT_FALSE(solver.refactor());  // the order changed
    ASSERT_TRUE(solver.factor());
    std::vector<double> y(2);
    ASSERT_TRUE(solver.solve(y.data(), rhs.data()));
    EXPECT_NEAR(y[0], 1.0, 1e-14);
    EXPECT_NEAR(y[1], 1.0, 1e-14);

    // Out-of-range unknowns change nothing.
    solver.eliminate(5, 1.0, a2.data(), rhs.data());
    EXPECT_TRUE(solver.has_factor());
}

TEST_F(SparseCholeskySolverTest, LogFileOnRequest) {
    const std::string dir = make_temp_dir();
    char old_dir[4096];
    ASSERT_NE(getcwd(old_dir, sizeof(old_dir)), nullptr);
    // The log is looked for as taucs.log in the working directory, so the test moves into a fresh
    // temporary directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        SparseCholeskySolver quiet(2, false);
        Matrix A(lower_matrix(2, {{{0, 0}, 4.0}, {{1, 1}, 5.0}}));
        EXPECT_TRUE(quiet.factor(A.p));
        // A solver built with false writes no log.
        EXPECT_FALSE(file_exists(dir + "/taucs.log"));
        SparseCholeskySolver logged(2, true);
        EXPECT_TRUE(logged.factor(A.p));
    }
    ASSERT_EQ(chdir(old_dir), 0);
    std::string text;
    ASSERT_TRUE(read_text_file(dir + "/taucs.log", text));
    EXPECT_FALSE(text.empty());
}

TEST(BlasThreads, SetsTheThreadCountOfOpenBlas) {
    using GetThreads = int (*)();
    // The OpenMP count follows every accepted call and no refused one.
    void* omp_get = dlsym(RTLD_DEFAULT, "omp_get_max_threads");
    // dlsym with RTLD_DEFAULT finds the symbol in any loaded object or returns null; the lambda
    // then reports -1.
    auto omp_threads = [omp_get] { return omp_get ? reinterpret_cast<GetThreads>(omp_get)() : -1; };
    // One thread also makes OpenMP regions inactive, so that CHOLMOD's own
    // loops, which name their team size, stay on the caller.
    void* levels_get = dlsym(RTLD_DEFAULT, "omp_get_max_active_levels");
    auto levels = [levels_get] {
        return levels_get ? reinterpret_cast<GetThreads>(levels_get)() : -1;
    };
    set_blas_threads(3);
    // A count of 0 is refused and leaves the counts set by the call with 3.
    EXPECT_FALSE(set_blas_threads(0));
    if (omp_get) {
        EXPECT_EQ(omp_threads(), 3);
        EXPECT_EQ(levels(), 1);
    }
    void* get = dlsym(RTLD_DEFAULT, "openblas_get_num_threads");
    if (!get) {
        set_blas_threads(1);
        // The count goes back to one before skipping, so later tests keep a single BLAS thread.
        GTEST_SKIP() << "the loaded BLAS is not OpenBLAS";
    }
    ASSERT_TRUE(set_blas_threads(2));
    EXPECT_EQ(reinterpret_cast<GetThreads>(get)(), 2);
    if (omp_get) {
        EXPECT_EQ(omp_threads(), 2);
    }
    ASSERT_TRUE(set_blas_threads(1));
    EXPECT_EQ(reinterpret_cast<GetThreads>(get)(), 1);
    if (omp_get) {
        EXPECT_EQ(omp_threads(), 1);
        // With one thread, no OpenMP level stays active, against 1 after the call with 3.
        EXPECT_EQ(levels(), 0);
    }
}

}  // namespace
