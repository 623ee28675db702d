// When both fragments of an isometry have the same disentangler and the same operator at
// position a or c, the isometry environment makes the steps those kernels share once, one step
// further when the isometry beside the operator is also the same in both. Its result must keep
// the bits of the six separate kernels added in order, whichever positions and steps are
// shared, on any thread count and in both loop modes.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/isometry_environments.hpp"
#include "network/parallel_iterations.hpp"
#include "tensor/contraction_options.hpp"
#include "network_fixtures.hpp"
#include "same_bits.hpp"
#include "loop_mode.hpp"
#include "toy_network.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using support::same_bits;

using support::LoopMode;

TEST(IsometrySharedSteps, SameBitsAsTheSeparateKernelsWhicheverPositionsShare)
{
    // Two tensor layers: 18 sites of dimension 2, 6 of dimension 3, 2 of dimension 4; both
    // disentanglers of tensor layer 2 made equal, so that iso(2, 0) sees one disentangler twice,
    // and in the second network both isometries too (one isometry per layer), so that the
    // isometry steps are shared as well.
    for (bool same_isometries : {false, true}) {
        std::mt19937 gen(31);
        ToyNetwork net(2, {2, 3, 4}, gen);
        net.get_tensor(vertex(2, 1, det)) = Tensor4(net.get_tensor(vertex(2, 0, det)));
        if (same_isometries) net.get_tensor(vertex(2, 1, iso)) = Tensor4(net.get_tensor(vertex(2, 0, iso)));
        std::vector<Tensor4> ops;
        for (int m = 0; m < 3; ++m)
            ops.push_back(reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen));

        Tensor4 rho_1 = net.rdm(2, 1), rho_2 = net.rdm(2, 0);
        Tensor4& left = net.get_tensor(vertex(2, 1, iso));
        Tensor4& target = net.get_tensor(vertex(2, 0, iso));
        Tensor4& right = net.get_tensor(vertex(2, 1, iso));
        Tensor4& det_k = net.get_tensor(vertex(2, 0, det));
        Tensor4& det_next = net.get_tensor(vertex(2, 1, det));

        // Operator choices: {op1..op6} as indices into ops. Both positions shared, only a, only
        // c, and none (a different operator in set 2).
        struct Choice {
            char const* what;
            int o[6];
        };
        Choice const choices[] = {{"a and c", {0, 1, 2, 0, 1, 2}},
                                  {"a only", {0, 1, 2, 0, 0, 1}},
                                  {"c only", {0, 1, 2, 1, 1, 2}},
                                  {"none", {0, 1, 2, 1, 0, 0}},
                                  {"one operator everywhere", {1, 1, 1, 1, 1, 1}}};
        for (Choice const& c : choices) {
            std::vector<Tensor4> parts(6);
            contract::environment_leftop_b(rho_1, ops[c.o[0]], left, target, det_k, parts[0]);
            contract::environment_mop_b(rho_1, ops[c.o[1]], left, target, det_k, parts[1]);
            contract::environment_rightop_b(rho_1, ops[c.o[2]], left, target, det_k, parts[2]);
            contract::environment_leftop_a(rho_2, ops[c.o[3]], target, right, det_next, parts[3]);
            contract::environment_mop_a(rho_2, ops[c.o[4]], target, right, det_next, parts[4]);
            contract::environment_rightop_a(rho_2, ops[c.o[5]], target, right, det_next, parts[5]);
            auto const names = (IndexVector<1, Index>(up), downleft, downright, downm);
            Tensor4 expected(parts[0]);
            for (int i = 1; i < 6; ++i) expected = expected(names) + parts[i](names);

            for (double threshold : {std::numeric_limits<double>::infinity(), 0.0})
                for (int threads : {1, 4}) {
                    SCOPED_TRACE(std::string(c.what) + (same_isometries ? ", one isometry" : ", two isometries") +
                                 ", " + std::to_string(threads) + " threads, " +
                                 (threshold == 0.0 ? "one after another" : "side by side"));
                    LoopMode mode(threshold, threads);
                    Tensor4 env = net.isometry_environment(vertex(2, 0, iso), ops[c.o[0]], ops[c.o[1]], ops[c.o[2]],
                                                           ops[c.o[3]], ops[c.o[4]], ops[c.o[5]]);
                    EXPECT_TRUE(same_bits(env, expected));
                }
        }
    }
}

