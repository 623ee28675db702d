// Pairwise and full contraction of tensors over named legs.
//
// Contract of `C.contraction(names1, t1, names2, t2)` (C of rank R, t1 of rank A, t2 of rank
// B, N = (A + B - R) / 2 summed pairs):
//  - names1 lists every leg of t1 once, its A - N free legs first; names2 every leg of t2 once,
//    its N summed legs first. Leg names1[A-N+i] of t1 is summed against leg names2[i] of t2.
//  - C is rebuilt from scratch: legs names1's free legs, then names2's free legs, in list
//    order; C(x, y) = sum over c of t1(x, c) t2(c, y). The operands' blocks, legs and names stay
//    as they were; only their matrix-view caches may change.
//  - Refused with std::runtime_error before anything changes: a list that does not name every
//    leg of its tensor exactly once, summed legs whose charges or dimensions differ, and free
//    legs of the two operands that share a name.
//  - An operand that is C itself, or one tensor passed as both operands, is copied first, so
//    the result is that of distinct tensors.
//  - A leg of dimension 0 gives an empty result, or zeros when a summed leg is empty; BLAS is
//    never handed a zero size.
//  - Single-block operands take the shortcut of contraction_options.hpp (planned by
//    block_contraction.hpp); otherwise the general sector path views t1 as (free | summed) and
//    t2 as (summed | free), multiplies paired sectors with one `mmul` each and writes the
//    products back into C's blocks.
//
// Contract of `C.contraction_through(names1, t1, names2, t2, p_names, other_names, other,
// product_first)`: C becomes the contraction of P = (t1 with t2 over names1, names2) with
// `other`, over (p_names, other_names) with P first, or (other_names, p_names) with `other`
// first; p_names names P's legs, which are those the first contraction would give it. The
// values, bit for bit, and the refusals are those of making P with `contraction` and then
// contracting it. Single real blocks make P a piece at a time where the second product copies
// it whole or cuts it into chunks, P's own product is not cut, and P sums at most
// `Settings::product_sum_max` terms (block_contraction::execute_with_product); otherwise, on the
// general path, or when C is an operand, P is made whole first.
//
// Contract of the front end `A(n1, n2, B)`: the full leg lists are this tensor's and B's names
// in position order, with the first slot holding n1[i] exchanged into slot A - N + i and the
// first slot holding n2[i] into slot i, for i = 0, 1, ... in turn; the result is the
// contraction over those lists. So the result's legs are this tensor's free legs, then B's, each
// in position order except where an exchange moved a free leg into the slot a summed leg left.
// When every leg of both rank-N tensors is summed the result is the scalar. Names that are not
// legs, or a name given twice, are refused with std::runtime_error.
//
// Contract of the scalar's `contraction(names1, t1, names2, t2)`: the sum over all index tuples
// of t1 * t2, leg names1[k] of t1 taking the same index as leg names2[k] of t2, added one product
// at a time with the first pair's index slowest. It reads the operands only; lists that do not
// name every leg once, or summed legs of different dimensions, are refused.
#ifndef TENSOR_CONTRACTION_HPP
#define TENSOR_CONTRACTION_HPP

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tensor/blas_lapack.hpp"
#include "tensor/block_contraction.hpp"
#include "tensor/contraction_options.hpp"
#include "tensor/tensor.hpp"

namespace tensor_detail {

// Entries From .. From+Count-1 of a name list.
template <int From, int Count, int L>
IndexVector<Count, Index> slice(IndexVector<L, Index> const& names)
{
    static_assert(From >= 0 && Count >= 0 && From + Count <= L, "slice within the list");
    IndexVector<Count, Index> part;
    for (int k = 0; k < Count; ++k) part[k] = names[From + k];
    return part;
}

// Refuses a name list that does not name every leg of t exactly once.
template <class Tensor, int L>
void check_names_every_leg(Tensor const& t, IndexVector<L, Index> const& names, char const* which)
{
    ctarray<int, L> const positions = t.stencil(names);  // refuses names that are not legs
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < i; ++j)
            if (positions[i] == positions[j])
                throw std::runtime_error(std::string("Contraction: leg ") + IndexName(names[i]) + " of the " + which +
                                         " operand is named twice.");
}

