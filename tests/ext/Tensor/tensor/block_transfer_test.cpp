// Block <-> rectangle transfer kernels and the permuted copy of the contraction fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "tensor/block_transfer.hpp"
#include "tensor/permuted_copy.hpp"
#include "tensor/simple_tensor.hpp"

namespace {

// Each element holds 1000 plus its own linear offset, so a misplaced element shows where it came
// from. No value can equal the sentinel or the 0.0 used to clear a target block.
template <int R>
simple_tensor<double, R> numbered_block(ctarray<int, R> const& shape)
{
    simple_tensor<double, R> b(shape, BlockAllocator<double>(0, false));
    for (int i = 0; i < b.size(); ++i) b[i] = 1000.0 + i;
    return b;
}

// Negative, so it differs from the source values used here, which are 0 or larger. An element
// still holding it was not written.
constexpr double sentinel = -7.0;

}  // namespace

TEST(BlockTransfer, RankFourRowsTwoZeroColumnsThreeOne)
{
    // d = (2, 3, 4, 5): rows over legs (2, 0) -> 8 rows, columns over legs (3, 1) -> 15 columns,
    // placed at corner (1, 2) of a 10 x 20 matrix.
    const ctarray<int, 4> shape = (ctarray<int, 0>(), 2, 3, 4, 5);
    auto block = numbered_block<4>(shape);
    // The leg listed first varies slowest, so row = 1 + i2*2 + i0 and column = 2 + i3*3 + i1.
    // Element (1, 2, 3, 4) goes to row 1 + 6 + 1 = 8 and column 2 + 12 + 2 = 16, the far corner of
    // the rectangle.
    const ctarray<int, 2> rows(2, 0), cols(3, 1);
    const ctarray<int, 2> row_strides(2, 1), col_strides(3, 1);  // (d0, 1) and (d1, 1)
    const int m_rows = 10, m_stride = 20, r0 = 1, c0 = 2;
    std::vector<double> matrix(m_rows * m_stride, sentinel);

    // The map gives the order in which the kernel loops over the legs. It affects the traversal
    // only, not where an element lands.
    const ctarray<int, 4> idx_map = (ctarray<int, 0>(), 0, 1, 2, 3);
    // StoreR2L copies from the block into the matrix, and StoreL2R further down copies the other
    // way. This entry takes the corner as plain numbers, while compute() works with cursors that
    // it may change.
    insert_helper<4, 0, double, 2, 2, StoreR2L>::fast_compute(shape, block, 0, idx_map, rows, cols, row_strides,
                                                              col_strides, r0, c0, matrix.data(), m_stride);
    std::vector<bool> inside(matrix.size(), false);
    for (int i0 = 0; i0 < 2; ++i0)
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i2 = 0; i2 < 4; ++i2)
                for (int i3 = 0; i3 < 5; ++i3) {
                    const int row = r0 + i2 * 2 + i0, col = c0 + i3 * 3 + i1;
                    const ctarray<int, 4> i = (ctarray<int, 0>(), i0, i1, i2, i3);
                    EXPECT_EQ(matrix[row * m_stride + col], block[i]);
                    inside[row * m_stride + col] = true;
                }
    // The rectangle covers 8*15 = 120 of the 200 matrix elements. The other 80 must still hold the
    // sentinel, which catches a wrong stride or a loop that runs too far.
    for (std::size_t k = 0; k < matrix.size(); ++k) {
        if (!inside[k]) {
            ASSERT_EQ(matrix[k], sentinel) << "written outside the rectangle at " << k;
        }
    }

    // Back into a fresh block: every element returns, the row cursor moves by 8, 15 columns.
    simple_tensor<double, 4> back(shape, BlockAllocator<double>(0, false));
    back = 0.0;
    // left advances by the rows consumed, 4*2 = 8, and right stays put. The width 5*3 = 15 comes
    // back through written_right, whose start value -1 cannot be a width, so a missing write would
    // show.
    int left = r0, right = c0, written_right = -1;
    insert_helper<4, 0, double, 2, 2, StoreL2R>::compute(shape, back, rows, cols, left, right, matrix.data(), m_stride,
                                                         written_right, 0);
    EXPECT_EQ(left, r0 + 8);
    EXPECT_EQ(right, c0);
    EXPECT_EQ(written_right, 15);
    for (int i = 0; i < block.size(); ++i) EXPECT_EQ(back[i], block[i]);
}

