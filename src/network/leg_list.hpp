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
//  - `product(first, second, {{a, b}, ...}, layout)` stands for `join` of first and second in
//    that layout, for the next join to take as its first or second operand:
//    `join(out, product(...), third, pairs, layout)`. That join has the lists it would have with
//    the product stored, and the values, bit for bit (tensor `contraction_through`): where its
//    plan copies or chunks the product, the product is made a piece at a time and never stored
//    whole (a rank-6 product of two rank-4 tensors over one leg takes tens of megabytes already
//    at bond dimension 12, and writing and reading it costs more than making it). The product
//    keeps references to its operands, which must outlive it. `make_whole(out, product(...))`
//    stores it: the same as the join it stands for.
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
#include <type_traits>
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

// A join that the next join takes as an operand without storing it (`product`, below).
template <int R, int A, int B>
struct Product {
    tensor<double, A, NullGroup>& first;
    tensor<double, B, NullGroup>& second;
    IndexVector<A, Index> list1;  // the lists of its contraction
    IndexVector<B, Index> list2;
    IndexVector<R, Index> names;  // its legs in position order: the free legs of list1, then of list2
    long long elements = 1;

    IndexVector<R, Index> getNames() const { return names; }
    long long size() const { return elements; }
};

namespace network_detail {

template <int A, int B>
struct Lists {
    IndexVector<A, Index> first;
    IndexVector<B, Index> second;
};

template <class T>
struct RankOf;
template <int R>
struct RankOf<tensor<double, R, NullGroup>> {
    static constexpr int value = R;
};
template <int R, int A, int B>
struct RankOf<Product<R, A, B>> {
    static constexpr int value = R;
};

template <int A, int B, int N>
Lists<A, B> stored_lists(IndexVector<A, Index> const& names1, long long size1, IndexVector<B, Index> const& names2,
                         long long size2, LegPair const (&pairs)[N])
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    std::array<int, N> pos1{}, pos2{};
    for (int i = 0; i < N; ++i) {
        pos1[i] = position_of<A>(names1, pairs[i].first);
        pos2[i] = position_of<B>(names2, pairs[i].second);
        if (pos1[i] < 0 || pos2[i] < 0)
            throw std::logic_error("join: leg " + IndexName(pos1[i] < 0 ? pairs[i].first : pairs[i].second) +
                                   " is not a leg of its operand");
    }
    // Order the pairs by the positions of the larger operand's joined legs.
    bool const by_first = size1 >= size2;
    std::array<int, N> order{};
    for (int i = 0; i < N; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return by_first ? pos1[x] < pos1[y] : pos2[x] < pos2[y]; });

    Lists<A, B> lists;
    int free1 = 0;
    for (int k = 0; k < A; ++k)
        if (std::find(pos1.begin(), pos1.end(), k) == pos1.end()) lists.first[free1++] = names1[k];
    int free2 = N;
    for (int k = 0; k < B; ++k)
        if (std::find(pos2.begin(), pos2.end(), k) == pos2.end()) lists.second[free2++] = names2[k];
    if (free1 != A - N || free2 != B) throw std::logic_error("join: a leg is listed twice");
    for (int i = 0; i < N; ++i) {
        lists.first[A - N + i] = pairs[order[i]].first;
        lists.second[i] = pairs[order[i]].second;
    }
    return lists;
}

template <int A, int B, int N>
Lists<A, B> exchange_lists(IndexVector<A, Index> const& names1, IndexVector<B, Index> const& names2,
                           LegPair const (&pairs)[N])
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    IndexVector<N, Index> summed1, summed2;
    for (int i = 0; i < N; ++i) {
        summed1[i] = pairs[i].first;
        summed2[i] = pairs[i].second;
    }
    tensor_detail::check_distinct(summed1, "first");
    tensor_detail::check_distinct(summed2, "second");
    Lists<A, B> lists{names1, names2};
    tensor_detail::exchange_summed(lists.first, lists.second, summed1, summed2);
    return lists;
}

template <int R, int A, int B, int N>
Lists<A, B> listed_lists(LegPair const (&pairs)[N], IndexVector<R, Index> const& result_legs)
{
    static_assert(N >= 1 && N < A && N < B, "join leaves free legs on both operands");
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    Lists<A, B> lists;
    for (int k = 0; k < A - N; ++k) lists.first[k] = result_legs[k];
    for (int i = 0; i < N; ++i) {
        lists.first[A - N + i] = pairs[i].first;
        lists.second[i] = pairs[i].second;
    }
    for (int k = A - N; k < R; ++k) lists.second[N + k - (A - N)] = result_legs[k];
    return lists;
}