// Slot of the first entry holding n; refuses a name that is not in the list.
template <int L>
int slot_of(IndexVector<L, Index> const& names, Index n, char const* which)
{
    for (int k = 0; k < L; ++k)
        if (names[k] == n) return k;
    throw std::runtime_error(std::string("Contraction: no leg named ") + IndexName(n) + " in the " + which +
                             " operand.");
}

template <int N>
void check_distinct(IndexVector<N, Index> const& names, char const* which)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < i; ++j)
            if (names[i] == names[j])
                throw std::runtime_error(std::string("Contraction: leg ") + IndexName(names[i]) + " of the " + which +
                                         " operand is named twice.");
}

inline std::string dims_text(std::vector<int> const& d)
{
    std::string s;
    for (std::size_t k = 0; k < d.size(); ++k) s += (k ? "," : "") + std::to_string(d[k]);
    return s;
}

// The name lists of the front end `A(n1, n2, B)` from the operands' names in position order
// (names1 of A, names2 of B), when some legs stay free: the slot holding n1[i] exchanged with
// slot R - N + i of names1, the slot holding n2[i] with slot i of names2, pair by pair.
template <int R, int B, int N>
void exchange_summed(IndexVector<R, Index>& names1, IndexVector<B, Index>& names2, IndexVector<N, Index> const& n1,
                     IndexVector<N, Index> const& n2)
{
    for (int i = 0; i < N; ++i) std::swap(names1[slot_of(names1, n1[i], "first")], names1[R - N + i]);
    for (int i = 0; i < N; ++i) std::swap(names2[slot_of(names2, n2[i], "second")], names2[i]);
}

// The block product of single-block operands whose name lists (free, then summed legs of the
// first; summed, then free legs of the second) sit at storage positions p1, p2 of blocks of
// shapes shape1, shape2; dimension 1 takes no part. rows, inner, cols: the sizes of the
// product's free legs of the first operand, summed legs and free legs of the second.
template <int N, int A, int B>
block_contraction::Problem block_problem(ctarray<int, A> const& p1, ctarray<int, A> const& shape1,
                                         ctarray<int, B> const& p2, ctarray<int, B> const& shape2, long long& rows,
                                         long long& inner, long long& cols)
{
    constexpr int L1 = A - N, L2 = B - N;
    using block_contraction::Group;
    block_contraction::Problem problem;
    int leg1[A], leg2[B];  // the product's legs, by name slot of each list
    rows = inner = cols = 1;
    auto add = [&problem](int d, Group g) { return d == 1 ? -1 : problem.add_leg(d, g); };
    for (int k = 0; k < L1; ++k) {
        leg1[k] = add(shape1[p1[k]], block_contraction::X);
        rows *= shape1[p1[k]];
    }
    for (int i = 0; i < N; ++i) {
        leg1[L1 + i] = leg2[i] = add(shape1[p1[L1 + i]], block_contraction::Summed);
        inner *= shape1[p1[L1 + i]];
    }
    for (int j = 0; j < L2; ++j) {
        leg2[N + j] = add(shape2[p2[N + j]], block_contraction::Y);
        cols *= shape2[p2[N + j]];
    }
    int slot1[A], slot2[B];  // the name slot of each storage position
    for (int k = 0; k < A; ++k) slot1[p1[k]] = k;
    for (int k = 0; k < B; ++k) slot2[p2[k]] = k;
    for (int q = 0; q < A; ++q)
        if (leg1[slot1[q]] >= 0) problem.a_storage.push(leg1[slot1[q]]);
    for (int q = 0; q < B; ++q)
        if (leg2[slot2[q]] >= 0) problem.b_storage.push(leg2[slot2[q]]);
    for (int k = 0; k < L1; ++k)
        if (leg1[k] >= 0) problem.x_result.push(leg1[k]);
    for (int j = 0; j < L2; ++j)
        if (leg2[N + j] >= 0) problem.y_result.push(leg2[N + j]);
    return problem;
}

}  // namespace tensor_detail

