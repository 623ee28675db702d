// Dense row-major matrix over one rank-2 block, with its singular value and eigen
// decompositions on LAPACK.
//
// Contract:
//  - Element (row, col) lies at row*cols + col from `get()` (strides (cols, 1)); `get()` is
//    null when rows*cols < 1. A matrix never shares its storage with another matrix or
//    block: copies are deep, assignment exchanges storage, `resize` takes fresh storage.
//  - New storage (construction, `resize`) is not initialised; the old contents are gone
//    after `resize`, even to the same shape.
//  - `operator()` does not check bounds; `transpose()` transposes a square matrix in place
//    and refuses any other shape (std::runtime_error). `trace()` sums the leading
//    min(rows, cols) diagonal.
//  - `SVD` factors this M × N matrix (unchanged) into the given T1 (column j = j-th left
//    singular vector times t1SV[j]) and T2 (row j = j-th right singular vector times
//    t2SV[j]) for the Kcut = min(M, N) (or min(M, N, truncate)) largest singular values,
//    scaled as SV_TO_WHERE says; only those columns of T1 and rows of T2 are written.
//  - `Diagonalize<HERMITIAN>` gives ascending eigenvalues and, with `eigenvectors`, replaces
//    the matrix by its orthonormal eigenvectors, eigenvector k in column k. Only the lower
//    triangle (row >= col) is read. `Diagonalize<GENERAL>` gives the eigenvalues in LAPACK's
//    order (each complex-conjugate pair consecutive, positive imaginary part first) and, with
//    `eigenvectors`, replaces the matrix by its right eigenvectors: column k satisfies
//    A v = λ_k v for a real λ_k; for a pair at k, k+1 column k holds the real and column k+1
//    the imaginary part of the eigenvector of λ_k. Without `eigenvectors` the matrix is left
//    unchanged. Both return 0; a non-square matrix or a LAPACK failure raises.
#ifndef TENSOR_TENSOR_MATRIX_HPP
#define TENSOR_TENSOR_MATRIX_HPP

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/blas_lapack.hpp"
#include "tensor/simple_tensor.hpp"
#include "tensor/tensor_enums.hpp"
#include "tensor/tensor_et.hpp"

// Element type of the eigenvalue array that the caller of `Diagonalize<type>` provides.
template <DiagType type>
struct ev_type;
template <>
struct ev_type<HERMITIAN> {
    typedef double type;
};
template <>
struct ev_type<GENERAL> {
    typedef std::complex<double> type;
};

// A truncation list of the singular value decompositions is either the single entry -1 (keep
// every singular value) or one to `sectors` positive entries (one per sector, or one for all
// of them; with the trivial group there is one sector). Anything else raises
// std::runtime_error.
inline void check_truncation_list(std::vector<int> const& truncate_dims, std::size_t sectors = 1)
{
    if (truncate_dims.size() == 1 && truncate_dims[0] == -1) return;
    if (truncate_dims.empty())
        throw std::runtime_error("Truncation list is empty; use {-1} to keep every singular value.");
    if (truncate_dims.size() > std::max<std::size_t>(sectors, 1))
        throw std::runtime_error("Truncation list has " + std::to_string(truncate_dims.size()) + " entries for " +
                                 std::to_string(std::max<std::size_t>(sectors, 1)) + " sector(s).");
    for (int t : truncate_dims)
        if (t <= 0)
            throw std::runtime_error("Truncation value " + std::to_string(t) +
                                     " is not positive (only the single entry -1 means no truncation).");
}

template <class numtype>
class tensorvector;

template <class numtype>
class tensormatrix : public TETAbstractEntity, public simple_tensor<numtype, 2> {
    typedef simple_tensor<numtype, 2> base;

public:
    typedef numtype value_t;

    // Empty 0 x 0 matrix without storage.
    tensormatrix() : base(BlockAllocator<numtype>(0, false)) {}

    // rows x cols over fresh storage of its own, not initialised.
    tensormatrix(int rows, int cols) : base((ctarray<int, 0>(), rows, cols), BlockAllocator<numtype>(0, false)) {}

