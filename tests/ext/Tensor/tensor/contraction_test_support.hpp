// Helpers shared by the tests of the block-matrix view and of contractions: random tensors
// with given legs, leg-name lists taken from vectors, the relative agreement of two results of
// the same contraction, and two pools of distinct leg names for the operands.
#ifndef TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP
#define TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"

namespace contraction_test {

// Legs by name and dimension, in position order.
using Legs = std::vector<std::pair<Index, int>>;

// A laid-out tensor with `legs`, every element drawn uniformly from [-1, 1).
template <int R>
tensor<double, R, NullGroup> random_tensor(Legs const& legs, std::mt19937& gen)
{
    auto t = reference::make_tensor<R>(legs);
    reference::fill_random(t, gen);
    return t;
}

// The L names of `names` from position `from` on, as a leg-name list.
template <int L>
IndexVector<L, Index> name_list(std::vector<Index> const& names, int from = 0)
{
    IndexVector<L, Index> v;
    for (int k = 0; k < L; ++k) v[k] = names.at(from + k);
    return v;
}

// Relative agreement of two results of the same contraction: the same legs, and every element
// within tol · max(1, max |b|).
inline ::testing::AssertionResult agree(reference::Dense const& a, reference::Dense const& b, double tol)
{
    if (a.names != b.names || a.dims != b.dims) return ::testing::AssertionFailure() << "legs differ";
    double scale = 1.0;
    for (double v : b.values) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < a.values.size(); ++k)
        if (std::fabs(a.values[k] - b.values[k]) > tol * scale)
            return ::testing::AssertionFailure() << "element " << k << ": " << a.values[k] << " vs " << b.values[k];
    return ::testing::AssertionSuccess();
}

// Leg names for the first and the second operand; no name is in both pools.
inline const std::vector<Index> first_pool = {upleft, upright, downleft, downright, up, downm};
inline const std::vector<Index> second_pool = {si1, si2, so1, so2, sigma_in, sigma_out};

// The legs of one instance R <- A x B over N = (A + B - R) / 2 summed pairs, named from the
// pools: the first operand lists its A - N free legs, then its summed legs; the second its
// summed legs, then its B - N free legs. The free legs take `free_dims` in turn (the first
// operand's first), the summed pairs `summed_dims`; the result has all free legs in that order.
struct Instance {
    std::vector<Index> names1, names2;
    std::vector<int> dims1, dims2;
    std::vector<std::pair<Index, Index>> pairs;  // (leg of the first, leg of the second), summed
    std::vector<Index> result_names;
};

template <int R, int A, int B>
Instance instance(std::vector<int> const& free_dims, std::vector<int> const& summed_dims)
{
    constexpr int N = (A + B - R) / 2;
    Instance in;
    in.names1.assign(first_pool.begin(), first_pool.begin() + A);
    in.names2.assign(second_pool.begin(), second_pool.begin() + B);
    in.dims1.resize(A);
    in.dims2.resize(B);
    for (int k = 0; k < A - N; ++k) in.dims1[k] = free_dims[k];
    for (int k = 0; k < B - N; ++k) in.dims2[N + k] = free_dims[A - N + k];
    for (int i = 0; i < N; ++i) in.dims1[A - N + i] = in.dims2[i] = summed_dims[i];
    for (int i = 0; i < N; ++i) in.pairs.emplace_back(in.names1[A - N + i], in.names2[i]);
    in.result_names.assign(in.names1.begin(), in.names1.begin() + (A - N));
    in.result_names.insert(in.result_names.end(), in.names2.begin() + N, in.names2.end());
    return in;
}

}  // namespace contraction_test

#endif  // TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP
