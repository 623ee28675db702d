// Bitwise equality for tests of results that must not change by a bit: two lists of values of
// one type, two numbers, or two tensors with the same legs in the same order.
#ifndef TESTS_SUPPORT_SAME_BITS_HPP
#define TESTS_SUPPORT_SAME_BITS_HPP

#include <cstring>
#include <type_traits>
#include <vector>

#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"

namespace support {

// Equal lengths and the same bytes element by element (so -0.0 differs from 0.0, and a NaN
// equals the same NaN).
template <class T>
bool same_bits(std::vector<T> const& a, std::vector<T> const& b)
{
    static_assert(std::is_trivially_copyable<T>::value, "same_bits compares the bytes of the values");
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// The same leg names and dimensions in position order, and bitwise the same elements.
template <int R>
bool same_bits(tensor<double, R, NullGroup>& a, tensor<double, R, NullGroup>& b)
{
    reference::Dense const x = reference::to_dense(a), y = reference::to_dense(b);
    return x.names == y.names && x.dims == y.dims && same_bits(x.values, y.values);
}

}  // namespace support

#endif  // TESTS_SUPPORT_SAME_BITS_HPP
