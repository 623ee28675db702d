// Shared pieces of the tensor persistence tests: tensors with random values and uneven leg
// dimensions, and an exact (bitwise) comparison of two tensors' stored members.
#ifndef TESTS_TENSOR_PERSISTENCE_SUPPORT_HPP
#define TESTS_TENSOR_PERSISTENCE_SUPPORT_HPP

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "tensor/serialize.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

namespace persistence_test {

template <int R>
using dtensor = tensor<double, R, NullGroup>;

template <int R>
ctarray<NullGroup::charge, R> plus_config()
{
    return ctarray<NullGroup::charge, R>();
}

// A tensor with legs names[k] of dimension dims[k], filled with uniform random values.
template <int R>
dtensor<R> random_tensor(std::array<Index, R> const& names, std::array<int, R> const& dims, unsigned seed)
{
    IndexVector<R, PIndex<NullGroup>> legs;
    for (int k = 0; k < R; ++k) legs[k] = PIndex<NullGroup>(names[k], dims[k]);
    dtensor<R> t(legs, NullGroup::Plus);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    simple_tensor<double, R>& block = t(plus_config<R>());
    for (int i = 0; i < block.size(); ++i) block[i] = uniform(generator);
    return t;
}

// The stored members of a and b agree exactly, element bits included.
template <int R>
void expect_same_tensor(dtensor<R>& a, dtensor<R>& b)
{
    using I = tensor_inspector;
    EXPECT_EQ(I::name_map(a), I::name_map(b));
    EXPECT_EQ(I::total_charge(a), I::total_charge(b));
    for (int k = 0; k < R; ++k) {
        EXPECT_EQ(I::charges(a)[k], I::charges(b)[k]) << "leg " << k;
        EXPECT_EQ(I::dims(a)[k], I::dims(b)[k]) << "leg " << k;
    }
    EXPECT_EQ(I::grp_tensor(a).shape(), I::grp_tensor(b).shape());
    ASSERT_EQ(I::grp_tensor(a).size(), I::grp_tensor(b).size());
    for (int i = 0; i < I::grp_tensor(a).size(); ++i) EXPECT_EQ(I::grp_tensor(a)[i], I::grp_tensor(b)[i]);
    ASSERT_EQ(I::val_tensors(a).size(), I::val_tensors(b).size());
    for (std::size_t n = 0; n < I::val_tensors(a).size(); ++n) {
        auto const& x = I::val_tensors(a)[n];
        auto const& y = I::val_tensors(b)[n];
        EXPECT_EQ(x.shape(), y.shape());
        EXPECT_EQ(x.strides(), y.strides());
        ASSERT_EQ(x.size(), y.size());
        if (x.size() > 0) {
            EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(double) * x.size()), 0) << "block " << n;
        }
    }
}

}  // namespace persistence_test

#endif  // TESTS_TENSOR_PERSISTENCE_SUPPORT_HPP
