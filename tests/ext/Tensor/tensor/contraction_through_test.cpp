// A contraction with an operand that is itself a product (`contraction_through`): where the
// second product copies that operand or cuts it into chunks, the operand is made a piece at a
// time and never stored; the values must be those of storing it and contracting it, bit for
// bit, in every leg order, on every road and on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "contraction_test_support.hpp"
#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"
#include "thread_count.hpp"

using contraction_options::ChunkSettings;
using contraction_test::name_list;
using contraction_test::tiny_chunks;
using reference::Dense;

namespace {

// P = t1 x t2 over leg `up` (t1: upleft, upright, downleft, up; t2: up, si1, si2, so1), then
// P with t3 over N legs of P: downleft and si1, and for N = 3 also upright; t3's legs sigma_out
// and so2 stay free. Every operand's legs are shuffled; P comes first or second in the outer
// product; with `unit`, a free leg of P has dimension 1.
template <int N>
struct Instance {
    static constexpr int D = N + 2;  // t3's legs
    static constexpr int R = 6 + D - 2 * N;

    std::vector<std::pair<Index, int>> legs1{{upleft, 3}, {upright, 4}, {downleft, 2}, {up, 3}};
    std::vector<std::pair<Index, int>> legs2{{up, 3}, {si1, 5}, {si2, 2}, {so1, 3}};
    std::vector<std::pair<Index, int>> legs3;
    std::vector<Index> p_free, p_summed, t3_summed, t3_free;

    explicit Instance(bool unit)
    {
        if (unit) legs2[2].second = 1;
        legs3 = {{downright, 2}, {sigma_in, 5}, {sigma_out, 4}};
        t3_summed = {downright, sigma_in};
        p_summed = {downleft, si1};
        if (N == 3) {
            legs3.push_back({downm, 4});
            t3_summed.push_back(downm);
            p_summed.push_back(upright);
        }
        legs3.push_back({so2, 3});
        for (Index n : {upleft, upright, si2, so1})
            if (std::find(p_summed.begin(), p_summed.end(), n) == p_summed.end()) p_free.push_back(n);
        for (auto const& [name, d] : legs3)
            if (std::find(t3_summed.begin(), t3_summed.end(), name) == t3_summed.end()) t3_free.push_back(name);
    }
};

template <int N>
int check_instance(std::mt19937& gen, bool unit)
{
    using In = Instance<N>;
    constexpr int D = In::D, R = In::R;
    In in(unit);
    IndexVector<4, Index> const list1 = name_list<4>({upleft, upright, downleft, up});
    IndexVector<4, Index> const list2 = name_list<4>({up, si1, si2, so1});
    std::vector<Index> p_first = in.p_free, p_second = in.p_summed, t3_first = in.t3_free, t3_second = in.t3_summed;
    p_first.insert(p_first.end(), in.p_summed.begin(), in.p_summed.end());
    p_second.insert(p_second.end(), in.p_free.begin(), in.p_free.end());
    t3_first.insert(t3_first.end(), in.t3_summed.begin(), in.t3_summed.end());
    t3_second.insert(t3_second.end(), in.t3_free.begin(), in.t3_free.end());

    int through = 0;
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<std::pair<Index, int>> l1 = in.legs1, l2 = in.legs2, l3 = in.legs3;
        if (trial > 0) {
            std::shuffle(l1.begin(), l1.end(), gen);
            std::shuffle(l2.begin(), l2.end(), gen);
            std::shuffle(l3.begin(), l3.end(), gen);
        }
        auto t1 = reference::make_tensor<4>(l1);
        auto t2 = reference::make_tensor<4>(l2);
        auto t3 = reference::make_tensor<D>(l3);
        reference::fill_random(t1, gen);
        reference::fill_random(t2, gen);
        reference::fill_random(t3, gen);
        Dense const d1 = reference::to_dense(t1), d2 = reference::to_dense(t2), d3 = reference::to_dense(t3);
        for (bool product_first : {true, false}) {
            auto const& p_names = product_first ? p_first : p_second;
            auto const& other_names = product_first ? t3_second : t3_first;
            for (long long target : {0LL, 6LL, 40LL, 300LL}) {
                SCOPED_TRACE(::testing::Message() << "N=" << N << " unit " << unit << " trial " << trial
                                                  << " product first " << product_first << " chunk target " << target);
                std::unique_ptr<ChunkSettings> settings;
                if (target > 0) settings = std::make_unique<ChunkSettings>(tiny_chunks(target));
                tensor<double, 6, NullGroup> stored;
                stored.contraction(list1, t1, list2, t2);
                tensor<double, R, NullGroup> whole;
                if (product_first)
                    whole.contraction(name_list<6>(p_names), stored, name_list<D>(other_names), t3);
                else
                    whole.contraction(name_list<D>(other_names), t3, name_list<6>(p_names), stored);
                Dense const expected = reference::to_dense(whole);
                for (int threads : {1, 3}) {
                    support::ThreadCount team(threads);
                    long long const before = contraction_options::statistics().through_product;
                    tensor<double, R, NullGroup> made;
                    made.contraction_through(list1, t1, list2, t2, name_list<6>(p_names), name_list<D>(other_names), t3,
                                             product_first);
                    through += contraction_options::statistics().through_product > before;
                    Dense const got = reference::to_dense(made);
                    EXPECT_EQ(got.names, expected.names);
                    EXPECT_EQ(got.values, expected.values) << threads << " threads";
                }
            }
        }
        // The operands are read only.
        EXPECT_EQ(reference::to_dense(t1).values, d1.values);
        EXPECT_EQ(reference::to_dense(t2).values, d2.values);
        EXPECT_EQ(reference::to_dense(t3).values, d3.values);
    }
    return through;
}

}  // namespace

