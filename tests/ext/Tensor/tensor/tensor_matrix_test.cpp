// The dense matrix: storage rules, transpose and trace, and its SVD and eigen-decompositions
// checked against naive dense references (products, orthonormality, A v = λ v).
#include "error_text.hpp"
#include "tensor/tensor_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using Matrix = tensormatrix<double>;
using cplx = std::complex<double>;

namespace {

// One generator feeds the whole file, so the numbers a test draws depend on which tests ran before
// it in the same process. A filtered run sees different matrices than a full run, and the
// tolerances have to hold for both.
std::mt19937 gen(2024);

// Entries lie in [-1, 1). Such a matrix has full rank with near certainty, which the checks for
// strictly positive singular values depend on.
Matrix random_matrix(int rows, int cols)
{
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Matrix m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = d(gen);
    return m;
}

// Assigning a scalar sets every element. The tests use this for zero matrices and for sentinel
// values such as 42.0 that reveal unwanted writes.
Matrix filled(int rows, int cols, double v)
{
    Matrix m(rows, cols);
    m = v;
    return m;
}

// Naive product of the leading (rows × inner) part of a and (inner × cols) part of b.
Matrix product(Matrix const& a, Matrix const& b, int inner)
{
    // The shape comes from the outer dimensions alone, while `inner` limits the sum. Factors
    // larger than the part in use can therefore be multiplied: a 6 × 5 and a 4 × 20 matrix with
    // inner = 3 give a 6 × 20 result built from three columns and three rows.
    Matrix c(a.rows(), b.cols());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < b.cols(); ++j) {
            double s = 0.0;
            for (int k = 0; k < inner; ++k) s += a(i, k) * b(k, j);
            c(i, j) = s;
        }
    return c;
}

Matrix transposed(Matrix const& a)
{
    Matrix t(a.cols(), a.rows());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j) t(j, i) = a(i, j);
    return t;
}

// Walks the shape of a, so b must have at least as many rows and columns. An empty a gives 0.
double max_abs_diff(Matrix const& a, Matrix const& b)
{
    double m = 0.0;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j) m = std::max(m, std::abs(a(i, j) - b(i, j)));
    return m;
}

// The shapes are compared first because std::equal takes its length from a alone and would
// otherwise read past the end of a smaller b. The comparison is exact, which suits checks that a
// matrix was copied or left untouched.
bool same_elements(Matrix const& a, Matrix const& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() && std::equal(a.get(), a.get() + a.rows() * a.cols(), b.get());
}

// Columns 0..k-1 of m (rows × ≥k) are orthonormal.
void expect_orthonormal_columns(Matrix const& m, int k)
{
    // Covers the full k × k table of column products: 1 on the diagonal for unit length, 0
    // elsewhere for orthogonality.
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            double s = 0.0;
            for (int r = 0; r < m.rows(); ++r) s += m(r, i) * m(r, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
}

// T1 is rows × Kcut and T2 is Kcut × cols, and S[j] belongs to column j of T1 and row j of T2.
// Except with SV_TO_NONE, the singular values are already multiplied into the factors, so T1 · T2
// alone gives the matrix back.
struct Factors {
    Matrix T1, T2;
    std::vector<double> S;
};

// A truncation of -1 keeps all K = min(rows, cols) values, and any other value is capped at K. For
// a 6 × 20 matrix, -1 gives Kcut = 6 and 3 gives Kcut = 3.
Factors decompose(Matrix const& A, SV_TO_WHERE where, int truncate = -1)
{
    const int K = std::min(A.rows(), A.cols());
    const int Kcut = truncate == -1 ? K : std::min(K, truncate);
    // The factors and S need their final size before the call, because SVD fills the storage it is
    // given and raises when a factor is too small.
    Factors f{Matrix(A.rows(), Kcut), Matrix(Kcut, A.cols()), std::vector<double>(Kcut)};
    EXPECT_EQ(A.SVD(where, truncate, f.T1, f.T2, f.S.data()), 0.0);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage

TEST(TensorMatrix, EmptyMatrixHasNoStorage)
{
    Matrix empty;
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 0);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.trace(), 0.0);
    empty = 3.0;  // no element to set
    // One zero dimension is enough for a null pointer, yet the other dimension is still
    // remembered.
    Matrix no_rows(0, 4), no_cols(3, 0);
    EXPECT_EQ(no_rows.get(), nullptr);
    EXPECT_EQ(no_cols.get(), nullptr);
    EXPECT_EQ(no_rows.trace(), 0.0);
    EXPECT_EQ(no_cols.cols(), 0);
}

