// tensorvector<numtype>: a growable flat vector of numbers, and the flat view of a tensor.
//
// Contract:
//  - A std::vector<numtype> with the expression layer's marker base; copies copy the elements.
//  - `v = T(w0, ..., w{R-1})` replaces v's contents by T's elements in the order of the named
//    legs, w0 slowest and the last name fastest, whatever T's own leg order. With the trivial
//    group element r is T at (i0, ..., i{R-1}) on (w0, ..., w{R-1}) with
//    r = ((i0*d1 + i1)*d2 + ...)*d{R-1} + i{R-1}. v ends with exactly T's element count. T's
//    legs and blocks are unchanged (its matrix-view cache is rewritten).
//  - `v.storeto(T(w0, ..., w{R-1}))` rebuilds T from v's leading elements in the same order;
//    afterwards T's legs stand in the order (w0, ..., w{R-1}), each with the charges and
//    dimensions it had, over new storage. A vector shorter than T raises std::runtime_error
//    and leaves T as it was; further elements are ignored. v is not changed.
//  - Both conversions contract T with a delta tensor on its last named leg and read or write
//    the copy's one-column block-matrix view, so the sector machinery decides the order.
//  - `v -= x` subtracts x from every element.
//  - `os << v` writes "[", every element followed by ", " (the last one too), then "]" and
//    std::endl, all to os.
#ifndef TENSOR_TENSOR_VECTOR_HPP
#define TENSOR_TENSOR_VECTOR_HPP

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/tensor.hpp"
#include "tensor/tensor_et.hpp"

template <class numtype>
class tensorvector : public TETAbstractEntity, public std::vector<numtype> {
    typedef std::vector<numtype> base;

public:
    tensorvector() = default;
    tensorvector(tensorvector const&) = default;
    tensorvector(tensorvector&&) noexcept = default;
    tensorvector(int count, numtype value) : base(static_cast<std::size_t>(count), value) {}
    ~tensorvector() = default;

    tensorvector& operator=(tensorvector const&) = default;
    tensorvector& operator=(tensorvector&&) noexcept = default;

    // The flat form of the wrapper's tensor in the order of its names.
    template <int R, class SymmGroup>
    tensorvector& operator=(TETTensorRearrangeWrapper<numtype, R, SymmGroup> rw);

    // Rebuilds the wrapper's tensor from the leading elements, legs in the wrapper's order.
    template <int R, class SymmGroup>
    void storeto(TETTensorRearrangeWrapper<numtype, R, SymmGroup> rw) const;

    tensorvector& operator-=(numtype x)
    {
        for (numtype& e : *this) e -= x;
        return *this;
    }

private:
    // The copy X of T with legs (w0, ..., w{R-2}, ext3b, ext3dead), viewed with the single
    // column leg ext3dead; `delta` is the identity on T's leg w{R-1} (legs ext3a, ext3b) with a
    // trivial third leg.
    template <int R, class SymmGroup>
    static void flat_view(TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& rw,
                          tensor<numtype, 3, SymmGroup>& delta, tensor<numtype, R + 1, SymmGroup>& X);
};

