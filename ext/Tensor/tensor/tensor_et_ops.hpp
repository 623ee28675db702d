// Bodies of the tensor members that make and consume expression objects (tensor_et.hpp),
// and of the dense-matrix assignment of `tensormatrix`. Included at the end of tensor.hpp.
//
// Contract (see tensor_et.hpp for the expression forms):
//  - `A(names)` / `A(name)` give a rename/sum/flat-vector wrapper; `A(rows, cols)` on a rank
//    R tensor gives a private copy for `tensormatrix = ...`. None of them touches A.
//  - The named-leg sum first checks that both name lists list every leg of their operand once
//    and that matched legs carry the same charges and dimensions; only then does it change
//    anything. Aliased operands (the target among them, or A the same object as B) are
//    decomposed on private copies, so `E = E(n) + T(m)` adds as with distinct objects.
//  - Fills write expr() once per element, blocks in block order, elements in storage order.
#ifndef TENSOR_TENSOR_ET_OPS_HPP
#define TENSOR_TENSOR_ET_OPS_HPP

#include <cstddef>
#include <optional>
#include <stdexcept>

#include "tensor/tensor.hpp"
#include "tensor/tensor_et.hpp"

namespace tensor_detail {

// Entries from..from+K-1 of a name list.
template <int K, int N>
IndexVector<K, Index> name_slice(IndexVector<N, Index> const& names, int from)
{
    IndexVector<K, Index> part;
    for (int k = 0; k < K; ++k) part[k] = names[from + k];
    return part;
}

// out[i] += b[offset of i] over a row-major block of the given shape (out's element order),
// b read at the given strides along out's legs.
template <class numtype, int R>
void add_permuted(numtype* out, numtype const* b, ctarray<int, R> const& shape, ctarray<int, R> const& b_stride)
{
    for (int k = 0; k < R; ++k)
        if (shape[k] == 0) return;
    ctarray<int, R> idx;
    for (int k = 0; k < R; ++k) idx[k] = 0;
    std::ptrdiff_t offset = 0;
    int const last = shape[R - 1];
    std::ptrdiff_t const step = b_stride[R - 1];
    for (;;) {
        numtype const* row = b + offset;
        for (int i = 0; i < last; ++i) out[i] += row[i * step];
        out += last;
        int k = R - 2;
        for (; k >= 0; --k) {
            offset += b_stride[k];
            if (++idx[k] < shape[k]) break;
            offset -= static_cast<std::ptrdiff_t>(b_stride[k]) * shape[k];
            idx[k] = 0;
        }
        if (k < 0) return;
    }
}

}  // namespace tensor_detail

// ----- Producers -------------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <int K>
TETTensorRearrangeWrapper<numtype, R, SymmGroup> tensor<numtype, R, SymmGroup>::operator()(IndexVector<K, Index> rn)
{
    static_assert(K == R, "a rearrange wrapper names every leg of its tensor");
    return TETTensorRearrangeWrapper<numtype, R, SymmGroup>(*this, rn, K);
}

template <class numtype, int R, class SymmGroup>
TETTensorRearrangeWrapper<numtype, R, SymmGroup> tensor<numtype, R, SymmGroup>::operator()(Index n)
{
    IndexVector<R, Index> names;  // entries after the first are not read (used = 1)
    names[0] = n;
    return TETTensorRearrangeWrapper<numtype, R, SymmGroup>(*this, names, 1);
}

template <class numtype, int R, class SymmGroup>
template <int R1, int R2>
TETTensorMatrixWrapper<numtype, R1, R2, SymmGroup, AllCharges> tensor<numtype, R, SymmGroup>::operator()(
    IndexVector<R1, Index> const& rows, IndexVector<R2, Index> const& cols) const
{
    static_assert(R1 + R2 == R, "the row and column legs of a dense matrix are all the legs of the tensor");
    return TETTensorMatrixWrapper<numtype, R1, R2, SymmGroup, AllCharges>(*this, rows, cols, AllCharges());
}

// ----- Named-leg sum ---------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::check_sum_operands(tensor const& A, IndexVector<R, Index> const& a, tensor const& B,
                                                       IndexVector<R, Index> const& b)
{
    ctarray<int, R> const pa = A.stencil(a);  // refuses names that are not legs
    ctarray<int, R> const pb = B.stencil(b);
    for (int k = 0; k < R; ++k)
        for (int j = 0; j < k; ++j)
            if (pa[j] == pa[k] || pb[j] == pb[k])
                throw std::runtime_error("A tensor sum must name every leg of each operand once.");
    if (A.TotalCharge != B.TotalCharge) throw std::runtime_error("Cannot add tensors of different total charge.");
    for (int k = 0; k < R; ++k)
        if (A.charges[pa[k]] != B.charges[pb[k]] || A.dims[pa[k]] != B.dims[pb[k]])
            throw std::runtime_error("Cannot add tensors: leg " + IndexName(a[k]) + " and leg " + IndexName(b[k]) +
                                     " differ in charges or dimensions.");
}

