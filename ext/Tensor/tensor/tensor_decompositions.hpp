// Tensor-level decompositions: the truncated singular value decomposition and the
// eigen-decomposition of a block-matrix view. Included at the end of tensor.hpp.
//
// Contract of `SVD<lrank,rrank>(lnames, rnames, where, internal, truncation, ct, T1, T2, SV)`:
//  - The tensor is viewed with rows `lnames` and columns `rnames`; every sector matrix M is
//    split as M ≈ U·diag(s)·Vᵀ by LAPACK's divide-and-conquer routine, singular values
//    descending.
//  - T1 gets the legs (lnames..., internal), T2 the legs (internal, rnames...). Read as
//    matrices, column j of T1 is the j-th left singular vector times t1[j] and row j of T2 the
//    j-th right singular vector times t2[j], with (t1, t2) = (s, 1) for SV_TO_LEFT, (1, s) for
//    SV_TO_RIGHT, (√s, √s) for SV_TO_BOTH, and for SV_TO_NONE both 1 when s > 1e-14 and both 0
//    otherwise (so T1·T2 is the orthogonal polar factor over the singular values kept).
//  - Truncation: the list {-1} keeps everything and the new leg has min(rows, cols) in each
//    sector. Otherwise entry k (a single entry applies to every sector) is the new leg's
//    dimension in sector k, even beyond min(rows, cols): the singular triplets beyond that
//    are zero padding. A list that is empty, has more entries than sectors (unless it has
//    one), or holds a value <= 0 other than the single {-1}, raises std::runtime_error
//    before any factor changes.
//  - SV, when not null, gets the legs (lnames[last], rnames[0]) with the new leg's charges and
//    the kept counts min(rows, cols, t) as dimensions, the singular values on its diagonal.
//  - The decomposed tensor's blocks are unchanged. T1, T2 and *SV are rebuilt from scratch;
//    one of them may even be the decomposed tensor itself, but they must be distinct objects.
//  - Always returns 0.0.
//
// Contract of `Diagonalize<dt,lrank,rrank>(lnames, rnames, ev, eigenvectors)`:
//  - Every sector matrix of the (lnames | rnames) view must be square, else std::runtime_error
//    before anything changes. Each sector is diagonalised in turn (HERMITIAN: ascending
//    eigenvalues, orthonormal eigenvectors); ev receives the sectors' eigenvalues one sector
//    after another, and the tensor's blocks are replaced by the eigenvectors: column c of
//    sector k belongs to ev[offset of sector k + c]. The eigenvectors are written whatever
//    `eigenvectors` says.
//  - ev must hold `DiagonalizationSize(lnames, rnames)` entries: the sum of the sectors' row
//    counts.
#ifndef TENSOR_TENSOR_DECOMPOSITIONS_HPP
#define TENSOR_TENSOR_DECOMPOSITIONS_HPP

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "tensor/tensor.hpp"
#include "tensor/tensor_et.hpp"

