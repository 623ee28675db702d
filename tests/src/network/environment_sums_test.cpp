// Environments of a disentangler and of an isometry as the network builds them: the tensors and
// density matrices around the target, the kernels of every pair that reaches it, and the fixed
// order of the sum, whatever the number of threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "network/disentangler_environments.hpp"
#include "network/isometry_environments.hpp"
#include "network_fixtures.hpp"
#include "same_bits.hpp"
#include "thread_count.hpp"
#include "toy_network.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using support::same_bits;
using EnvKernel = void (*)(Tensor4, Tensor4, Tensor4, Tensor4, Tensor4, Tensor4&);

class EnvironmentSums : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int m = 0; m < 6; ++m)
            ops.push_back(reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen));
    }

    // Kernel results added left to right, each sum over the given leg list.
    static Tensor4 sum_in_order(std::vector<Tensor4>& parts, IndexVector<4, Index> const& names)
    {
        Tensor4 result(parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i) result = result(names) + parts[i](names);
        return result;
    }

    Tensor4 expected_disentangler_environment(int k)
    {
        int const n = 2;  // positions of tensor layer 2
        Tensor4 rho = net.rdm(2, (k - 1 + n) % n);
        Tensor4& iso1 = net.get_tensor(vertex(2, (k - 1 + n) % n, iso));
        Tensor4& iso2 = net.get_tensor(vertex(2, k, iso));
        Tensor4& det1 = net.get_tensor(vertex(2, k, det));
        std::vector<Tensor4> parts(3);
        EnvKernel const kernels[] = {contract::disentangler_leftop, contract::disentangler_mop,
                                     contract::disentangler_rightop};
        for (int i = 0; i < 3; ++i) kernels[i](rho, ops[i], iso1, iso2, det1, parts[i]);
        return sum_in_order(parts, (IndexVector<1, Index>(upleft), upright, downleft, downright));
    }

    Tensor4 expected_isometry_environment(int k)
    {
        int const n = 2;
        Tensor4 rho_1 = net.rdm(2, (k - 1 + n) % n), rho_2 = net.rdm(2, k);
        Tensor4& left = net.get_tensor(vertex(2, (k - 1 + n) % n, iso));
        Tensor4& target = net.get_tensor(vertex(2, k, iso));
        Tensor4& right = net.get_tensor(vertex(2, (k + 1) % n, iso));
        Tensor4& det_k = net.get_tensor(vertex(2, k, det));
        Tensor4& det_next = net.get_tensor(vertex(2, (k + 1) % n, det));
        std::vector<Tensor4> parts(6);
        contract::environment_leftop_b(rho_1, ops[0], left, target, det_k, parts[0]);
        contract::environment_mop_b(rho_1, ops[1], left, target, det_k, parts[1]);
        contract::environment_rightop_b(rho_1, ops[2], left, target, det_k, parts[2]);
        contract::environment_leftop_a(rho_2, ops[3], target, right, det_next, parts[3]);
        contract::environment_mop_a(rho_2, ops[4], target, right, det_next, parts[4]);
        contract::environment_rightop_a(rho_2, ops[5], target, right, det_next, parts[5]);
        return sum_in_order(parts, (IndexVector<1, Index>(up), downleft, downright, downm));
    }

    // Two tensor layers: 18 sites of dimension 2, 6 of dimension 3, 2 of dimension 4.
    std::mt19937 gen{23};
    ToyNetwork net{2, {2, 3, 4}, gen};
    std::vector<Tensor4> ops;
};

TEST_F(EnvironmentSums, ADisentanglerSeesTheThreePairsBelowItsTwoIsometries)
{
    for (int k : {0, 1}) {
        Tensor4 expected = expected_disentangler_environment(k);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE("disentangler " + std::to_string(k) + ", " + std::to_string(threads) + " threads");
            support::ThreadCount team(threads);
            Tensor4 env = net.disentangler_environment(vertex(2, k, det), ops[0], ops[1], ops[2]);
            EXPECT_TRUE(same_bits(env, expected));
        }
    }
}

TEST_F(EnvironmentSums, AnIsometrySeesTheSixPairsOfItsTwoFragments)
{
    for (int k : {0, 1}) {
        Tensor4 expected = expected_isometry_environment(k);
        for (int threads : {1, 2, 4, 6, 8}) {
            SCOPED_TRACE("isometry " + std::to_string(k) + ", " + std::to_string(threads) + " threads");
            support::ThreadCount team(threads);
            Tensor4 env = net.isometry_environment(vertex(2, k, iso), ops[0], ops[1], ops[2], ops[3], ops[4], ops[5]);
            EXPECT_TRUE(same_bits(env, expected));
        }
    }
}

TEST_F(EnvironmentSums, OneOperatorMayStandForEveryPair)
{
    Tensor4 env = net.isometry_environment(vertex(2, 1, iso), ops[0], ops[0], ops[0], ops[0], ops[0], ops[0]);
    for (int m = 1; m < 6; ++m) ops[m] = ops[0];
    Tensor4 expected = expected_isometry_environment(1);
    EXPECT_TRUE(same_bits(env, expected));
}

TEST_F(EnvironmentSums, AFailureInsideTheParallelLoopReachesTheCaller)
{
    Tensor4 wrong = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);
    EXPECT_THROW(net.disentangler_environment(vertex(2, 0, det), ops[0], wrong, ops[2]), std::runtime_error);
    EXPECT_THROW(net.isometry_environment(vertex(2, 0, iso), ops[0], ops[1], ops[2], ops[3], ops[4], wrong),
                 std::runtime_error);
}

}  // namespace
