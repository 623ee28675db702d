// The BLAS/LAPACK wrappers against naive dense references.
//
// The Fortran routines are interposed by counting shims (defined below, forwarding to the real
// library through dlsym(RTLD_NEXT)), so the tests can see whether a routine was called at all
// and can make the divide-and-conquer SVD or its QR-iteration retry report non-convergence.
#include "tensor/blas_lapack.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using cplx = std::complex<double>;

// ---------------------------------------------------------------------------------------------
// Counting shims

// Every routine the wrappers call is shimmed here, so nothing would tie this executable to
// the real library (the linker drops unneeded libraries). One unshimmed LAPACK routine, used
// once below, keeps it linked for the shims to forward to.
extern "C" double dlamch_(const char* cmach, std::size_t);
// dlamch_ takes a Fortran character argument, so the 1 passed by value at the end is the length of
// "E".
const double lapack_epsilon = dlamch_("E", 1);

namespace shim {
// Calls per routine, keyed by the Fortran symbol with its trailing underscore. Workspace queries
// count as well as computations. Looking up an uncalled routine with operator[] inserts a 0, which
// leaves total() unchanged.
std::map<std::string, int> calls;
// Zero means forward as usual. The shim that reports the status clears it again, so one assignment
// fails one call, whether the real or the complex variant comes first.
int fail_next_gesdd = 0;  // status to report from the next computing ?gesdd_ call
int fail_next_gesvd = 0;  // status to report from the next ?gesvd_ call

template <class F>
F real_routine(const char* name)
{
    // Each signature F has its own cache, and the name keeps routines of equal signature apart.
    // The reference taken below points into the map, so assigning to it stores the address for
    // later calls.
    static std::map<std::string, void*> cache;
    void*& f = cache[name];
    // RTLD_NEXT starts the search after this executable. An ordinary lookup could find the shim of
    // the same name, which would then call itself without end.
    if (!f) f = dlsym(RTLD_NEXT, name);
    if (!f) std::abort();
    return reinterpret_cast<F>(f);
}
// Clears armed failures along with the counts, so a failure that a test armed but never triggered
// cannot hit a later call.
void reset()
{
    calls.clear();
    fail_next_gesdd = fail_next_gesvd = 0;
}
int total()
{
    int n = 0;
    for (auto const& c : calls) n += c.second;
    return n;
}
}  // namespace shim

