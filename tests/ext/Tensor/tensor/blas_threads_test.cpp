// Matrix products cut into pieces over the OpenMP threads: correct against a naive product for
// the three cuts (rows or columns of the result, or the sum of a small result), with remainders
// and transposed operands, and the same bits on any number of threads, nested in a parallel
// region or not. The cut depends on the
// shape alone, because a sequential dgemm_ need not compute an element of C the same way in
// every block of rows or columns of C it is given; the first test reports whether the BLAS
// library in use does.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <algorithm>
#include <iostream>
#include <random>
#include <type_traits>
#include <vector>

#include "reference_contraction.hpp"
#include "same_bits.hpp"
#include "thread_count.hpp"
#include "tensor/blas_lapack.hpp"
#include "tensor/fortran_blas_lapack.hpp"

using zcomplex = std::complex<double>;

namespace {

std::vector<double> random_values(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    return reference::random_values(n, gen);
}

using support::same_bits;
using support::ThreadCount;

// Column-major C = op1(A) op2(B) (M x N, K terms) by sequential calls on blocks of `width`
// rows (by_rows) or columns of C; width >= the extent is one call.
template <class T, class Gemm>
std::vector<T> blocked_product(Gemm gemm, char op1, char op2, int M, int N, int K, std::vector<T> const& A, int lda,
                               std::vector<T> const& B, int ldb, bool by_rows, int width)
{
    ThreadCount sequential(1);
    std::vector<T> C(std::size_t(M) * N);
    T const one = 1.0, zero = 0.0;
    int const extent = by_rows ? M : N;
    for (int s = 0; s < extent; s += width) {
        int const w = std::min(width, extent - s);
        if (by_rows) {
            T const* a = op1 == 'N' ? A.data() + s : A.data() + std::size_t(s) * lda;
            gemm(&op1, &op2, &w, &N, &K, &one, a, &lda, B.data(), &ldb, &zero, C.data() + s, &M, 1, 1);
        } else {
            T const* b = op2 == 'N' ? B.data() + std::size_t(s) * ldb : B.data() + s;
            gemm(&op1, &op2, &M, &w, &K, &one, A.data(), &lda, b, &ldb, &zero, C.data() + std::size_t(s) * M, &M, 1, 1);
        }
    }
    return C;
}

template <class T>
std::vector<T> random_matrix(std::size_t n, unsigned seed)
{
    std::vector<double> const re = random_values(n, seed), im = random_values(n, seed + 100);
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same<T, double>::value)
            v[i] = re[i];
        else
            v[i] = T(re[i], im[i]);
    }
    return v;
}

// The number of products among 60 random shapes whose bits change when the product is computed
// in blocks of rows or columns of C instead of one call.
template <class T, class Gemm>
int shapes_whose_blocks_change_bits(Gemm gemm)
{
    std::mt19937 gen(11);
    char const ops[] = {'N', 'T'};
    int changed = 0;
    for (int trial = 0; trial < 60; ++trial) {
        int const M = 1 + int(gen() % 260), N = 1 + int(gen() % 260), K = 1 + int(gen() % 1500);
        char const op1 = ops[trial % 2], op2 = ops[(trial / 2) % 2];
        int const lda = op1 == 'N' ? M : K, ldb = op2 == 'N' ? K : N;
        std::vector<T> const A = random_matrix<T>(std::size_t(lda) * (op1 == 'N' ? K : M), 2 * trial);
        std::vector<T> const B = random_matrix<T>(std::size_t(ldb) * (op2 == 'N' ? N : K), 2 * trial + 1);
        bool const by_rows = trial % 3 == 0;
        int const width = 8 * (1 + int(gen() % 12));
        std::vector<T> const whole = blocked_product<T>(gemm, op1, op2, M, N, K, A, lda, B, ldb, by_rows, M + N);
        std::vector<T> const blocks = blocked_product<T>(gemm, op1, op2, M, N, K, A, lda, B, ldb, by_rows, width);
        if (!same_bits(whole, blocks)) ++changed;
    }
    return changed;
}

// Whether blocks keep the bits depends on the library build and the processor (OpenBLAS's
// SkylakeX kernels change them, its Zen kernels did not), so the finding is printed, not
// asserted; the products below keep their bits either way.
TEST(PiecedProducts, ReportsWhetherSequentialDgemmComputesEachElementAlikeInAnyBlock)
{
    int const changed = shapes_whose_blocks_change_bits<double>(dgemm_);
    std::cout << "Sequential dgemm_ in blocks of C: " << changed << " of 60 shapes change their bits" << std::endl;
    RecordProperty("dgemm_blocks_changing_bits", changed);
}

