// Charge grouping and the block-matrix view `ToMatrix` (Forward, Inverse, Pretend).
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "contraction_test_support.hpp"
#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

using contraction_test::name_list;
using reference::Dense;
using reference::Legs;
using reference::random_tensor;

namespace {

// For one split: Forward puts every element at (row, column) = (multi-index over the row legs,
// multi-index over the column legs), first listed leg slowest; the matrices written back into
// a zeroed tensor with the same legs (Pretend, copy, Inverse) restore every element; and a
// Forward followed by an Inverse of the untouched matrices leaves the blocks as they were.
template <int R, int Rl>
void check_split(std::vector<int> const& view_order, std::mt19937& gen)
{
    // R can be at most 6, the number of entries in `pool` and `dims`, and `view_order` must be a
    // permutation of 0..R-1: its first Rl entries pick the row legs, the remaining Rr the column
    // legs.
    constexpr int Rr = R - Rl;
    const std::vector<Index> pool = {upleft, upright, downleft, downright, up, downm};
    // Up to rank 4 all extents differ, so legs taken in the wrong order give another matrix shape
    // or put elements in the wrong place.
    const std::vector<int> dims = {2, 3, 4, 5, 3, 2};
    Legs legs;
    for (int k = 0; k < R; ++k) legs.emplace_back(pool[k], dims[k]);
    std::vector<Index> view_names;
    for (int k : view_order) view_names.push_back(pool[k]);
    auto const rows = name_list<Rl>(view_names, 0);
    auto const cols = name_list<Rr>(view_names, Rl);
    SCOPED_TRACE(::testing::Message() << "rank " << R << ", " << Rl << " row legs, first row leg "
                                      << IndexName(view_names[0]));

    auto t = random_tensor<R>(legs, gen);
    Dense const d = reference::to_dense(t);
    t.ToMatrix(rows, cols, Forward, AllCharges(), SortNormal);
    auto& m = tensor_inspector::matrices(t);
    ASSERT_EQ(m.size(), 1u);
    int nrows = 1, ncols = 1;
    for (int k = 0; k < Rl; ++k) nrows *= dims[view_order[k]];
    for (int k = Rl; k < R; ++k) ncols *= dims[view_order[k]];
    ASSERT_EQ(m[0].rows(), nrows);
    ASSERT_EQ(m[0].cols(), ncols);
    EXPECT_EQ(tensor_inspector::left_charge_dims(t), std::vector<int>{nrows});
    EXPECT_EQ(tensor_inspector::right_charge_dims(t), std::vector<int>{ncols});
    std::vector<int> idx(R, 0);
    do {
        int row = 0, col = 0;
        // Horner's scheme over the listed legs. For rank 3 with order {2, 0, 1} the element (1, 2,
        // 3) goes to row 3 and column 1 * 3 + 2 = 5 of a 4 x 6 matrix.
        for (int k = 0; k < Rl; ++k) row = row * dims[view_order[k]] + idx[view_order[k]];
        for (int k = Rl; k < R; ++k) col = col * dims[view_order[k]] + idx[view_order[k]];
        // A fatal failure leaves this function but not the calling test, so a wrong layout is
        // reported once per split and the later splits still run.
        ASSERT_EQ(m[0](row, col), d.at(idx));
    } while (reference::next_index(idx, d.dims));

    auto u = reference::make_tensor<R>(legs);
    u.ToMatrix(rows, cols, Pretend, AllCharges(), SortNormal);
    // `m` still refers to the matrices of the Forward view of `t`, so this copy has to come before
    // `t` gets its own Inverse below.
    tensor_inspector::matrices(u)[0] = m[0];
    u.ToMatrix(rows, cols, Inverse, AllCharges(), SortNormal);
    EXPECT_EQ(reference::to_dense(u).values, d.values);

    t.ToMatrix(rows, cols, Inverse, AllCharges(), SortNormal);
    EXPECT_EQ(reference::to_dense(t).values, d.values);
    EXPECT_TRUE(tensor_inspector::valid_matrix_state(t));
}

}  // namespace