// Expands to two statements, the second a return, so it must end a braced body and cannot be the
// sole statement of an unbraced if. The name serves three times: as counter key, as symbol to look
// up and, through decltype, as the pointer type taken from the shim's own declaration. In void
// shims it returns a void expression, which C++ allows.
#define FORWARD(name, ...) \
    ++shim::calls[#name];  \
    return shim::real_routine<decltype(&name)>(#name)(__VA_ARGS__)

extern "C" {
using sz = std::size_t;
// The trailing sz arguments are the lengths of the character arguments, which Fortran expects by
// value after all the others, one for each. Routines without character arguments, such as ddot_,
// have none.
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* al, const double* a,
            const int* lda, const double* b, const int* ldb, const double* be, double* c, const int* ldc, sz l1, sz l2)
{
    FORWARD(dgemm_, ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, l1, l2);
}
void zgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const cplx* al, const cplx* a,
            const int* lda, const cplx* b, const int* ldb, const cplx* be, cplx* c, const int* ldc, sz l1, sz l2)
{
    FORWARD(zgemm_, ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, l1, l2);
}
double ddot_(const int* n, const double* x, const int* ix, const double* y, const int* iy)
{
    FORWARD(ddot_, n, x, ix, y, iy);
}
// The complex result comes back by value, so forwarding relies on the real library using the same
// return convention and not a hidden result argument.
cplx zdotc_(const int* n, const cplx* x, const int* ix, const cplx* y, const int* iy)
{
    FORWARD(zdotc_, n, x, ix, y, iy);
}
void dgemv_(const char* t, const int* m, const int* n, const double* al, const double* a, const int* lda,
            const double* x, const int* ix, const double* be, double* y, const int* iy, sz l1)
{
    FORWARD(dgemv_, t, m, n, al, a, lda, x, ix, be, y, iy, l1);
}
void zgemv_(const char* t, const int* m, const int* n, const cplx* al, const cplx* a, const int* lda, const cplx* x,
            const int* ix, const cplx* be, cplx* y, const int* iy, sz l1)
{
    FORWARD(zgemv_, t, m, n, al, a, lda, x, ix, be, y, iy, l1);
}
void dsyev_(const char* jz, const char* ul, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, sz l1, sz l2)
{
    FORWARD(dsyev_, jz, ul, n, a, lda, w, work, lwork, info, l1, l2);
}
void zheev_(const char* jz, const char* ul, const int* n, cplx* a, const int* lda, double* w, cplx* work,
            const int* lwork, double* rwork, int* info, sz l1, sz l2)
{
    FORWARD(zheev_, jz, ul, n, a, lda, w, work, lwork, rwork, info, l1, l2);
}
void dgesdd_(const char* jz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
             const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork, int* info, sz l1)
{
    // A work length of -1 is LAPACK's workspace query. It is forwarded even when a failure is
    // armed, so the caller gets its sizes and the failure strikes the call that computes.
    if (*lwork != -1 && shim::fail_next_gesdd) {
        // This path returns before FORWARD, so the call has to be counted by hand.
        ++shim::calls["dgesdd_"];
        // Mimic a failed run: the input is destroyed, the status reports no convergence.
        std::fill(a, a + static_cast<std::size_t>(*lda) * *n, 777.0);
        *info = shim::fail_next_gesdd;
        shim::fail_next_gesdd = 0;
        return;
    }
    FORWARD(dgesdd_, jz, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, iwork, info, l1);
}
void zgesdd_(const char* jz, const int* m, const int* n, cplx* a, const int* lda, double* s, cplx* u, const int* ldu,
             cplx* vt, const int* ldvt, cplx* work, const int* lwork, double* rwork, int* iwork, int* info, sz l1)
{
    if (*lwork != -1 && shim::fail_next_gesdd) {
        ++shim::calls["zgesdd_"];
        std::fill(a, a + static_cast<std::size_t>(*lda) * *n, cplx(777.0, -1.0));
        *info = shim::fail_next_gesdd;
        shim::fail_next_gesdd = 0;
        return;
    }
    FORWARD(zgesdd_, jz, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, rwork, iwork, info, l1);
}
void dgesvd_(const char* ju, const char* jv, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info, sz l1,
             sz l2)
{
    // There is no exception for workspace queries here: the very next call fails, whatever it asks
    // for. The matrix is left as it was, unlike in the ?gesdd_ shims.
    if (shim::fail_next_gesvd) {
        ++shim::calls["dgesvd_"];
        *info = shim::fail_next_gesvd;
        shim::fail_next_gesvd = 0;
        return;
    }
    FORWARD(dgesvd_, ju, jv, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info, l1, l2);
}
void zgesvd_(const char* ju, const char* jv, const int* m, const int* n, cplx* a, const int* lda, double* s, cplx* u,
             const int* ldu, cplx* vt, const int* ldvt, cplx* work, const int* lwork, double* rwork, int* info, sz l1,
             sz l2)
{
    if (shim::fail_next_gesvd) {
        ++shim::calls["zgesvd_"];
        *info = shim::fail_next_gesvd;
        shim::fail_next_gesvd = 0;
        return;
    }
    FORWARD(zgesvd_, ju, jv, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, rwork, info, l1, l2);
}
void dgeev_(const char* jl, const char* jr, const int* n, double* a, const int* lda, double* wr, double* wi, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info, sz l1, sz l2)
{
    FORWARD(dgeev_, jl, jr, n, a, lda, wr, wi, vl, ldvl, vr, ldvr, work, lwork, info, l1, l2);
}
void zgeev_(const char* jl, const char* jr, const int* n, cplx* a, const int* lda, cplx* w, cplx* vl, const int* ldvl,
            cplx* vr, const int* ldvr, cplx* work, const int* lwork, double* rwork, int* info, sz l1, sz l2)
{
    FORWARD(zgeev_, jl, jr, n, a, lda, w, vl, ldvl, vr, ldvr, work, lwork, rwork, info, l1, l2);
}
}

// ---------------------------------------------------------------------------------------------
// Helpers

namespace {

// The counters and armed failures are globals shared by the whole process. Resetting them on both
// sides of each test lets a test assert absolute counts such as total() == 0.
class Wrappers : public ::testing::Test {
protected:
    void SetUp() override { shim::reset(); }
    void TearDown() override { shim::reset(); }
};

// The fixed seed makes a run repeatable, but the engine is shared and advances with each draw. A
// test's matrices therefore depend on which tests ran before it in the same process.
std::mt19937 gen(12345);

double uniform()
{
    return std::uniform_real_distribution<double>(-1.0, 1.0)(gen);
}
// Declared without a body, so a type without a specialisation below fails at link time.
template <class T>
T random_value();
template <>
double random_value<double>()
{
    return uniform();
}
template <>
cplx random_value<cplx>()
{
    // Braced initialisers are evaluated left to right, so the real part is drawn first on every
    // compiler.
    return {uniform(), uniform()};
}

template <class T>
std::vector<T> random_vector(std::size_t n)
{
    std::vector<T> v(n);
    for (auto& x : v) x = random_value<T>();
    return v;
}

// std::conj of a double returns a complex number, which would not fit the templates below that
// keep their results in T. This overload leaves real values real.
double conj_of(double x)
{
    return x;
}
cplx conj_of(cplx x)
{
    return std::conj(x);
}

// Naive column-major product op1(A)·op2(B), M × N, inner K.
template <class T>
std::vector<T> naive_colmajor(char op1, char op2, int M, int N, int K, const T* A, int lda, const T* B, int ldb)
{
    // Element (i, k) of op1(A), so the product loop needs no case for the flags. Transposing swaps
    // the indices: with lda = 4 and 'T', a(1, 2) reads A[2 + 1 * 4] = A[6].
    auto a = [&](int i, int k) {
        if (op1 == 'N') return A[i + k * lda];
        T v = A[k + i * lda];
        return op1 == 'C' ? conj_of(v) : v;
    };
    auto b = [&](int k, int j) {
        if (op2 == 'N') return B[k + j * ldb];
        T v = B[j + k * ldb];
        return op2 == 'C' ? conj_of(v) : v;
    };
    // The result is packed with leading dimension M, whatever padding the inputs have. It starts
    // at zero, so K = 0 gives a zero matrix.
    std::vector<T> c(static_cast<std::size_t>(M) * N, T(0));
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < K; ++k) c[i + j * M] += a(i, k) * b(k, j);
    return c;
}