TEST(TensorMatrix, ElementsAreRowMajor)
{
    Matrix m(2, 3);
    // The row stride equals the number of columns, so element (1, 2) of this 2 × 3 matrix sits at
    // offset 1 · 3 + 2 = 5.
    EXPECT_EQ(m.strides()[0], 3);
    EXPECT_EQ(m.strides()[1], 1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(&m(r, c), m.get() + r * 3 + c);
}

TEST(TensorMatrix, CopiesAreIndependentAndAssignmentExchangesStorage)
{
    Matrix m1 = random_matrix(3, 4);
    Matrix m2;
    m2 = m1;
    EXPECT_NE(m2.get(), m1.get());
    EXPECT_TRUE(same_elements(m1, m2));
    // Writes go through both matrices in turn, so storage shared in either direction would show
    // up.
    const double before = m1(1, 2);
    m2(1, 2) = 100.0;
    EXPECT_EQ(m1(1, 2), before);
    m1(0, 0) = -100.0;
    EXPECT_NE(m2(0, 0), -100.0);

    Matrix copy(m1);
    EXPECT_NE(copy.get(), m1.get());
    EXPECT_TRUE(same_elements(copy, m1));

    // Assigning a temporary, or a plain block, moves its storage in: no element is copied.
    Matrix tmp = random_matrix(2, 5);
    // The address has to be taken before the move, since afterwards the storage belongs to m1.
    double* storage = tmp.get();
    m1 = std::move(tmp);
    EXPECT_EQ(m1.get(), storage);
    EXPECT_EQ(m1.rows(), 2);
    EXPECT_EQ(m1.cols(), 5);

    simple_tensor<double, 2> block((ctarray<int, 0>(), 4, 2), BlockAllocator<double>(0, false));
    block = 7.0;
    double* block_storage = block.data();
    m1 = std::move(block);
    EXPECT_EQ(m1.get(), block_storage);
    EXPECT_EQ(m1.rows(), 4);
    EXPECT_EQ(m1.cols(), 2);
    // Shape and strides must come along with the storage: with the old row stride of 5, m1(3, 1)
    // would be looked up at offset 16 of an 8-element block instead of at 7.
    EXPECT_EQ(m1.strides()[0], 2);
    EXPECT_EQ(m1(3, 1), 7.0);
}

TEST(TensorMatrix, SwapExchangesShapeAndStorage)
{
    Matrix a = random_matrix(2, 3), b = random_matrix(4, 1);
    double *pa = a.get(), *pb = b.get();
    swap(a, b);
    EXPECT_EQ(a.get(), pb);
    EXPECT_EQ(b.get(), pa);
    EXPECT_EQ(a.rows(), 4);
    EXPECT_EQ(a.cols(), 1);
    EXPECT_EQ(b.rows(), 2);
    // The strides have to be exchanged together with the pointer, or b would address its new 2 × 3
    // storage with the stride of a one-column matrix.
    EXPECT_EQ(b.strides()[0], 3);
}

TEST(TensorMatrix, ResizeGivesFreshStorageOfTheNewShape)
{
    Matrix m = random_matrix(2, 2);
    m.resize(3, 5);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.cols(), 5);
    EXPECT_EQ(m.strides()[0], 5);
    EXPECT_NE(m.get(), nullptr);
    m = 1.0;  // all 15 elements are writable
    // The diagonal of a 3 × 5 matrix has min(3, 5) = 3 elements, each 1.
    EXPECT_EQ(m.trace(), 3.0);
    m.resize(0, 5);
    EXPECT_EQ(m.get(), nullptr);

    // A matrix over a region of shared block storage refuses to replace it.
    BlockAllocator<double> family(6, true);
    // The 2 × 3 region takes up all 6 elements of the shared allocator.
    simple_tensor<double, 2> region((ctarray<int, 0>(), 2, 3), family.child(6));
    Matrix shared;
    shared = std::move(region);
    // The requested shape equals the present one and the call is still refused, so the refusal
    // does not depend on the size changing. The message is compared word for word.
    EXPECT_EQ(support::error_text([&] { shared.resize(2, 3); }, "no exception"), "Cannot reset shared BlockAllocator.");
}