// ----- Front end -------------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <int N, int B>
tensor<numtype, R + B - 2 * N, SymmGroup> tensor<numtype, R, SymmGroup>::operator()(
    IndexVector<N, Index> const& n1, IndexVector<N, Index> const& n2, tensor<numtype, B, SymmGroup>& other)
{
    static_assert(N >= 1 && N <= R && N <= B, "a contraction sums at most every leg of each operand");
    static_assert(N < R || N == B, "summing every leg of one operand needs every leg of the other");
    tensor_detail::check_distinct(n1, "first");
    tensor_detail::check_distinct(n2, "second");
    IndexVector<R, Index> names1 = getNames();
    IndexVector<B, Index> names2 = other.getNames();
    tensor<numtype, R + B - 2 * N, SymmGroup> ret;
    if constexpr (R + B - 2 * N == 0) {
        for (int i = 0; i < N; ++i) std::swap(names1[tensor_detail::slot_of(names1, n1[i], "first")], names1[i]);
        for (int i = 0; i < N; ++i) std::swap(names2[tensor_detail::slot_of(names2, n2[i], "second")], names2[i]);
    } else {
        tensor_detail::exchange_summed(names1, names2, n1, n2);
    }
    ret.contraction(names1, *this, names2, other);
    return ret;
}

// ----- Pairwise contraction --------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::clear_matrix_view()
{
    valid_matrix_state = false;
    matrices.clear();
    cur_left_indices = RankContainer<Index>();
    cur_right_indices = RankContainer<Index>();
    left_charges.clear();
    right_charges.clear();
    left_charge_dims.clear();
    right_charge_dims.clear();
}

template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::contraction(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1,
                                                IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup>& t2)
{
    static_assert((A + B - R) % 2 == 0, "the ranks do not fit a contraction");
    constexpr int N = (A + B - R) / 2;
    static_assert(N >= 1 && N < A && N < B, "a pairwise contraction sums some, not all, legs of each operand");

    // Aliased objects: contract private copies, so that viewing or rebuilding one object does
    // not destroy what another role still needs.
    void const* const self = this;
    if (self == static_cast<void const*>(&t1)) {
        tensor<numtype, A, SymmGroup> copy1(t1);
        contraction(_names1, copy1, _names2, t2);
        return;
    }
    if (self == static_cast<void const*>(&t2) || static_cast<void const*>(&t1) == static_cast<void const*>(&t2)) {
        tensor<numtype, B, SymmGroup> copy2(t2);
        contraction(_names1, t1, _names2, copy2);
        return;
    }

    check_contraction_operands(_names1, t1, _names2, t2);
    bool const single_block = tensor_detail::single_charge_group<SymmGroup>::value && t1.val_tensors.size() == 1 &&
                              t2.val_tensors.size() == 1;
    if (single_block && contraction_options::fast_path_enabled())
        contraction_single_block(_names1, t1, _names2, t2);
    else
        contraction_general(_names1, t1, _names2, t2);
}

// Refuses what `contraction` refuses before anything changes: lists that do not name every leg
// once, summed legs that differ, free legs of both operands with one name.
template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::check_contraction_operands(IndexVector<A, Index> const& _names1,
                                                               tensor<numtype, A, SymmGroup> const& t1,
                                                               IndexVector<B, Index> const& _names2,
                                                               tensor<numtype, B, SymmGroup> const& t2)
{
    constexpr int N = (A + B - R) / 2;
    tensor_detail::check_names_every_leg(t1, _names1, "first");
    tensor_detail::check_names_every_leg(t2, _names2, "second");
    for (int i = 0; i < N; ++i) {
        int const p1 = t1.leg_position(_names1[A - N + i]);
        int const p2 = t2.leg_position(_names2[i]);
        if (t1.dims[p1] != t2.dims[p2] || t1.charges[p1] != t2.charges[p2])
            throw std::runtime_error("Contraction: summed legs " + IndexName(_names1[A - N + i]) + " (" +
                                     tensor_detail::dims_text(t1.dims[p1]) + ") and " + IndexName(_names2[i]) + " (" +
                                     tensor_detail::dims_text(t2.dims[p2]) + ") differ in dimension.");
    }
    for (int i = 0; i < A - N; ++i)
        for (int j = N; j < B; ++j)
            if (_names1[i] == _names2[j])
                throw std::runtime_error("Contraction: both operands have a free leg named " + IndexName(_names1[i]) +
                                         ".");
}

