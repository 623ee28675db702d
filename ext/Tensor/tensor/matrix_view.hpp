// The charge grouping and the block-matrix view of tensor<numtype,R,SymmGroup>.
//
// Contract of `ToMatrix(rows, cols, job, selector, dir)`:
//  - The tensor is viewed as a block-diagonal matrix: the row index is the multi-index of the
//    `rows` legs (first name slowest), the column index that of the `cols` legs, and each
//    fused row charge that has a partner column charge is one sector, held as one dense
//    row-major `tensormatrix` in the cache field `matrices`. With the trivial group there is
//    exactly one sector: the single block rearranged into (rows | cols).
//  - `Forward` copies the blocks into freshly sized sector matrices (blocks unchanged);
//    `Pretend` sizes the matrices and sets matrices and blocks to zero; `Inverse` copies the
//    sector matrices back into the blocks.
//  - Every call rebuilds the whole view and replaces the previous one; afterwards
//    `valid_matrix_state` is true and the cache holds the names, charges and sizes of the view.
//  - Refused with std::runtime_error, before anything changes: a name that is not a leg, a name
//    given twice, and an `Inverse` that does not follow a `Forward` or `Pretend` over the same
//    row and column names with sector matrices of the sizes the view needs.
//
// `group(indices, configs, u_charges, u_charge_dims, selector, dir)` lists every charge tuple
// of the legs at `indices` (appended to configs, first leg slowest, negated with SortInverse;
// entries the list held before are kept and take no part), and returns the distinct fused
// charges, ascending, with the summed dimension of each. A
// tensor without blocks counts every tuple as dimension 1. Grouping legs without charges
// yields empty lists.
#ifndef TENSOR_MATRIX_VIEW_HPP
#define TENSOR_MATRIX_VIEW_HPP

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tensor/block_transfer.hpp"
#include "tensor/charge_grouping.hpp"
#include "tensor/tensor.hpp"

// ----- Charge grouping -------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <int RR, class ChargeSelector>
void tensor<numtype, R, SymmGroup>::group(ctarray<int, RR> const& indices, std::vector<ctarray<charge, RR>>& configs,
                                          charge_v& u_charges, std::vector<int>& u_charge_dims, ChargeSelector cs,
                                          SortDirection dir) const
{
    // Tuples already in the list belong to the caller: only the ones appended here are grouped.
    std::size_t const first = configs.size();
    ctarray<charge, RR> cur;
    sectors(indices, configs, cur, All, cs, 0);
    if (dir == SortInverse)
        for (std::size_t k = first; k < configs.size(); ++k) configs[k] = -configs[k];

    std::vector<std::pair<charge, int>> all_charges;
    all_charges.reserve(configs.size() - first);
    for (std::size_t k = first; k < configs.size(); ++k) {
        ctarray<charge, RR> const& tuple = configs[k];
        int d = 1;
        if (!val_tensors.empty())
            for (int i = 0; i < RR; ++i) {
                int const leg = indices[i];
                d = tensor_detail::checked_count_product(d, dims[leg][charge_maps[leg][tuple[i]]]);
            }
        all_charges.push_back(std::make_pair(SymmGroup::fuse(tuple), d));
    }
    std::sort(all_charges.begin(), all_charges.end(), ChargePairSorter<charge, SortNormal>());

    u_charges.clear();
    u_charge_dims.clear();
    if (all_charges.empty()) return;  // legs without charges: nothing to group
    charge current = all_charges.front().first;
    int sum = all_charges.front().second;
    for (std::size_t k = 1; k < all_charges.size(); ++k) {
        if (all_charges[k].first == current) {
            sum = tensor_detail::checked_count_sum(sum, all_charges[k].second);
        } else {
            u_charges.push_back(current);
            u_charge_dims.push_back(sum);
            current = all_charges[k].first;
            sum = all_charges[k].second;
        }
    }
    u_charges.push_back(current);
    u_charge_dims.push_back(sum);
}

// ----- Block-matrix view -----------------------------------------------------------------------

namespace tensor_detail {

// True when the holder keeps exactly the names of `names`, in that order.
template <int K>
bool holds_names(RankContainer<Index> const& held, IndexVector<K, Index> const& names)
{
    if (held.empty() || held.getR() != K) return false;
    for (int k = 0; k < K; ++k)
        if (held[k] != names[k]) return false;
    return true;
}

}  // namespace tensor_detail