// The Hermitian (or symmetric) matrix A + Aᴴ, column-major n × n.
template <class T>
std::vector<T> random_hermitian(int n)
{
    auto a = random_vector<T>(static_cast<std::size_t>(n) * n);
    std::vector<T> h(a.size());
    // Both a(i, j) and a(j, i) enter each element, so h(j, i) is the conjugate of h(i, j), and the
    // diagonal is twice the real part of a's diagonal.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) h[i + j * n] = a[i + j * n] + conj_of(a[j + i * n]);
    return h;
}

template <class T>
double max_abs_diff(std::vector<T> const& x, std::vector<T> const& y)
{
    // The length is taken from x, so y must hold at least as many elements. Empty vectors give 0.
    double m = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) m = std::max(m, std::abs(x[i] - y[i]));
    return m;
}

// Checks A = U·diag(S)·Vᴴ for a thin SVD (U: M × K, Vᴴ: K × N, column-major), U and V
// orthonormal, S descending and non-negative.
template <class T>
void expect_thin_svd(int M, int N, std::vector<T> const& A, std::vector<double> const& S, std::vector<T> const& U,
                     std::vector<T> const& VT)
{
    const int K = std::min(M, N);
    for (int j = 0; j + 1 < K; ++j) EXPECT_GE(S[j], S[j + 1]);
    // Reads the last singular value, so M and N must both be at least 1. Since the values descend,
    // testing the smallest covers the others.
    EXPECT_GE(S[K - 1], 0.0);
    for (int r = 0; r < M; ++r)
        for (int c = 0; c < N; ++c) {
            T sum(0);
            // VT already holds Vᴴ, so its elements enter without conjugation. Its leading
            // dimension is K, while that of U is M.
            for (int j = 0; j < K; ++j) sum += U[r + j * M] * S[j] * VT[j + c * K];
            EXPECT_NEAR(std::abs(sum - A[r + c * M]), 0.0, 1e-12) << r << "," << c;
        }
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            // uu compares columns i and j of U, vv rows i and j of Vᴴ. T(i == j) is the matching
            // element of the identity, 1 or 0.
            T uu(0), vv(0);
            for (int r = 0; r < M; ++r) uu += conj_of(U[r + i * M]) * U[r + j * M];
            for (int c = 0; c < N; ++c) vv += VT[i + c * K] * conj_of(VT[j + c * K]);
            EXPECT_NEAR(std::abs(uu - T(i == j)), 0.0, 1e-12);
            EXPECT_NEAR(std::abs(vv - T(i == j)), 0.0, 1e-12);
        }
}

template <class T>
struct Svd {
    std::vector<double> S;
    std::vector<T> U, VT;
};

// Runs one of the SVD wrappers, passed in as routine, on arrays of exactly the thin sizes. A is
// taken by value because LAPACK overwrites its input, while the callers still need the original to
// check the reconstruction.
template <class T, class F>
Svd<T> thin_svd(int M, int N, std::vector<T> A, F routine)
{
    const int K = std::min(M, N);
    Svd<T> r{std::vector<double>(K), std::vector<T>(static_cast<std::size_t>(M) * K),
             std::vector<T>(static_cast<std::size_t>(K) * N)};
    // Starts at a value that is not success, so a wrapper that never wrote the status would fail
    // the check below.
    int info = -99;
    routine('S', 'S', M, N, A.data(), M, r.S.data(), r.U.data(), M, r.VT.data(), K, &info);
    EXPECT_EQ(info, 0);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BLAS wrappers

TEST_F(Wrappers, MmulMatchesNaiveRowMajorProductIgnoringOldOutput)
{
    // dlamch_ has no shim, so a positive value shows that the real library is linked and answering
    // before any shim forwards to it.
    ASSERT_GT(lapack_epsilon, 0.0);
    struct Shape {
        int L, M, N;
    };
    // The shapes cover a scalar, an inner dimension of 1, a single result column and larger
    // unequal sizes. Because L, M and N mostly differ, a mixed-up dimension cannot go unnoticed.
    for (Shape s : {Shape{2, 3, 4}, Shape{1, 1, 1}, Shape{5, 1, 3}, Shape{3, 7, 1}, Shape{17, 9, 13}}) {
        auto a = random_vector<double>(static_cast<std::size_t>(s.L) * s.M);
        auto b = random_vector<double>(static_cast<std::size_t>(s.M) * s.N);
        // Garbage, NaN included: a product that read c (β ≠ 0) would show it.
        std::vector<double> c(static_cast<std::size_t>(s.L) * s.N, std::numeric_limits<double>::quiet_NaN());
        c[0] = 1e300;
        // Resets inside the loop so that the count of 1 below holds for each shape by itself.
        shim::reset();
        mmul(s.L, s.M, s.N, a.data(), b.data(), c.data());
        EXPECT_EQ(shim::calls["dgemm_"], 1);
        for (int i = 0; i < s.L; ++i)
            for (int j = 0; j < s.N; ++j) {
                double ref = 0.0;
                // Rows are stored one after another here, a with M columns and b with N. For the
                // shape 2, 3, 4 element (1, 2) of b is b[1 * 4 + 2] = b[6].
                for (int k = 0; k < s.M; ++k) ref += a[i * s.M + k] * b[k * s.N + j];
                EXPECT_NEAR(c[i * s.N + j], ref, 1e-13) << s.L << "x" << s.M << "x" << s.N;
            }
    }
}

TEST_F(Wrappers, MmulComplexMatchesNaiveProduct)
{
    const int L = 3, M = 4, N = 2;
    auto a = random_vector<cplx>(L * M), b = random_vector<cplx>(M * N);
    std::vector<cplx> c(L * N, cplx(std::nan(""), 5.0));
    mmul(L, M, N, a.data(), b.data(), c.data());
    EXPECT_EQ(shim::calls["zgemm_"], 1);
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < N; ++j) {
            cplx ref = 0.0;
            for (int k = 0; k < M; ++k) ref += a[i * M + k] * b[k * N + j];
            EXPECT_NEAR(std::abs(c[i * N + j] - ref), 0.0, 1e-13);
        }
}

