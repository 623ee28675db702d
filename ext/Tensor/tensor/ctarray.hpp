// Fixed-length arrays whose length is a template argument.
//
// Contract:
//  - `ctarray<T,L>` is a boost::array<T,L> (indexed access, iteration, size) plus a private
//    `position` word. A default-made array holds L value-initialised elements (0 for numbers
//    and enumerations) and `position` 0; copies carry `position` along. Nothing reads it.
//  - `(arr, x)` appends one element: the result is a ctarray<T,L+1> holding arr's elements in
//    order, then x, with `position` 0. Chains start from the empty array, so
//    `(ctarray<int,0>(), 2, 5)` is the array (2, 5). Element access to a tensor takes a charge
//    tuple and an index tuple built this way.
//  - Lengths are `int`, the same type as tensor ranks, so that templates over a rank deduce
//    the length of an array or leg list.
#ifndef TENSOR_CTARRAY_HPP
#define TENSOR_CTARRAY_HPP

#include <boost/array.hpp>
#include <type_traits>

#include "alps/hdf5/archive_fwd.hpp"

template <class T, int L>
class ctarray : public boost::array<T, L> {
    static_assert(L >= 0, "an array length cannot be negative");

public:
    using base_type = boost::array<T, L>;

    ctarray() : base_type() {}  // value-initialises every element

    // Two-element arrays only.
    ctarray(T const& first, T const& second) : base_type()
    {
        static_assert(L == 2, "the two-value constructor makes arrays of two elements");
        (*this)[0] = first;
        (*this)[1] = second;
    }

    // Persistence: the entries as the dataset "data" (defined in tensor/serialize.hpp).
    void serialize(alps::hdf5::oarchive& ar) const;
    void serialize(alps::hdf5::iarchive& ar);

private:
    int position = 0;
};

// Appends `add` to `arr`. The appended value is not used for deduction, so an `int` tuple
// accepts any value convertible to int.
template <class T, int N>
ctarray<T, N + 1> operator,(ctarray<T, N> const& arr, typename std::common_type<T>::type add)
{
    ctarray<T, N + 1> result;
    for (int k = 0; k < N; ++k) result[k] = arr[k];
    result[N] = add;
    return result;
}

#endif  // TENSOR_CTARRAY_HPP
