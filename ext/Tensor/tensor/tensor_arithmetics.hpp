// Norms of a tensor over its stored elements.
//
// Contract:
//  - `norm2(t)`: the Frobenius norm, the square root of the sum of squares accumulated one
//    element at a time, blocks in block order and elements in storage order.
//  - `norminf(t)`: the largest stored element value, starting from 0.0: no absolute value is
//    taken, so a tensor without positive elements yields 0, and NaN never wins.
// Both only read the tensor.
#ifndef TENSOR_TENSOR_ARITHMETICS_HPP
#define TENSOR_TENSOR_ARITHMETICS_HPP

#include <cmath>

#include "tensor/tensor.hpp"

namespace tensor_detail {

// f(x) for every stored element x, blocks in block order and elements in storage order.
template <class numtype, int R, class SymmGroup, class F>
void for_each_stored(tensor<numtype, R, SymmGroup> const& t, F f)
{
    typename tensor<numtype, R, SymmGroup>::sector_proxy const configs(t);
    for (auto const& c : configs) {
        simple_tensor<numtype, R> const& b = t(c);
        numtype const* p = b.data();
        int const n = b.size();
        for (int i = 0; i < n; ++i) f(p[i]);
    }
}

}  // namespace tensor_detail

template <class numtype, int R, class SymmGroup>
double norm2(tensor<numtype, R, SymmGroup> const& t)
{
    double sum = 0.0;
    tensor_detail::for_each_stored(t, [&sum](numtype const& x) { sum = sum + x * x; });
    return std::sqrt(sum);
}

template <class numtype, int R, class SymmGroup>
double norminf(tensor<numtype, R, SymmGroup> const& t)
{
    double m = 0.0;
    tensor_detail::for_each_stored(t, [&m](numtype const& x) {
        if (x > m) m = x;
    });
    return m;
}

#endif  // TENSOR_TENSOR_ARITHMETICS_HPP