TEST_F(Wrappers, ProductsWithAnEmptyDimensionDoNotCallBlas)
{
    // Twelve elements hold exactly the 3 × 4 result. The -5 fill tells a written zero from an
    // element that was never touched.
    std::vector<double> a(12, 1.0), b(12, 1.0), c(12, -5.0);
    // Empty inner dimension: the product is a zero matrix.
    mmul(3, 0, 4, a.data(), b.data(), c.data());
    EXPECT_EQ(std::count(c.begin(), c.end(), 0.0), 12);
    // Empty result: nothing is written.
    c.assign(12, -5.0);
    mmul(0, 3, 4, a.data(), b.data(), c.data());
    mmul(3, 4, 0, a.data(), b.data(), c.data());
    EXPECT_EQ(std::count(c.begin(), c.end(), -5.0), 12);

    std::vector<cplx> ca(4, 1.0), cb(4, 1.0), cc(4, cplx(-5.0, 1.0));
    mmul(2, 0, 2, ca.data(), cb.data(), cc.data());
    EXPECT_EQ(std::count(cc.begin(), cc.end(), cplx(0.0)), 4);

    // gemv with an empty input vector yields zeros; gemm with K = 0 zeroes only the M × N part.
    std::vector<double> y(3, 9.0);
    mygemv(3, 0, a.data(), 1, b.data(), y.data(), 'T');
    EXPECT_EQ(std::count(y.begin(), y.end(), 0.0), 3);
    std::vector<double> C(3 * 2, 9.0);  // ldc = 3 > M = 2: row 2 is padding
    mygemm('N', 'N', 2, 2, 0, a.data(), 2, b.data(), 1, C.data(), 3);
    // In column-major order with ldc = 3, elements 0, 1, 3 and 4 belong to the 2 × 2 result, and 2
    // and 5 are padding that must keep its 9.
    EXPECT_EQ(C, (std::vector<double>{0, 0, 9, 0, 0, 9}));
    EXPECT_EQ(mydot(0, a.data(), b.data()), 0.0);

    // Nothing resets the counters within this test, so the zero covers every call above, real and
    // complex.
    EXPECT_EQ(shim::total(), 0);
}

TEST_F(Wrappers, NegativeSizesAndBadOperandsRaiseBeforeBlas)
{
    std::vector<double> a(16, 1.0), c(16);
    // In turn: a negative size, an unknown transpose flag, rows of 3 stored with a stride of 2, an
    // lda of 2 below the 3 rows of A, and a negative length. The wrappers must refuse these
    // themselves, since BLAS does not report bad arguments by C++ exceptions.
    EXPECT_THROW(mmul(-1, 2, 2, a.data(), a.data(), c.data()), std::invalid_argument);
    EXPECT_THROW(mygemv(2, 2, a.data(), 2, a.data(), c.data(), 'X'), std::invalid_argument);
    EXPECT_THROW(mygemv(2, 3, a.data(), 2, a.data(), c.data(), 'T'), std::invalid_argument);
    EXPECT_THROW(mygemm('N', 'N', 3, 2, 2, a.data(), 2, a.data(), 2, c.data(), 3), std::invalid_argument);
    EXPECT_THROW(mydot(-3, a.data(), a.data()), std::invalid_argument);
    EXPECT_EQ(shim::total(), 0);
}

TEST_F(Wrappers, DotConjugatesTheFirstComplexVector)
{
    std::vector<double> x{1, 2, 3}, y{4, -5, 6};
    // 1·4 - 2·5 + 3·6 = 12, small integers that doubles represent exactly.
    EXPECT_DOUBLE_EQ(mydot(3, x.data(), y.data()), 12.0);
    std::vector<cplx> u{{1, 2}, {0, -1}}, v{{3, 1}, {2, 2}};
    // conj(1+2i)(3+i) + conj(-i)(2+2i) = (5 - 5i) + (-2 + 2i)
    const cplx d = mydot(2, u.data(), v.data());
    // The value tells the conventions apart: without conjugation the sum would be 3 + 5i, and
    // conjugating the second vector instead would give 3 + 3i.
    EXPECT_NEAR(std::abs(d - cplx(3.0, -3.0)), 0.0, 1e-15);
}

