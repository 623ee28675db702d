// Leg fusion: two legs of a tensor merged into one.
//
// Contract of `fuse(a, b, into, selector)` on a tensor of rank R (the program fuses rank 4):
//  - Returns a new tensor of rank R - 1 whose leg 0, named `into`, runs over the pairs of
//    indices of legs a and b with a slowest: index x stands for a = x / dim(b), b = x % dim(b).
//    Its other legs are the remaining legs of this tensor in their position order, with their
//    names, charges and dimensions. `into` may be a or b.
//  - This tensor's blocks are unchanged; its matrix-view cache then holds the (a, b | rest)
//    view, and the new tensor's cache its (into | rest) view.
//  - Refused with std::runtime_error: a or b not a leg, a equal to b, and `into` equal to the
//    name of a remaining leg.
#ifndef TENSOR_FUSE_HPP
#define TENSOR_FUSE_HPP

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tensor/tensor.hpp"

template <class numtype, int R, class SymmGroup>
template <class ChargeSelector>
tensor<numtype, R - 1, SymmGroup> tensor<numtype, R, SymmGroup>::fuse(Index a, Index b, Index into, ChargeSelector sel)
{
    static_assert(R >= 3, "fusion keeps at least one leg beside the fused one");
    if (a == b) throw std::runtime_error("Cannot fuse leg " + IndexName(a) + " with itself.");
    leg_position(a);  // refuses names that are not legs
    leg_position(b);

    IndexVector<R, Index> const cur_names = getNames();
    IndexVector<2, Index> const mtx_lhs = (IndexVector<1, Index>(a), b);
    IndexVector<R - 2, Index> mtx_rhs;
    ctarray<int, R - 2> mtx_rhs_idx;
    for (int k = 0, j = 0; k < R; ++k) {
        if (cur_names[k] == a || cur_names[k] == b) continue;
        if (cur_names[k] == into)
            throw std::runtime_error("Cannot fuse into " + IndexName(into) + ": a remaining leg has that name.");
        mtx_rhs[j] = cur_names[k];
        mtx_rhs_idx[j] = k;
        ++j;
    }

    ToMatrix(mtx_lhs, mtx_rhs, Forward, sel, SortNormal);

    IndexVector<R - 1, PIndex<SymmGroup>> desc;
    desc[0] = PIndex<SymmGroup>(into, left_charge_dims, left_charges);
    for (int k = 0; k < R - 2; ++k)
        desc[k + 1] = PIndex<SymmGroup>(mtx_rhs[k], dims[mtx_rhs_idx[k]], charges[mtx_rhs_idx[k]]);
    tensor<numtype, R - 1, SymmGroup> newT(desc, SymmGroup::SingletCharge);

    IndexVector<1, Index> const into_name(into);
    newT.ToMatrix(into_name, mtx_rhs, Pretend, sel, SortNormal);
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        auto const found = std::find(newT.left_charges.begin(), newT.left_charges.end(), left_charges[i]);
        if (found == newT.left_charges.end()) continue;
        tensormatrix<numtype>& to = newT.matrices[found - newT.left_charges.begin()];
        tensormatrix<numtype> const& from = matrices[i];
        int const n = from.rows() * from.cols();
        std::copy(from.get(), from.get() + n, to.get());
    }
    newT.ToMatrix(into_name, mtx_rhs, Inverse, sel, SortNormal);
    return newT;
}

#endif  // TENSOR_FUSE_HPP
