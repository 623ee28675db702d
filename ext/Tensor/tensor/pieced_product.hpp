// How `mmul` and `mygemm` cut one product into pieces over a team of threads.
//
// Every piece is one sequential ?gemm_ call on a block of rows or of columns of the result. A
// sequential ?gemm_ may compute an element of C differently depending on the block of C it is
// asked for (OpenBLAS picks its small-matrix kernels and its split of the rows by the size of
// the call, and its complex kernels differ by the position of a column as well), so the cut
// itself fixes the values. It therefore depends on the shape alone: every product is cut as
// for a team of `nominal_team` threads, whatever the real team, and the pieces are spread over
// the threads there are (one thread runs them in turn).
//
// A real product with a small result and a long sum (at most `inner_cut_result` elements of C,
// at least `inner_cut_min` terms, a whole number of `inner_block` terms) is cut along its sum
// instead: cut by rows or columns, every piece would read and pack the whole of the other
// operand again. Each piece multiplies one block of `inner_block` terms into scratch of its own,
// and the pieces are added in order, element by element, from zero. OpenBLAS's double kernels
// for Haswell and Zen add a long sum into C in blocks of 256 terms in the same order, so there
// this gives the bits of one call; elsewhere it is another rounding, fixed by the shape alone.
#ifndef TENSOR_PIECED_PRODUCT_HPP
#define TENSOR_PIECED_PRODUCT_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "tensor/fortran_blas_lapack.hpp"
#include "tensor/large_array_cache.hpp"
#include "tensor/thread_team.hpp"

namespace pieced_product {

struct Pieces {
    bool split_rows;  // cut the rows of c (and a), else the columns of c (and b)
    int width;        // rows or columns per piece, the last piece may be narrower
    int count;
    bool split_inner = false;  // cut the sum instead, `count` blocks of inner_block terms
};

// Products below this many multiply-adds run in one call: a thread team costs more than it gains.
constexpr double single_call_work = 1.0e6;
// Work of a piece that keeps a single core's dgemm_ near its peak; pieces grow beyond it (up to
// `most_rounds` per thread) only to balance the team.
constexpr double piece_work = 4.0e6;
constexpr int most_rounds = 8;
// Pieces are at least this wide, and a multiple of it, so that packed panels stay full.
constexpr int piece_granule = 8;
constexpr int nominal_team = 16;
constexpr int inner_block = 256;
constexpr double inner_cut_result = 4096;
constexpr int inner_cut_min = 8 * inner_block;

// A column-major product C (rows × cols) with `inner` terms per element, for `threads` threads;
// `real` allows the cut along the sum.
inline Pieces cut(int rows, int cols, int inner, int threads, bool real = false)
{
    double const work = double(rows) * double(cols) * double(inner);
    bool const by_rows = rows > cols;
    int const extent = by_rows ? rows : cols;
    if (threads <= 1 || work < single_call_work) return {by_rows, extent, 1};
    if (real && double(rows) * cols <= inner_cut_result && inner >= inner_cut_min && inner % inner_block == 0)
        return {by_rows, extent, inner / inner_block, true};
    if (extent < 2 * piece_granule) return {by_rows, extent, 1};
    // A whole number of rounds of the team, as few as keep each piece near piece_work.
    double const rounds = std::min<double>(most_rounds, std::max(1.0, std::round(work / (threads * piece_work))));
    int count = static_cast<int>(rounds) * threads;
    count = std::max(1, std::min(count, extent / piece_granule));
    int width = (extent + count - 1) / count;
    width = (width + piece_granule - 1) / piece_granule * piece_granule;
    count = (extent + width - 1) / width;
    return {by_rows, width, count};
}

// C := op1(A)·op2(B) (M × N, count · inner_block terms) as `count` products of one block of
// terms each, added in order from zero.
template <class Gemm>
void gemm_cut_along_sum(const char op1, const char op2, const int M, const int N, const double* A, const int lda,
                        const double* B, const int ldb, double* C, const int ldc, const int count, Gemm routine)
{
    const double one = 1.0, zero = 0.0;
    bool const a_plain = op1 == 'N' || op1 == 'n';
    bool const b_plain = op2 == 'N' || op2 == 'n';
    std::size_t const elements = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
    large_arrays::Buffer<double> const partial(elements * static_cast<std::size_t>(count));
    share_work(count, [&](int p) {
        std::size_t const s = static_cast<std::size_t>(p) * inner_block;
        const double* a = a_plain ? A + s * static_cast<std::size_t>(lda) : A + s;
        const double* b = b_plain ? B + s : B + s * static_cast<std::size_t>(ldb);
        routine(&op1, &op2, &M, &N, &inner_block, &one, a, &lda, b, &ldb, &zero, partial.get() + p * elements, &M,
                fortran::one_char, fortran::one_char);
    });
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < M; ++i) {
            std::size_t const e = static_cast<std::size_t>(j) * M + i;
            double sum = 0.0;
            for (int p = 0; p < count; ++p) sum += partial.get()[p * elements + e];
            C[static_cast<std::size_t>(j) * ldc + i] = sum;
        }
}

// Column-major C := op1(A)·op2(B) (M × N, K terms) piece by piece, each piece one sequential
// call of `routine` (dgemm_ or zgemm_): a block of rows of C takes the same rows of op1(A), a
// block of columns the same columns of op2(B).
template <class T, class Gemm>
void gemm(const char op1, const char op2, const int M, const int N, const int K, const T* A, const int lda, const T* B,
          const int ldb, T* C, const int ldc, Gemm routine)
{
    const T one = 1.0, zero = 0.0;
    Pieces const pieces = cut(M, N, K, nominal_team, std::is_same<T, double>::value);
    bool const a_plain = op1 == 'N' || op1 == 'n';
    bool const b_plain = op2 == 'N' || op2 == 'n';
    if constexpr (std::is_same<T, double>::value) {
        if (pieces.split_inner) {
            gemm_cut_along_sum(op1, op2, M, N, A, lda, B, ldb, C, ldc, pieces.count, routine);
            return;
        }
    }
    auto piece = [&](int p) {
        int const start = p * pieces.width;
        int const width = std::min(pieces.width, (pieces.split_rows ? M : N) - start);
        std::size_t const s = static_cast<std::size_t>(start);
        if (pieces.split_rows) {
            const T* a = a_plain ? A + s : A + s * static_cast<std::size_t>(lda);
            routine(&op1, &op2, &width, &N, &K, &one, a, &lda, B, &ldb, &zero, C + s, &ldc, fortran::one_char,
                    fortran::one_char);
        } else {
            const T* b = b_plain ? B + s * static_cast<std::size_t>(ldb) : B + s;
            routine(&op1, &op2, &M, &width, &K, &one, A, &lda, b, &ldb, &zero, C + s * static_cast<std::size_t>(ldc),
                    &ldc, fortran::one_char, fortran::one_char);
        }
    };
    if (pieces.count == 1) {
        SequentialBlas sequential;  // a lone product stays off OpenBLAS's own thread team
        piece(0);
        return;
    }
    // Every piece is a sequential call: inside a team OpenBLAS runs on the calling thread, and
    // outside one share_work runs the pieces in turn only where a single thread is allowed.
    // Which thread takes which piece does not matter for the values.
    share_work(pieces.count, piece);
}

}  // namespace pieced_product

#endif  // TENSOR_PIECED_PRODUCT_HPP
