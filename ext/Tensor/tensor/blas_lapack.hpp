// The tensor library's only contact with BLAS and LAPACK.
//
// Each wrapper is a function template with two specialisations, double and
// std::complex<double>, that calls one routine of the Fortran BLAS/LAPACK interface. The
// wrappers take sizes and option letters by value, allocate and free every workspace within
// the call, and keep no state, so concurrent calls on distinct arrays are independent.
//
// Layout: the library's matrices are row-major, the routines column-major.
//  - `mmul` and `mygemv` take row-major data and arrange the routine's arguments so that the
//    column-major routine computes the row-major result (no copy, no transposition).
//  - `mygemm` and every LAPACK wrapper hand their arrays and leading dimensions through
//    unchanged: their callers pass column-major data.
//
// Contract shared by all wrappers:
//  - A size of 0 never reaches BLAS or LAPACK. A product with an empty inner dimension writes
//    zeros into its result; a product or decomposition with an empty outer dimension does
//    nothing (there is nothing to write).
//  - A negative size, an unknown option letter or a leading dimension that is too small
//    raises std::invalid_argument before any routine is called.
//  - A LAPACK status other than 0 raises `LapackError` (a std::runtime_error) naming the
//    routine. `mygesdd` first retries a non-converged divide-and-conquer decomposition once
//    with the QR-iteration routine (`?gesvd_`) on the original matrix and raises only if that
//    fails too. On success `*info` (when not null) is set to 0.
//  - A workspace, or a size LAPACK must index with its 32-bit integers, that would exceed the
//    int range raises std::overflow_error instead of wrapping around.
#pragma once

#include <complex>
#include <stdexcept>
#include <string>
#include <utility>

// A LAPACK routine reported a failure: an illegal argument (info < 0) or no convergence
// (info > 0). `routine()` is the Fortran name, e.g. "dsyev_".
class LapackError : public std::runtime_error {
public:
    LapackError(std::string routine, int info, std::string const& what)
        : std::runtime_error(what), routine_(std::move(routine)), info_(info)
    {
    }
    std::string const& routine() const noexcept { return routine_; }
    int info() const noexcept { return info_; }

private:
    std::string routine_;
    int info_;
};

// c := a·b for row-major a (L × M), b (M × N) and c (L × N), rows stored contiguously.
// c's former contents are not read (β = 0). Operands are exchanged instead of transposed.
// A large product is cut into blocks of rows or columns of c, each one sequential ?gemm_ call,
// and the blocks are spread over the OpenMP threads (none inside an active parallel region); a
// small product is one sequential call. The cut depends on the shape alone (a sequential ?gemm_
// may compute an element differently in another block), so the values do not depend on the
// number of threads.
template <class T>
void mmul(int L, int M, int N, const T* a, const T* b, T* c);

// Σ vec1[i]·vec2[i] over i < L; the complex form conjugates vec1. 0 for L = 0.
template <class T>
T mydot(int L, const T* vec1, const T* vec2);

// A is a row-major M × N matrix with row length lda (lda >= max(1, N)).
// OP = 'T': y := A·x (x has N entries, y has M); OP = 'N': y := Aᵀ·x (x has M, y has N);
// complex OP = 'C': y := conj(A)·x (as 'T'). y is overwritten.
template <class T>
void mygemv(const int M, const int N, const T* A, const int lda, const T* x, T* y, char OP);

// Column-major C := op1(A)·op2(B), op1(A) M × K, op2(B) K × N, op ∈ {'N','T'} (and 'C' for
// complex). C is overwritten (β = 0).
template <class T>
void mygemm(const char op1, const char op2, const int M, const int N, const int K, const T* A, const int lda,
            const T* B, const int ldb, T* C, const int ldc);

// Eigenvalues, ascending, of the symmetric/Hermitian N × N column-major matrix A into w (N
// entries). JOBZ = 'V': the orthonormal eigenvectors overwrite A, eigenvector k in column k;
// JOBZ = 'N': A is destroyed. Only the triangle named by UPLO ('U' or 'L') is read.
template <class T>
void mysheev(const char JOBZ, const char UPLO, const int N, T* A, const int lda, double* w, int* info);