// The legs of a contraction result: charges, dimensions and names, no blocks.
template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::lay_out_contraction_legs(IndexVector<A, Index> const& _names1,
                                                             tensor<numtype, A, SymmGroup> const& t1,
                                                             IndexVector<B, Index> const& _names2,
                                                             tensor<numtype, B, SymmGroup> const& t2)
{
    constexpr int N = (A + B - R) / 2;
    TotalCharge = SymmGroup::SingletCharge;
    IndexVector<R, Index> new_names;
    for (int k = 0; k < A - N; ++k) {
        int const p = t1.leg_position(_names1[k]);
        charges[k] = t1.charges[p];
        dims[k] = t1.dims[p];
        new_names[k] = _names1[k];
    }
    for (int k = A - N; k < R; ++k) {
        int const p = t2.leg_position(_names2[k - (A - N) + N]);
        charges[k] = t2.charges[p];
        dims[k] = t2.dims[p];
        new_names[k] = _names2[k - (A - N) + N];
    }
    for (int k = 0; k < R; ++k) charge_maps[k] = SymmGroup::get_map(charges[k]);
    name_map.clear();
    for (int k = 0; k < R; ++k) name_map[new_names[k]] = k;
}

// Legs, charges, names and sector table of a contraction result; the blocks are laid out by the
// general layout (zero-filled, one shared array) or, for single_block, as one block whose
// elements the caller overwrites.
template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::lay_out_contraction_result(IndexVector<A, Index> const& _names1,
                                                               tensor<numtype, A, SymmGroup> const& t1,
                                                               IndexVector<B, Index> const& _names2,
                                                               tensor<numtype, B, SymmGroup> const& t2,
                                                               bool single_block)
{
    lay_out_contraction_legs(_names1, t1, _names2, t2);
    ctarray<int, R> grp_shape;
    for (int k = 0; k < R; ++k) grp_shape[k] = static_cast<int>(charges[k].size());

    if (!single_block) {
        grp_tensor.resize(grp_shape);
        n_sectors = calc_grp_tensor();
        return;
    }
    // One block: reuse this tensor's old block storage when it holds exactly as many elements,
    // otherwise carve a fresh one-block array. No zero fill: the product overwrites everything.
    if (grp_tensor.shape() != grp_shape) grp_tensor.resize(grp_shape);
    grp_tensor = 0;
    ctarray<int, R> shape;
    for (int k = 0; k < R; ++k) shape[k] = dims[k][0];
    int const count = simple_tensor<numtype, R>::size(shape);
    if (val_tensors.size() == 1 && val_tensors[0].size() == count) {
        val_tensors[0].shape_ = shape;
        val_tensors[0].strides_ = simple_tensor<numtype, R>::shape_to_stride(shape);
    } else {
        val_tensors.clear();
        BlockAllocator<numtype> storage(count, true);
        val_tensors.emplace_back(shape, storage.child(count));
    }
    n_sectors = 1;
}