// The cut along the sum adds blocks of 256 terms in order, as OpenBLAS's Haswell and Zen kernels
// add a long sum; whether that gives the bits of one call depends on the kernels, so the finding
// is printed, not asserted (the recorded whole runs, which use the Haswell kernels, keep theirs).
TEST(PiecedProducts, ReportsWhetherTheCutAlongTheSumGivesTheBitsOfOneCall)
{
    int const M = 64, N = 64, K = 4096;
    std::vector<double> const a = random_values(std::size_t(M) * K, 9), b = random_values(std::size_t(N) * K, 10);
    std::vector<double> const one_call = blocked_product<double>(dgemm_, 'N', 'T', M, N, K, a, M, b, N, false, N);
    std::vector<double> cut(std::size_t(M) * N);
    {
        ThreadCount t(4);
        mygemm<double>('N', 'T', M, N, K, a.data(), M, b.data(), N, cut.data(), M);
    }
    bool const same = same_bits(cut, one_call);
    std::cout << "Product cut along its sum: " << (same ? "the bits of one call" : "other bits than one call")
              << std::endl;
    RecordProperty("sum_cut_same_bits_as_one_call", same ? "yes" : "no");
}

// Complex products are cut by their shape alone as well: the same bits on one thread as on a
// team.
TEST(PiecedProducts, ComplexProductKeepsItsBitsOnAnyThreadCount)
{
    int const L = 134, M = 1002, N = 300;
    std::vector<zcomplex> const a = random_matrix<zcomplex>(std::size_t(L) * M, 7);
    std::vector<zcomplex> const b = random_matrix<zcomplex>(std::size_t(M) * N, 8);
    auto product = [&](int threads) {
        ThreadCount t(threads);
        std::vector<zcomplex> c(std::size_t(L) * N);
        mmul<zcomplex>(L, M, N, a.data(), b.data(), c.data());
        return c;
    };
    std::vector<zcomplex> const one = product(1);
    zcomplex sum = 0;
    for (int k = 0; k < M; ++k) sum += a[std::size_t(L - 1) * M + k] * b[std::size_t(k) * N + 7];
    EXPECT_NEAR(std::abs(one[std::size_t(L - 1) * N + 7] - sum), 0.0, 1e-11 * M);
    for (int threads : {3, 8, 15}) EXPECT_TRUE(same_bits(product(threads), one)) << threads << " threads";
}

struct Shape {
    int L, M, N;
};

// Large enough to be cut; uneven, so that the last piece is narrower. The first is cut along
// its columns, the second along its rows, the third is below the cut (one call).
Shape const shapes[] = {{37, 300, 2003}, {2011, 70, 45}, {20, 30, 40}};

TEST(PiecedProducts, RowMajorProductMatchesNaiveSumAndKeepsItsBitsOnAnyThreadCount)
{
    for (Shape const& s : shapes) {
        SCOPED_TRACE(std::to_string(s.L) + " x " + std::to_string(s.M) + " x " + std::to_string(s.N));
        std::vector<double> const a = random_values(std::size_t(s.L) * s.M, 1);
        std::vector<double> const b = random_values(std::size_t(s.M) * s.N, 2);
        auto product = [&](int threads, bool nested) {
            ThreadCount t(threads);
            std::vector<double> c(std::size_t(s.L) * s.N, 99.0);
            if (nested) {
#pragma omp parallel num_threads(2)
                {
#pragma omp single
                    mmul<double>(s.L, s.M, s.N, a.data(), b.data(), c.data());
                }
            } else {
                mmul<double>(s.L, s.M, s.N, a.data(), b.data(), c.data());
            }
            return c;
        };
        std::vector<double> const one = product(1, false);
        for (int i = 0; i < s.L; i += 7)
            for (int j = 0; j < s.N; j += 5) {
                double sum = 0;
                for (int k = 0; k < s.M; ++k) sum += a[std::size_t(i) * s.M + k] * b[std::size_t(k) * s.N + j];
                ASSERT_NEAR(one[std::size_t(i) * s.N + j], sum, 1e-11 * s.M);
            }
        EXPECT_NEAR(
            one.back(),
            [&] {
                double sum = 0;
                for (int k = 0; k < s.M; ++k)
                    sum += a[std::size_t(s.L - 1) * s.M + k] * b[std::size_t(k) * s.N + s.N - 1];
                return sum;
            }(),
            1e-11 * s.M);
        for (int threads : {2, 4, 8, 15}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(same_bits(product(threads, false), one));
        }
        EXPECT_TRUE(same_bits(product(8, true), one));
    }
}