TEST_F(Wrappers, GemvTransposeFlagMultipliesByTheRowMajorMatrixItself)
{
    const int M = 3, N = 4, lda = 5;  // row-major rows padded to 5
    auto A = random_vector<double>(M * lda);
    auto xN = random_vector<double>(N), xM = random_vector<double>(M);
    std::vector<double> yM(M), yN(N);
    // Fortran reads row-major storage as the transposed matrix, so 'T' undoes that and gives A x,
    // while 'N' gives Aᵀ x. The vector lengths swap with the flag: N in and M out for 'T', M in
    // and N out for 'N'.
    mygemv(M, N, A.data(), lda, xN.data(), yM.data(), 'T');
    mygemv(M, N, A.data(), lda, xM.data(), yN.data(), 'N');
    for (int i = 0; i < M; ++i) {
        double ref = 0.0;
        for (int j = 0; j < N; ++j) ref += A[i * lda + j] * xN[j];
        EXPECT_NEAR(yM[i], ref, 1e-14);
    }
    for (int j = 0; j < N; ++j) {
        double ref = 0.0;
        for (int i = 0; i < M; ++i) ref += A[i * lda + j] * xM[i];
        EXPECT_NEAR(yN[j], ref, 1e-14);
    }

    auto Ac = random_vector<cplx>(M * N);
    auto xc = random_vector<cplx>(N);
    std::vector<cplx> yc(M);
    // The conjugate transpose of the matrix Fortran sees is the elementwise conjugate of the
    // row-major one. The expected result is therefore conj(A) x, not Aᴴ x.
    mygemv(M, N, Ac.data(), N, xc.data(), yc.data(), 'C');
    for (int i = 0; i < M; ++i) {
        cplx ref = 0.0;
        for (int j = 0; j < N; ++j) ref += std::conj(Ac[i * N + j]) * xc[j];
        EXPECT_NEAR(std::abs(yc[i] - ref), 0.0, 1e-14);
    }
}

TEST_F(Wrappers, GemmHonoursOperationsAndLeadingDimensions)
{
    const int M = 3, N = 5, K = 4;
    for (char op1 : {'N', 'T'})
        for (char op2 : {'N', 'T'}) {
            // Each leading dimension exceeds its minimum, by 1, 2 and 1, so a wrapper that assumed
            // packed storage would read or write the wrong elements. The minimum is the stored row
            // count: A is M × K for 'N' but K × M otherwise, so lda is 4 or 5.
            const int lda = (op1 == 'N' ? M : K) + 1, ldb = (op2 == 'N' ? K : N) + 2, ldc = M + 1;
            auto A = random_vector<double>(lda * (op1 == 'N' ? K : M));
            auto B = random_vector<double>(ldb * (op2 == 'N' ? N : K));
            std::vector<double> C(ldc * N, -7.0);
            mygemm(op1, op2, M, N, K, A.data(), lda, B.data(), ldb, C.data(), ldc);
            auto ref = naive_colmajor(op1, op2, M, N, K, A.data(), lda, B.data(), ldb);
            for (int j = 0; j < N; ++j) {
                for (int i = 0; i < M; ++i) EXPECT_NEAR(C[i + j * ldc], ref[i + j * M], 1e-14);
                EXPECT_EQ(C[M + j * ldc], -7.0);  // padding row untouched
            }
        }
    // For AᴴB both factors are stored with K rows, so both leading dimensions are K. No padding is
    // used here, and the result can be compared as a whole.
    auto A = random_vector<cplx>(K * M), B = random_vector<cplx>(K * N);
    std::vector<cplx> C(M * N);
    mygemm('C', 'N', M, N, K, A.data(), K, B.data(), K, C.data(), M);
    EXPECT_LT(max_abs_diff(C, naive_colmajor('C', 'N', M, N, K, A.data(), K, B.data(), K)), 1e-14);
}

// ---------------------------------------------------------------------------------------------
// Symmetric / Hermitian eigenproblem

TEST_F(Wrappers, SheevSolvesTheTwoByTwoExample)
{
    std::vector<double> A{2, 1, 1, 2}, w(2);
    int info = -1;
    mysheev('V', 'U', 2, A.data(), 2, w.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[1], 3.0, 1e-15);
    const double s = 1.0 / std::sqrt(2.0);
    // Column 0 is ±(1, -1)/√2, column 1 is ±(1, 1)/√2.
    EXPECT_NEAR(std::abs(A[0]), s, 1e-15);
    // An eigenvector is fixed only up to its sign, so the tests look at magnitudes and at sums or
    // differences of components, which do not depend on it.
    EXPECT_NEAR(A[0] + A[1], 0.0, 1e-15);
    EXPECT_NEAR(std::abs(A[2]), s, 1e-15);
    EXPECT_NEAR(A[2] - A[3], 0.0, 1e-15);
}