template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::contraction_general(IndexVector<A, Index> const& _names1,
                                                        tensor<numtype, A, SymmGroup>& t1,
                                                        IndexVector<B, Index> const& _names2,
                                                        tensor<numtype, B, SymmGroup>& t2)
{
    constexpr int N = (A + B - R) / 2;
    valid_matrix_state = false;
    ++contraction_options::statistics().general;
    IndexVector<A - N, Index> const lm_lnames = tensor_detail::slice<0, A - N>(_names1);
    IndexVector<N, Index> const lm_rnames = tensor_detail::slice<A - N, N>(_names1);
    IndexVector<N, Index> const rm_lnames = tensor_detail::slice<0, N>(_names2);
    IndexVector<B - N, Index> const rm_rnames = tensor_detail::slice<N, B - N>(_names2);

    t1.ToMatrix(lm_lnames, lm_rnames, Forward, AllCharges(), SortNormal);
    t2.ToMatrix(rm_lnames, rm_rnames, Forward, AllCharges(), SortInverse);
    TotalCharge = SymmGroup::SingletCharge;

    // Pair t1's column charges with t2's row charges: drop unpaired sectors on both sides, then
    // bring t2's sectors into t1's order.
    auto pairs = [this](charge r, charge l) { return SymmGroup::fuse(r, l) == TotalCharge; };
    auto erase_sector = [](auto& t, std::size_t s) {
        t.left_charges.erase(t.left_charges.begin() + s);
        t.left_charge_dims.erase(t.left_charge_dims.begin() + s);
        t.right_charges.erase(t.right_charges.begin() + s);
        t.right_charge_dims.erase(t.right_charge_dims.begin() + s);
        t.matrices.erase(t.matrices.begin() + s);
    };
    for (std::size_t s = 0; s < t1.right_charges.size();) {
        bool const partner = std::any_of(t2.left_charges.begin(), t2.left_charges.end(),
                                         [&](charge l) { return pairs(t1.right_charges[s], l); });
        if (partner)
            ++s;
        else
            erase_sector(t1, s);
    }
    for (std::size_t s = 0; s < t2.left_charges.size();) {
        bool const partner = std::any_of(t1.right_charges.begin(), t1.right_charges.end(), [&](charge r) {
            return SymmGroup::fuse(t2.left_charges[s], r) == TotalCharge;
        });
        if (partner)
            ++s;
        else
            erase_sector(t2, s);
    }
    for (std::size_t s = 0; s < t1.right_charges.size(); ++s) {
        std::size_t j = 0;
        while (!pairs(t1.right_charges[s], t2.left_charges[j])) ++j;
        std::swap(t2.left_charges[s], t2.left_charges[j]);
        std::swap(t2.left_charge_dims[s], t2.left_charge_dims[j]);
        std::swap(t2.right_charges[s], t2.right_charges[j]);
        std::swap(t2.right_charge_dims[s], t2.right_charge_dims[j]);
        swap(t2.matrices[s], t2.matrices[j]);
    }

    lay_out_contraction_result(_names1, t1, _names2, t2, false);
    ToMatrix(lm_lnames, rm_rnames, Pretend, AllCharges(), SortNormal);
    for (std::size_t i = 0; i < left_charges.size(); ++i) {
        auto const found = std::find(t1.left_charges.begin(), t1.left_charges.end(), left_charges[i]);
        if (found == t1.left_charges.end()) continue;  // no partner sector: stays zero
        std::size_t const s = static_cast<std::size_t>(found - t1.left_charges.begin());
        mmul<numtype>(t1.left_charge_dims[s], t1.right_charge_dims[s], t2.right_charge_dims[s], t1.matrices[s].get(),
                      t2.matrices[s].get(), matrices[i].get());
    }
    ToMatrix(lm_lnames, rm_rnames, Inverse, AllCharges(), SortNormal);
}

// One block each: the product C(X, Y) = sum over C of t1(X, C) t2(C, Y) straight on the
// blocks, planned by block_contraction.hpp (what is used in place, what is copied, what is cut
// into chunks) and written into the result's block.
template <class numtype, int R, class SymmGroup>
template <int A, int B>
void tensor<numtype, R, SymmGroup>::contraction_single_block(IndexVector<A, Index> const& _names1,
                                                             tensor<numtype, A, SymmGroup>& t1,
                                                             IndexVector<B, Index> const& _names2,
                                                             tensor<numtype, B, SymmGroup>& t2)
{
    constexpr int N = (A + B - R) / 2;
    static_assert(
        A <= block_contraction::max_rank && B <= block_contraction::max_rank && R <= block_contraction::max_rank,
        "ranks of the block product");
    simple_tensor<numtype, A> const& b1 = t1.val_tensors[0];
    simple_tensor<numtype, B> const& b2 = t2.val_tensors[0];
    long long rows = 1, inner = 1, cols = 1;
    block_contraction::Problem const problem = tensor_detail::block_problem<N>(
        t1.stencil(_names1), b1.shape(), t2.stencil(_names2), b2.shape(), rows, inner, cols);

    lay_out_contraction_result(_names1, t1, _names2, t2, true);
    clear_matrix_view();
    contraction_options::Statistics& counts = contraction_options::statistics();
    ++counts.single_block;
    numtype* const c = val_tensors[0].data();
    if (rows == 0 || cols == 0) return;  // an empty result
    if (inner == 0) {                    // an empty sum
        val_tensors[0] = numtype(0);
        return;
    }
    block_contraction::Settings settings = contraction_options::chunk_settings();
    settings.allow_chunks = settings.allow_chunks && std::is_same<numtype, double>::value;
    block_contraction::Plan const plan = block_contraction::plan(problem, settings);
    block_contraction::Work const work = block_contraction::execute(problem, plan, b1.data(), b2.data(), c);
    counts.chunked += work.chunks > 0;
    counts.copied_elements += work.copied;
}

