// Leg lists and the one notation in which the network code contracts two tensors.
//
// Contract:
//  - `legs(a, b, ...)` is the leg-name list (a, b, ...) as an `IndexVector<N,Index>`, in the
//    order written.
//  - `mirror_copy(t)` is the adjoint of a network tensor: a copy on which `conj()` and then
//    `tp()` have been called. For the real single-block tensors of this program its data and
//    names equal those of `t`; it acts as the adjoint only by how its legs are joined.
//  - `join(out, first, second, {{a, b}, ...}, layout)` replaces `out` by `first` summed against
//    `second`, leg `a` of `first` against leg `b` of `second` for every listed pair. The result
//    carries the free legs of `first`, then those of `second`; `layout` says in which order:
//      - `stored_order`: each group in its operand's leg-position order. The pairs are handed to
//        the contraction in the leg-position order of the larger operand (by element count), so
//        that its data is most often already in the order of the matrix product. A listed name
//        that is not a leg of its operand, or a leg listed twice, raises std::logic_error (a
//        wrong kernel table, never a user error).
//      - `exchange_order`: as the tensor's call operator `first(n1, n2, second)` leaves them
//        (tensor/contraction.hpp): each operand's legs in position order, the slot of the i-th
//        pair's leg exchanged with slot A-N+i of the first operand (A legs, N pairs) and with
//        slot i of the second, pair by pair in the order written. Misnamed legs raise the call
//        operator's std::runtime_error.
//      - a list `legs(...)` of every result leg, the free legs of `first` first: exactly this
//        order, with the pairs summed in the order written; the contraction refuses lists that
//        do not fit the operands with std::runtime_error.
//    Which layout a step uses is part of what it computes. The three are different functions of
//    the operands' leg positions, which vary at run time (operators and density matrices arrive
//    in several leg orders), and the contraction planner picks its matrix layouts, and with them
//    the last bits of the values, from those positions and the result's leg order. So each
//    family of kernels keeps one layout: the ascending kernels `exchange_order`, the descending
//    kernels listed orders, the environment kernels `stored_order` (but for the steps that
//    disentangler_mop shares with the descending kernel of position b, in that kernel's).
//    The operands' blocks and names stay; their cached matrix views may be rewritten.
//
//  - `leg_dimension(t, name)` is the dimension of leg `name` of `t` (summed over its charges),
//    -1 when `t` has no leg of that name.
//  - `discard(t)` frees the blocks of `t` now, leaving an empty tensor: a kernel discards each
//    intermediate as soon as the steps after it no longer read it, so that it holds at most the
//    tensors it still needs (rank-6 intermediates take hundreds of megabytes at large bond
//    dimensions). Freeing earlier changes no value.
//
// The renaming of leg_names.hpp comes with this header.
#ifndef MERA_NETWORK_LEG_LIST_HPP
#define MERA_NETWORK_LEG_LIST_HPP

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "index_enum.hpp"
#include "network/leg_names.hpp"
#include "tensor/tensor.hpp"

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
tensor<double, R, NullGroup> mirror_copy(tensor<double, R, NullGroup> const& t)
{
    tensor<double, R, NullGroup> copy(t);
    copy.conj();
    copy.tp();
    return copy;
}

template <int R>
int leg_dimension(tensor<double, R, NullGroup> const& t, Index name)
{
    IndexVector<R, Index> const names = t.getNames();
    for (int k = 0; k < R; ++k) {
        if (names[k] == name) {
            int d = 0;
            for (int part : t.dimension(k)) d += part;
            return d;
        }
    }
    return -1;
}

template <int R>
void discard(tensor<double, R, NullGroup>& t)
{
    t = tensor<double, R, NullGroup>();
}

// The layouts of a join's result that are not a listed order.
struct StoredOrder {};
struct ExchangeOrder {};
constexpr StoredOrder stored_order{};
constexpr ExchangeOrder exchange_order{};

namespace network_detail {

using LegPair = std::pair<Index, Index>;

template <int R>
int position_of(IndexVector<R, Index> const& names, Index name)
{
    for (int k = 0; k < R; ++k)
        if (names[k] == name) return k;
    return -1;
}

}  // namespace network_detail

template <int R, int A, int B, int N>
void join(tensor<double, R, NullGroup>& out, tensor<double, A, NullGroup>& first, tensor<double, B, NullGroup>& second,
          network_detail::LegPair const (&pairs)[N], StoredOrder)
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    using network_detail::position_of;

    IndexVector<A, Index> const names1 = first.getNames();
    IndexVector<B, Index> const names2 = second.getNames();
    std::array<int, N> pos1{}, pos2{};
    for (int i = 0; i < N; ++i) {
        pos1[i] = position_of<A>(names1, pairs[i].first);
        pos2[i] = position_of<B>(names2, pairs[i].second);
        if (pos1[i] < 0 || pos2[i] < 0)
            throw std::logic_error("join: leg " + IndexName(pos1[i] < 0 ? pairs[i].first : pairs[i].second) +
                                   " is not a leg of its operand");
    }
    // Order the pairs by the positions of the larger operand's joined legs.
    bool const by_first = first.size() >= second.size();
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
    out.contraction(list1, first, list2, second);
}

template <int R, int A, int B, int N>
void join(tensor<double, R, NullGroup>& out, tensor<double, A, NullGroup>& first, tensor<double, B, NullGroup>& second,
          network_detail::LegPair const (&pairs)[N], ExchangeOrder)
{
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    IndexVector<N, Index> summed1, summed2;
    for (int i = 0; i < N; ++i) {
        summed1[i] = pairs[i].first;
        summed2[i] = pairs[i].second;
    }
    tensor<double, R, NullGroup> result = first(summed1, summed2, second);
    swap(out, result);
}

template <int R, int A, int B, int N>
void join(tensor<double, R, NullGroup>& out, tensor<double, A, NullGroup>& first, tensor<double, B, NullGroup>& second,
          network_detail::LegPair const (&pairs)[N], IndexVector<R, Index> const& result_legs)
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    IndexVector<A, Index> list1;
    IndexVector<B, Index> list2;
    for (int k = 0; k < A - N; ++k) list1[k] = result_legs[k];
    for (int i = 0; i < N; ++i) {
        list1[A - N + i] = pairs[i].first;
        list2[i] = pairs[i].second;
    }
    for (int k = A - N; k < R; ++k) list2[N + k - (A - N)] = result_legs[k];
    out.contraction(list1, first, list2, second);
}

#endif  // MERA_NETWORK_LEG_LIST_HPP