template <class numtype, int R, class SymmGroup>
template <int Rleft, int Rright>
void tensor<numtype, R, SymmGroup>::check_view_names(IndexVector<Rleft, Index> const& _left_indices,
                                                     IndexVector<Rright, Index> const& _right_indices) const
{
    static_assert(Rleft >= 1 && Rright >= 1 && Rleft + Rright == R, "a view splits every leg into rows or columns");
    std::vector<Index> seen;
    auto check = [&](Index n) {
        leg_position(n);  // refuses names that are not legs
        if (std::find(seen.begin(), seen.end(), n) != seen.end())
            throw std::runtime_error("Leg " + IndexName(n) + " is named twice in a matrix view.");
        seen.push_back(n);
    };
    for (int k = 0; k < Rleft; ++k) check(_left_indices[k]);
    for (int k = 0; k < Rright; ++k) check(_right_indices[k]);
}

template <class numtype, int R, class SymmGroup>
template <int Rleft, int Rright, class ChargeSelector>
void tensor<numtype, R, SymmGroup>::ToMatrix(IndexVector<Rleft, Index> const& _left_indices,
                                             IndexVector<Rright, Index> const& _right_indices, ToMatrixJob dowhat,
                                             ChargeSelector cs, SortDirection dir)
{
    check_view_names(_left_indices, _right_indices);
    if (dowhat == Inverse && !(valid_matrix_state && tensor_detail::holds_names(cur_left_indices, _left_indices) &&
                               tensor_detail::holds_names(cur_right_indices, _right_indices)))
        throw std::runtime_error("Inverse matrix view without a matching Forward or Pretend view.");

    // 1-3: names, positions, fresh charge lists.
    valid_matrix_state = true;
    cur_left_indices = _left_indices;
    cur_right_indices = _right_indices;
    ctarray<int, Rleft> const left_indices = stencil(_left_indices);
    ctarray<int, Rright> const right_indices = stencil(_right_indices);
    charge_v new_left_charges, new_right_charges;
    std::vector<int> new_left_dims, new_right_dims;

    // 4: group rows (in the caller's direction) and columns.
    std::vector<ctarray<charge, Rleft>> left_confs;
    std::vector<ctarray<charge, Rright>> right_confs;
    group(left_indices, left_confs, new_left_charges, new_left_dims, cs, dir);
    group(right_indices, right_confs, new_right_charges, new_right_dims, cs, SortNormal);

    auto pairs = [this](charge l, charge r) { return SymmGroup::fuse(l, r) == TotalCharge; };
    // 5: drop row charges without a partner column charge.
    for (std::size_t i = 0; i < new_left_charges.size();) {
        bool const partner = std::any_of(new_right_charges.begin(), new_right_charges.end(),
                                         [&](charge r) { return pairs(new_left_charges[i], r); });
        if (partner) {
            ++i;
        } else {
            new_left_dims.erase(new_left_dims.begin() + i);
            new_left_charges.erase(new_left_charges.begin() + i);
        }
    }
    // 6: drop column charges without a partner among the remaining row charges.
    for (std::size_t i = 0; i < new_right_charges.size();) {
        bool const partner = std::any_of(new_left_charges.begin(), new_left_charges.end(), [&](charge l) {
            return SymmGroup::fuse(new_right_charges[i], l) == TotalCharge;
        });
        if (partner) {
            ++i;
        } else {
            new_right_dims.erase(new_right_dims.begin() + i);
            new_right_charges.erase(new_right_charges.begin() + i);
        }
    }
    // 7: put each row charge's partner at the same position.
    for (std::size_t k = 0; k < new_left_charges.size(); ++k) {
        std::size_t j = 0;
        while (!pairs(new_left_charges[k], new_right_charges[j])) ++j;
        std::swap(new_right_charges[k], new_right_charges[j]);
        std::swap(new_right_dims[k], new_right_dims[j]);
    }
    std::size_t const n = new_left_charges.size();

    // 8: order the sectors through the charge map.
    mtxmap = SymmGroup::get_map(new_left_charges);
    left_charges.assign(n, charge());
    right_charges.assign(n, charge());
    left_charge_dims.assign(n, 0);
    right_charge_dims.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t const newpos = static_cast<std::size_t>(mtxmap[new_left_charges[i]]);
        left_charges[newpos] = new_left_charges[i];
        right_charges[newpos] = new_right_charges[i];
        left_charge_dims[newpos] = new_left_dims[i];
        right_charge_dims[newpos] = new_right_dims[i];
    }

    // 9-10: one matrix per sector, sized afresh unless the matrices are to be read back.
    if (dowhat == Inverse) {
        bool fits = matrices.size() == n;
        for (std::size_t k = 0; fits && k < n; ++k)
            fits = matrices[k].rows() == left_charge_dims[k] && matrices[k].cols() == right_charge_dims[k];
        if (!fits) throw std::runtime_error("Inverse matrix view: the sector matrices do not fit the view.");
    } else {
        matrices.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            matrices[k] = tensormatrix<numtype>(left_charge_dims[k], right_charge_dims[k]);
    }

    // 11: Pretend zeroes blocks and matrices.
    if (dowhat == Pretend) {
        for (simple_tensor<numtype, R>& b : val_tensors) b = numtype(0);
        for (tensormatrix<numtype>& m : matrices) m = numtype(0);
        return;
    }

    // 12: transfer block by block. A row tuple's blocks share a band of rows; within it each
    // block starts at the column where the previous one ended.
    std::vector<int> left_cs_idx(n, 0), right_cs_idx(n, 0);
    ctarray<int, R> idx_map;
    for (int i = 0; i < Rleft; ++i) idx_map[i] = i;
    for (int i = 0; i < Rright; ++i) idx_map[Rleft + i] = Rleft + i;
    for (ctarray<charge, Rleft> const& row_tuple : left_confs) {
        bool valid = false, reset = true;
        int written_right = 0, written_down = 0;
        int s = 0;
        charge const row_charge = SymmGroup::fuse(row_tuple);
        for (ctarray<charge, Rright> const& col_tuple : right_confs) {
            if (!pairs(row_charge, SymmGroup::fuse(col_tuple))) continue;
            valid = true;
            s = mtxmap[row_charge];
            if (reset) {
                right_cs_idx[s] = 0;
                reset = false;
            }
            ctarray<charge, R> grp_t_idx;
            for (int i = 0; i < Rleft; ++i) grp_t_idx[left_indices[i]] = row_tuple[i];
            for (int i = 0; i < Rright; ++i) grp_t_idx[right_indices[i]] = col_tuple[i];
            int const block_no = grp_tensor[grp_idx(grp_t_idx)];
            if (block_no < 0) continue;  // no block for this configuration
            simple_tensor<numtype, R>& val_t = val_tensors[block_no];
            ctarray<int, R> const val_t_shape = val_t.shape();
            int const m_stride = right_charge_dims[s];
            int rows_here = 1, cols_here = 1;
            for (int i = 0; i < Rleft; ++i) rows_here *= val_t_shape[left_indices[i]];
            for (int i = 0; i < Rright; ++i) cols_here *= val_t_shape[right_indices[i]];
            if (dowhat == Forward) {
                ctarray<int, Rleft> left_strides;
                ctarray<int, Rright> right_strides;
                left_strides[Rleft - 1] = 1;
                for (int i = Rleft - 2; i >= 0; --i)
                    left_strides[i] = left_strides[i + 1] * val_t_shape[left_indices[i + 1]];
                right_strides[Rright - 1] = 1;
                for (int i = Rright - 2; i >= 0; --i)
                    right_strides[i] = right_strides[i + 1] * val_t_shape[right_indices[i + 1]];
                insert_helper<R, 0, numtype, Rleft, Rright, StoreR2L>::fast_compute(
                    val_t_shape, val_t, 0, idx_map, left_indices, right_indices, left_strides, right_strides,
                    left_cs_idx[s], right_cs_idx[s], matrices[s].get(), m_stride);
                written_down = left_cs_idx[s] + rows_here;
                right_cs_idx[s] += cols_here;
            } else {
                int left_w_idx = left_cs_idx[s], right_w_idx = right_cs_idx[s];
                insert_helper<R, 0, numtype, Rleft, Rright, StoreL2R>::compute(
                    val_t_shape, val_t, left_indices, right_indices, left_w_idx, right_w_idx, matrices[s].get(),
                    m_stride, written_right, 0);
                written_down = left_cs_idx[s] + rows_here;
                right_cs_idx[s] += cols_here;
            }
        }
        if (valid) left_cs_idx[s] = written_down;
    }
}

#endif  // TENSOR_MATRIX_VIEW_HPP
