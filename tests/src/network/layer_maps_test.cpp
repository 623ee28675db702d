// Two-site ascent and descent through the layers of a network (layer_maps.cpp): which fragment
// each pair uses, the averaged maps with their fixed summation order, and the one-site lift.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "same_bits.hpp"
#include "thread_count.hpp"
#include "toy_network.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using support::same_bits;
using Kernel = void (*)(Tensor4, Tensor4, Tensor4, Tensor4, Tensor4&);

auto const pair_legs = (IndexVector<1, Index>(si1), si2, so1, so2);

// ((a + b) + c) * 0.3333333333333333, summed here in the documented order.
Tensor4 documented_average(Tensor4& a, Tensor4& b, Tensor4& c)
{
    Tensor4 sum, out;
    sum = a(pair_legs) + b(pair_legs);
    out = sum(pair_legs) + c(pair_legs);
    out *= 0.3333333333333333;
    return out;
}

class TwoSiteMaps : public ::testing::Test {
protected:
    // Two tensor layers: 18 sites of dimension 2, then 6 of dimension 3, then 2 of dimension 4.
    std::mt19937 gen{17};
    ToyNetwork net{2, {2, 3, 4}, gen};
    Tensor4 op = reference::random_tensor<4>({{so2, 2}, {si1, 2}, {si2, 2}, {so1, 2}}, gen);
};

// The fragment that the layer scheme puts above the pair starting at site j of the lowest site
// layer (six disentanglers and isometries in tensor layer 1): the pair's position (the kernel of
// that position among a, b, c), its disentangler and its left isometry.
struct ExpectedFragment {
    int position;
    int det;
    int left_iso;
};

ExpectedFragment expected_fragment(int j)
{
    int const k = j / 3;
    switch (j % 3) {
        case 0:
            return {1, k, (k + 5) % 6};
        case 1:
            return {2, k, (k + 5) % 6};
    }
    return {0, (k + 1) % 6, k};
}

Kernel const ascending[3] = {contract::ascending_superoperator_a, contract::ascending_superoperator_b,
                             contract::ascending_superoperator_c};
Kernel const descending[3] = {contract::descending_superoperator_a, contract::descending_superoperator_b,
                              contract::descending_superoperator_c};

// Every pair of the lowest site layer, with the fragment the layer scheme puts above it.
TEST_F(TwoSiteMaps, AscendingAPairUsesTheFragmentAboveIt)
{
    for (int j = 0; j < 18; ++j) {
        SCOPED_TRACE("pair starting at site " + std::to_string(j));
        ExpectedFragment const f = expected_fragment(j);
        int const right_iso = (f.left_iso + 1) % 6;
        Tensor4 expected;
        ascending[f.position](net.get_tensor(vertex(1, f.det, det)), net.get_tensor(vertex(1, f.left_iso, iso)),
                              net.get_tensor(vertex(1, right_iso, iso)), op, expected);
        Tensor4 lifted;
        vertex const reached = net.ascend_twosite(op, lifted, vertex(0, j, site));
        EXPECT_EQ(reached, vertex(1, f.left_iso, site));
        EXPECT_TRUE(same_bits(lifted, expected));
    }
}

TEST_F(TwoSiteMaps, DescendingAPairUsesTheStoredDensityMatrixAboveIt)
{
    for (int j : {0, 1, 2, 3, 16, 17}) {
        SCOPED_TRACE("pair starting at site " + std::to_string(j));
        ExpectedFragment const f = expected_fragment(j);
        Tensor4 expected;
        descending[f.position](net.get_tensor(vertex(1, f.left_iso, iso)),
                               net.get_tensor(vertex(1, (f.left_iso + 1) % 6, iso)),
                               net.get_tensor(vertex(1, f.det, det)), net.rdm(1, f.left_iso), expected);
        Tensor4 rho;
        net.descend_twosite_rdm(rho, vertex(0, j, site));
        EXPECT_TRUE(same_bits(rho, expected));
    }
}