// ----- Singular value decomposition --------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <int lrank, int rrank, class ChargeTruncate>
double tensor<numtype, R, SymmGroup>::SVD(IndexVector<lrank, Index> const& lnames,
                                          IndexVector<rrank, Index> const& rnames, SV_TO_WHERE SVwhere,
                                          Index internal_name, std::vector<int> truncate_dims, ChargeTruncate ct,
                                          tensor<numtype, lrank + 1, SymmGroup>& T1,
                                          tensor<numtype, rrank + 1, SymmGroup>& T2, tensor<numtype, 2, SymmGroup>* _SV)
{
    static_assert(lrank >= 1 && rrank >= 1 && lrank + rrank == R, "the row and column legs are all the legs");

    void const* const t1 = &T1;
    void const* const t2 = &T2;
    void const* const sv = _SV;
    if (t1 == t2 || (sv != nullptr && (sv == t1 || sv == t2)))
        throw std::runtime_error("The factors of a singular value decomposition must be distinct tensors.");

    // A factor that is this tensor would be rebuilt while its view is still being read.
    if (t1 == this || t2 == this || sv == this) {
        tensor source(*this);
        return source.template SVD<lrank, rrank, ChargeTruncate>(lnames, rnames, SVwhere, internal_name, truncate_dims,
                                                                 ct, T1, T2, _SV);
    }

    bool const do_truncate = !(truncate_dims.size() == 1 && truncate_dims[0] == -1);
    bool const doSV = _SV != nullptr;
    IndexVector<1, Index> const internal_leg(internal_name);

    this->ToMatrix(lnames, rnames, Forward, ct, SortNormal);
    int const n = static_cast<int>(matrices.size());
    // The list becomes the new leg's dimension list: one entry per sector, or one for all.
    check_truncation_list(truncate_dims, matrices.size());
    if (static_cast<int>(truncate_dims.size()) < n) truncate_dims.assign(n, truncate_dims.front());

    ctarray<int, lrank> const left_indices = this->stencil(lnames);
    ctarray<int, rrank> const right_indices = this->stencil(rnames);

    // The new leg: the view's row charges, with the bond dimension of each sector.
    std::vector<int> bond_dims(n);
    std::vector<int> kept(n);
    for (int k = 0; k < n; ++k) {
        int const K = std::min(left_charge_dims[k], right_charge_dims[k]);
        bond_dims[k] = do_truncate ? truncate_dims[k] : K;
        kept[k] = do_truncate ? std::min(K, truncate_dims[k]) : K;
    }
    TETNoOperatorAssignable<int, TETNO_Const<int>> const zero{TETNO_Const<int>(0)};
    // Sizes the sector table from the legs' charge lists and lays out zero-filled blocks.
    auto lay_out = [](auto& t) {
        auto shape = t.grp_tensor.shape();
        for (int k = 0; k < static_cast<int>(shape.size()); ++k) shape[k] = static_cast<int>(t.charges[k].size());
        t.grp_tensor.resize(shape);
        t.calc_grp_tensor();
    };

    // Left factor: (lnames..., internal).
    T1.TotalCharge = SymmGroup::SingletCharge;
    T1.name_map.clear();
    for (int j = 0; j < lrank; ++j) {
        T1.name_map[lnames[j]] = j;
        T1.charges[j] = charges[left_indices[j]];
        T1.charge_maps[j] = charge_maps[left_indices[j]];
        T1.dims[j] = dims[left_indices[j]];
    }
    T1.name_map[internal_name] = lrank;
    T1.charges[lrank] = left_charges;
    T1.charge_maps[lrank] = SymmGroup::get_map(left_charges);
    T1.dims[lrank] = bond_dims;
    lay_out(T1);
    T1 = zero;
    T1.ToMatrix(lnames, internal_leg, Forward, ct, SortNormal);

    // Right factor: (internal, rnames...).
    T2.TotalCharge = SymmGroup::SingletCharge;
    T2.name_map.clear();
    T2.name_map[internal_name] = 0;
    T2.charges[0] = T1.charges[lrank];
    T2.charge_maps[0] = T1.charge_maps[lrank];
    T2.dims[0] = T1.dims[lrank];
    for (int j = 0; j < rrank; ++j) {
        T2.name_map[rnames[j]] = 1 + j;
        T2.charges[1 + j] = charges[right_indices[j]];
        T2.charge_maps[1 + j] = charge_maps[right_indices[j]];
        T2.dims[1 + j] = dims[right_indices[j]];
    }
    lay_out(T2);
    T2 = zero;
    T2.ToMatrix(internal_leg, rnames, Forward, ct, SortNormal);

    // Singular values: two legs labelled like the last row leg and the first column leg, both
    // with the new leg's charges and the kept counts.
    IndexVector<1, Index> const sv_row(lnames[lrank - 1]);
    IndexVector<1, Index> const sv_col(rnames[0]);
    if (doSV) {
        tensor<numtype, 2, SymmGroup>& S = *_SV;
        S.TotalCharge = SymmGroup::SingletCharge;
        S.name_map.clear();
        S.name_map[lnames[lrank - 1]] = 0;
        S.name_map[rnames[0]] = 1;
        S.charges[0] = T1.charges[lrank];
        S.charges[1] = T2.charges[0];
        S.charge_maps[0] = T1.charge_maps[lrank];
        S.charge_maps[1] = T2.charge_maps[0];
        S.dims[0] = kept;
        S.dims[1] = kept;
        lay_out(S);
        S = zero;
        S.ToMatrix(sv_row, sv_col, Forward, ct, SortNormal);
    }

    for (int k = 0; k < n; ++k) {
        // An empty sector has no singular values: LAPACK is not asked about it.
        if (std::min(left_charge_dims[k], right_charge_dims[k]) == 0) continue;
        std::vector<double> values(kept[k]);
        matrices[k].SVD(SVwhere, truncate_dims[k], T1.matrices[k], T2.matrices[k], values.data());
        if (doSV)
            for (int j = 0; j < kept[k]; ++j) _SV->matrices[k](j, j) = values[j];
    }

    T1.ToMatrix(lnames, internal_leg, Inverse, ct, SortNormal);
    T2.ToMatrix(internal_leg, rnames, Inverse, ct, SortNormal);
    if (doSV) _SV->ToMatrix(sv_row, sv_col, Inverse, ct, SortNormal);
    return 0.0;
}