TEST(ContractionThrough, TheBitsOfTheStoredProductInEveryLegOrderOnEveryRoad)
{
    std::mt19937 gen(41);
    int through = 0;
    for (bool unit : {false, true}) {
        through += check_instance<2>(gen, unit);
        through += check_instance<3>(gen, unit);
    }
    // Most runs make the product a piece at a time (in chunks or into a whole copy); 128 in all.
    EXPECT_GT(through, 64);
}

TEST(ContractionThrough, StoresTheProductWhereItCannotBeMadeInPieces)
{
    // The general road, the setting that turns the pieces off and a product with more terms
    // than the settings make in pieces: the product is stored, with the same values.
    std::mt19937 gen(7);
    auto t1 = reference::make_tensor<4>({{upleft, 3}, {upright, 4}, {downleft, 2}, {up, 3}});
    auto t2 = reference::make_tensor<4>({{up, 3}, {si1, 5}, {si2, 2}, {so1, 3}});
    auto t3 = reference::make_tensor<4>({{downright, 2}, {sigma_in, 5}, {sigma_out, 4}, {so2, 3}});
    for (auto* t : {&t1, &t2, &t3}) reference::fill_random(*t, gen);
    IndexVector<4, Index> const list1 = name_list<4>({upleft, upright, downleft, up});
    IndexVector<4, Index> const list2 = name_list<4>({up, si1, si2, so1});
    IndexVector<6, Index> const p_names = name_list<6>({upleft, upright, si2, so1, downleft, si1});
    IndexVector<4, Index> const t3_names = name_list<4>({downright, sigma_in, sigma_out, so2});
    block_contraction::Settings off = tiny_chunks(40), long_sum = tiny_chunks(40);
    off.product_operands = false;
    long_sum.product_sum_max = 2;  // the product sums 3 terms
    auto stored_then_contracted = [&] {
        tensor<double, 6, NullGroup> stored;
        stored.contraction(list1, t1, list2, t2);
        tensor<double, 6, NullGroup> whole;
        whole.contraction(p_names, stored, t3_names, t3);
        return reference::to_dense(whole);
    };
    Dense const expected = stored_then_contracted();
    long long const before = contraction_options::statistics().through_product;
    for (auto const& s : {off, long_sum}) {
        ChunkSettings settings(s);
        Dense const expected = stored_then_contracted();
        tensor<double, 6, NullGroup> made;
        made.contraction_through(list1, t1, list2, t2, p_names, t3_names, t3, true);
        EXPECT_EQ(reference::to_dense(made).values, expected.values);
    }
    {
        contraction_options::ForceGeneralContraction general;
        tensor<double, 6, NullGroup> made;
        made.contraction_through(list1, t1, list2, t2, p_names, t3_names, t3, true);
        EXPECT_TRUE(reference::agree(reference::to_dense(made), expected, 1e-12));
    }
    EXPECT_EQ(contraction_options::statistics().through_product, before);
    // A misnamed leg of the outer lists is refused as the contraction refuses it.
    tensor<double, 6, NullGroup> made;
    IndexVector<4, Index> const wrong = name_list<4>({downright, sigma_in, sigma_out, so1});
    EXPECT_THROW(made.contraction_through(list1, t1, list2, t2, p_names, wrong, t3, true), std::runtime_error);
}