// With one isometry in the layer the isometry step of positions a and c is made once instead of
// twice: two contractions fewer than with two isometries, whose fragments share only the
// disentangler steps (one thread, one term after another, so that the calling thread makes
// every contraction and counts it).
TEST(IsometrySharedSteps, OneIsometryInTheLayerMakesEachPositionsIsometryStepOnce)
{
    long long made[2] = {};
    for (bool same_isometries : {false, true}) {
        std::mt19937 gen(41);
        ToyNetwork net(2, {2, 3, 4}, gen);
        net.get_tensor(vertex(2, 1, det)) = Tensor4(net.get_tensor(vertex(2, 0, det)));
        if (same_isometries) net.get_tensor(vertex(2, 1, iso)) = Tensor4(net.get_tensor(vertex(2, 0, iso)));
        Tensor4 op = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
        LoopMode mode(0.0, 1);
        contraction_options::Statistics const before = contraction_options::statistics();
        net.isometry_environment(vertex(2, 0, iso), op, op, op, op, op, op);
        contraction_options::Statistics const after = contraction_options::statistics();
        made[same_isometries] = (after.single_block + after.general) - (before.single_block + before.general);
    }
    EXPECT_GT(made[0], 0);
    EXPECT_EQ(made[1], made[0] - 2);
}

// Steps handed to environment_after_steps as an lvalue stay for another kernel; handed over as
// an rvalue they are freed once read. Either way, and whether they end with the disentangler or
// the isometry step, the bits are those of the kernel alone.
TEST(IsometrySharedSteps, StepsKeptOrHandedOverGiveTheBitsOfTheKernelAlone)
{
    using contract::SharedStepKernel;
    using contract::SharedSteps;
    std::mt19937 gen(37);
    ToyNetwork net(1, {3, 4}, gen);
    Tensor4 op = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
    Tensor4 rho = net.rdm(1, 0);
    Tensor4& iso1 = net.get_tensor(vertex(1, 0, iso));
    Tensor4& iso2 = net.get_tensor(vertex(1, 1, iso));
    Tensor4& det1 = net.get_tensor(vertex(1, 0, det));
    struct Case {
        SharedStepKernel kernel;
        contract::EnvironmentKernel* alone;
        Tensor4& beside;  // the isometry beside the operator
    };
    Case const cases[] = {{SharedStepKernel::leftop_a, contract::environment_leftop_a, iso1},
                          {SharedStepKernel::rightop_a, contract::environment_rightop_a, iso2},
                          {SharedStepKernel::leftop_b, contract::environment_leftop_b, iso1},
                          {SharedStepKernel::rightop_b, contract::environment_rightop_b, iso2}};
    for (Case const& c : cases)
        for (SharedSteps upto : {SharedSteps::disentangler, SharedSteps::isometry}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kernel)) +
                         (upto == SharedSteps::isometry ? ", up to the isometry step" : ", disentangler steps"));
            Tensor4 expected, kept, handed_over;
            c.alone(rho, op, iso1, iso2, det1, expected);
            tensor<double, 6, NullGroup> steps = upto == SharedSteps::isometry
                                                     ? contract::shared_steps(c.kernel, op, det1, c.beside)
                                                     : contract::disentangler_steps(c.kernel, op, det1);
            int const size = steps.size();
            contract::environment_after_steps(c.kernel, upto, steps, rho, op, iso1, iso2, det1, kept);
            EXPECT_EQ(steps.size(), size);
            contract::environment_after_steps(c.kernel, upto, std::move(steps), rho, op, iso1, iso2, det1, handed_over);
            EXPECT_EQ(steps.size(), 0);
            EXPECT_TRUE(same_bits(kept, expected));
            EXPECT_TRUE(same_bits(handed_over, expected));
        }
}

}  // namespace