template <class numtype>
template <int R, class SymmGroup>
void tensorvector<numtype>::flat_view(TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& rw,
                                      tensor<numtype, 3, SymmGroup>& delta, tensor<numtype, R + 1, SymmGroup>& X)
{
    static_assert(R >= 2, "the flat view keeps at least one leg beside the one it contracts");
    tensor<numtype, R, SymmGroup>& T = rw.T;
    IndexVector<R, Index> const& w = rw.rearrange_names;
    int const last = T.leg_position(w[R - 1]);

    typedef PIndex<SymmGroup> Leg;
    typename SymmGroup::charge_v const trivial(1, SymmGroup::SingletCharge);
    delta = tensor<numtype, 3, SymmGroup>((Leg(ext3a, T.dims[last], T.charges[last]),
                                           Leg(ext3b, T.dims[last], T.charges[last]), Leg(ext3dead, 1, trivial)),
                                          SymmGroup::SingletCharge);
    typename tensor<numtype, 3, SymmGroup>::sector_proxy const configs(delta);
    for (auto const& c : configs) {
        simple_tensor<numtype, 3>& block = delta(c);
        int const n = block.shape()[0];
        for (int i = 0; i < n; ++i) block[(ctarray<int, 0>(), i, i, 0)] = numtype(1);
    }

    IndexVector<3, Index> const delta_names = (IndexVector<1, Index>(ext3a), ext3b, ext3dead);
    X.contraction(w, T, delta_names, delta);

    IndexVector<R, Index> rows;
    for (int k = 0; k < R - 1; ++k) rows[k] = w[k];
    rows[R - 1] = ext3b;
    X.ToMatrix(rows, IndexVector<1, Index>(ext3dead), Forward, AllCharges(), SortNormal);
}

template <class numtype>
template <int R, class SymmGroup>
tensorvector<numtype>& tensorvector<numtype>::operator=(TETTensorRearrangeWrapper<numtype, R, SymmGroup> rw)
{
    tensor<numtype, 3, SymmGroup> delta;
    tensor<numtype, R + 1, SymmGroup> X;
    flat_view(rw, delta, X);

    this->resize(static_cast<std::size_t>(X.size()), numtype(0));
    std::size_t next = 0;
    for (std::size_t k = 0; k < X.matrices.size(); ++k) {
        tensormatrix<numtype> const& m = X.matrices[k];
        int const rows = X.left_charge_dims[k], cols = X.right_charge_dims[k];
        for (int j = 0; j < rows; ++j)
            for (int c = 0; c < cols; ++c) (*this)[next++] = m(j, c);
    }
    return *this;
}

template <class numtype>
template <int R, class SymmGroup>
void tensorvector<numtype>::storeto(TETTensorRearrangeWrapper<numtype, R, SymmGroup> rw) const
{
    tensor<numtype, R, SymmGroup>& T = rw.T;
    if (this->size() < static_cast<std::size_t>(T.size()))
        throw std::runtime_error("Cannot store a vector of " + std::to_string(this->size()) +
                                 " elements into a tensor of " + std::to_string(T.size()) + " elements.");

    tensor<numtype, 3, SymmGroup> delta;
    tensor<numtype, R + 1, SymmGroup> X;
    flat_view(rw, delta, X);  // gives X its legs; its values are overwritten next

    std::size_t next = 0;
    for (std::size_t k = 0; k < X.matrices.size(); ++k) {
        tensormatrix<numtype>& m = X.matrices[k];
        int const rows = X.left_charge_dims[k], cols = X.right_charge_dims[k];
        for (int j = 0; j < rows; ++j)
            for (int c = 0; c < cols; ++c) m(j, c) = (*this)[next++];
    }
    IndexVector<R, Index> const& w = rw.rearrange_names;
    IndexVector<R, Index> rows;
    for (int k = 0; k < R - 1; ++k) rows[k] = w[k];
    rows[R - 1] = ext3b;
    IndexVector<1, Index> const column(ext3dead);
    X.ToMatrix(rows, column, Inverse, AllCharges(), SortNormal);

    IndexVector<R + 1, Index> const x_names = (rows, ext3dead);
    IndexVector<3, Index> const delta_names = (IndexVector<1, Index>(ext3a), ext3dead, ext3b);
    T.contraction(x_names, X, delta_names, delta);
    T(ext3b) >> T(w[R - 1]);
}

template <class numtype>
std::ostream& operator<<(std::ostream& outstr, tensorvector<numtype> const& TV)
{
    outstr << "[";
    for (numtype const& e : TV) outstr << e << ", ";
    outstr << "]" << std::endl;
    return outstr;
}

#endif  // TENSOR_TENSOR_VECTOR_HPP