TEST_F(TwoSiteMaps, AscendingToALayerRepeatsOneLayerSteps)
{
    Tensor4 step, expected;
    vertex v = net.ascend_twosite(op, step, vertex(0, 8, site));
    v = net.ascend_twosite(step, expected, v);
    Tensor4 lifted;
    EXPECT_EQ(net.ascend_twosite_to(op, lifted, vertex(0, 8, site), 2), v);
    EXPECT_TRUE(same_bits(lifted, expected));

    // In place: the input is copied before the output is written.
    Tensor4 in_place(op);
    EXPECT_EQ(net.ascend_twosite_to(in_place, in_place, vertex(0, 8, site), 2), v);
    EXPECT_TRUE(same_bits(in_place, expected));

    // Already there: a copy and the start vertex.
    Tensor4 copy;
    EXPECT_EQ(net.ascend_twosite_to(op, copy, vertex(0, 4, site), 0), vertex(0, 4, site));
    EXPECT_TRUE(same_bits(copy, op));
    EXPECT_THROW(net.ascend_twosite_to(op, copy, vertex(1, 0, site), 0), std::runtime_error);
}

TEST_F(TwoSiteMaps, AveragesTheThreePositionsInAFixedOrderForAnyNumberOfThreads)
{
    Tensor4 a, b, c;
    Tensor4& det1 = net.get_tensor(vertex(1, 0, det));
    Tensor4& iso1 = net.get_tensor(vertex(1, 0, iso));
    contract::ascending_superoperator_a(det1, iso1, iso1, op, a);
    contract::ascending_superoperator_b(det1, iso1, iso1, op, b);
    contract::ascending_superoperator_c(det1, iso1, iso1, op, c);
    Tensor4 up_expected = documented_average(a, b, c);

    Tensor4 rho = net.rdm(1, 0);
    contract::descending_superoperator_a(iso1, iso1, det1, rho, a);
    contract::descending_superoperator_b(iso1, iso1, det1, rho, b);
    contract::descending_superoperator_c(iso1, iso1, det1, rho, c);
    Tensor4 down_expected = documented_average(a, b, c);

    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        support::ThreadCount team(threads);
        Tensor4 lifted;
        net.average_ascend_twosite(op, lifted, 0);
        EXPECT_TRUE(same_bits(lifted, up_expected));
        Tensor4 in_place(op);
        net.average_ascend_twosite(in_place, in_place, 0);
        EXPECT_TRUE(same_bits(in_place, up_expected));
        Tensor4 lowered;
        net.average_descend_twosite(rho, lowered, 1);
        EXPECT_TRUE(same_bits(lowered, down_expected));
    }
}

// A failure inside one thread of the parallel loop comes back to the caller as an exception
// instead of ending the process.
TEST_F(TwoSiteMaps, AFailureInsideTheParallelLoopReachesTheCaller)
{
    Tensor4 wrong = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
    Tensor4 out;
    EXPECT_THROW(net.average_ascend_twosite(wrong, out, 0), std::runtime_error);
    Tensor4 wrong_rho = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);  // layer 1 has 3
    EXPECT_THROW(net.average_descend_twosite(wrong_rho, out, 1), std::runtime_error);
}

TEST_F(TwoSiteMaps, LiftsAOneSiteOperatorThroughTheIsometryAboveTheMiddleLeg)
{
    Tensor2 one = reference::random_tensor<2>({{sigma_out, 2}, {sigma_in, 2}}, gen);
    Tensor2 lifted;
    EXPECT_EQ(net.ascend_special_1site(one, lifted, vertex(0, 5, site)), vertex(1, 1, site));

    // iso(up, ..., downm=s) one(sigma_in=s, sigma_out=t) iso(up', ..., downm=t).
    reference::Dense const w = reference::to_dense(net.get_tensor(vertex(1, 1, iso)));
    reference::Dense const o = reference::to_dense(one);
    reference::Dense half = reference::contract(w, o, {{downm, sigma_in}}, {up, downleft, downright, sigma_out});
    reference::Dense wp = w;
    for (Index& n : wp.names)
        if (n == up) n = iso1p_up;
    reference::Dense expected = reference::contract(
        half, wp, {{downleft, downleft}, {downright, downright}, {sigma_out, downm}}, {up, iso1p_up});
    expected.names = {sigma_in, sigma_out};
    std::vector<Index> names = reference::leg_names(lifted);
    if (names[0] == sigma_out) {  // compare in the result's own leg order
        reference::Dense t = expected;
        t.names = {sigma_out, sigma_in};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t.values[i * 3 + j] = expected.values[j * 3 + i];
        expected = t;
    }
    EXPECT_TRUE(reference::matches(lifted, expected, 1e-12));

    for (int s : {0, 1, 3, 4})
        EXPECT_THROW(net.ascend_special_1site(one, lifted, vertex(0, s, site)), std::runtime_error);
}

}  // namespace