template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::operator=(
    TETBinaryOperatorAssignable<TETTensorRearrangeWrapper<numtype, R, SymmGroup>,
                                TETTensorRearrangeWrapper<numtype, R, SymmGroup>, ADD> const& expr)
{
    static_assert(R >= 2, "the sum views its operands with one row leg and the others as columns");
    IndexVector<R, Index> const a = expr.I1.rearrange_names;
    IndexVector<R, Index> const b = expr.I2.rearrange_names;
    check_sum_operands(expr.I1.T, a, expr.I2.T, b);

    // Each operand's view lives in the operand, and the target is rebuilt first: an operand that
    // is the target, or that is also the other operand, is read from a private copy.
    std::optional<tensor> A_copy, B_copy;
    tensor* A = &expr.I1.T;
    tensor* B = &expr.I2.T;
    if (B == this || B == A) B = &B_copy.emplace(*B);
    if (A == this) A = &A_copy.emplace(*A);

    if (A->val_tensors.size() == 1 && B->val_tensors.size() == 1) {
        // One block each (the trivial group): added in one pass in A's storage order, each
        // element of B read where its names put it. The same additions as through the views.
        *this = *A;
        simple_tensor<numtype, R> const& from_b = B->val_tensors[0];
        ctarray<int, R> const b_strides = from_b.strides();
        ctarray<int, R> const shape = val_tensors[0].shape();
        IndexVector<R, Index> const own = getNames();
        ctarray<int, R> stride;  // of B, along this tensor's legs
        for (int j = 0; j < R; ++j) {
            int k = 0;
            while (!(a[k] == own[j])) ++k;
            stride[j] = b_strides[B->leg_position(b[k])];
        }
        tensor_detail::add_permuted(val_tensors[0].data(), from_b.data(), shape, stride);
        return *this;
    }

    IndexVector<1, Index> const a_row(a[0]);
    IndexVector<R - 1, Index> const a_cols = tensor_detail::name_slice<R - 1>(a, 1);
    IndexVector<1, Index> const b_row(b[0]);
    IndexVector<R - 1, Index> const b_cols = tensor_detail::name_slice<R - 1>(b, 1);

    *this = *A;
    A->ToMatrix(a_row, a_cols, Forward, AllCharges(), SortNormal);
    B->ToMatrix(b_row, b_cols, Forward, AllCharges(), SortNormal);
    this->ToMatrix(a_row, a_cols, Pretend, AllCharges(), SortNormal);

    std::size_t const n = matrices.size();
    if (A->matrices.size() != n || B->matrices.size() != n)
        throw std::runtime_error("Cannot add tensors whose matrix views have different sectors.");
    for (std::size_t j = 0; j < n; ++j) {
        tensormatrix<numtype> const& ma = A->matrices[j];
        tensormatrix<numtype> const& mb = B->matrices[j];
        if (ma.rows() != mb.rows() || ma.cols() != mb.cols())
            throw std::runtime_error("Cannot add tensors whose matrix views have different sectors.");
        simple_tensor<numtype, 2> sum = ma + mb;
        swap(static_cast<simple_tensor<numtype, 2>&>(matrices[j]), sum);
    }
    this->ToMatrix(a_row, a_cols, Inverse, AllCharges(), SortNormal);
    return *this;
}

// ----- Fills -----------------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
template <class Cnumtype, class Cop>
tensor<numtype, R, SymmGroup>& tensor<numtype, R, SymmGroup>::operator=(
    TETNoOperatorAssignable<Cnumtype, Cop> const& expr)
{
    for (simple_tensor<numtype, R>& block : val_tensors) {
        numtype* p = block.data();
        int const n = block.size();
        for (int i = 0; i < n; ++i) p[i] = static_cast<numtype>(expr());
    }
    return *this;
}

// ----- Dense matrix of a view ------------------------------------------------------------------

template <class numtype>
template <int R1, int R2, class SymmGroup, class Selector>
tensormatrix<numtype>& tensormatrix<numtype>::operator=(TETTensorMatrixWrapper<numtype, R1, R2, SymmGroup, Selector> rw)
{
    tensor<numtype, R1 + R2, SymmGroup>& T = rw.T;
    T.ToMatrix(rw.names1, rw.names2, Forward, rw.sel, SortNormal);

    int rows = 0, cols = 0;
    for (int d : T.left_charge_dims) rows = tensor_detail::checked_count_sum(rows, d);
    for (int d : T.right_charge_dims) cols = tensor_detail::checked_count_sum(cols, d);

    // The sectors sit on the block diagonal, in the view's sector order; the rest is zero.
    tensormatrix M(rows, cols);
    M = numtype(0);
    int row_offset = 0, col_offset = 0;
    for (std::size_t k = 0; k < T.matrices.size(); ++k) {
        tensormatrix const& sector = T.matrices[k];
        int const r = T.left_charge_dims[k], c = T.right_charge_dims[k];
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j) M(row_offset + i, col_offset + j) = sector(i, j);
        row_offset += r;
        col_offset += c;
    }
    swap(*this, M);
    return *this;
}

#endif  // TENSOR_TENSOR_ET_OPS_HPP