    tensormatrix(tensormatrix const&) = default;
    tensormatrix(tensormatrix&&) noexcept = default;

    // Copy-and-swap: m is a deep copy of the source (or the temporary itself).
    tensormatrix& operator=(tensormatrix m) noexcept
    {
        swap(*this, m);
        return *this;
    }

    // Takes the block's shape, strides and storage by exchange (a row-major rank-2 block is a
    // matrix); no element is copied beyond the parameter's own construction.
    tensormatrix& operator=(base s) noexcept
    {
        swap(static_cast<base&>(*this), s);
        return *this;
    }

    // Sets each of the rows*cols elements to v.
    tensormatrix& operator=(numtype v)
    {
        base::operator=(v);
        return *this;
    }

    // The dense matrix of a tensor's block-matrix view, sectors on the block diagonal. Defined
    // with the block-matrix view, which it needs.
    template <int R1, int R2, class SymmGroup, class Selector>
    tensormatrix& operator=(TETTensorMatrixWrapper<numtype, R1, R2, SymmGroup, Selector> rw);

    int rows() const { return this->shape_[0]; }
    int cols() const { return this->shape_[1]; }
    numtype* get() const { return this->data_.get(); }
    numtype& operator()(int row, int col) { return this->data_[row * this->strides_[0] + col * this->strides_[1]]; }
    numtype const& operator()(int row, int col) const
    {
        return this->data_[row * this->strides_[0] + col * this->strides_[1]];
    }

    // New shape over new, uninitialised storage; the contents are discarded.
    void resize(int nrows, int ncols) { base::resize((ctarray<int, 0>(), nrows, ncols)); }

    // In-place transpose of a square matrix: exchanges every off-diagonal pair once.
    tensormatrix& transpose()
    {
        if (rows() != cols()) throw std::runtime_error("Cannot transpose a non-square matrix in place.");
        const int n = rows();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) std::swap((*this)(i, j), (*this)(j, i));
        return *this;
    }

    // Sum of the diagonal, accumulated from row 0 on.
    numtype trace() const
    {
        numtype sum = 0;
        const int n = std::min(rows(), cols());
        for (int i = 0; i < n; ++i) sum += (*this)(i, i);
        return sum;
    }

    double SVD(SV_TO_WHERE SVwhere, int truncate, tensormatrix& T1, tensormatrix& T2, double* SV) const;

    template <DiagType type>
    int Diagonalize(typename ev_type<type>::type* ev, bool eigenvectors);

    friend void swap(tensormatrix& a, tensormatrix& b) noexcept { swap(static_cast<base&>(a), static_cast<base&>(b)); }

private:
    // LAPACK calls per problem type; the int only allows partial specialisation in class scope.
    template <DiagType type, int dummy>
    struct _Diagonalize;

    template <int dummy>
    struct _Diagonalize<HERMITIAN, dummy> {
        static int eval(double* ev, bool eigenvectors, tensormatrix& tm)
        {
            const int n = tm.rows();
            int info = 0;
            // The row-major storage read column-major is the transpose; with 'U' LAPACK reads its
            // upper triangle, the lower triangle of the row-major matrix.
            mysheev<numtype>(eigenvectors ? 'V' : 'N', 'U', n, tm.get(), std::max(n, 1), ev, &info);
            // Eigenvector k came back in row k of the row-major matrix; move it into column k.
            if (eigenvectors) tm.transpose();
            return info;
        }
    };

    template <int dummy>
    struct _Diagonalize<GENERAL, dummy> {
        static int eval(std::complex<double>* ev, bool eigenvectors, tensormatrix& tm)
        {
            const int n = tm.rows();
            int info = 0;
            // Read column-major, the row-major storage is Aᵀ; transposing it first hands LAPACK the
            // matrix itself, so its right eigenvectors are those of A (A v = λ v).
            tm.transpose();
            if (!eigenvectors) {
                mygeev<numtype>('N', 'N', n, tm.get(), ev, nullptr, nullptr, &info);
                return info;
            }
            tensormatrix right_evecs(n, n);
            mygeev<numtype>('N', 'V', n, tm.get(), ev, nullptr, right_evecs.get(), &info);
            // LAPACK stores eigenvector k in column k of its column-major array, which is row k
            // here; the transpose puts it into column k of the row-major matrix.
            right_evecs.transpose();
            tm = std::move(right_evecs);
            return info;
        }
    };

    friend class tensormatrix<std::complex<double>>;
    friend class tensorvector<numtype>;
    friend class tensorvector<std::complex<double>>;
};

