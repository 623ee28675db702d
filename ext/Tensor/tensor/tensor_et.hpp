// Expression objects: the operator front end of leg renaming, named-leg sums, element fills
// and dense-matrix views of tensors.
//
// Contract:
//  - Every expression object lives only until the end of the full expression that makes it;
//    the work is done when it is consumed (by `>>` or by an assignment operator of `tensor`,
//    `tensormatrix` or `tensorvector`). Nothing is evaluated lazily beyond one statement.
//  - `A(names)` (a tensor's call operator with one name list, or with a single name) gives a
//    `TETTensorRearrangeWrapper`: a reference to A, the names, and how many of them count.
//  - `A(old) >> A(new)` renames leg old[i] to new[i] for the first `used` entries of the left
//    wrapper; positions, elements and the matrix-view cache stay. Lists that exchange or
//    cycle names work. Only the right wrapper's names are read, never its tensor. A rename
//    that would give two legs the same name raises std::runtime_error and changes nothing.
//  - `T = A(a0,a1,a2,a3) + B(b0,b1,b2,b3)` makes T the element-wise sum with leg ak of A
//    matched to leg bk of B; T gets A's names at A's positions. Operands whose matched legs
//    differ in charges or dimensions, or lists that do not name each operand's legs once,
//    raise std::runtime_error before anything changes. T may be one of the operands, and A may
//    be B: the result is the same as with distinct objects.
//  - `T = TETNoOperatorAssignable<int,TETNO_Const<int>>(TETNO_Const<int>(v))` sets every
//    element to v; with `TETNO_Rand<double>(f)` every element is f times a fresh draw of the
//    process-wide generator (`myrand`), drawn block by block in storage order, one draw per
//    element. A fill changes no leg, block shape or cache.
//  - `M = T(rows, cols)` (two name lists on a rank-4 tensor) makes the dense matrix of T's
//    block-matrix view, sectors on the block diagonal; T itself, its cache included, is not
//    touched because the view is built on the wrapper's own copy.
//  - `DiagType` names the eigenproblem of the decompositions.
#ifndef TENSOR_TENSOR_ET_HPP
#define TENSOR_TENSOR_ET_HPP

#include <map>
#include <stdexcept>
#include <string>

#include "index_enum.hpp"
#include "tensor/random.hpp"
#include "tensor/tensor_head.hpp"

// Marker bases; they carry no state.
class TETAbstractEntity {};  // dense matrices and flat vectors
class TETAssignable {};      // right-hand sides a tensor is assigned from
class TETTemporary {};       // wrappers that name the legs of a tensor
class TETOp {};              // element-value generators

// Operator of a two-operand expression; only ADD has code.
enum TETOperator {
    ADD = 0,
    SUBSTRACT = 1,
    DIVIDE = 2,
    MULTIPLY = 3,
    REAL = 4,
    CONJ = 5,
    IMAG = 6,
    SQRT = 7,
    TMULTIPLY = 8
};

// Eigenproblem type: HERMITIAN (real symmetric: ascending real eigenvalues, orthonormal
// eigenvectors) and GENERAL (complex eigenvalues) have code; SYMMETRIC is declared only.
enum DiagType { SYMMETRIC = 0, HERMITIAN = 1, GENERAL = 2 };

template <class numtype, int R, class SymmGroup>
class tensor;

// A tensor and the names of its legs, in the order the expression uses them.
template <class numtype, int R, class SymmGroup>
class TETTensorRearrangeWrapper : public TETTemporary {
public:
    TETTensorRearrangeWrapper(tensor<numtype, R, SymmGroup>& t, IndexVector<R, Index> names, int used_)
        : T(t), rearrange_names(names), used(used_)
    {
    }

    tensor<numtype, R, SymmGroup>& T;  // not owned; outlives the wrapper
    IndexVector<R, Index> rearrange_names;
    int used;  // leading entries of rearrange_names that count
};

// Two operands joined by the operator O; holds references to both.
template <class T1, class T2, TETOperator O>
class TETBinaryOperatorAssignable : public TETAssignable {
public:
    TETBinaryOperatorAssignable(T1 const& i1, T2 const& i2) : I1(i1), I2(i2) {}

    T1 const& I1;
    T2 const& I2;
};

// An element generator: `expr()` gives the value of the next element.
template <class Cnumtype, class Cop>
class TETNoOperatorAssignable : public TETAssignable {
public:
    explicit TETNoOperatorAssignable(Cop op) : rCop(op) {}
    Cnumtype operator()() const { return rCop(); }

    Cop rCop;
};

template <class Cnumtype>
class TETNO_Const : public TETOp {
public:
    explicit TETNO_Const(Cnumtype v) : val(v) {}
    Cnumtype operator()() const { return val; }

    Cnumtype val;
};

// factor times a new draw of the process-wide generator at every call.
template <class Cnumtype>
class TETNO_Rand : public TETOp {
public:
    explicit TETNO_Rand(Cnumtype f) : factor(f) {}
    Cnumtype operator()() const { return factor * myrand<Cnumtype>(); }

    Cnumtype factor;
};

// A private copy of a tensor with the row and column legs of its dense-matrix view.
template <class numtype, int R1, int R2, class SymmGroup, class Selector>
class TETTensorMatrixWrapper {
public:
    TETTensorMatrixWrapper(tensor<numtype, R1 + R2, SymmGroup> const& t, IndexVector<R1, Index> const& n1,
                           IndexVector<R2, Index> const& n2, Selector s)
        : T(t), names1(n1), names2(n2), sel(s)
    {
    }

    tensor<numtype, R1 + R2, SymmGroup> T;
    IndexVector<R1, Index> names1;
    IndexVector<R2, Index> names2;
    Selector sel;
};

template <class numtype, int R, class SymmGroup>
TETBinaryOperatorAssignable<TETTensorRearrangeWrapper<numtype, R, SymmGroup>,
                            TETTensorRearrangeWrapper<numtype, R, SymmGroup>, ADD>
operator+(TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& a,
          TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& b)
{
    return TETBinaryOperatorAssignable<TETTensorRearrangeWrapper<numtype, R, SymmGroup>,
                                       TETTensorRearrangeWrapper<numtype, R, SymmGroup>, ADD>(a, b);
}

// Renames the legs of T1's tensor: entry i of T1's names becomes entry i of T2's names, for
// i below T1's `used`; an old name listed twice takes its later image.
template <class numtype, int R, class SymmGroup>
tensor<numtype, R, SymmGroup>& operator>>(TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& T1,
                                          TETTensorRearrangeWrapper<numtype, R, SymmGroup> const& T2)
{
    std::map<Index, Index> rename_map;
    for (int i = 0; i < T1.used; ++i) rename_map[T1.rearrange_names[i]] = T2.rearrange_names[i];

    // Two legs under one name would leave a leg without a name; refuse before renaming. Only
    // pairs with a renamed leg are compared, so a tensor without legs renames to nothing.
    IndexVector<R, Index> renamed = T1.T.getNames();
    bool changed[R > 0 ? R : 1] = {};
    for (int k = 0; k < R; ++k) {
        auto image = rename_map.find(renamed[k]);
        if (image != rename_map.end()) {
            renamed[k] = image->second;
            changed[k] = true;
        }
    }
    for (int k = 0; k < R; ++k)
        for (int j = 0; j < k; ++j)
            if ((changed[j] || changed[k]) && renamed[j] == renamed[k])
                throw std::runtime_error("Renaming would give two legs the name " + IndexName(renamed[k]) + ".");

    T1.T.rename(rename_map);
    return T1.T;
}

#endif  // TENSOR_TENSOR_ET_HPP