TEST(TensorMatrix, TransposeSwapsEveryOffDiagonalPairOnce)
{
    Matrix one = filled(1, 1, 4.0);
    one.transpose();
    EXPECT_EQ(one(0, 0), 4.0);

    // Each value encodes its position, so element (1, 3) changes from 13 to 31. Exchanging a pair
    // twice would bring 13 back and fail the check.
    Matrix m(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = 10 * r + c;
    Matrix& self = m.transpose();
    EXPECT_EQ(&self, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), 10 * c + r);
}

TEST(TensorMatrix, TraceSumsTheLeadingDiagonal)
{
    Matrix m(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = 1 + 3 * r + c;
    EXPECT_EQ(m.trace(), 1.0 + 5.0 + 9.0);
    // For a non-square matrix the sum stops at the shorter dimension: in this 2 × 3 case it adds
    // (0, 0) = 1 and (1, 1) = 5.
    Matrix wide(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) wide(r, c) = 1 + 3 * r + c;
    EXPECT_EQ(wide.trace(), 1.0 + 5.0);
}

// ---------------------------------------------------------------------------------------------
// Singular value decomposition

TEST(TensorMatrixSVD, FactorsReconstructTheMatrixWithDescendingSingularValues)
{
    struct Shape {
        int rows, cols;
    };
    // Wide, tall, square, single-row and single-column shapes, giving K = 6, 6, 5, 1 and 1.
    for (Shape s : {Shape{6, 20}, Shape{20, 6}, Shape{5, 5}, Shape{1, 4}, Shape{3, 1}}) {
        const Matrix A = random_matrix(s.rows, s.cols);
        const Matrix original = A;
        const int K = std::min(s.rows, s.cols);
        for (SV_TO_WHERE where : {SV_TO_LEFT, SV_TO_RIGHT, SV_TO_BOTH}) {
            Factors f = decompose(A, where);
            SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols) + " where=" + std::to_string(where));
            EXPECT_LT(max_abs_diff(product(f.T1, f.T2, K), A), 1e-12);
            for (int j = 0; j + 1 < K; ++j) EXPECT_GE(f.S[j], f.S[j + 1]);
            // With the values in descending order, a positive last one means that all of them are
            // positive.
            EXPECT_GT(f.S[K - 1], 0.0);
            // The factor without singular values is isometric: U's columns or V's rows.
            if (where == SV_TO_RIGHT) expect_orthonormal_columns(f.T1, K);
            if (where == SV_TO_LEFT) expect_orthonormal_columns(transposed(f.T2), K);
            if (where == SV_TO_BOTH)  // column j of T1 has norm √s_j
                for (int j = 0; j < K; ++j) {
                    // The sum of squares is compared with s_j itself: a column √s_j · u_j with
                    // unit u_j has squared norm s_j, not s_j².
                    double n = 0.0;
                    for (int r = 0; r < s.rows; ++r) n += f.T1(r, j) * f.T1(r, j);
                    EXPECT_NEAR(n, f.S[j], 1e-12);
                }
        }
        EXPECT_TRUE(same_elements(A, original));  // the decomposed matrix is not changed
    }
}

TEST(TensorMatrixSVD, NoneGivesTheOrthogonalPolarFactor)
{
    for (auto shape : {std::pair<int, int>{4, 7}, std::pair<int, int>{7, 4}, std::pair<int, int>{5, 5}}) {
        const Matrix A = random_matrix(shape.first, shape.second);
        const int K = std::min(shape.first, shape.second);
        Factors f = decompose(A, SV_TO_NONE);
        const Matrix P = product(f.T1, f.T2, K);  // U Vᵀ
        // P is a partial isometry of full rank, and P maximises trace(Pᵀ A): Pᵀ A (or A Pᵀ) is the
        // symmetric positive factor whose trace is the sum of the singular values.
        const bool tall = shape.first >= shape.second;
        // The order of the product is chosen so that H is K × K: PᵀA is 4 × 4 for the 7 × 4
        // matrix, and A Pᵀ is 4 × 4 for the 4 × 7 one.
        const Matrix H = tall ? product(transposed(P), A, A.rows()) : product(A, transposed(P), A.cols());
        expect_orthonormal_columns(tall ? P : transposed(P), K);
        EXPECT_LT(max_abs_diff(H, transposed(H)), 1e-12);
        EXPECT_NEAR(H.trace(), std::accumulate(f.S.begin(), f.S.end(), 0.0), 1e-12);
    }
}

