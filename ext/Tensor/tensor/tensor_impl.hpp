// Member definitions of tensor<numtype,R,SymmGroup>: creation, copy and assignment, the
// sector enumeration, element and block access, sizes and scaling, leg names and the leg
// operations (positions, renaming, prefixing, conjugation, adjoint, symmetrisation).
// Included at the end of tensor.hpp; see there for the contract.
#ifndef TENSOR_TENSOR_IMPL_HPP
#define TENSOR_TENSOR_IMPL_HPP

#include <complex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "tensor/tensor.hpp"

namespace tensor_detail {

// Decides at compile time whether conj() has work to do. std::conj of a real number yields a
// std::complex, which could not be assigned back to a real element, so the false default must
// remove that loop for real numtypes.
template <class T>
struct is_complex : std::false_type {
};
template <class T>
struct is_complex<std::complex<T>> : std::true_type {
};

// Groups whose legs carry a single charge: every tensor then has at most one block, reached
// through sector-table entry 0 whatever the charges asked for.
template <class SymmGroup>
struct single_charge_group : std::false_type {
};
// Specialise this only for a group whose legs never hold more than one charge: block_number() then
// ignores the charges it is given.
template <>
struct single_charge_group<NullGroup> : std::true_type {
};

}  // namespace tensor_detail

// ----- Creation, copy, assignment -----------------------------------------------------------

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>::tensor()
    : grp_tensor(), TotalCharge(SymmGroup::SingletCharge), valid_matrix_state(false), n_sectors(0)
{
}

// Delegating to the default constructor first gives every member a defined state before the legs
// are filled in.
template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>::tensor(IndexVector<R, PIndex<SymmGroup>> const& s, charge _TotalCharge) : tensor()
{
    // Must precede calc_grp_tensor(), whose Singlet filter compares each fused configuration with
    // TotalCharge.
    TotalCharge = _TotalCharge;
    ctarray<int, R> grp_shape;
    for (int k = 0; k < R; ++k) grp_shape[k] = static_cast<int>(s[k].charges.size());
    // One table entry per combination of leg charges; legs with 2 and 3 charges give a 2 x 3
    // table. calc_grp_tensor() fills it but does not size it.
    grp_tensor.resize(grp_shape);
    for (int k = 0; k < R; ++k) {
        charges[k] = s[k].charges;
        dims[k] = s[k].dims;
        charge_maps[k] = SymmGroup::get_map(charges[k]);
    }
    // Reads charges, dims and charge_maps of all legs, so it runs after the loop above. It
    // allocates the blocks, sets them to zero and returns their number.
    n_sectors = calc_grp_tensor();
    IndexVector<R, Index> indices;
    for (int k = 0; k < R; ++k) indices[k] = s[k].idx;
    setNames(indices);
}