// The contraction with an operand that is itself a product (see the contract at the top): made
// a piece at a time by block_contraction::execute_with_product where it can be, else whole.
template <class numtype, int R, class SymmGroup>
template <int A, int B, int P, int D>
void tensor<numtype, R, SymmGroup>::contraction_through(
    IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1, IndexVector<B, Index> const& _names2,
    tensor<numtype, B, SymmGroup>& t2, IndexVector<P, Index> const& p_names, IndexVector<D, Index> const& other_names,
    tensor<numtype, D, SymmGroup>& other, bool product_first)
{
    constexpr int N1 = (A + B - P) / 2;
    constexpr int N = (P + D - R) / 2;
    static_assert((A + B - P) % 2 == 0 && (P + D - R) % 2 == 0, "the ranks do not fit two contractions");
    static_assert(P <= block_contraction::max_rank && D <= block_contraction::max_rank, "ranks of the block product");
    auto whole = [&] {
        tensor<numtype, P, SymmGroup> product;
        product.contraction(_names1, t1, _names2, t2);
        if (product_first)
            contraction(p_names, product, other_names, other);
        else
            contraction(other_names, other, p_names, product);
    };
    if constexpr (!std::is_same<numtype, double>::value || !tensor_detail::single_charge_group<SymmGroup>::value) {
        whole();
    } else {
        void const* const self = this;  // a result that is an operand: whole() copies as contraction does
        bool const distinct = self != static_cast<void const*>(&t1) && self != static_cast<void const*>(&t2) &&
                              self != static_cast<void const*>(&other);
        bool const single = t1.val_tensors.size() == 1 && t2.val_tensors.size() == 1 && other.val_tensors.size() == 1;
        block_contraction::Settings const settings = contraction_options::chunk_settings();
        if (!distinct || !single || !contraction_options::fast_path_enabled() || !settings.allow_chunks ||
            !settings.product_operands)
            return whole();
        tensor<numtype, P, SymmGroup>::check_contraction_operands(_names1, t1, _names2, t2);
        tensor<numtype, P, SymmGroup> product;  // its legs only
        product.lay_out_contraction_legs(_names1, t1, _names2, t2);
        if (product_first)
            check_contraction_operands(p_names, product, other_names, other);
        else
            check_contraction_operands(other_names, other, p_names, product);

        block_contraction::ProductOperand inner;
        long long rows = 1, sum = 1, cols = 1;
        inner.problem =
            tensor_detail::block_problem<N1>(t1.stencil(_names1), t1.val_tensors[0].shape(), t2.stencil(_names2),
                                             t2.val_tensors[0].shape(), rows, sum, cols);
        if (rows == 0 || sum == 0 || cols == 0 || sum > settings.product_sum_max) return whole();
        inner.plan = block_contraction::plan(inner.problem, settings);
        inner.a = t1.val_tensors[0].data();
        inner.b = t2.val_tensors[0].data();
        ctarray<int, P> product_shape;
        for (int k = 0; k < P; ++k) product_shape[k] = product.dims[k][0];
        block_contraction::Problem const problem =
            product_first
                ? tensor_detail::block_problem<N>(product.stencil(p_names), product_shape, other.stencil(other_names),
                                                  other.val_tensors[0].shape(), rows, sum, cols)
                : tensor_detail::block_problem<N>(other.stencil(other_names), other.val_tensors[0].shape(),
                                                  product.stencil(p_names), product_shape, rows, sum, cols);
        if (rows == 0 || sum == 0 || cols == 0) return whole();
        block_contraction::Plan const plan = block_contraction::plan(problem, settings);
        if (!block_contraction::fusable(problem, plan, inner, product_first)) return whole();

        if (product_first)
            lay_out_contraction_result(p_names, product, other_names, other, true);
        else
            lay_out_contraction_result(other_names, other, p_names, product, true);
        clear_matrix_view();
        contraction_options::Statistics& counts = contraction_options::statistics();
        counts.single_block += 2;
        ++counts.through_product;
        block_contraction::Work const work = block_contraction::execute_with_product(
            problem, plan, inner, product_first, other.val_tensors[0].data(), val_tensors[0].data());
        counts.chunked += work.chunks > 0;
        counts.copied_elements += work.copied;
    }
}