// Solves the same random matrix with and without eigenvectors. H stays unchanged for the
// residuals, because mysheev replaces the matrix it is given with the eigenvectors.
template <class T>
void check_random_eigenproblem(int n)
{
    auto H = random_hermitian<T>(n);
    auto A = H;
    // Only the upper triangle may be read: spoil the strict lower one.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) A[i + j * n] = T(1e6);
    std::vector<double> w(n), w_only(n);
    // No status pointer is passed; a LAPACK failure would then surface as an exception and end the
    // test.
    mysheev('V', 'U', n, A.data(), n, w.data(), nullptr);
    auto B = H;
    mysheev('N', 'U', n, B.data(), n, w_only.data(), nullptr);
    for (int k = 0; k + 1 < n; ++k) EXPECT_LE(w[k], w[k + 1]);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(w[k], w_only[k], 1e-12);
        for (int i = 0; i < n; ++i) {  // (H v)_i = λ v_i
            T hv(0);
            // Eigenvector k is column k of the overwritten A. Multiplying by the full H also shows
            // that the spoiled lower triangle had no influence.
            for (int j = 0; j < n; ++j) hv += H[i + j * n] * A[j + k * n];
            EXPECT_NEAR(std::abs(hv - w[k] * A[i + k * n]), 0.0, 1e-12);
        }
        for (int l = 0; l < n; ++l) {
            T dot(0);
            for (int i = 0; i < n; ++i) dot += conj_of(A[i + k * n]) * A[i + l * n];
            EXPECT_NEAR(std::abs(dot - T(k == l)), 0.0, 1e-12);
        }
    }
}

TEST_F(Wrappers, SheevRandomSymmetricIsAscendingOrthonormalAndSolvesAvEqualsLambdaV)
{
    check_random_eigenproblem<double>(7);
    EXPECT_EQ(shim::calls["dsyev_"], 4);  // two queries, two computations
}

TEST_F(Wrappers, HeevRandomHermitianIsAscendingOrthonormalAndSolvesAvEqualsLambdaV)
{
    // In column-major order the second entry, -i, is element (1, 0), the one that 'L' selects. The
    // eigenvalues solve (2 - λ)² = i·(-i) = 1, hence 1 and 3.
    std::vector<cplx> A{2.0, cplx(0, -1), cplx(0, 1), 2.0};  // [[2, i], [-i, 2]]
    std::vector<double> w(2);
    mysheev('N', 'L', 2, A.data(), 2, w.data(), nullptr);
    EXPECT_NEAR(w[0], 1.0, 1e-14);
    EXPECT_NEAR(w[1], 3.0, 1e-14);
    check_random_eigenproblem<cplx>(6);
}

// ---------------------------------------------------------------------------------------------
// Singular value decompositions

TEST_F(Wrappers, GesddAndGesvdReconstructRealMatrices)
{
    struct Shape {
        int M, N;
    };
    for (Shape s : {Shape{4, 3}, Shape{3, 5}, Shape{1, 6}, Shape{20, 35}}) {
        auto A = random_vector<double>(static_cast<std::size_t>(s.M) * s.N);
        auto dd = thin_svd(s.M, s.N, A, mygesdd<double>);
        expect_thin_svd(s.M, s.N, A, dd.S, dd.U, dd.VT);
        auto qr = thin_svd(s.M, s.N, A, mygesvd<double>);
        expect_thin_svd(s.M, s.N, A, qr.S, qr.U, qr.VT);
        // Both algorithms must find the same singular values. The vectors are not compared with
        // each other, since their signs are arbitrary.
        for (std::size_t j = 0; j < dd.S.size(); ++j) EXPECT_NEAR(dd.S[j], qr.S[j], 1e-12);
    }
}

TEST_F(Wrappers, GesddAndGesvdReconstructComplexMatricesOfEveryAspect)
{
    // 20 × 35 and 35 × 20 lie in the range where the real workspace mn·(5·mn + 7) is too small.
    struct Shape {
        int M, N;
    };
    // For 20 × 35 the real formula gives 20 · 107 = 2140, whereas the complex routine's bound
    // 2·mx·mn + 2·mn² + mn, with mx the longer side, gives 1400 + 800 + 20 = 2220.
    for (Shape s : {Shape{4, 3}, Shape{3, 5}, Shape{20, 35}, Shape{35, 20}, Shape{2, 40}}) {
        auto A = random_vector<cplx>(static_cast<std::size_t>(s.M) * s.N);
        auto dd = thin_svd(s.M, s.N, A, mygesdd<cplx>);
        expect_thin_svd(s.M, s.N, A, dd.S, dd.U, dd.VT);
        auto qr = thin_svd(s.M, s.N, A, mygesvd<cplx>);
        expect_thin_svd(s.M, s.N, A, qr.S, qr.U, qr.VT);
    }
}

TEST_F(Wrappers, NonConvergedGesddIsRetriedOnceWithGesvdOnTheOriginalMatrix)
{
    const int M = 5, N = 3;
    auto A = random_vector<double>(M * N);
    // The failing shim overwrites its input with 777, so the reconstruction below succeeds only if
    // the retry works on an intact copy. thin_svd also checks that the final status is 0, not the
    // 2 injected here.
    shim::fail_next_gesdd = 2;
    auto r = thin_svd(M, N, A, mygesdd<double>);
    EXPECT_EQ(shim::calls["dgesdd_"], 2);  // query, failed computation
    // The shim counts queries too, so a single call means that the retry runs without a workspace
    // query of its own.
    EXPECT_EQ(shim::calls["dgesvd_"], 1);
    expect_thin_svd(M, N, A, r.S, r.U, r.VT);

    // The complex case uses the wide shape 3 × 5. It needs no reset, because its routines are
    // counted under other names.
    auto Ac = random_vector<cplx>(N * M);
    shim::fail_next_gesdd = 1;
    auto rc = thin_svd(N, M, Ac, mygesdd<cplx>);
    EXPECT_EQ(shim::calls["zgesvd_"], 1);
    expect_thin_svd(N, M, Ac, rc.S, rc.U, rc.VT);
}