TEST(TensorMatrixSVD, NoneDropsSingularValuesUpToOneEMinusFourteen)
{
    // diag(2, 1e-14): the second singular value is exactly at the threshold, which is strict.
    for (double small : {1e-14, 5e-16, 0.0}) {
        Matrix A = filled(2, 2, 0.0);
        A(0, 0) = 2.0;
        A(1, 1) = small;
        Factors f = decompose(A, SV_TO_NONE);
        // S still reports the small value unchanged; the cut acts on the vectors in T1 and T2.
        EXPECT_EQ(f.S[1], small);
        // The sign of a singular vector pair is not determined, hence the absolute value. The
        // zeros below are exact because the dropped vectors are cleared, not just scaled down.
        EXPECT_EQ(std::abs(f.T1(0, 0)), 1.0);
        EXPECT_EQ(f.T1(0, 1), 0.0);
        EXPECT_EQ(f.T1(1, 1), 0.0);
        EXPECT_EQ(f.T2(1, 0), 0.0);
        EXPECT_EQ(f.T2(1, 1), 0.0);
    }
    Matrix A = filled(2, 2, 0.0);
    A(0, 0) = 2.0;
    // Just above the threshold, so the second pair must survive with full unit length however
    // small its singular value is.
    A(1, 1) = 2e-14;
    Factors f = decompose(A, SV_TO_NONE);
    EXPECT_EQ(std::abs(f.T1(1, 1)), 1.0);
    EXPECT_EQ(std::abs(f.T2(1, 1)), 1.0);

    // A rank-2 4 × 3 matrix: the third pair contributes nothing.
    Matrix B = product(random_matrix(4, 2), random_matrix(2, 3), 2);
    // K is min(4, 3) = 3 although the rank is 2, so the last singular value is nothing but
    // rounding noise.
    Factors g = decompose(B, SV_TO_NONE);
    EXPECT_LE(g.S[2], 1e-14);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g.T1(r, 2), 0.0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g.T2(2, c), 0.0);
}

TEST(TensorMatrixSVD, TruncationKeepsTheLargestSingularValuesAndWritesOnlyTheirPart)
{
    const Matrix A = random_matrix(6, 20);
    Factors full = decompose(A, SV_TO_LEFT);

    // t = 3 < K = 6: the best rank-3 approximation (its error is the dropped singular values).
    Matrix T1 = filled(6, 5, 42.0), T2 = filled(4, 20, 42.0);
    // Room for exactly the three kept values; SVD must not write a fourth.
    std::vector<double> S(3, -1.0);
    // The factors are wider and taller than needed on purpose. Their own strides must be used for
    // the three kept columns and rows, leaving the rest at 42.
    EXPECT_EQ(A.SVD(SV_TO_LEFT, 3, T1, T2, S.data()), 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(S[j], full.S[j], 1e-13);
    double err2 = 0.0;
    const Matrix approx = product(T1, T2, 3);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 20; ++c) err2 += std::pow(approx(r, c) - A(r, c), 2);
    // The squared error summed over all elements equals the sum of the squares of the dropped
    // singular values, here those at indices 3, 4 and 5.
    EXPECT_NEAR(err2, full.S[3] * full.S[3] + full.S[4] * full.S[4] + full.S[5] * full.S[5], 1e-12);
    for (int r = 0; r < 6; ++r)
        for (int c = 3; c < 5; ++c) EXPECT_EQ(T1(r, c), 42.0);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(T2(3, c), 42.0);

    // t = 9 > K: every singular triplet is placed, the columns from K on stay as they were.
    Matrix U = filled(6, 9, 42.0), V = filled(9, 20, 42.0);
    // Six entries suffice for a truncation of 9, because no more than K = 6 singular values exist.
    std::vector<double> all(6);
    A.SVD(SV_TO_RIGHT, 9, U, V, all.data());
    EXPECT_LT(max_abs_diff(product(U, V, 6), A), 1e-12);
    for (int r = 0; r < 6; ++r)
        for (int c = 6; c < 9; ++c) EXPECT_EQ(U(r, c), 42.0);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(V(8, c), 42.0);
}

