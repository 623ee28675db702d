// Helpers of the charge grouping behind the block-matrix view.
//
// Contract:
//  - `ChargePairSorter<charge, dir>` orders (fused charge, dimension) pairs by the integer
//    value of the charge, ascending; the dimension takes no part. Only `SortNormal` is used;
//    `SortInverse` orders descending.
//  - `negate_charge(c)` is the inverse charge: every charge of the trivial group and of Z2 is
//    its own inverse, a U(1) charge negates. `-tuple` negates a charge tuple element by
//    element, for the grouping of the contracted legs of a contraction's second operand.
#ifndef TENSOR_CHARGE_GROUPING_HPP
#define TENSOR_CHARGE_GROUPING_HPP

#include <utility>

#include "tensor/ctarray.hpp"
#include "tensor/symmetry.hpp"
#include "tensor/tensor.hpp"

template <class charge, SortDirection dir>
struct ChargePairSorter {
    bool operator()(std::pair<charge, int> const& a, std::pair<charge, int> const& b) const
    {
        if (dir == SortNormal) return static_cast<int>(a.first) < static_cast<int>(b.first);
        return static_cast<int>(b.first) < static_cast<int>(a.first);
    }
};

inline NullGroup::charge negate_charge(NullGroup::charge c)
{
    return c;
}
inline Ztwo::charge negate_charge(Ztwo::charge c)
{
    return c;
}
inline int negate_charge(int c)
{
    return -c;
}  // U1

// Element-wise inverse of a charge tuple.
template <int K>
ctarray<NullGroup::charge, K> operator-(ctarray<NullGroup::charge, K> const& t)
{
    ctarray<NullGroup::charge, K> r;
    for (int k = 0; k < K; ++k) r[k] = negate_charge(t[k]);
    return r;
}

template <int K>
ctarray<Ztwo::charge, K> operator-(ctarray<Ztwo::charge, K> const& t)
{
    ctarray<Ztwo::charge, K> r;
    for (int k = 0; k < K; ++k) r[k] = negate_charge(t[k]);
    return r;
}

#endif  // TENSOR_CHARGE_GROUPING_HPP
