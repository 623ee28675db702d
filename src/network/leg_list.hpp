// Small helpers with which the network code names, renames and joins tensor legs.
//
// Contract:
//  - `legs(a, b, ...)` is the leg-name list (a, b, ...) as an `IndexVector<N,Index>`, in the
//    order written.
//  - `rename_legs(t, {{old, new}, ...})` gives every leg of `t` named `old` the name `new`;
//    positions and data stay. Names that are not legs of `t` are ignored.
//  - `mirror_copy(t)` is the adjoint of a network tensor: a copy on which `conj()` and then
//    `tp()` have been called. For the real single-block tensors of this program its data and
//    names equal those of `t`; it acts as the adjoint only by how its legs are joined.
//  - `join(out, t1, t2, {{a, b}, ...})` replaces `out` by t1 summed against t2, leg `a` of t1
//    against leg `b` of t2 for every listed pair. The free legs of t1 come first, then those
//    of t2, each group in its operand's leg-position order. The pairs are handed to the
//    contraction in the leg-position order of the larger operand, so that its data is most
//    often already in the order of the matrix product. A listed name that is not a leg of its
//    operand raises std::logic_error (a wrong kernel table, never a user error).
//    The operands' blocks and names stay; their cached matrix views are rewritten.
#ifndef MERA_NETWORK_LEG_LIST_HPP
#define MERA_NETWORK_LEG_LIST_HPP

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>

#include "index_enum.hpp"
#include "tensor/tensor.hpp"

namespace network_detail {

template <int R>
using Tensor = tensor<double, R, NullGroup>;

using LegPair = std::pair<Index, Index>;

template <int R>
int position_of(IndexVector<R, Index> const& names, Index name)
{
    for (int k = 0; k < R; ++k)
        if (names[k] == name) return k;
    return -1;
}

}  // namespace network_detail

template <class... Names>
IndexVector<static_cast<int>(sizeof...(Names)), Index> legs(Names... names)
{
    constexpr int n = static_cast<int>(sizeof...(Names));
    Index const values[] = {names...};
    IndexVector<n, Index> list;
    for (int k = 0; k < n; ++k) list[k] = values[k];
    return list;
}

template <int R>
void rename_legs(tensor<double, R, NullGroup>& t, std::initializer_list<std::pair<Index, Index>> pairs)
{
    std::map<Index, Index> names(pairs.begin(), pairs.end());
    t.rename(names);
}

template <int R>
tensor<double, R, NullGroup> mirror_copy(tensor<double, R, NullGroup> const& t)
{
    tensor<double, R, NullGroup> copy(t);
    copy.conj();
    copy.tp();
    return copy;
}

template <int R, int A, int B, int N>
void join(tensor<double, R, NullGroup>& out, tensor<double, A, NullGroup>& t1, tensor<double, B, NullGroup>& t2,
          network_detail::LegPair const (&pairs)[N])
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    using network_detail::position_of;

    IndexVector<A, Index> const names1 = t1.getNames();
    IndexVector<B, Index> const names2 = t2.getNames();
    std::array<int, N> pos1{}, pos2{};
    for (int i = 0; i < N; ++i) {
        pos1[i] = position_of<A>(names1, pairs[i].first);
        pos2[i] = position_of<B>(names2, pairs[i].second);
        if (pos1[i] < 0 || pos2[i] < 0)
            throw std::logic_error("join: leg " + IndexName(pos1[i] < 0 ? pairs[i].first : pairs[i].second) +
                                   " is not a leg of its operand");
    }
    // Order the pairs by the positions of the larger operand's joined legs.
    bool const by_first = t1.size() >= t2.size();
    std::array<int, N> order{};
    for (int i = 0; i < N; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return by_first ? pos1[x] < pos1[y] : pos2[x] < pos2[y]; });

    IndexVector<A, Index> list1;
    IndexVector<B, Index> list2;
    int free1 = 0;
    for (int k = 0; k < A; ++k)
        if (std::find(pos1.begin(), pos1.end(), k) == pos1.end()) list1[free1++] = names1[k];
    int free2 = N;
    for (int k = 0; k < B; ++k)
        if (std::find(pos2.begin(), pos2.end(), k) == pos2.end()) list2[free2++] = names2[k];
    if (free1 != A - N || free2 != B) throw std::logic_error("join: a leg is listed twice");
    for (int i = 0; i < N; ++i) {
        list1[A - N + i] = pairs[order[i]].first;
        list2[i] = pairs[order[i]].second;
    }
    out.contraction(list1, t1, list2, t2);
}

#endif  // MERA_NETWORK_LEG_LIST_HPP
