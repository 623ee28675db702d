// The single-block contraction: its plan (what is used in place, copied or cut into chunks)
// and its values on every road, against the naive contraction and the general sector path.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "contraction_test_support.hpp"
#include "reference_contraction.hpp"
#include "tensor/block_contraction.hpp"
#include "tensor/tensor.hpp"
#include "thread_count.hpp"

using block_contraction::Chunked;
using block_contraction::Copied;
using block_contraction::InPlace;
using contraction_options::ChunkSettings;
using contraction_options::ForceGeneralContraction;
using contraction_test::instance;
using contraction_test::name_list;
using contraction_test::tiny_chunks;
using reference::agree;
using reference::Dense;

namespace {

// ----- Plans on leg labels: "X0 C1 ..." (free legs of the first operand, summed, free legs of
// the second), the result holding X0.. then Y0.. in this order.

struct Labelled {
    block_contraction::Problem problem;
    std::map<std::string, int> leg;

    // dims: the dimension of each label; labels of dimension 1 take no part.
    Labelled(std::map<std::string, int> const& dims, std::string const& a, std::string const& b)
    {
        for (char group : {'X', 'C', 'Y'})
            for (auto const& [label, d] : dims)
                if (label[0] == group && d > 1)
                    leg[label] = problem.add_leg(d, group == 'X'   ? block_contraction::X
                                                    : group == 'C' ? block_contraction::Summed
                                                                   : block_contraction::Y);
        problem.a_storage = list(a);
        problem.b_storage = list(b);
        for (auto const& [label, d] : dims) {
            if (d == 1) continue;
            if (label[0] == 'X') problem.x_result.push(leg[label]);
            if (label[0] == 'Y') problem.y_result.push(leg[label]);
        }
    }

    block_contraction::LegList list(std::string const& labels)
    {
        block_contraction::LegList l;
        std::istringstream in(labels);
        for (std::string label; in >> label;)
            if (leg.count(label)) l.push(leg[label]);
        return l;
    }
};

std::map<std::string, int> all_of(int d, std::string const& labels)
{
    std::map<std::string, int> dims;
    std::istringstream in(labels);
    for (std::string label; in >> label;) dims[label] = d;
    return dims;
}

}  // namespace

TEST(BlockContractionPlan, LargeOperandInPlaceAndOnlyTheSmallOneRearranged)
{
    // The large operand's summed legs are one run but in another order than the pairs: the
    // small operand is rearranged to that order, the large one and the result stay in place.
    Labelled c(all_of(10, "X0 X1 X2 C0 C1 Y0"), "X0 X1 X2 C1 C0", "C0 C1 Y0");
    block_contraction::Plan const plan = block_contraction::plan(c.problem);
    EXPECT_EQ(plan.a, InPlace);
    EXPECT_FALSE(plan.a_trans);
    EXPECT_EQ(plan.b, Copied);
    EXPECT_TRUE(plan.c_in_place);
    EXPECT_EQ(plan.summed_order, c.list("C1 C0"));

    // Summed legs before the free ones: the large operand is used transposed.
    Labelled t(all_of(10, "X0 X1 X2 C0 C1 Y0"), "C1 C0 X0 X1 X2", "Y0 C1 C0");
    block_contraction::Plan const plan_t = block_contraction::plan(t.problem);
    EXPECT_EQ(plan_t.a, InPlace);
    EXPECT_TRUE(plan_t.a_trans);
    EXPECT_EQ(plan_t.b, InPlace);  // (Y | C) in the same summed order: transposed too
    EXPECT_TRUE(plan_t.b_trans);
    EXPECT_TRUE(plan_t.c_in_place);

    // The same with the second operand large.
    Labelled b(all_of(10, "X0 C0 C1 Y0 Y1 Y2"), "C0 X0 C1", "Y0 Y1 Y2 C1 C0");
    block_contraction::Plan const plan_b = block_contraction::plan(b.problem);
    EXPECT_EQ(plan_b.a, Copied);
    EXPECT_EQ(plan_b.b, InPlace);
    EXPECT_TRUE(plan_b.b_trans);
    EXPECT_TRUE(plan_b.c_in_place);
    EXPECT_EQ(plan_b.summed_order, b.list("C1 C0"));
}

TEST(BlockContractionPlan, UnitLegsDoNotBreakARun)
{
    std::map<std::string, int> dims = all_of(9, "X0 X1 C0 C1 Y0 Y1");
    dims["X1"] = 1;  // a free leg of dimension 1 between the summed legs
    Labelled c(dims, "X0 C0 X1 C1", "C0 C1 Y0 Y1");
    block_contraction::Plan const plan = block_contraction::plan(c.problem);
    EXPECT_EQ(plan.a, InPlace);
    EXPECT_EQ(plan.b, InPlace);
    EXPECT_TRUE(plan.c_in_place);
}