TEST(BlockTransfer, LoopOrderDoesNotChangeTheRectangle)
{
    const ctarray<int, 4> shape = (ctarray<int, 0>(), 3, 2, 5, 4);
    auto block = numbered_block<4>(shape);
    const ctarray<int, 1> rows;  // leg 0
    const ctarray<int, 3> cols = (ctarray<int, 0>(), 3, 1, 2);
    const ctarray<int, 1> row_strides = (ctarray<int, 0>(), 1);
    // Each stride is the product of the extents listed after that leg: 2*5 = 10, then 5, then 1.
    const ctarray<int, 3> col_strides = (ctarray<int, 0>(), 10, 5, 1);  // extents of legs (3, 1, 2) = (4, 2, 5)
    const int m_stride = 40;
    std::vector<double> first(3 * m_stride, sentinel);
    std::vector<int> perm = {0, 1, 2, 3};
    bool have_first = false;
    // next_permutation reaches all 4! = 24 loop orders only because perm starts sorted. The
    // identity order comes first and supplies the matrix that the others are compared with.
    do {
        ctarray<int, 4> idx_map;
        for (int k = 0; k < 4; ++k) idx_map[k] = perm[k];
        std::vector<double> matrix(3 * m_stride, sentinel);
        insert_helper<4, 0, double, 1, 3, StoreR2L>::fast_compute(shape, block, 0, idx_map, rows, cols, row_strides,
                                                                  col_strides, 0, 0, matrix.data(), m_stride);
        if (!have_first) {
            first = matrix;
            have_first = true;
        }
        ASSERT_EQ(matrix, first);
    } while (std::next_permutation(perm.begin(), perm.end()));
    // Spot check of the layout: element (i0, i1, i2, i3) at row i0, column i3*10 + i1*5 + i2.
    const ctarray<int, 4> i = (ctarray<int, 0>(), 2, 1, 3, 2);
    // The loop above compares the orders only with each other, so an error common to all of them
    // would pass. This ties the layout to the block: row 2, column 20 + 5 + 3 = 28 must hold block
    // element 80 + 20 + 12 + 2 = 114, the value 1114.
    EXPECT_EQ(first[2 * m_stride + 2 * 10 + 1 * 5 + 3], block[i]);
}