template <int A, int B, int N>
Lists<A, B> lists_for(IndexVector<A, Index> const& names1, long long size1, IndexVector<B, Index> const& names2,
                      long long size2, LegPair const (&pairs)[N], StoredOrder)
{
    return stored_lists(names1, size1, names2, size2, pairs);
}
template <int A, int B, int N>
Lists<A, B> lists_for(IndexVector<A, Index> const& names1, long long, IndexVector<B, Index> const& names2, long long,
                      LegPair const (&pairs)[N], ExchangeOrder)
{
    return exchange_lists(names1, names2, pairs);
}
template <int A, int B, int N, int R>
Lists<A, B> lists_for(IndexVector<A, Index> const&, long long, IndexVector<B, Index> const&, long long,
                      LegPair const (&pairs)[N], IndexVector<R, Index> const& result_legs)
{
    return listed_lists<R, A, B>(pairs, result_legs);
}

// out = the contraction over the lists, with a product operand made through it.
template <int R, int A, int B>
void contract(tensor<double, R, NullGroup>& out, Lists<A, B> const& l, tensor<double, A, NullGroup>& first,
              tensor<double, B, NullGroup>& second)
{
    out.contraction(l.first, first, l.second, second);
}
template <int R, int A, int A1, int A2, int B>
void contract(tensor<double, R, NullGroup>& out, Lists<A, B> const& l, Product<A, A1, A2>& first,
              tensor<double, B, NullGroup>& second)
{
    out.contraction_through(first.list1, first.first, first.list2, first.second, l.first, l.second, second, true);
}
template <int R, int A, int B, int B1, int B2>
void contract(tensor<double, R, NullGroup>& out, Lists<A, B> const& l, tensor<double, A, NullGroup>& first,
              Product<B, B1, B2>& second)
{
    out.contraction_through(second.list1, second.first, second.list2, second.second, l.second, l.first, first, false);
}

}  // namespace network_detail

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

// `product(first, second, pairs, layout)`: the join of first and second as `join` lays it out,
// for the next join to take as an operand.
template <int A, int B, int N, class Layout>
Product<A + B - 2 * N, A, B> product(tensor<double, A, NullGroup>& first, tensor<double, B, NullGroup>& second,
                                     network_detail::LegPair const (&pairs)[N], Layout const& layout)
{
    constexpr int R = A + B - 2 * N;
    network_detail::Lists<A, B> const l =
        network_detail::lists_for(first.getNames(), first.size(), second.getNames(), second.size(), pairs, layout);
    Product<R, A, B> p{first, second, l.first, l.second, {}, 1};
    for (int k = 0; k < A - N; ++k) p.names[k] = l.first[k];
    for (int k = N; k < B; ++k) p.names[A - N + k - N] = l.second[k];
    for (int k = 0; k < R; ++k) {
        int const d = k < A - N ? leg_dimension(first, p.names[k]) : leg_dimension(second, p.names[k]);
        p.elements *= d;
    }
    return p;
}

// `make_whole(out, p)`: out becomes the product p, stored, as the join it stands for.
template <int R, int A, int B>
void make_whole(tensor<double, R, NullGroup>& out, Product<R, A, B> const& p)
{
    out.contraction(p.list1, p.first, p.list2, p.second);
}

// A join of two tensors (but for exchange_order, above) or of a tensor and a product: a product
// gets the lists it would get stored.
template <int R, class First, class Second, int N, class Layout>
void join(tensor<double, R, NullGroup>& out, First&& first, Second&& second, network_detail::LegPair const (&pairs)[N],
          Layout const& layout)
{
    using F = std::decay_t<First>;
    using S = std::decay_t<Second>;
    constexpr int A = network_detail::RankOf<F>::value, B = network_detail::RankOf<S>::value;
    static_assert(R == A + B - 2 * N, "the result keeps the free legs of both operands");
    network_detail::contract(
        out,
        network_detail::lists_for(first.getNames(), static_cast<long long>(first.size()), second.getNames(),
                                  static_cast<long long>(second.size()), pairs, layout),
        first, second);
}

#endif  // MERA_NETWORK_LEG_LIST_HPP