TEST(BlockContractionPlan, InterleavedLargeOperandIsCutIntoChunksForASmallResult)
{
    // The rank-6 operand of the ascending kernels, legs of both groups interleaved.
    Labelled c(all_of(16, "X0 X1 X2 C0 C1 C2 Y0"), "C0 X1 C1 X0 C2 X2", "Y0 C0 C1 C2");
    block_contraction::Plan const plan = block_contraction::plan(c.problem);
    EXPECT_EQ(plan.a, Chunked);
    EXPECT_GE(plan.outer_free + plan.outer_summed, 1);
    // The small operand can stay as it is; the result too, or in scratch (it is small).
    EXPECT_NE(plan.b, Chunked);
    // Each chunk is one contiguous region of the operand (its two slowest legs fixed), read front
    // to back instead of in many short runs; the small result then goes through scratch.
    EXPECT_EQ(plan.outer_free, 1);
    EXPECT_EQ(plan.outer_summed, 1);
    EXPECT_EQ(plan.x_order.leg[0], c.leg["X1"]);
    EXPECT_EQ(plan.summed_order.leg[0], c.leg["C0"]);
    EXPECT_FALSE(plan.c_in_place);

    // Chunks of the second operand when it is the large one.
    Labelled b(all_of(16, "X0 C0 C1 C2 Y0 Y1 Y2"), "X0 C1 C2 C0", "Y0 C0 Y1 C1 Y2 C2");
    EXPECT_EQ(block_contraction::plan(b.problem).b, Chunked);

    // No chunks below the size threshold, or when they are turned off.
    Labelled small(all_of(4, "X0 X1 X2 C0 C1 C2 Y0"), "C0 X1 C1 X0 C2 X2", "Y0 C0 C1 C2");
    EXPECT_EQ(block_contraction::plan(small.problem).a, Copied);
    block_contraction::Settings off;
    off.allow_chunks = false;
    EXPECT_EQ(block_contraction::plan(c.problem, off).a, Copied);
}

TEST(BlockContractionPlan, LargeResultIsWrittenInPlace)
{
    // A large result from a large interleaved operand whose free legs cannot pick blocks of the
    // result in its order: the operand is copied whole, the result is not rearranged.
    Labelled c(all_of(16, "X0 X1 X2 X3 C0 C1 Y0 Y1"), "C0 X1 X2 X3 C1 X0", "Y0 Y1 C0 C1");
    block_contraction::Plan const plan = block_contraction::plan(c.problem);
    EXPECT_EQ(plan.a, Copied);
    EXPECT_TRUE(plan.c_in_place);

    // When a leading free leg of the result can pick the blocks, the chunks write in place.
    Labelled d(all_of(16, "X0 X1 C0 C1 Y0 Y1 Y2 Y3"), "X0 C0 C1 X1", "Y0 C0 Y1 Y2 C1 Y3");
    block_contraction::Plan const plan_d = block_contraction::plan(d.problem);
    EXPECT_EQ(plan_d.b, Chunked);
    EXPECT_TRUE(plan_d.c_in_place);
    EXPECT_EQ(plan_d.outer_summed, 0);  // no pass adds into the large result
}

// ----- Values of contractions on every road.