// Carries over layout, blocks and names but not valid_matrix_state, which starts false in the copy
// whatever it was in rhs.
template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>::tensor(tensor const& rhs)
    : grp_tensor(rhs.grp_tensor),
      val_tensors(rhs.val_tensors),
      charges(rhs.charges),
      charge_maps(rhs.charge_maps),
      dims(rhs.dims),
      TotalCharge(rhs.TotalCharge),
      name_map(rhs.name_map),
      valid_matrix_state(false),
      n_sectors(0)
{
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>::tensor(tensor&& rhs) noexcept : tensor()
{
    swap(*this, rhs);
}

// The argument is taken by value, so any copying happens before this tensor is touched: a failed
// copy leaves it unchanged, and self-assignment needs no test. The old contents go away with rhs.
template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::operator=(tensor rhs) noexcept
{
    swap(*this, rhs);
    return *this;
}

// ----- Sector enumeration -------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <int RR, class ChargeSelector>
void tensor<numtype, R, SymmGroup>::sectors(ctarray<int, RR> const& indices, std::vector<ctarray<charge, RR>>& configs,
                                            ctarray<charge, RR>& cur, WhichSectors select, ChargeSelector cs,
                                            int N) const
{
    if (N == RR) {
        // Singlet keeps a configuration only if its charges fuse to TotalCharge. If fuse adds and
        // TotalCharge is 1, two legs with charges {0, 1} give (0,1) and (1,0). Results are
        // appended; configs is not cleared.
        if (select == All || (select == Singlet && SymmGroup::fuse(cur) == TotalCharge)) configs.push_back(cur);
        return;
    }
    // The first listed leg varies slowest. calc_grp_tensor() numbers the blocks in this order, so
    // changing it renumbers them.
    for (charge const& c : charges[indices[N]]) {
        cur[N] = c;
        sectors(indices, configs, cur, select, cs, N + 1);
    }
}

// Fixes leg 0 here and lets sectors() recurse from leg 1, which gives the same order as the
// enumeration from depth 0 in calc_grp_tensor(). The proxy is itself the vector being filled and
// needs at least one leg.
template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>::sector_proxy::sector_proxy(tensor const& t)
{
    ctarray<int, R> indices;
    for (int k = 0; k < R; ++k) indices[k] = k;
    ctarray<charge, R> cur;
    for (charge const& c0 : t.charges[0]) {
        cur[0] = c0;
        t.sectors(indices, *this, cur, Singlet, AllCharges(), 1);
    }
}

// ----- Element and block access -------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
ctarray<int, R> tensor<numtype, R, SymmGroup>::grp_idx(ctarray<charge, R> const& cidx) const
{
    ctarray<int, R> positions;
    // Converts a charge to its position on leg k, the same position that selects its extent in
    // dims[k]. With charges {-1, 0, 1}, charge 0 sits at position 1.
    for (int k = 0; k < R; ++k) positions[k] = charge_maps[k][cidx[k]];
    return positions;
}

// Returns an index into val_tensors, or -1 where the charges do not fuse to TotalCharge, because
// calc_grp_tensor() presets the whole table to -1. Test for -1 before indexing with the result.
template <class numtype, int R, class SymmGroup>
inline int tensor<numtype, R, SymmGroup>::block_number(ctarray<charge, R> const& cidx) const
{
    if constexpr (tensor_detail::single_charge_group<SymmGroup>::value) {
        (void)cidx;
        return grp_tensor[0];
    } else {
        return grp_tensor[grp_idx(cidx)];
    }
}

// ----- Sizes and scaling ----------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
int tensor<numtype, R, SymmGroup>::size() const
{
    int total = 0;
    // Counts only elements held in blocks, not the full product of leg extents: blocks of 2 x 3
    // and 1 x 4 give 10.
    for (simple_tensor<numtype, R> const& b : val_tensors) total = tensor_detail::checked_count_sum(total, b.size());
    return total;
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::operator*=(numtype M)
{
    for (simple_tensor<numtype, R>& b : val_tensors) {
        numtype* p = b.data();
        int const n = b.size();
        for (int i = 0; i < n; ++i) p[i] *= M;
    }
    return *this;
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::operator/=(numtype M)
{
    for (simple_tensor<numtype, R>& b : val_tensors) {
        numtype* p = b.data();
        int const n = b.size();
        for (int i = 0; i < n; ++i) p[i] /= M;  // a true division: rounding as written, /0 gives inf/NaN
    }
    return *this;
}

// ----- Leg names ------------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::setNames(IndexVector<R, Index> const& names)
{
    name_map.clear();
    // A repeated name keeps only its last position: {x, x} leaves x at 1, and getNames() then
    // reports the default name at position 0.
    for (int k = 0; k < R; ++k) name_map[names[k]] = k;
}

template <class numtype, int R, class SymmGroup>
IndexVector<R, Index> tensor<numtype, R, SymmGroup>::getNames() const
{
    IndexVector<R, Index> names;  // every position starts as iso1_up
    for (auto const& entry : name_map) names[entry.second] = entry.first;
    return names;
}

template <class numtype, int R, class SymmGroup>
int tensor<numtype, R, SymmGroup>::leg_position(Index n) const
{
    auto const it = name_map.find(n);
    // find() leaves the map alone, so an unknown name raises instead of becoming a new leg at
    // position 0.
    if (it == name_map.end()) throw std::runtime_error("No leg named " + IndexName(n) + " in this tensor.");
    return it->second;
}

template <class numtype, int R, class SymmGroup>
template <int K>
ctarray<int, K> tensor<numtype, R, SymmGroup>::stencil(IndexVector<K, Index> const& _names) const
{
    ctarray<int, K> positions;
    // Positions follow the order of the request, not of the legs: with a at 0 and b at 1, asking
    // for (b, a) gives (1, 0).
    for (int k = 0; k < K; ++k) positions[k] = leg_position(_names[k]);
    return positions;
}

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::rename(std::map<Index, Index>& rename_map)
{
    // Every new key comes from the old names, so exchanges and cycles work in one pass. Two
    // legs mapped onto one name collide: the entry visited later (in Index order) wins.
    std::map<Index, int> renamed;
    for (auto const& entry : name_map) {
        auto const to = rename_map.find(entry.first);
        // Names absent from rename_map are kept. With a at 0 and b at 1, the map a to b, b to a
        // yields b at 0 and a at 1; the positions and the blocks stay as they are.
        renamed[to == rename_map.end() ? entry.first : to->second] = entry.second;
    }
    name_map.swap(renamed);
}

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::prefix(std::string p)
{
    IndexVector<R, Index> names = getNames();
    for (int k = 0; k < R; ++k) names[k] = IndexName(p + "_" + IndexName(names[k]));
    setNames(names);  // only once every composed name exists
}

// ----- Conjugation, adjoint, symmetrisation ---------------------------------------------------

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::conj()
{
    if constexpr (tensor_detail::is_complex<numtype>::value) {
        for (simple_tensor<numtype, R>& b : val_tensors) {
            numtype* p = b.data();
            int const n = b.size();
            for (int i = 0; i < n; ++i) p[i] = std::conj(p[i]);
        }
    }
    return *this;
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::hc()
{
    // Only the elements change here. tp() pairs each sector with itself and so moves no block;
    // exchanging the legs is left to renaming.
    conj();
    return tp();
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup> tensor<numtype, R, SymmGroup>::get_hc() const
{
    // Works on a copy, so this tensor keeps its elements and its matrix state.
    tensor adjoint(*this);
    adjoint.conj();
    adjoint.tp();
    return adjoint;
}

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::hermitian(Index a, Index b)
{
    int const pa = leg_position(a);
    int const pb = leg_position(b);
    if (pa == pb) return;
    sector_proxy const configs(*this);
    for (ctarray<charge, R> const& c : configs) {
        ctarray<charge, R> mirrored_c = c;
        std::swap(mirrored_c[pa], mirrored_c[pb]);
        simple_tensor<numtype, R>& from = block(c);
        simple_tensor<numtype, R>& to = block(mirrored_c);
        ctarray<int, R> const shape = from.shape();
        // Equal extents keep every mirrored index tuple inside the target block.
        if (shape[pa] != shape[pb] || to.shape()[pa] != shape[pb] || to.shape()[pb] != shape[pa])
            throw std::runtime_error("Cannot symmetrise legs " + IndexName(a) + " and " + IndexName(b) +
                                     " of different extents.");
        // The walk below writes before it tests for the end, so an empty block must not enter it.
        if (from.size() == 0) continue;
        // Row-major walk over the block's index tuples, first index slowest.
        ctarray<int, R> t;
        for (;;) {
            ctarray<int, R> mirrored_t = t;
            std::swap(mirrored_t[pa], mirrored_t[pb]);
            // Where a sector mirrors onto itself, the tuple visited first wins: (0,1) is written
            // to (1,0), and the later visit to (1,0) writes the same value back.
            to[mirrored_t] = from[t];
            // Advances t like an odometer. For shape (2,3), (0,2) wraps its last index and carries
            // to (1,0); from (1,2) both wrap, k reaches -1 and the walk ends.
            int k = R - 1;
            while (k >= 0 && ++t[k] == shape[k]) t[k--] = 0;
            if (k < 0) break;
        }
    }
}

#endif  // TENSOR_TENSOR_IMPL_HPP