// ----- Full contraction --------------------------------------------------------------------------

template <class numtype, class SymmGroup>
template <int K>
bool tensor<numtype, 0, SymmGroup>::check(ctarray<charge, K> const& a, ctarray<charge, K> const& b,
                                          ctarray<int, K> const& ia, ctarray<int, K> const& ib)
{
    for (int i = 0; i < K; ++i)
        if (!(a[ia[i]] == b[ib[i]])) return false;
    return true;
}

template <class numtype, class SymmGroup>
template <int K>
void tensor<numtype, 0, SymmGroup>::contraction(IndexVector<K, Index> _names1, tensor<numtype, K, SymmGroup>& t1,
                                                IndexVector<K, Index> _names2, tensor<numtype, K, SymmGroup>& t2)
{
    tensor_detail::check_names_every_leg(t1, _names1, "first");
    tensor_detail::check_names_every_leg(t2, _names2, "second");
    typename tensor<numtype, K, SymmGroup>::sector_proxy const lproxy(t1), rproxy(t2);
    ctarray<int, K> const left_indices = t1.stencil(_names1);
    ctarray<int, K> const right_indices = t2.stencil(_names2);
    for (int k = 0; k < K; ++k)
        if (t1.dims[left_indices[k]] != t2.dims[right_indices[k]])
            throw std::runtime_error("Contraction: summed legs " + IndexName(_names1[k]) + " (" +
                                     tensor_detail::dims_text(t1.dims[left_indices[k]]) + ") and " +
                                     IndexName(_names2[k]) + " (" +
                                     tensor_detail::dims_text(t2.dims[right_indices[k]]) + ") differ in dimension.");

    numtype sum = numtype(0);
    for (ctarray<charge, K> const& li : lproxy) {
        auto const ri = std::find_if(rproxy.begin(), rproxy.end(), [&](ctarray<charge, K> const& r) {
            return check(li, r, left_indices, right_indices);
        });
        if (ri == rproxy.end()) continue;
        simple_tensor<numtype, K> const& l = t1(li);
        simple_tensor<numtype, K> const& r = t2(*ri);
        ctarray<int, K> const lstrides = l.strides(), rstrides = r.strides(), lshape = l.shape();
        ctarray<int, K> shape, lstep, rstep;
        bool empty = false;
        for (int k = 0; k < K; ++k) {
            shape[k] = lshape[left_indices[k]];
            lstep[k] = lstrides[left_indices[k]];
            rstep[k] = rstrides[right_indices[k]];
            empty = empty || shape[k] <= 0;
        }
        if (empty) continue;
        // K nested loops, the first summed pair outermost: an odometer carrying both offsets.
        numtype const* lp = l.data();
        numtype const* rp = r.data();
        ctarray<int, K> idx;
        long long loff = 0, roff = 0;
        for (;;) {
            sum += lp[loff] * rp[roff];
            int k = K - 1;
            for (; k >= 0; --k) {
                loff += lstep[k];
                roff += rstep[k];
                if (++idx[k] < shape[k]) break;
                loff -= static_cast<long long>(lstep[k]) * shape[k];
                roff -= static_cast<long long>(rstep[k]) * shape[k];
                idx[k] = 0;
            }
            if (k < 0) break;
        }
    }
    val = sum;
    TotalCharge = SymmGroup::SingletCharge;
}

#endif  // TENSOR_CONTRACTION_HPP
