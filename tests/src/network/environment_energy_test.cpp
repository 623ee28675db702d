// An environment joined with its own tensor gives the energy terms of every pair that reaches
// the tensor, as the network's expectation value counts them: three pairs for a disentangler,
// six for an isometry. Checked on a random translation-invariant network (nothing isometric),
// where the identity holds exactly, on both of its layers.
#include <gtest/gtest.h>

#include <random>

#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

double joined(Tensor4& env, Tensor4& t)
{
    reference::Dense const e = reference::to_dense(env), x = reference::to_dense(t);
    std::vector<std::pair<Index, Index>> pairs;
    for (Index n : e.names) pairs.push_back({n, n});
    return reference::full_contract(e, x, pairs);
}

class RandomNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 gen(31);
        int const dims[] = {2, 3, 4};
        for (int l = 1; l <= 2; ++l) {
            int const d = dims[l - 1], u = dims[l];
            net.get_tensor(vertex(l, 0, det)) =
                reference::random_tensor<4>({{downright, d}, {upleft, d}, {downleft, d}, {upright, d}}, gen);
            net.get_tensor(vertex(l, 0, iso)) =
                reference::random_tensor<4>({{downm, d}, {up, u}, {downright, d}, {downleft, d}}, gen);
        }
        net.get_top() = reference::random_tensor<3>({{left, 4}, {right, 4}, {up, 2}}, gen);
        net.update_rdms();
        h = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);
        energy = net.op_exp_val(h);
    }

    fixtures::LocalBasisSize lbs{2};
    MeraConfig conf = fixtures::config_from("type = TI\nlayers = 2\nchi = 3,4\nnT = 2\n");
    TernaryTI net = fixtures::quietly_built<TernaryTI>(conf);
    Tensor4 h;
    double energy = 0;
};

TEST_F(RandomNetwork, DisentanglerEnvironmentsCountThreePairs)
{
    vertex const lowest(1, 0, det);
    Tensor4 env = net.disentangler_environment(lowest, h, h, h);
    EXPECT_NEAR(joined(env, net.get_tensor(lowest)), 3 * energy, 1e-12 * std::fabs(energy) + 1e-12);

    Tensor4 lifted;
    net.average_ascend_twosite(h, lifted, 0);
    vertex const upper(2, 0, det);
    Tensor4 env2 = net.disentangler_environment(upper, lifted, lifted, lifted);
    EXPECT_NEAR(joined(env2, net.get_tensor(upper)), 3 * energy, 1e-12 * std::fabs(energy) + 1e-12);
}

TEST_F(RandomNetwork, IsometryEnvironmentsCountSixPairs)
{
    vertex const lowest(1, 0, iso);
    Tensor4 env = net.isometry_environment(lowest, h, h, h, h, h, h);
    EXPECT_NEAR(joined(env, net.get_tensor(lowest)), 6 * energy, 1e-12 * std::fabs(energy) + 1e-12);

    Tensor4 lifted;
    net.average_ascend_twosite(h, lifted, 0);
    vertex const upper(2, 0, iso);
    Tensor4 env2 = net.isometry_environment(upper, lifted, lifted, lifted, lifted, lifted, lifted);
    EXPECT_NEAR(joined(env2, net.get_tensor(upper)), 6 * energy, 1e-12 * std::fabs(energy) + 1e-12);
}

}  // namespace
