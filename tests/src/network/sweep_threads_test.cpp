// A sweep gives the same bits whatever the number of threads and whichever way its parallel
// loops share the cores: iterations side by side with nested teams for the products, or one
// after the other with every core inside the (cut) matrix products.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/optimize.hpp"
#include "network/parallel_iterations.hpp"
#include "network_fixtures.hpp"
#include "same_bits.hpp"
#include "loop_mode.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using support::same_bits;

using support::LoopThreshold;

struct SweepResult {
    TernaryTI net;
    std::vector<double> values;
};

// Two sweeps, each followed by the density-matrix update and the energy, from one start. At
// chi = 8 the costliest products (64 x 64 by 64 x 4096) are cut into several pieces.
SweepResult two_sweeps(TernaryTI const& start, MeraConfig& conf, Tensor4& h, int threads, double threshold)
{
    LoopThreshold mode(threshold);
    support::ThreadCount team(threads);
    SweepResult r{start, {}};
    testing::internal::CaptureStdout();
    for (int s = 0; s < 2; ++s) {
        tensorvector<double> const e = optimize(r.net, h, conf);
        r.values.insert(r.values.end(), e.begin(), e.end());
        r.net.update_rdms();
        r.values.push_back(r.net.op_exp_val(h));
    }
    testing::internal::GetCapturedStdout();
    return r;
}

TEST(SweepThreads, SameBitsOnOneFourAndEightThreadsInBothLoopModes)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from("type = TI\nlayers = 2\nchi = 8\nnT = 1\nqone = 1\ntree_only = 0\n");
    TernaryTI const start = fixtures::quietly_started<TernaryTI>(conf);
    Tensor4 h = fixtures::shifted(fixtures::heisenberg_bond(), -1.0);

    double const side_by_side = std::numeric_limits<double>::infinity();
    double const one_after_another = 0.0;
    SweepResult const reference = two_sweeps(start, conf, h, 1, side_by_side);
    ASSERT_FALSE(reference.values.empty());
    for (double mode : {side_by_side, one_after_another}) {
        for (int threads : {1, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " +
                         (mode == 0.0 ? "iterations one after another" : "iterations side by side"));
            SweepResult r = two_sweeps(start, conf, h, threads, mode);
            ASSERT_EQ(r.values.size(), reference.values.size());
            EXPECT_TRUE(same_bits(r.values, reference.values));
            SweepResult ref = reference;
            for (int l = 1; l <= 2; ++l) {
                EXPECT_TRUE(same_bits(r.net.get_tensor(vertex(l, 0, det)), ref.net.get_tensor(vertex(l, 0, det))));
                EXPECT_TRUE(same_bits(r.net.get_tensor(vertex(l, 0, iso)), ref.net.get_tensor(vertex(l, 0, iso))));
            }
            EXPECT_TRUE(same_bits(r.net.get_top(), ref.net.get_top()));
        }
    }
}

// An exception thrown by one iteration comes back on the calling thread in both modes, and the
// other iterations still run.
TEST(SweepThreads, FailureOfOneIterationReachesTheCallerInBothModes)
{
    for (double mode : {std::numeric_limits<double>::infinity(), 0.0}) {
        LoopThreshold m(mode);
        support::ThreadCount team(4);
        std::vector<int> ran(6, 0);
        EXPECT_THROW(parallel_iterations(6, 1.0,
                                         [&](int i) {
                                             ran[i] = 1;
                                             if (i == 2) throw std::runtime_error("iteration 2");
                                         }),
                     std::runtime_error);
        EXPECT_EQ(ran, std::vector<int>(6, 1));
    }
}

// In sequence the iterations run in the order given, and a failure is still that of the
// lowest-numbered failed iteration, whichever ran first; side by side every iteration runs once.
TEST(SweepThreads, IterationsInSequenceRunInTheGivenOrder)
{
    int const sequence[6] = {0, 3, 2, 5, 1, 4};
    for (double mode : {std::numeric_limits<double>::infinity(), 0.0}) {
        LoopThreshold m(mode);
        std::vector<int> order;
        std::vector<std::atomic<int>> ran(6);
        try {
            parallel_iterations(
                6, 1.0,
                [&](int i) {
                    if (mode == 0.0) order.push_back(i);
                    ++ran[i];
                    if (i == 1 || i == 5) throw std::runtime_error("iteration " + std::to_string(i));
                },
                sequence);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& e) {
            EXPECT_STREQ(e.what(), "iteration 1");
        }
        for (int i = 0; i < 6; ++i) EXPECT_EQ(ran[i].load(), 1) << "iteration " << i;
        if (mode == 0.0) {
            EXPECT_EQ(order, std::vector<int>(sequence, sequence + 6));
        }
    }
}

}  // namespace
