// Flat vector view: the element order of `v = T(w0, w1, w2, w3)`, the write-back `storeto`
// (round trip, leg order afterwards, longer and shorter vectors), subtraction and the exact
// stream format.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "named_matrix_reference.hpp"
#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"
#include "tensor/tensor_vector.hpp"

namespace {

typedef tensor<double, 4, NullGroup> Tensor4;
typedef IndexVector<4, Index> Names4;

using reference::as_list;
using reference::at_names;
using reference::Dense;
using reference::to_dense;

// Legs (si1:2, si2:3, so1:4, so2:5) in this order, random values.
Tensor4 random_2345(unsigned seed)
{
    std::mt19937 gen(seed);
    return reference::random_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}}, gen);
}

// The parameter is the order in which the four legs are named. The tensor has the same shape and
// seed in each case, so only the reading order varies.
class FlatOrder : public ::testing::TestWithParam<Names4> {};

// Element ((i0·d1 + i1)·d2 + i2)·d3 + i3 holds T at w0 = i0, ..., w3 = i3, dk the dimension of wk.
TEST_P(FlatOrder, FirstNamedLegSlowestLastFastest)
{
    Tensor4 t = random_2345(31);
    Dense const d = to_dense(t);
    Names4 const w = GetParam();
    tensorvector<double> v(500, 9.0);  // longer than the tensor: cut to its size
    v = t(w);

    ASSERT_EQ(v.size(), 120u);
    std::vector<int> dims(4);
    // The sizes follow the naming order, not the storage order: for names(so1, si1, so2, si2) they
    // are 4, 2, 5, 3.
    for (int k = 0; k < 4; ++k) dims[k] = d.dims[d.position(w[k])];
    std::vector<int> idx(4, 0);
    do {
        // With sizes 4, 2, 5, 3 the index (1, 1, 2, 0) gives ((1*2 + 1)*5 + 2)*3 + 0 = 51.
        std::size_t const flat =
            ((static_cast<std::size_t>(idx[0]) * dims[1] + idx[1]) * dims[2] + idx[2]) * dims[3] + idx[3];
        // Flattening only moves values and does no arithmetic on them, so the comparison is exact.
        EXPECT_EQ(v[flat], at_names(d, as_list(w), idx));
    } while (reference::next_index(idx, dims));

    EXPECT_TRUE(reference::matches(t, d, 0.0)) << "flattening leaves the tensor as it was";
}

INSTANTIATE_TEST_SUITE_P(LegOrders, FlatOrder,
                         ::testing::Values(names(si1, si2, so1, so2),    // the block in storage order
                                           names(si2, si1, so1, so2),    // the first two exchanged
                                           names(so2, so1, si2, si1),    // reversed
                                           names(so1, si1, so2, si2)));  // last leg not the last position

TEST(FlatVector, GrowsAShorterVector)
{
    Tensor4 t = random_2345(32);
    tensorvector<double> v(3, 1.0);
    // Naming the legs in storage order lets the result be compared with the dense values directly,
    // without an index mapping.
    v = t(names(si1, si2, so1, so2));
    ASSERT_EQ(v.size(), 120u);
    EXPECT_EQ(std::vector<double>(v.begin(), v.end()), to_dense(t).values);
}

TEST(FlatVectorStore, RoundTripKeepsValuesUnderTheirNamesAndPutsLegsInWrapperOrder)
{
    Tensor4 t = random_2345(33);
    Dense const before = to_dense(t);
    Names4 const w = names(so1, si2, so2, si1);
    tensorvector<double> v;
    v = t(w);
    // A copy taken before the store, so that a change storeto made to v would show below.
    tensorvector<double> const saved(v);

    // The target starts with zeros and with its legs in another order than w, so the values and
    // the leg order found afterwards must both come from storeto.
    Tensor4 target = reference::make_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}});  // zeros
    v.storeto(target(w));

    Dense const after = to_dense(target);
    EXPECT_EQ(after.names, as_list(w));
    EXPECT_EQ(after.dims, (std::vector<int>{4, 3, 5, 2}));
    std::vector<int> idx(4, 0);
    // The index runs over the legs in their old order and at_names finds each one by name, so the
    // check does not depend on where the legs are now.
    do {
        EXPECT_EQ(at_names(after, before.names, idx), before.at(idx));
    } while (reference::next_index(idx, before.dims));
    EXPECT_EQ(std::vector<double>(v.begin(), v.end()), std::vector<double>(saved.begin(), saved.end()))
        << "storeto does not change the vector";

    tensorvector<double> again;
    again = target(w);
    EXPECT_EQ(std::vector<double>(again.begin(), again.end()), std::vector<double>(saved.begin(), saved.end()));
}

TEST(FlatVectorStore, LongerVectorUsesItsLeadingElements)
{
    Tensor4 t = random_2345(34);
    tensorvector<double> v(150, 0.0);
    // Element k holds the number k, so the result shows which elements were taken: 0 to 119 are
    // stored, 120 to 149 are ignored.
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k);
    v.storeto(t(names(si1, si2, so1, so2)));
    std::vector<double> expected(120);
    for (int k = 0; k < 120; ++k) expected[k] = k;
    EXPECT_EQ(to_dense(t).values, expected);
}

TEST(FlatVectorStore, ShorterVectorRaisesAndLeavesTheTensor)
{
    Tensor4 t = random_2345(35);
    Dense const before = to_dense(t);
    // One element short of the 2*3*4*5 = 120 needed, the smallest shortfall. A store that wrote
    // some elements before raising would fail the last comparison.
    tensorvector<double> v(119, 1.0);
    EXPECT_THROW(v.storeto(t(names(so2, so1, si2, si1))), std::runtime_error);
    EXPECT_TRUE(reference::matches(t, before, 0.0));
}

TEST(FlatVector, SubtractsFromEveryElement)
{
    tensorvector<double> v(2, 1.0);
    v[1] = 2.0;
    // The operands and the results 0.5 and 1.5 are exact in binary, so plain equality is enough.
    v -= 0.5;
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 1.5);
}

TEST(FlatVectorPrint, BracketsAndATrailingSeparatorAfterEveryElement)
{
    std::ostringstream empty, reals, complexes;
    tensorvector<double> none;
    tensorvector<double> two(2, 1.0);
    two[1] = 0.25;
    tensorvector<std::complex<double>> pair(2, std::complex<double>(1.5, -2.0));
    empty << none;
    // Numbers use the stream's default format, so 1.0 prints as 1, and complex values take the
    // standard library's (re,im) form. The final newline belongs to the expected text.
    reals << two;
    complexes << pair;
    EXPECT_EQ(empty.str(), "[]\n");
    EXPECT_EQ(reals.str(), "[1, 0.25, ]\n");
    EXPECT_EQ(complexes.str(), "[(1.5,-2), (1.5,-2), ]\n");
}

}  // namespace
