// Index tuples written out: `support::ints(i, j, k)` is the ctarray<int, 3> {i, j, k}, the form
// in which a tensor takes an element's index (t(charges, idx)) and a block gives its shape.
#ifndef TESTS_SUPPORT_INDEX_TUPLE_HPP
#define TESTS_SUPPORT_INDEX_TUPLE_HPP

#include "tensor/ctarray.hpp"

namespace support {

template <class... Ints>
ctarray<int, sizeof...(Ints)> ints(Ints... i)
{
    static_assert(sizeof...(Ints) > 0, "an index tuple has at least one entry");
    int const entries[] = {static_cast<int>(i)...};
    ctarray<int, sizeof...(Ints)> t;
    for (int k = 0; k < static_cast<int>(sizeof...(Ints)); ++k) t[k] = entries[k];
    return t;
}

}  // namespace support

#endif  // TESTS_SUPPORT_INDEX_TUPLE_HPP