namespace {

// One instance R <- A x B with uneven dimensions (a unit leg among them when `unit`), every
// operand in `orders` leg orders; each contraction on the shortcut with default settings and
// with chunks forced at two chunk sizes, against the naive contraction and the general road.
// Returns how many of the forced runs went through chunks.
template <int R, int A, int B>
int check_instance(std::mt19937& gen, bool unit)
{
    auto [names1, names2, dims1, dims2, pairs, result_names] = instance<R, A, B>({3, 2, 4, 5, 2, 3}, {2, 3, 4, 2});
    if (unit) dims1[0] = 1;

    int chunked = 0;
    std::vector<int> order1(A), order2(B);
    std::iota(order1.begin(), order1.end(), 0);
    std::iota(order2.begin(), order2.end(), 0);
    for (int trial = 0; trial < 6; ++trial) {
        if (trial > 0) {
            std::shuffle(order1.begin(), order1.end(), gen);
            std::shuffle(order2.begin(), order2.end(), gen);
        }
        SCOPED_TRACE(::testing::Message() << "R=" << R << " A=" << A << " B=" << B << " trial " << trial);
        std::vector<std::pair<Index, int>> legs1, legs2;
        for (int k : order1) legs1.emplace_back(names1[k], dims1[k]);
        for (int k : order2) legs2.emplace_back(names2[k], dims2[k]);
        auto t1 = reference::make_tensor<A>(legs1);
        auto t2 = reference::make_tensor<B>(legs2);
        reference::fill_random(t1, gen);
        reference::fill_random(t2, gen);
        Dense const d1 = reference::to_dense(t1), d2 = reference::to_dense(t2);
        Dense const expected = reference::contract(d1, d2, pairs, result_names);
        tensor<double, R, NullGroup> general;
        {
            ForceGeneralContraction force;
            general.contraction(name_list<A>(names1), t1, name_list<B>(names2), t2);
        }
        for (long long target : {0LL, 6LL, 40LL}) {
            SCOPED_TRACE(::testing::Message() << "chunk target " << target);
            std::unique_ptr<ChunkSettings> settings;
            if (target > 0) settings = std::make_unique<ChunkSettings>(tiny_chunks(target));
            long long const chunked_before = contraction_options::statistics().chunked;
            tensor<double, R, NullGroup> fast;
            fast.contraction(name_list<A>(names1), t1, name_list<B>(names2), t2);
            chunked += contraction_options::statistics().chunked > chunked_before;
            EXPECT_TRUE(reference::matches(fast, expected, 1e-12));
            EXPECT_TRUE(agree(reference::to_dense(fast), reference::to_dense(general), 1e-12));
        }
        EXPECT_EQ(reference::to_dense(t1).values, d1.values);
        EXPECT_EQ(reference::to_dense(t2).values, d2.values);
    }
    return chunked;
}

template <int R, int A, int B>
int check_both(std::mt19937& gen)
{
    return check_instance<R, A, B>(gen, false) + check_instance<R, A, B>(gen, true);
}

}  // namespace

TEST(BlockContraction, EveryInstanceInEveryLegOrderAgreesOnEveryRoad)
{
    std::mt19937 gen(31);
    int chunked = 0;
    chunked += check_both<4, 4, 4>(gen);
    chunked += check_both<6, 6, 4>(gen);
    chunked += check_both<6, 4, 4>(gen);
    chunked += check_both<4, 6, 4>(gen);
    chunked += check_both<4, 6, 6>(gen);
    chunked += check_both<4, 4, 6>(gen);
    chunked += check_both<6, 4, 6>(gen);
    chunked += check_both<3, 3, 2>(gen);
    chunked += check_both<4, 2, 4>(gen);
    chunked += check_both<4, 3, 3>(gen);
    chunked += check_both<2, 4, 4>(gen);
    chunked += check_both<4, 4, 2>(gen);
    chunked += check_both<3, 3, 4>(gen);
    chunked += check_both<5, 4, 3>(gen);
    chunked += check_both<4, 5, 3>(gen);
    chunked += check_both<3, 4, 3>(gen);
    // The forced settings must really exercise the chunks (most orders need a copy).
    EXPECT_GT(chunked, 100);
}

TEST(BlockContraction, SmallOperandRearrangedInsteadOfTheLargeOne)
{
    // The large operand's summed legs are one run in another order than the pairs; only the
    // small operand is copied.
    std::mt19937 gen(3);
    auto big = reference::make_tensor<5>({{upleft, 6}, {upright, 7}, {downleft, 5}, {si2, 4}, {si1, 3}});
    auto small = reference::make_tensor<3>({{si1, 3}, {si2, 4}, {so1, 2}});
    reference::fill_random(big, gen);
    reference::fill_random(small, gen);
    Dense const expected = reference::contract(reference::to_dense(big), reference::to_dense(small),
                                               {{si1, si1}, {si2, si2}}, {upleft, upright, downleft, so1});
    long long const copied_before = contraction_options::statistics().copied_elements;
    tensor<double, 4, NullGroup> c;
    c.contraction((IndexVector<1, Index>(upleft), upright, downleft, si1, si2), big,
                  (IndexVector<1, Index>(si1), si2, so1), small);
    EXPECT_EQ(contraction_options::statistics().copied_elements - copied_before, 3 * 4 * 2);
    EXPECT_TRUE(reference::matches(c, expected, 1e-12));
}