namespace tensor_detail {

// The factor of singular value s in the left (`left` true) or right factor.
inline double singular_value_factor(SV_TO_WHERE where, double s, bool left)
{
    switch (where) {
        case SV_TO_LEFT:
            return left ? s : 1.0;
        case SV_TO_RIGHT:
            return left ? 1.0 : s;
        case SV_TO_BOTH:
            return std::sqrt(std::abs(s));
        case SV_TO_NONE:
            return std::abs(s) > 1e-14 ? 1.0 : 0.0;
    }
    throw std::runtime_error("Unknown SV_TO_WHERE value " + std::to_string(static_cast<int>(where)) + ".");
}

}  // namespace tensor_detail

template <class numtype>
double tensormatrix<numtype>::SVD(SV_TO_WHERE SVwhere, int truncate, tensormatrix& T1, tensormatrix& T2,
                                  double* SV) const
{
    check_truncation_list(std::vector<int>{truncate});
    const int M = rows(), N = cols();
    const int K = std::min(M, N);
    const int Kcut = truncate == -1 ? K : std::min(K, truncate);
    if (K <= 0) return 0.0;  // nothing to decompose: no singular value exists
    if (T1.rows() < M || T1.cols() < Kcut || T2.rows() < Kcut || T2.cols() < N)
        throw std::runtime_error("SVD factors of " + std::to_string(T1.rows()) + "x" + std::to_string(T1.cols()) +
                                 " and " + std::to_string(T2.rows()) + "x" + std::to_string(T2.cols()) +
                                 " cannot hold " + std::to_string(Kcut) + " singular vectors of a " +
                                 std::to_string(M) + "x" + std::to_string(N) + " matrix.");

    const std::size_t m = static_cast<std::size_t>(M), n = static_cast<std::size_t>(N), k = static_cast<std::size_t>(K);
    // LAPACK works on a column-major copy: element (r, c) at r + c*M.
    std::unique_ptr<numtype[]> a(new numtype[m * n]);
    std::unique_ptr<numtype[]> U(new numtype[m * k]);
    std::unique_ptr<numtype[]> VT(new numtype[k * n]);
    std::vector<double> S(k);
    const numtype* src = get();
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < n; ++c) a[r + c * m] = src[r * n + c];
    int info = 0;
    mygesdd<numtype>('S', 'S', M, N, a.get(), M, S.data(), U.get(), M, VT.get(), K, &info);

    for (int j = 0; j < Kcut; ++j) {
        const double f1 = tensor_detail::singular_value_factor(SVwhere, S[j], true);
        const double f2 = tensor_detail::singular_value_factor(SVwhere, S[j], false);
        for (int r = 0; r < M; ++r) T1(r, j) = U[r + static_cast<std::size_t>(j) * m] * f1;
        for (int c = 0; c < N; ++c) T2(j, c) = VT[j + static_cast<std::size_t>(c) * k] * f2;
    }
    if (SV) std::copy(S.begin(), S.begin() + Kcut, SV);
    return 0.0;
}

template <class numtype>
template <DiagType type>
int tensormatrix<numtype>::Diagonalize(typename ev_type<type>::type* ev, bool eigenvectors)
{
    if (rows() != cols())
        throw std::runtime_error("Cannot diagonalize a non-square " + std::to_string(rows()) + "x" +
                                 std::to_string(cols()) + " matrix.");
    if (eigenvectors) return _Diagonalize<type, 1>::eval(ev, true, *this);
    tensormatrix cpy(*this);  // LAPACK destroys its input even without eigenvectors
    return _Diagonalize<type, 1>::eval(ev, false, cpy);
}

#endif  // TENSOR_TENSOR_MATRIX_HPP