// Column-major C = op(A) op(B) with the transposed forms, cut along either dimension or (the
// last two, a small result of a long sum) along the sum, into a result with a leading dimension
// larger than its rows.
TEST(PiecedProducts, ColumnMajorProductWithTransposesMatchesNaiveSumOnAnyThreadCount)
{
    struct Case {
        char op1, op2;
        int M, N, K;
    };
    Case const cases[] = {{'N', 'N', 1500, 33, 90}, {'T', 'N', 1500, 33, 90}, {'N', 'T', 29, 1700, 80},
                          {'T', 'T', 29, 1700, 80}, {'N', 'T', 64, 48, 4096}, {'T', 'N', 40, 64, 2304}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(1, c.op1) + c.op2 + " " + std::to_string(c.M) + " x " + std::to_string(c.N));
        bool const ta = c.op1 == 'T', tb = c.op2 == 'T';
        int const lda = ta ? c.K + 3 : c.M + 3, ldb = tb ? c.N + 2 : c.K + 2, ldc = c.M + 5;
        std::vector<double> const A = random_values(std::size_t(lda) * (ta ? c.M : c.K), 3);
        std::vector<double> const B = random_values(std::size_t(ldb) * (tb ? c.K : c.N), 4);
        auto a = [&](int i, int k) { return ta ? A[std::size_t(i) * lda + k] : A[std::size_t(k) * lda + i]; };
        auto b = [&](int k, int j) { return tb ? B[std::size_t(k) * ldb + j] : B[std::size_t(j) * ldb + k]; };
        auto product = [&](int threads) {
            ThreadCount t(threads);
            std::vector<double> C(std::size_t(ldc) * c.N, 7.0);
            mygemm<double>(c.op1, c.op2, c.M, c.N, c.K, A.data(), lda, B.data(), ldb, C.data(), ldc);
            return C;
        };
        std::vector<double> const one = product(1);
        for (int j = 0; j < c.N; j += 3)
            for (int i = 0; i < c.M; i += 11) {
                double sum = 0;
                for (int k = 0; k < c.K; ++k) sum += a(i, k) * b(k, j);
                ASSERT_NEAR(one[std::size_t(j) * ldc + i], sum, 1e-11 * c.K);
            }
        // The padding rows beyond M are not written.
        EXPECT_EQ(one[std::size_t(c.N - 1) * ldc + c.M], 7.0);
        for (int threads : {3, 8}) EXPECT_TRUE(same_bits(product(threads), one)) << threads << " threads";
    }
}

// OpenBLAS's own threaded dgemm_ (called outside any parallel region, with its own thread team)
// is not bitwise independent of its thread count: with the build in use here a 600 x 700 x 600
// product already differs in the last bits between 1 and 8 threads. The program never lets
// OpenBLAS thread a product; the same product through `mygemm` keeps its bits. The finding about
// OpenBLAS itself is printed, not asserted, since it depends on the library build.
TEST(PiecedProducts, SameBitsOnAnyThreadCountWhereOpenBlasOwnThreadsMayDiffer)
{
    int const n = 600, k = 700;
    std::vector<double> const a = random_values(std::size_t(n) * k, 5), b = random_values(std::size_t(k) * n, 6);
    auto openblas = [&](int threads) {
        ThreadCount t(threads);
        std::vector<double> c(std::size_t(n) * n);
        double const one = 1, zero = 0;
        char const no = 'N';
        dgemm_(&no, &no, &n, &n, &k, &one, a.data(), &n, b.data(), &k, &zero, c.data(), &n, 1, 1);
        return c;
    };
    auto ours = [&](int threads) {
        ThreadCount t(threads);
        std::vector<double> c(std::size_t(n) * n);
        mygemm<double>('N', 'N', n, n, k, a.data(), n, b.data(), k, c.data(), n);
        return c;
    };
    bool const openblas_same = same_bits(openblas(1), openblas(8));
    std::cout << "OpenBLAS threaded dgemm_, 1 vs 8 threads: " << (openblas_same ? "same bits" : "bits differ")
              << std::endl;
    RecordProperty("openblas_threaded_dgemm_same_bits", openblas_same ? "yes" : "no");
    std::vector<double> const one = ours(1);
    EXPECT_TRUE(same_bits(ours(8), one));
    EXPECT_TRUE(same_bits(ours(3), one));
}

}  // namespace