TEST(TensorMatrixSVD, RejectsBadTruncationsAndFactorsThatAreTooSmall)
{
    const Matrix A = random_matrix(3, 4);
    Matrix T1(3, 3), T2(3, 4);
    // -1 is the one negative value with a meaning; zero and other negatives raise.
    for (int bad : {0, -2, -100}) EXPECT_THROW(A.SVD(SV_TO_LEFT, bad, T1, T2, nullptr), std::runtime_error) << bad;
    Matrix narrow(3, 2);
    EXPECT_THROW(A.SVD(SV_TO_LEFT, -1, narrow, T2, nullptr), std::runtime_error);
    // The factor refused just before is accepted here: the required width is min(K, t) = 2, not K
    // = 3. The null pointer shows that the singular values are optional.
    EXPECT_NO_THROW(A.SVD(SV_TO_LEFT, 2, narrow, T2, nullptr));
    Matrix short_rows(2, 3);
    EXPECT_THROW(A.SVD(SV_TO_LEFT, -1, short_rows, T2, nullptr), std::runtime_error);
}

TEST(TensorMatrixSVD, EmptyMatrixHasNoSingularValues)
{
    // K = min(0, 5) = 0, so default-constructed factors are large enough and the sentinel in sv
    // must survive.
    const Matrix A(0, 5);
    Matrix T1, T2;
    double sv = 42.0;
    EXPECT_EQ(A.SVD(SV_TO_BOTH, -1, T1, T2, &sv), 0.0);
    EXPECT_EQ(sv, 42.0);
}