TEST_F(Wrappers, GesddRaisesNamingTheRoutineWhenTheRetryFailsToo)
{
    const int M = 4, N = 4;
    auto A = random_vector<double>(M * N);
    std::vector<double> S(N), U(M * N), VT(N * N);
    // The two injected statuses differ, so the check for 1 below proves that the error carries the
    // retry's status and not that of the first failure.
    shim::fail_next_gesdd = 3;
    shim::fail_next_gesvd = 1;
    try {
        mygesdd('S', 'S', M, N, A.data(), M, S.data(), U.data(), M, VT.data(), N, nullptr);
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test,
        // so the handler below does not see it.
        FAIL() << "no exception";
    } catch (LapackError const& e) {
        EXPECT_EQ(e.routine(), "dgesvd_");
        EXPECT_EQ(e.info(), 1);
        EXPECT_NE(std::string(e.what()).find("dgesdd_"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("dgesvd_"), std::string::npos) << e.what();
    }
}

TEST_F(Wrappers, LapackFailuresRaiseRuntimeErrorsNamingTheRoutine)
{
    struct Case {
        const char* routine;
        // The lambdas capture the arrays by reference and run only in the loop below, so the
        // arrays must outlive the list of cases.
        std::function<void()> call;
    };
    std::vector<double> A{1, 2, 3, 4}, w(2), S(2), U(4), VT(4), VR(4);
    std::vector<cplx> Ac{1.0, 2.0, 3.0, 4.0}, wc(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All arguments of this case are valid; only the contents make the decomposition fail. The
    // expected error names dgesdd_, not dgesvd_, so this failure does not end in the retry that
    // non-convergence gets.
    std::vector<double> nan_matrix{nan, 1, 1, 2};
    std::vector<Case> cases{
        {"dsyev_", [&] { mysheev('X', 'U', 2, A.data(), 2, w.data(), nullptr); }},
        {"dsyev_", [&] { mysheev('V', 'U', 2, A.data(), 1, w.data(), nullptr); }},
        {"zheev_", [&] { mysheev('V', 'Q', 2, Ac.data(), 2, w.data(), nullptr); }},
        {"dgesdd_", [&] { mygesdd('Q', 'S', 2, 2, A.data(), 2, S.data(), U.data(), 2, VT.data(), 2, nullptr); }},
        {"dgesdd_",
         [&] { mygesdd('S', 'S', 2, 2, nan_matrix.data(), 2, S.data(), U.data(), 2, VT.data(), 2, nullptr); }},
        {"dgesvd_", [&] { mygesvd('S', 'S', 2, 2, A.data(), 2, S.data(), U.data(), 1, VT.data(), 2, nullptr); }},
        {"dgeev_", [&] { mygeev('Q', 'V', 2, A.data(), wc.data(), nullptr, VR.data(), nullptr); }},
        {"zgeev_", [&] { mygeev('N', 'Q', 2, Ac.data(), wc.data(), nullptr, Ac.data(), nullptr); }},
    };
    for (auto const& c : cases) {
        try {
            c.call();
            // Unlike FAIL, this lets the loop go on, so one missing exception does not hide the
            // remaining cases.
            ADD_FAILURE() << c.routine << ": no exception";
        } catch (LapackError const& e) {
            EXPECT_EQ(e.routine(), c.routine);
            EXPECT_NE(e.info(), 0);
            EXPECT_NE(std::string(e.what()).find(c.routine), std::string::npos) << e.what();
            const std::runtime_error& base = e;  // callers catch std::runtime_error
            EXPECT_STREQ(base.what(), e.what());
        }
    }
}

TEST_F(Wrappers, EmptyMatricesDoNotCallLapack)
{
    int info = -7;
    // One element stands in for every array: with a dimension of 0 there is nothing to read or
    // write, and only valid addresses are needed.
    double dummy = 0.0;
    cplx cdummy = 0.0;
    mysheev('V', 'U', 0, &dummy, 1, &dummy, &info);
    // The status began at -7, so the wrapper must have written the success value itself without
    // asking LAPACK.
    EXPECT_EQ(info, 0);
    mysheev('V', 'U', 0, &cdummy, 1, &dummy, &info);
    mygesdd('S', 'S', 0, 5, &dummy, 1, &dummy, &dummy, 1, &dummy, 1, &info);
    mygesdd('S', 'S', 4, 0, &cdummy, 4, &dummy, &cdummy, 4, &cdummy, 1, &info);
    mygesvd('S', 'S', 0, 0, &dummy, 1, &dummy, &dummy, 1, &dummy, 1, &info);
    mygeev('N', 'V', 0, &dummy, &cdummy, nullptr, &dummy, &info);
    mygeev('N', 'V', 0, &cdummy, &cdummy, nullptr, &cdummy, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(shim::total(), 0);
    // A size of 0 is a valid empty problem, while a negative one is a caller's error and raises.
    EXPECT_THROW(mysheev('V', 'U', -1, &dummy, 1, &dummy, &info), std::invalid_argument);
    EXPECT_THROW(mygeev('N', 'V', -2, &dummy, &cdummy, nullptr, &dummy, &info), std::invalid_argument);
    EXPECT_EQ(shim::total(), 0);
}

TEST_F(Wrappers, WorkspacesBeyondTheIntRangeRaiseInsteadOfWrapping)
{
    // No matrix is allocated: the sizes are rejected before any array is touched.
    double* none = nullptr;
    cplx* cnone = nullptr;
    // 40000² = 1.6e9 still fits an int, but the workspace is several times that. In the complex
    // case 25000² = 6.25e8, and five times this is 3.125e9, above the limit of 2147483647.
    EXPECT_THROW(mygesdd('S', 'S', 40000, 40000, none, 40000, none, none, 40000, none, 40000, nullptr),
                 std::overflow_error);
    EXPECT_THROW(mygesdd('S', 'S', 25000, 25000, cnone, 25000, none, cnone, 25000, cnone, 25000, nullptr),
                 std::overflow_error);
    // With a single column the shorter side is 1, so here it is the long side of 3e8 that drives
    // the workspace size out of range.
    EXPECT_THROW(mygesvd('N', 'N', 300000000, 1, none, 300000000, none, none, 1, none, 1, nullptr),
                 std::overflow_error);
    // Not even a workspace query may go out, so the size check has to come before the first LAPACK
    // call.
    EXPECT_EQ(shim::total(), 0);
}

// ---------------------------------------------------------------------------------------------
// General eigenproblem

TEST_F(Wrappers, GeevGivesAConjugatePairConsecutivelyWithPositiveImaginaryPartFirst)
{
    // Column-major [[0, -2, 0], [1, 0, 0], [0, 0, 3]]: eigenvalues ±i√2 and 3.
    const int n = 3;
    const std::vector<double> A0{0, 1, 0, -2, 0, 0, 0, 0, 3};
    // The wrapper gets a copy, because ?geev overwrites its matrix, and the residuals below need
    // A0.
    auto A = A0;
    std::vector<cplx> w(n);
    std::vector<double> VR(n * n);
    int info = -1;
    mygeev('N', 'V', n, A.data(), w.data(), nullptr, VR.data(), &info);
    EXPECT_EQ(info, 0);
    // The order of the eigenvalues is not fixed, so the test searches for the first complex one
    // instead of assuming its position.
    int pair = -1;
    for (int k = 0; k < n; ++k)
        if (w[k].imag() != 0.0) {
            pair = k;
            break;
        }
    // These two must stop the test on failure, since pair and pair + 1 serve as indices from here
    // on.
    ASSERT_GE(pair, 0);
    ASSERT_LT(pair + 1, n);
    EXPECT_NEAR(w[pair].imag(), std::sqrt(2.0), 1e-14);
    EXPECT_EQ(w[pair + 1], std::conj(w[pair]));
    // A (x + i y) = λ (x + i y), with x in column `pair`, y in column `pair + 1`.
    for (int i = 0; i < n; ++i) {
        cplx av = 0.0;
        for (int j = 0; j < n; ++j) av += A0[i + j * n] * cplx(VR[j + pair * n], VR[j + (pair + 1) * n]);
        EXPECT_NEAR(std::abs(av - w[pair] * cplx(VR[i + pair * n], VR[i + (pair + 1) * n])), 0.0, 1e-14);
    }
    // Among three eigenvalues the pair sits at 0 and 1 or at 1 and 2, which leaves position 2 or 0
    // for the real one.
    const int real_k = pair == 0 ? 2 : 0;
    EXPECT_NEAR(std::abs(w[real_k] - 3.0), 0.0, 1e-14);
    for (int i = 0; i < n; ++i) {
        double av = 0.0;
        for (int j = 0; j < n; ++j) av += A0[i + j * n] * VR[j + real_k * n];
        EXPECT_NEAR(av, 3.0 * VR[i + real_k * n], 1e-14);
    }
}

TEST_F(Wrappers, GeevComplexRightEigenvectorsSolveAvEqualsLambdaV)
{
    const int n = 5;
    const auto A0 = random_vector<cplx>(n * n);
    auto A = A0;
    std::vector<cplx> w(n), VR(n * n), VL(n * n);
    mygeev('V', 'V', n, A.data(), w.data(), VL.data(), VR.data(), nullptr);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            cplx av = 0.0, ua = 0.0;  // (A v)_i and (uᴴ A)_i
            for (int j = 0; j < n; ++j) {
                av += A0[i + j * n] * VR[j + k * n];
                ua += std::conj(VL[j + k * n]) * A0[j + i * n];
            }
            EXPECT_NEAR(std::abs(av - w[k] * VR[i + k * n]), 0.0, 1e-12);
            // A left eigenvector satisfies uᴴ A = λ uᴴ, so the conjugated column of VL is
            // compared, and the sum above runs down column i of A0.
            EXPECT_NEAR(std::abs(ua - w[k] * std::conj(VL[i + k * n])), 0.0, 1e-12);
        }
    // Without vectors the eigenvalues are the same.
    A = A0;
    std::vector<cplx> w_only(n);
    mygeev('N', 'N', n, A.data(), w_only.data(), nullptr, nullptr, nullptr);
    EXPECT_LT(max_abs_diff(w, w_only), 1e-12);
}