TEST(BlockTransfer, RankTwoViewsAreTheBlockAndItsTranspose)
{
    const ctarray<int, 2> shape(2, 3);
    auto block = numbered_block<2>(shape);
    const ctarray<int, 1> zero, one = (ctarray<int, 0>(), 1);
    const ctarray<int, 1> unit = (ctarray<int, 0>(), 1);
    const ctarray<int, 2> order(0, 1);
    std::vector<double> straight(6), transposed(6);
    insert_helper<2, 0, double, 1, 1, StoreR2L>::fast_compute(shape, block, 0, order, zero, one, unit, unit, 0, 0,
                                                              straight.data(), 3);
    // Swapping the row and column legs gives the transpose, now 3 x 2 with stride 2. Element (0,
    // 2), value 1002, sits at index 2 in straight and at index 4 in transposed.
    insert_helper<2, 0, double, 1, 1, StoreR2L>::fast_compute(shape, block, 0, order, one, zero, unit, unit, 0, 0,
                                                              transposed.data(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(straight[r * 3 + c], block[r * 3 + c]);
            EXPECT_EQ(transposed[c * 2 + r], block[r * 3 + c]);
        }
}

TEST(BlockTransfer, LegWithoutRowsCopiesNothing)
{
    const ctarray<int, 3> shape = (ctarray<int, 0>(), 0, 3, 2);
    simple_tensor<double, 3> block(shape, BlockAllocator<double>(0, false));
    const ctarray<int, 1> rows;
    const ctarray<int, 2> cols(1, 2);
    // Leg 0 supplies the rows and has extent 0, so the rectangle is 0 x 6. Four elements are
    // enough although the stride is 6, because no row may be touched.
    std::vector<double> matrix(4, sentinel);
    int left = 0, right = 0, written_right = 9;
    insert_helper<3, 0, double, 1, 2, StoreL2R>::compute(shape, block, rows, cols, left, right, matrix.data(), 6,
                                                         written_right, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(std::count(matrix.begin(), matrix.end(), sentinel), 4);
}

// ---------------------------------------------------------------------------------------------
// permuted_copy against an index-by-index copy

namespace {

// Destination leg k is source leg perm[k]. For dims (2, 3) and perm (1, 0) the destination is 3 x
// 2. Its element 1 has index (0, 1) and is read from source offset 0*1 + 1*3 = 3.
std::vector<double> naive_permute(std::vector<double> const& src, std::vector<int> const& dims,
                                  std::vector<int> const& perm)
{
    const int rank = static_cast<int>(dims.size());
    std::vector<int> sstride(rank, 1), ddims(rank);
    for (int k = rank - 2; k >= 0; --k) sstride[k] = sstride[k + 1] * dims[k + 1];
    for (int k = 0; k < rank; ++k) ddims[k] = dims[perm[k]];
    std::vector<double> dest(src.size());
    std::vector<int> idx(rank, 0);
    for (std::size_t d = 0; d < dest.size(); ++d) {
        long s = 0;
        for (int k = 0; k < rank; ++k) s += static_cast<long>(idx[k]) * sstride[perm[k]];
        dest[d] = src[s];
        // Advances idx like an odometer, last destination leg first: a leg that reaches its extent
        // returns to 0 and carries into the leg on its left. This keeps idx in step with the
        // linear position d.
        for (int k = rank - 1; k >= 0; --k) {
            if (++idx[k] < ddims[k]) break;
            idx[k] = 0;
        }
    }
    return dest;
}

void check_all_permutations(std::vector<int> const& dims)
{
    std::size_t n = 1;
    for (int d : dims) n *= d;
    std::vector<double> src(n);
    std::iota(src.begin(), src.end(), 0.0);
    std::vector<int> perm(dims.size());
    std::iota(perm.begin(), perm.end(), 0);
    do {
        // A fresh target full of sentinels for each order, so an element the copy skips cannot
        // pass on a value left by the previous order.
        std::vector<double> dest(n, sentinel);
        permuted_copy(src.data(), dest.data(), static_cast<int>(dims.size()), dims.data(), perm.data());
        // A failed ASSERT leaves only this helper. The remaining orders of these extents are
        // skipped, but the caller goes on with its next list.
        ASSERT_EQ(dest, naive_permute(src, dims, perm)) << "permutation starting with " << perm[0];
    } while (std::next_permutation(perm.begin(), perm.end()));
}

}  // namespace

TEST(PermutedCopy, EveryLegOrderMatchesTheNaiveCopy)
{
    check_all_permutations({2, 3, 4, 5});
    check_all_permutations({3, 1, 4, 2});        // a leg of extent 1 between others
    check_all_permutations({5, 3, 2, 1, 4, 2});  // rank 6 with a unit leg
    check_all_permutations({37, 41});            // a transpose larger than one tile
    check_all_permutations({33, 2, 35});         // tiles with a ragged edge and an outer leg
}

TEST(PermutedCopy, EmptyArrayWritesNothing)
{
    // The extents multiply to 3*0*2 = 0 elements. One double on each side is enough, and any write
    // would replace the sentinel.
    std::vector<int> dims = {3, 0, 2}, perm = {2, 0, 1};
    double src = 1.0, dest = sentinel;
    permuted_copy(&src, &dest, 3, dims.data(), perm.data());
    EXPECT_EQ(dest, sentinel);
}

TEST(PermutedCopy, LargeCopySplitOverThreadsMatchesTheNaiveCopy)
{
    // Over a million elements: the copy is spread over the OpenMP threads when there are several.
    std::vector<int> dims = {64, 32, 17, 33}, perm = {2, 0, 3, 1};
    // 64*32*17*33 = 1148928 elements. The order (2, 0, 3, 1) moves every leg, giving a destination
    // of shape (17, 64, 33, 32).
    std::size_t n = 64 * 32 * 17 * 33;
    std::vector<double> src(n);
    std::iota(src.begin(), src.end(), 0.0);
    std::vector<double> dest(n, sentinel);
    permuted_copy(src.data(), dest.data(), 4, dims.data(), perm.data());
    EXPECT_EQ(dest, naive_permute(src, dims, perm));
}
