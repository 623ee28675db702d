// Major operations of tensor<numtype,R,SymmGroup>: the block layout and the block-level
// transposition; the algebra adds the charge grouping, the block-matrix view and the body of
// the pairwise contraction here. Included at the end of tensor.hpp.
#ifndef TENSOR_TENSOR_MAJOR_OPS_HPP
#define TENSOR_TENSOR_MAJOR_OPS_HPP

#include <algorithm>
#include <list>
#include <utility>

#include "tensor/tensor.hpp"

// ----- Block layout ---------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
int tensor<numtype, R, SymmGroup>::calc_grp_tensor()
{
    ctarray<int, R> ident;
    for (int k = 0; k < R; ++k) ident[k] = k;
    std::vector<ctarray<charge, R>> configs;
    ctarray<charge, R> cur;
    sectors(ident, configs, cur, Singlet, AllCharges(), 0);
    int const n = static_cast<int>(configs.size());

    val_tensors.resize(n);

    // One array for all blocks, sized in 64 bits so that an oversized layout is refused
    // before anything is allocated.
    int big_memory_size = 0;
    for (ctarray<charge, R> const& c : configs) {
        int size_here = 1;
        for (int k = 0; k < R; ++k)
            size_here = tensor_detail::checked_count_product(size_here, dims[k][charge_maps[k][c[k]]]);
        big_memory_size = tensor_detail::checked_count_sum(big_memory_size, size_here);
    }
    BlockAllocator<numtype> big_memory(big_memory_size, true);

    grp_tensor = -1;

    for (int k = 0; k < n; ++k) {
        ctarray<charge, R> const& c = configs[k];
        grp_tensor[grp_idx(c)] = k;
        ctarray<int, R> val_tensor_shape;
        for (int i = 0; i < R; ++i) val_tensor_shape[i] = dims[i][charge_maps[i][c[i]]];
        int const size_here = simple_tensor<numtype, R>::size(val_tensor_shape);
        simple_tensor<numtype, R> laid_out(val_tensor_shape, big_memory.child(size_here));
        swap(laid_out, val_tensors[k]);
        val_tensors[k] = numtype(0);
    }
    return n;
}

// ----- Block-level transposition ---------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::tp()
{
    valid_matrix_state = false;
    sector_proxy const configs(*this);
    int const n = static_cast<int>(configs.size());

    // Pair every configuration with the configuration that holds the same charge on every
    // leg; the exchange of legs itself is done by renaming, so each pairs with itself.
    sl_t pairs;
    for (int i = 0; i < n; ++i) {
        ctarray<charge, R> transposed;
        for (int k = 0; k < R; ++k) transposed[k] = configs[i][k];
        int const j = static_cast<int>(std::find(configs.begin(), configs.end(), transposed) - configs.begin());
        pairs.push_back(std::make_pair(i, j));
    }
    // Keep one pair of each mirrored couple and drop self-pairs.
    sl_t const all_pairs = pairs;
    for (std::pair<int, int> const& p : all_pairs)
        if (p.second >= p.first) pairs.remove(std::make_pair(p.second, p.first));
    for (std::pair<int, int> const& p : pairs)
        swap(val_tensors[grp_tensor[grp_idx(configs[p.first])]], val_tensors[grp_tensor[grp_idx(configs[p.second])]]);
    return *this;
}

// ----- Charge grouping, block-matrix view, pairwise contraction (added by the algebra) -----

#include "tensor/matrix_view.hpp"
#include "tensor/contraction.hpp"
#include "tensor/fuse.hpp"

#endif  // TENSOR_TENSOR_MAJOR_OPS_HPP