TEST(TruncationList, AcceptsMinusOneAloneOrPositiveEntriesOnePerSector)
{
    struct Case {
        std::vector<int> list;
        std::size_t sectors;
        bool ok;
    };
    // A single positive entry may serve several sectors, as {5} with 3 does; a longer list needs
    // exactly one entry per sector. -1 cannot be combined with other entries.
    const std::vector<Case> cases{
        {{-1}, 1, true},      {{5}, 1, true},      {{5}, 3, true},     {{2, 3}, 2, true},
        {{2, 3}, 1, false},   {{}, 1, false},      {{0}, 1, false},    {{-2}, 1, false},
        {{-1, -1}, 2, false}, {{4, -1}, 2, false}, {{3, 0}, 2, false}, {{1, 2, 3}, 2, false},
    };
    for (auto const& c : cases) {
        if (c.ok)
            EXPECT_NO_THROW(check_truncation_list(c.list, c.sectors)) << c.list.size();
        else
            EXPECT_THROW(check_truncation_list(c.list, c.sectors), std::runtime_error) << c.list.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Symmetric eigen-decomposition

TEST(TensorMatrixDiagonalize, HermitianTwoByTwoExample)
{
    // The matrix [[2, 1], [1, 2]] has eigenvalues 2 - 1 = 1 and 2 + 1 = 3, expected in ascending
    // order.
    Matrix m(2, 2);
    m(0, 0) = 2;
    m(0, 1) = 1;
    m(1, 0) = 1;
    m(1, 1) = 2;
    double ev[2];
    EXPECT_EQ(m.Diagonalize<HERMITIAN>(ev, true), 0);
    EXPECT_NEAR(ev[0], 1.0, 1e-15);
    EXPECT_NEAR(ev[1], 3.0, 1e-15);
    const double s = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(std::abs(m(0, 0)), s, 1e-15);  // column 0: ±(1, -1)/√2
    // The overall sign of an eigenvector is free but the relative sign of its entries is not, so
    // the sum (here) and the difference (for column 1) are tested.
    EXPECT_NEAR(m(0, 0) + m(1, 0), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(m(0, 1)), s, 1e-15);  // column 1: ±(1, 1)/√2
    EXPECT_NEAR(m(0, 1) - m(1, 1), 0.0, 1e-15);
}

TEST(TensorMatrixDiagonalize, HermitianReadsTheLowerTriangleAndReturnsEigenvectorColumns)
{
    const int n = 6;
    const Matrix R = random_matrix(n, n);
    Matrix sym(n, n);
    // Positions (1, 4) and (4, 1) both take R(4, 1), which makes sym the full symmetric matrix
    // described by the lower triangle.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) sym(i, j) = R(std::max(i, j), std::min(i, j));  // from the lower triangle
    Matrix m = sym;
    // If these huge entries were read, the eigenvalues would be far from those of sym and the
    // residual check at the end would fail.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) m(i, j) = 1e6;  // the upper triangle is never read
    const Matrix input = m;

    std::vector<double> ev_only(n);
    EXPECT_EQ(m.Diagonalize<HERMITIAN>(ev_only.data(), false), 0);
    EXPECT_TRUE(same_elements(m, input));  // without eigenvectors the matrix stays

    std::vector<double> ev(n);
    EXPECT_EQ(m.Diagonalize<HERMITIAN>(ev.data(), true), 0);
    for (int k = 0; k + 1 < n; ++k) EXPECT_LE(ev[k], ev[k + 1]);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(ev[k], ev_only[k], 1e-12);
    expect_orthonormal_columns(m, n);
    // The product needs sym, because m now holds the eigenvectors in its columns. Column k of the
    // result must equal ev[k] times column k of m.
    const Matrix Av = product(sym, m, n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) EXPECT_NEAR(Av(i, k), ev[k] * m(i, k), 1e-12);
}

TEST(TensorMatrixDiagonalize, NonSquareMatricesRaise)
{
    Matrix m = random_matrix(3, 4);
    const Matrix input = m;
    std::vector<double> ev(4);
    std::vector<cplx> cev(4);
    EXPECT_THROW(m.Diagonalize<HERMITIAN>(ev.data(), true), std::runtime_error);
    EXPECT_THROW(m.Diagonalize<HERMITIAN>(ev.data(), false), std::runtime_error);
    EXPECT_THROW(m.Diagonalize<GENERAL>(cev.data(), true), std::runtime_error);
    // The shape has to be checked before anything is written, so a refused call leaves the
    // elements as they were.
    EXPECT_TRUE(same_elements(m, input));

    Matrix empty;
    // A 0 × 0 matrix counts as square and succeeds with nothing to compute.
    EXPECT_EQ(empty.Diagonalize<HERMITIAN>(ev.data(), true), 0);
    EXPECT_EQ(empty.Diagonalize<GENERAL>(cev.data(), true), 0);
}

TEST(TensorMatrixDiagonalize, LapackFailuresOnANaNMatrixRaiseNamingTheRoutine)
{
    // Instead of returning eigenvectors made of garbage.
    struct Case {
        bool general;
        const char* routine;
    };
    for (Case c : {Case{false, "dsyev_"}, Case{true, "dgeev_"}}) {
        Matrix m = filled(3, 3, 1.0);
        // The position matters: (1, 0) lies in the lower triangle, the part the Hermitian case
        // reads. A NaN placed at (0, 1) would go unnoticed there.
        m(1, 0) = std::nan("");
        std::vector<double> ev(3);
        std::vector<cplx> cev(3);
        try {
            if (c.general)
                m.Diagonalize<GENERAL>(cev.data(), true);
            else
                m.Diagonalize<HERMITIAN>(ev.data(), true);
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << c.routine << ": no exception";
        } catch (LapackError const& e) {
            EXPECT_EQ(e.routine(), c.routine);
            EXPECT_NE(std::string(e.what()).find(c.routine), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// General eigen-decomposition

namespace {

// Column k of V (after Diagonalize<GENERAL>) as the complex eigenvector of ev[k].
std::vector<cplx> eigenvector(Matrix const& V, std::vector<cplx> const& ev, int k)
{
    const int n = V.rows();
    std::vector<cplx> v(n);
    // A real matrix stores a conjugate pair in two real columns, the real part first and the
    // imaginary part second. With ev[0] = 1 + 2i and ev[1] = 1 - 2i, vector 0 is V(:,0) + i V(:,1)
    // and vector 1 is V(:,0) - i V(:,1). The indices k + 1 and k - 1 stay in range because the
    // positive imaginary part comes first and its partner follows directly.
    for (int i = 0; i < n; ++i) {
        if (ev[k].imag() == 0.0)
            v[i] = V(i, k);
        else if (ev[k].imag() > 0.0)
            v[i] = cplx(V(i, k), V(i, k + 1));
        else
            v[i] = cplx(V(i, k - 1), -V(i, k));  // the conjugate of its partner's vector
    }
    return v;
}

// Tests A v = λ v row by row in complex arithmetic, so real and paired eigenvalues go through the
// same code. A must be the matrix from before the decomposition.
void expect_right_eigenvectors(Matrix const& A, Matrix const& V, std::vector<cplx> const& ev)
{
    const int n = A.rows();
    for (int k = 0; k < n; ++k) {
        const auto v = eigenvector(V, ev, k);
        double norm = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx av = 0.0;
            for (int j = 0; j < n; ++j) av += A(i, j) * v[j];
            EXPECT_NEAR(std::abs(av - ev[k] * v[i]), 0.0, 1e-12) << "eigenvalue " << k << " row " << i;
            norm += std::norm(v[i]);
        }
        // A zero vector would satisfy A v = λ v trivially. LAPACK returns vectors of unit length,
        // so the squared norm should be about 1 and the bound leaves ample room.
        EXPECT_GT(norm, 0.5);
    }
}

}  // namespace

TEST(TensorMatrixDiagonalize, GeneralGivesRightEigenvectorsOfTheMatrixItselfWithThePairInLapackOrder)
{
    // Non-symmetric, so eigenvectors of the transpose would fail A v = λ v:
    // eigenvalues 1 ± 2i (upper block), 3 and 5 (upper triangular lower block).
    Matrix A = filled(4, 4, 0.0);
    // The block [[1, 2], [-2, 1]] has the characteristic equation (1 - λ)² + 4 = 0, hence λ = 1 ±
    // 2i.
    A(0, 0) = 1, A(0, 1) = 2, A(1, 0) = -2, A(1, 1) = 1;
    A(2, 2) = 3, A(2, 3) = 1, A(3, 3) = 5;
    // Both entries lie in the upper right block, so the matrix stays block triangular: the
    // eigenvalues do not move, but the eigenvectors of 3 and 5 gain components in the first two
    // rows.
    A(0, 2) = 0.5, A(1, 3) = -0.25;  // couple the blocks
    Matrix V = A;
    std::vector<cplx> ev(4);
    EXPECT_EQ(V.Diagonalize<GENERAL>(ev.data(), true), 0);

    // The place of the pair among the four eigenvalues is not assumed, so it is searched for.
    int pair = -1;
    for (int k = 0; k < 4; ++k)
        if (ev[k].imag() != 0.0) {
            pair = k;
            break;
        }
    // These two are assertions because the lines below index with pair and pair + 1.
    ASSERT_GE(pair, 0);
    ASSERT_LT(pair + 1, 4);
    EXPECT_NEAR(ev[pair].real(), 1.0, 1e-12);
    EXPECT_NEAR(ev[pair].imag(), 2.0, 1e-12);  // positive imaginary part first
    EXPECT_EQ(ev[pair + 1], std::conj(ev[pair]));
    std::vector<double> real_parts;
    for (int k = 0; k < 4; ++k)
        if (k != pair && k != pair + 1) real_parts.push_back(ev[k].real());
    // The order of the real eigenvalues is not prescribed either, so they are sorted before being
    // compared with 3 and 5.
    std::sort(real_parts.begin(), real_parts.end());
    EXPECT_NEAR(real_parts[0], 3.0, 1e-12);
    EXPECT_NEAR(real_parts[1], 5.0, 1e-12);
    expect_right_eigenvectors(A, V, ev);
}

TEST(TensorMatrixDiagonalize, GeneralRandomMatrixWithAndWithoutEigenvectors)
{
    // Complex eigenvalues of a real matrix come in pairs, so an odd size guarantees at least one
    // real eigenvalue.
    const int n = 7;
    const Matrix A = random_matrix(n, n);
    Matrix m = A;
    std::vector<cplx> ev_only(n), ev(n);
    EXPECT_EQ(m.Diagonalize<GENERAL>(ev_only.data(), false), 0);
    EXPECT_TRUE(same_elements(m, A));
    EXPECT_EQ(m.Diagonalize<GENERAL>(ev.data(), true), 0);
    // Compares by index, so both modes must also deliver the eigenvalues in the same order.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(ev[k] - ev_only[k]), 0.0, 1e-12);
    // After a pair the extra increment steps over the partner: a pair at k = 2 is followed by k =
    // 4.
    for (int k = 0; k + 1 < n; ++k)
        if (ev[k].imag() > 0.0) {
            EXPECT_EQ(ev[k + 1], std::conj(ev[k]));
            ++k;
        }
    expect_right_eigenvectors(A, m, ev);
}