// Thin or full SVD A = U·diag(S)·Vᴴ of the M × N column-major matrix A by the
// divide-and-conquer routine; JOBU is that routine's single job letter ('N', 'S', 'A' or
// 'O'), JOBVT is not used. S receives min(M, N) singular values, descending; Vᴴ is stored in
// V with leading dimension ldv. A is destroyed.
template <class T>
void mygesdd(const char JOBU, const char JOBVT, const int M, const int N, T* A, const int lda, double* S, T* U,
             const int ldu, T* V, const int ldv, int* info);

// The same decomposition by the QR-iteration routine, with JOBU and JOBVT both passed.
template <class T>
void mygesvd(const char JOBU, const char JOBVT, const int M, const int N, T* A, const int lda, double* S, T* U,
             const int ldu, T* V, const int ldv, int* info);

// Eigenvalues of the general N × N column-major matrix A (leading dimension N) into w as
// complex numbers, in LAPACK's order: unsorted, each complex-conjugate pair as two
// consecutive entries with the positive imaginary part first. JOBL/JOBR = 'V' store the left
// / right eigenvectors in VL / VR (N × N, leading dimension N; may be null for 'N'). For the
// real routine a real eigenvalue has its real eigenvector in one column; a pair at k, k+1 has
// the real part in column k and the imaginary part in column k+1 (the eigenvector of the
// second eigenvalue is the conjugate). A is destroyed.
// T is deduced from A alone, so VL and VR may be passed as nullptr.
template <class T>
struct lapack_same_type {
    using type = T;
};
template <class T>
void mygeev(const char JOBL, const char JOBR, const int N, T* A, std::complex<double>* w,
            typename lapack_same_type<T>::type* VL, typename lapack_same_type<T>::type* VR, int* info);

// The specialisations that exist (defined in blas_lapack.cpp).
using lapack_complex = std::complex<double>;

template <>
void mmul<double>(int, int, int, const double*, const double*, double*);
template <>
void mmul<lapack_complex>(int, int, int, const lapack_complex*, const lapack_complex*, lapack_complex*);

template <>
double mydot<double>(int, const double*, const double*);
template <>
lapack_complex mydot<lapack_complex>(int, const lapack_complex*, const lapack_complex*);

template <>
void mygemv<double>(const int, const int, const double*, const int, const double*, double*, char);
template <>
void mygemv<lapack_complex>(const int, const int, const lapack_complex*, const int, const lapack_complex*,
                            lapack_complex*, char);

template <>
void mygemm<double>(const char, const char, const int, const int, const int, const double*, const int, const double*,
                    const int, double*, const int);
template <>
void mygemm<lapack_complex>(const char, const char, const int, const int, const int, const lapack_complex*, const int,
                            const lapack_complex*, const int, lapack_complex*, const int);

template <>
void mysheev<double>(const char, const char, const int, double*, const int, double*, int*);
template <>
void mysheev<lapack_complex>(const char, const char, const int, lapack_complex*, const int, double*, int*);

template <>
void mygesdd<double>(const char, const char, const int, const int, double*, const int, double*, double*, const int,
                     double*, const int, int*);
template <>
void mygesdd<lapack_complex>(const char, const char, const int, const int, lapack_complex*, const int, double*,
                             lapack_complex*, const int, lapack_complex*, const int, int*);

template <>
void mygesvd<double>(const char, const char, const int, const int, double*, const int, double*, double*, const int,
                     double*, const int, int*);
template <>
void mygesvd<lapack_complex>(const char, const char, const int, const int, lapack_complex*, const int, double*,
                             lapack_complex*, const int, lapack_complex*, const int, int*);

template <>
void mygeev<double>(const char, const char, const int, double*, lapack_complex*, double*, double*, int*);
template <>
void mygeev<lapack_complex>(const char, const char, const int, lapack_complex*, lapack_complex*, lapack_complex*,
                            lapack_complex*, int*);