TEST(BlockContraction, ChunkedResultsDoNotDependOnTheThreadCount)
{
    // Chunks over free and summed legs, with partial results, for either operand chunked; the
    // products are spread over the threads when there are several.
    std::mt19937 gen(17);
    ChunkSettings settings(tiny_chunks(60));
    auto t1 = reference::make_tensor<6>({{si1, 5}, {upleft, 7}, {si2, 4}, {upright, 6}, {si3, 3}, {downleft, 5}});
    auto t2 = reference::make_tensor<4>({{so1, 4}, {si1, 5}, {si2, 4}, {si3, 3}});
    auto u1 = reference::make_tensor<4>({{upleft, 3}, {si2, 4}, {si3, 5}, {si1, 2}});
    auto u2 = reference::make_tensor<6>({{so1, 5}, {si1, 2}, {so2, 6}, {si2, 4}, {sigma_in, 7}, {si3, 5}});
    for (auto* t : {&t1, &u2}) reference::fill_random(*t, gen);
    reference::fill_random(t2, gen);
    reference::fill_random(u1, gen);
    std::vector<std::vector<double>> first, second;
    long long const chunked_before = contraction_options::statistics().chunked;
    for (int threads : {1, 2, 4}) {
        support::ThreadCount team(threads);
        tensor<double, 4, NullGroup> c, d;
        c.contraction((IndexVector<1, Index>(upleft), upright, downleft, si1, si2, si3), t1,
                      (IndexVector<1, Index>(si1), si2, si3, so1), t2);
        d.contraction((IndexVector<1, Index>(upleft), si1, si2, si3), u1,
                      (IndexVector<1, Index>(si1), si2, si3, so1, so2, sigma_in), u2);
        first.push_back(reference::to_dense(c).values);
        second.push_back(reference::to_dense(d).values);
    }
    EXPECT_EQ(contraction_options::statistics().chunked - chunked_before, 6);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(first[0], first[2]);
    EXPECT_EQ(second[0], second[1]);
    EXPECT_EQ(second[0], second[2]);
    Dense const expected = reference::contract(reference::to_dense(t1), reference::to_dense(t2),
                                               {{si1, si1}, {si2, si2}, {si3, si3}}, {upleft, upright, downleft, so1});
    EXPECT_TRUE(agree(Dense{expected.names, expected.dims, first[0]}, expected, 1e-12));
}

TEST(BlockContraction, CompactBandsGiveTheBitsOfProductsStraightIntoTheResult)
{
    // A large interleaved second operand cut into bands of the result's columns, at bond
    // dimension 8 as in the network's kernels: the bands are made compact by default, and the
    // values are those of the same products written straight into the result, bit for bit, on
    // any number of threads.
    Labelled shape(all_of(8, "X0 C0 C1 C2 Y0 Y1 Y2"), "X0 C1 C2 C0", "Y0 C0 Y1 C1 Y2 C2");
    block_contraction::Plan const plan = block_contraction::plan(shape.problem);
    ASSERT_EQ(plan.b, Chunked);
    ASSERT_GE(plan.outer_free, 1);
    EXPECT_TRUE(plan.compact_band);
    block_contraction::Settings strided;
    strided.compact_band_max = 0;
    EXPECT_FALSE(block_contraction::plan(shape.problem, strided).compact_band);

    std::mt19937 gen(5);
    auto a = reference::make_tensor<4>({{upleft, 8}, {si2, 8}, {si3, 8}, {si1, 8}});
    auto b = reference::make_tensor<6>({{so1, 8}, {si1, 8}, {so2, 8}, {si2, 8}, {sigma_in, 8}, {si3, 8}});
    reference::fill_random(a, gen);
    reference::fill_random(b, gen);
    std::vector<std::vector<double>> results;
    for (bool compact : {true, false}) {
        for (int threads : {1, 4}) {
            std::unique_ptr<ChunkSettings> settings;
            if (!compact) settings = std::make_unique<ChunkSettings>(strided);
            support::ThreadCount team(threads);
            long long const chunked_before = contraction_options::statistics().chunked;
            tensor<double, 4, NullGroup> c;
            c.contraction((IndexVector<1, Index>(upleft), si1, si2, si3), a,
                          (IndexVector<1, Index>(si1), si2, si3, so1, so2, sigma_in), b);
            EXPECT_EQ(contraction_options::statistics().chunked - chunked_before, 1);
            results.push_back(reference::to_dense(c).values);
        }
    }
    for (std::size_t k = 1; k < results.size(); ++k) EXPECT_EQ(results[0], results[k]) << "run " << k;
    Dense const expected = reference::contract(reference::to_dense(a), reference::to_dense(b),
                                               {{si1, si1}, {si2, si2}, {si3, si3}}, {upleft, so1, so2, sigma_in});
    EXPECT_TRUE(agree(Dense{expected.names, expected.dims, results[0]}, expected, 1e-12));
}