TEST(MatrixView, EverySplitInUsePlacesElementsAndRoundTrips)
{
    std::mt19937 gen(1);
    check_split<2, 1>({0, 1}, gen);
    check_split<2, 1>({1, 0}, gen);
    check_split<3, 1>({2, 0, 1}, gen);
    check_split<3, 2>({1, 2, 0}, gen);
    check_split<4, 1>({3, 1, 0, 2}, gen);
    check_split<4, 2>({2, 0, 3, 1}, gen);
    check_split<4, 3>({0, 3, 2, 1}, gen);
    check_split<5, 3>({4, 1, 3, 0, 2}, gen);
    check_split<5, 4>({1, 2, 3, 4, 0}, gen);
    check_split<6, 2>({5, 0, 2, 4, 1, 3}, gen);
    check_split<6, 3>({3, 4, 5, 0, 1, 2}, gen);
    check_split<6, 4>({0, 5, 1, 4, 2, 3}, gen);
}

TEST(MatrixView, RankFourExampleAndTransposedRankTwoView)
{
    // Legs a, b, c, d of dimensions 2, 3, 4, 5 viewed as (c, a | d, b): 8 x 15, element
    // (i, j, k, l) at row 2k + i, column 3l + j.
    auto t = reference::make_tensor<4>({{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 5}});
    // Each index stays below 10 and has a decimal digit of its own, so a misplaced value tells
    // which element it is: 1234 is (1, 2, 3, 4).
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 5; ++l)
                    t(ctarray<NullGroup::charge, 4>(), (ctarray<int, 0>(), i, j, k, l)) =
                        1000 * i + 100 * j + 10 * k + l;
    t.ToMatrix((IndexVector<1, Index>(downleft), upleft), (IndexVector<1, Index>(downright), upright), Forward,
               AllCharges(), SortNormal);
    auto const& m = tensor_inspector::matrices(t)[0];
    ASSERT_EQ(m.rows(), 8);
    ASSERT_EQ(m.cols(), 15);
    EXPECT_EQ(m(2 * 3 + 1, 3 * 4 + 2), 1000 * 1 + 100 * 2 + 10 * 3 + 4);
    EXPECT_EQ(m(2 * 1 + 0, 3 * 0 + 1), 100 * 1 + 10 * 1);

    std::mt19937 gen(2);
    auto s = random_tensor<2>({{left, 3}, {right, 4}}, gen);
    s.ToMatrix(IndexVector<1, Index>(left), IndexVector<1, Index>(right), Forward, AllCharges(), SortNormal);
    // Held by value and not by reference, because the next ToMatrix call replaces the view in `s`
    // while `ab` is still needed for the comparison.
    tensormatrix<double> const ab = tensor_inspector::matrices(s)[0];
    // Swapping the names must give the plain transpose, even with SortInverse: there is a single
    // charge, so the sort direction has nothing to reorder.
    s.ToMatrix(IndexVector<1, Index>(right), IndexVector<1, Index>(left), Forward, AllCharges(), SortInverse);
    tensormatrix<double> const ba = tensor_inspector::matrices(s)[0];
    ASSERT_EQ(ba.rows(), 4);
    ASSERT_EQ(ba.cols(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(ab(r, c), (s(ctarray<NullGroup::charge, 2>(), ctarray<int, 2>(r, c))));
            EXPECT_EQ(ba(c, r), ab(r, c));
        }
}

TEST(MatrixView, PretendZeroesAndASecondViewReplacesTheFirst)
{
    std::mt19937 gen(3);
    auto t = random_tensor<3>({{left, 2}, {right, 3}, {up, 4}}, gen);
    // The up leg alone makes 4 rows, left and right together 2 * 3 = 6 columns. The next view
    // turns this round with no Inverse in between.
    t.ToMatrix(IndexVector<1, Index>(up), (IndexVector<1, Index>(left), right), Forward, AllCharges(), SortNormal);
    EXPECT_EQ(tensor_inspector::left_charge_dims(t), std::vector<int>{4});
    t.ToMatrix((IndexVector<1, Index>(left), right), IndexVector<1, Index>(up), Pretend, AllCharges(), SortNormal);
    EXPECT_TRUE(tensor_inspector::valid_matrix_state(t));
    EXPECT_EQ(tensor_inspector::cur_left_indices(t).getR(), 2);
    EXPECT_EQ(tensor_inspector::left_charge_dims(t), std::vector<int>{6});
    EXPECT_EQ(tensor_inspector::right_charge_dims(t), std::vector<int>{4});
    auto const& m = tensor_inspector::matrices(t)[0];
    ASSERT_EQ(m.rows() * m.cols(), 24);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(m.get()[k], 0.0);
    // Pretend clears the tensor's own elements as well as the matrix, so it must not be used on a
    // tensor whose contents are still needed.
    for (double v : reference::to_dense(t).values) EXPECT_EQ(v, 0.0);
}