template <class numtype, int R, class SymmGroup>
template <int lrank, int rrank, class ChargeTruncate>
double tensor<numtype, R, SymmGroup>::SVD(IndexVector<lrank, Index> const& lnames,
                                          IndexVector<rrank, Index> const& rnames, SV_TO_WHERE SVwhere,
                                          Index internal_name, int truncate, ChargeTruncate ct,
                                          tensor<numtype, lrank + 1, SymmGroup>& T1,
                                          tensor<numtype, rrank + 1, SymmGroup>& T2, tensor<numtype, 2, SymmGroup>* _SV)
{
    return SVD<lrank, rrank, ChargeTruncate>(lnames, rnames, SVwhere, internal_name, std::vector<int>(1, truncate), ct,
                                             T1, T2, _SV);
}

// ----- Eigen-decomposition ---------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <DiagType dt, int lrank, int rrank>
void tensor<numtype, R, SymmGroup>::Diagonalize(IndexVector<lrank, Index> const& lnames,
                                                IndexVector<rrank, Index> const& rnames, typename ev_type<dt>::type* ev,
                                                bool /*eigenvectors: the eigenvectors are always written back*/)
{
    static_assert(lrank + rrank == R, "the row and column legs are all the legs");
    this->ToMatrix(lnames, rnames, Forward, AllCharges(), SortNormal);
    for (std::size_t k = 0; k < matrices.size(); ++k)
        if (left_charge_dims[k] != right_charge_dims[k])
            throw std::runtime_error("Cannot diagonalise a sector matrix of " + std::to_string(left_charge_dims[k]) +
                                     " rows and " + std::to_string(right_charge_dims[k]) + " columns.");

    typename ev_type<dt>::type* ev_pt = ev;
    for (std::size_t k = 0; k < matrices.size(); ++k) {
        if (left_charge_dims[k] > 0) matrices[k].template Diagonalize<dt>(ev_pt, true);
        ev_pt += left_charge_dims[k];
    }
    this->ToMatrix(lnames, rnames, Inverse, AllCharges(), SortNormal);
}

template <class numtype, int R, class SymmGroup>
template <int lrank, int rrank>
int tensor<numtype, R, SymmGroup>::DiagonalizationSize(IndexVector<lrank, Index> const& lnames,
                                                       IndexVector<rrank, Index> const& rnames)
{
    static_assert(lrank + rrank == R, "the row and column legs are all the legs");
    this->ToMatrix(lnames, rnames, Forward, AllCharges(), SortNormal);
    int ret = 0;
    for (int d : left_charge_dims) ret = tensor_detail::checked_count_sum(ret, d);
    return ret;
}

#endif  // TENSOR_TENSOR_DECOMPOSITIONS_HPP
