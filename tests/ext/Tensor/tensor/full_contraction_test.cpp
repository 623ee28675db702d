// Full contraction to a number, and leg fusion.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

using reference::Dense;
using reference::Legs;
using reference::random_tensor;

namespace {

// Checks contraction to a single number and the fusing of two legs into one by comparing each
// result with a value worked out independently. Tensors are filled from a generator seeded inside
// each test, so no test depends on another having run. Expected values come from explicit loops or
// from dense copies, and the copies also show that an operand was left unchanged. The list below
// gives the rank-three tests one leg order to name on both sides of a call, whatever order each
// tensor stores.
const IndexVector<3, Index> ulr = (IndexVector<1, Index>(up), left, right);

}  // namespace

// The two operands store `up` and `left` in swapped positions, with dimensions 2 and 3, so pairing
// by position would join unequal legs. The reference loops swap the indices by hand: a(u, l, r)
// meets b(l, u, r).
TEST(FullContraction, PairsLegsByNameNotByPosition)
{
    std::mt19937 gen(1);
    auto a = random_tensor<3>({{up, 2}, {left, 3}, {right, 4}}, gen);
    auto b = random_tensor<3>({{left, 3}, {up, 2}, {right, 4}}, gen);
    double expected = 0.0;
    for (int u = 0; u < 2; ++u)
        for (int l = 0; l < 3; ++l)
            for (int r = 0; r < 4; ++r)
                expected += a(ctarray<NullGroup::charge, 3>(), (ctarray<int, 0>(), u, l, r)) *
                            b(ctarray<NullGroup::charge, 3>(), (ctarray<int, 0>(), l, u, r));
    double const got = a(ulr, ulr, b);
    EXPECT_NEAR(got, expected, 1e-13);

    // The sum of squares against a copy, summed in one fixed order: exact.
    auto c = a;
    Dense const da = reference::to_dense(a);
    double squares = 0.0;
    // Exact equality holds only if the contraction adds its terms in the order of this loop; a
    // regrouped sum can differ in its last bits.
    for (double v : da.values) squares += v * v;
    EXPECT_EQ(static_cast<double>(a(ulr, ulr, c)), squares);
}

TEST(FullContraction, RankFourDirectCallLeavesOperandsAndCachesAlone)
{
    std::mt19937 gen(2);
    auto rho = random_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}}, gen);
    auto op = random_tensor<4>({{so2, 5}, {si1, 2}, {so1, 4}, {si2, 3}}, gen);
    // Puts `rho` into a matrix state before the contraction, with si1 and si2 as the left group.
    // Its left dimension is 2 * 3 = 6, the number checked again at the end to show that the state
    // survived.
    rho.ToMatrix((IndexVector<1, Index>(si1), si2), (IndexVector<1, Index>(so1), so2), Forward, AllCharges(),
                 SortNormal);
    Dense const dr = reference::to_dense(rho), dop = reference::to_dense(op);
    const IndexVector<4, Index> names = (IndexVector<1, Index>(si1), si2, so1, so2);
    tensor<double, 0, NullGroup> s;
    s.contraction(names, rho, names, op);
    EXPECT_NEAR(s.val, reference::full_contract(dr, dop, {{si1, si1}, {si2, si2}, {so1, so1}, {so2, so2}}), 1e-12);
    EXPECT_EQ(s.TotalCharge, NullGroup::Plus);
    EXPECT_EQ(reference::to_dense(rho).values, dr.values);
    EXPECT_EQ(reference::to_dense(op).values, dop.values);
    EXPECT_TRUE(tensor_inspector::valid_matrix_state(rho));
    EXPECT_EQ(tensor_inspector::left_charge_dims(rho), std::vector<int>{6});
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(op));
}

TEST(FullContraction, EmptyLegGivesZeroAndBadLegsRaise)
{
    std::mt19937 gen(3);
    auto a = random_tensor<3>({{up, 0}, {left, 3}, {right, 4}}, gen);
    auto b = random_tensor<3>({{up, 0}, {left, 3}, {right, 4}}, gen);
    // A leg of dimension 0 leaves no terms to add, so the result is exactly zero and not an error.
    EXPECT_EQ(static_cast<double>(a(ulr, ulr, b)), 0.0);

    auto c = random_tensor<3>({{up, 2}, {left, 3}, {right, 4}}, gen);
    // Both tensors hold 2 * 3 * 4 = 24 elements, so comparing sizes alone would miss the mismatch;
    // the dimensions must be compared leg by leg.
    auto d = random_tensor<3>({{up, 2}, {left, 4}, {right, 3}}, gen);
    EXPECT_THROW(c(ulr, ulr, d), std::runtime_error);  // left 3 against left 4
    // Names `right` twice and leaves `left` out. The tensor is contracted with itself here, so
    // only the names can cause the refusal.
    auto const urr = (IndexVector<1, Index>(up), right, right);
    EXPECT_THROW(c(urr, ulr, c), std::runtime_error);
    EXPECT_THROW(c((IndexVector<1, Index>(up), left, downm), ulr, c), std::runtime_error);
}

TEST(Fuse, FirstNamedLegIsTheSlowerPartOfTheFusedIndex)
{
    std::mt19937 gen(4);
    // a = so1 (dim 3) at position 2, b = si1 (dim 4) at position 0; remaining si2 (2), so2 (5).
    auto t = random_tensor<4>({{si1, 4}, {si2, 2}, {so1, 3}, {so2, 5}}, gen);
    Dense const d = reference::to_dense(t);
    // The fused leg comes first and the remaining legs keep their order. Its index is x = 4 * so1
    // + si1, so x = 7 stands for so1 = 1 and si1 = 3, which the loop recovers as x / 4 and x % 4.
    auto f = t.fuse(so1, si1, inner, AllCharges());
    EXPECT_EQ(f.getNames()[0], inner);
    EXPECT_EQ(f.getNames()[1], si2);
    EXPECT_EQ(f.getNames()[2], so2);
    ASSERT_EQ(f.dimension(0), std::vector<int>{12});
    for (int x = 0; x < 12; ++x)
        for (int j = 0; j < 2; ++j)
            for (int m = 0; m < 5; ++m)
                ASSERT_EQ((f(ctarray<NullGroup::charge, 3>(), (ctarray<int, 0>(), x, j, m))),
                          d.at({x % 4, j, x / 4, m}));
    EXPECT_EQ(reference::to_dense(t).values, d.values);

    // The other order: si1 slowest. `into` may reuse a fused leg's name.
    auto g = t.fuse(si1, so1, si1, AllCharges());
    EXPECT_EQ(g.getNames()[0], si1);
    // Now x = 3 * si1 + so1, so x = 7 stands for si1 = 2 and so1 = 1.
    for (int x = 0; x < 12; ++x)
        ASSERT_EQ((g(ctarray<NullGroup::charge, 3>(), (ctarray<int, 0>(), x, 1, 3))), d.at({x / 3, 1, x % 3, 3}));
}

// Covers a leg fused with itself, a leg the tensor does not have, and a new name that would then
// appear twice in the result.
TEST(Fuse, BadLegsRaise)
{
    std::mt19937 gen(5);
    auto t = random_tensor<4>({{si1, 4}, {si2, 2}, {so1, 3}, {so2, 5}}, gen);
    EXPECT_THROW(t.fuse(si1, si1, inner, AllCharges()), std::runtime_error);
    EXPECT_THROW(t.fuse(si1, up, inner, AllCharges()), std::runtime_error);
    EXPECT_THROW(t.fuse(si1, so1, so2, AllCharges()), std::runtime_error);  // so2 is a remaining leg
}