TEST(MatrixView, BadNamesAndUnmatchedInverseRaise)
{
    std::mt19937 gen(4);
    auto t = random_tensor<3>({{left, 2}, {right, 3}, {up, 4}}, gen);
    // Taken before the first failing call, so that the comparison at the end covers all the throws
    // and views in between.
    Dense const d = reference::to_dense(t);
    auto const l = IndexVector<1, Index>(left);
    auto const ru = (IndexVector<1, Index>(right), up);
    EXPECT_THROW(t.ToMatrix(IndexVector<1, Index>(si1), ru, Forward, AllCharges(), SortNormal), std::runtime_error);
    // The up leg is listed on both sides and left on neither; the number of names alone would be
    // right.
    EXPECT_THROW(t.ToMatrix(IndexVector<1, Index>(up), ru, Forward, AllCharges(), SortNormal), std::runtime_error);
    // No view yet, a view over other names, a view dropped by swap: Inverse has nothing to match.
    EXPECT_THROW(t.ToMatrix(l, ru, Inverse, AllCharges(), SortNormal), std::runtime_error);
    t.ToMatrix(IndexVector<1, Index>(right), (IndexVector<1, Index>(left), up), Forward, AllCharges(), SortNormal);
    EXPECT_THROW(t.ToMatrix(l, ru, Inverse, AllCharges(), SortNormal), std::runtime_error);
    // A matching view is set up first, so that the wrong matrix size on the next line, 3 x 3
    // instead of 2 x 12, is the one thing left to object to.
    t.ToMatrix(l, ru, Forward, AllCharges(), SortNormal);
    tensor_inspector::matrices(t)[0] = tensormatrix<double>(3, 3);  // resized behind the view's back
    EXPECT_THROW(t.ToMatrix(l, ru, Inverse, AllCharges(), SortNormal), std::runtime_error);
    t.ToMatrix(l, ru, Forward, AllCharges(), SortNormal);
    tensor<double, 3, NullGroup> other;
    // The two swaps cancel out for the elements, which end up in `t` again, but not for the view.
    swap(t, other);
    swap(t, other);
    EXPECT_THROW(t.ToMatrix(l, ru, Inverse, AllCharges(), SortNormal), std::runtime_error);
    EXPECT_EQ(reference::to_dense(t).values, d.values);
}

TEST(ChargeGrouping, TrivialGroupGivesOneChargeWithTheProductDimension)
{
    std::mt19937 gen(5);
    auto t = random_tensor<4>({{si1, 3}, {si2, 5}, {so1, 4}, {so2, 2}}, gen);
    for (SortDirection dir : {SortNormal, SortInverse}) {
        // `group` appends to `configs` but replaces `charges` and `dims`: the one old
        // configuration plus the new one make 2, while the stale two-entry lists shrink to one
        // entry each.
        std::vector<ctarray<NullGroup::charge, 2>> configs(1);  // an entry from before stays
        NullGroup::charge_v charges = {NullGroup::Plus, NullGroup::Plus};
        std::vector<int> dims = {7, 7};
        t.group(ctarray<int, 2>(2, 0), configs, charges, dims, AllCharges(), dir);
        EXPECT_EQ(configs.size(), 2u);
        EXPECT_EQ(charges, NullGroup::charge_v{NullGroup::Plus});
        // Legs 2 and 0 have extents 4 and 3, so the grouped dimension is 12.
        EXPECT_EQ(dims, std::vector<int>{12});
    }
    // Without blocks every tuple counts dimension 1.
    tensor_inspector::val_tensors(t).clear();
    std::vector<ctarray<NullGroup::charge, 3>> configs;
    NullGroup::charge_v charges;
    std::vector<int> dims;
    // With its blocks in place this grouping would give 5 * 4 * 2 = 40.
    t.group((ctarray<int, 0>(), 1, 2, 3), configs, charges, dims, AllCharges(), SortNormal);
    EXPECT_EQ(dims, std::vector<int>{1});
}
