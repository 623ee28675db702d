// The BLAS and LAPACK wrappers (contracts in blas_lapack.hpp). Large products are cut into
// pieces over the OpenMP threads as tensor/pieced_product.hpp describes.

#include "tensor/blas_lapack.hpp"
#include "tensor/fortran_blas_lapack.hpp"
#include "tensor/pieced_product.hpp"
#include "tensor/thread_team.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

using zcomplex = std::complex<double>;
using fortran::one_char;

namespace {

// Uninitialised scratch arrays (std::complex is zero-initialised by its constructor).
template <class T>
std::unique_ptr<T[]> scratch(std::size_t n)
{
    // At least one element is allocated, so the pointer passed to LAPACK refers to real storage
    // even when n is 0.
    return std::unique_ptr<T[]>(new T[std::max<std::size_t>(n, 1)]);
}

// Runs before sizes are converted to std::size_t, where a negative int would turn into a huge
// count. Zero passes, and each wrapper deals with empty input itself.
void require_nonnegative(const char* wrapper, std::initializer_list<int> sizes)
{
    for (int s : sizes)
        if (s < 0) throw std::invalid_argument(std::string(wrapper) + ": negative matrix size " + std::to_string(s));
}

// A size that LAPACK must hold in its 32-bit INTEGER arithmetic.
int checked_int(std::int64_t n, const char* routine, const char* what)
{
    // The comparison is made in 64 bits, before the narrowing cast. A workspace of 10 *
    // 300,000,000 elements, for instance, is refused here instead of wrapping to a negative int.
    if (n > INT_MAX)
        throw std::overflow_error(std::string(routine) + ": " + what + " of " + std::to_string(n) +
                                  " elements exceeds the 32-bit integer range of LAPACK");
    return static_cast<int>(n);
}

// The optimal workspace size reported by a query (its first element), truncated toward zero,
// and never below the documented minimum: a query whose own integer arithmetic wrapped would
// otherwise report a negative or tiny size.
int queried_lwork(double reported, std::int64_t minimum, const char* routine)
{
    // Called for its exception alone; after it the minimum is known to fit an int.
    checked_int(minimum, routine, "workspace");
    // Written as a negated comparison so that a NaN is refused too, since every comparison with
    // NaN is false.
    if (!(reported <= static_cast<double>(INT_MAX)))
        throw std::overflow_error(std::string(routine) + ": optimal workspace of " + std::to_string(reported) +
                                  " elements exceeds the 32-bit integer range of LAPACK");
    // A report of 4160.0 with a minimum of 299 gives 4160; a wrapped report of -5 gives 299.
    const std::int64_t lwork = std::max<std::int64_t>(static_cast<std::int64_t>(reported), minimum);
    return static_cast<int>(std::max<std::int64_t>(lwork, 1));
}

// Follows the LAPACK convention for info: -k means that argument k was illegal, a positive value
// that the iteration did not converge.
std::string describe_failure(const char* routine, int info)
{
    if (info < 0)
        return std::string("LAPACK ") + routine + " failed: argument " + std::to_string(-info) +
               " had an illegal value (info = " + std::to_string(info) + ")";
    return std::string("LAPACK ") + routine + " failed to converge (info = " + std::to_string(info) + ")";
}

// Writes *info on success and throws otherwise, so after a LapackError the caller's info still has
// its old value. Workspace queries pass a null info, which leaves the report to the real run.
void check_status(const char* routine, int status, int* info)
{
    if (status != 0) throw LapackError(routine, status, describe_failure(routine, status));
    if (info) *info = 0;
}

// 'C' is the conjugate transpose for complex data and the plain transpose for real data.
bool is_op(char op)
{
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(op)));
    return c == 'N' || c == 'T' || c == 'C';
}
bool is_no_transpose(char op)
{
    return op == 'N' || op == 'n';
}

// The job letters of the QR-iteration routine that compute what one job letter of the
// divide-and-conquer routine computes ('O' overwrites A with whichever factor is the smaller).
void gesvd_jobs_for(char jobz, int m, int n, char& jobu, char& jobvt)
{
    switch (std::toupper(static_cast<unsigned char>(jobz))) {
        case 'A':
            jobu = jobvt = 'A';
            break;
        case 'S':
            jobu = jobvt = 'S';
            break;
        case 'O':
            // For M = 5 and N = 3 the first three columns of U go into A, which has room for them,
            // and the full 3 x 3 right factor goes to its own array. For M = 3 and N = 5 the roles
            // are swapped.
            if (m >= n) {
                jobu = 'O';
                jobvt = 'A';
            } else {
                jobu = 'A';
                jobvt = 'O';
            }
            break;
        // Covers 'N'. An illegal letter does not get this far, because the workspace query of the
        // first routine rejects it.
        default:
            jobu = jobvt = 'N';
            break;
    }
}

// Elements that a column-major M × N array with leading dimension lda spans.
std::size_t column_major_span(int m, int n, int lda)
{
    // The last column needs m elements rather than lda: m = 3, n = 2, lda = 5 gives 5 + 3 = 8, not
    // 10, so a copy does not read past the caller's array. n must be at least 1; mygesdd returns
    // early for empty matrices.
    return static_cast<std::size_t>(lda) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(m);
}

// Supplies the result of a product whose inner dimension is 0: each element is an empty sum, yet
// the output still has to be written.
template <class T>
void zero_fill(T* c, std::size_t count)
{
    std::fill(c, c + count, T(0));
}

// The minimum workspaces that LAPACK 3.11 documents, in 64 bits (mn = min, mx = max of M, N).
std::int64_t dgesdd_min_lwork(char jobz, std::int64_t mn, std::int64_t mx)
{
    // The squares are why this is 64-bit arithmetic: 'S' with mn = 30,000 needs over 3.6 billion
    // elements, beyond an int. The caller narrows the result with checked_int.
    switch (std::toupper(static_cast<unsigned char>(jobz))) {
        case 'N':
            return 3 * mn + std::max(mx, 7 * mn);
        case 'O':
            return 3 * mn + std::max(mx, 5 * mn * mn + 4 * mn);
        case 'S':
            return 4 * mn * mn + 7 * mn;
        // Serves 'A', and also any unknown letter, which the workspace query then reports as an
        // illegal argument.
        default:
            return 4 * mn * mn + 6 * mn + mx;
    }
}
std::int64_t zgesdd_min_lwork(char jobz, std::int64_t mn, std::int64_t mx)
{
    switch (std::toupper(static_cast<unsigned char>(jobz))) {
        case 'N':
            return 2 * mn + mx;
        case 'O':
            return 2 * mn * mn + 2 * mn + mx;
        // 'S' and 'A' share one formula here, unlike in the real routine.
        default:
            return mn * mn + 2 * mn + mx;
    }
}
std::int64_t zgesdd_lrwork(char jobz, std::int64_t mn, std::int64_t mx)
{
    if (std::toupper(static_cast<unsigned char>(jobz)) == 'N') return 7 * mn;
    // With mn = 100 and mx = 160 the two candidates are 507 and 521, so 52,100 elements are
    // returned.
    return mn * std::max(5 * mn + 7, 2 * mx + 2 * mn + 1);
}

// The QR-iteration SVDs with the fixed workspaces 10·max(M, N) (real) and 5·max(M, N)
// (complex), both above LAPACK's documented minimum. Return the routine's status.
int run_dgesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt,
               int ldvt)
{
    const std::int64_t mx = std::max(m, n);
    // The product is formed in 64 bits because mx is, and is then narrowed with a check. A fixed
    // size saves the workspace query.
    const int lwork = checked_int(10 * mx, "dgesvd_", "workspace");
    auto work = scratch<double>(lwork);
    int status = 0;
    // The trailing one_char arguments are the hidden lengths that Fortran expects for character
    // arguments, one for each job letter. The status is returned, not thrown, so that mygesvd and
    // retry_or_raise can each report it in their own way.
    dgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work.get(), &lwork, &status, one_char, one_char);
    return status;
}
int run_zgesvd(char jobu, char jobvt, int m, int n, zcomplex* a, int lda, double* s, zcomplex* u, int ldu, zcomplex* vt,
               int ldvt)
{
    const std::int64_t mx = std::max(m, n), mn = std::min(m, n);
    const int lwork = checked_int(5 * mx, "zgesvd_", "workspace");
    auto work = scratch<zcomplex>(lwork);
    // The complex routine needs a separate real workspace, sized by the smaller dimension.
    auto rwork = scratch<double>(checked_int(5 * mn, "zgesvd_", "real workspace"));
    int status = 0;
    zgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work.get(), &lwork, rwork.get(), &status, one_char,
            one_char);
    return status;
}

// A non-converged divide-and-conquer SVD is retried once by QR iteration on the saved input.
template <class T, class Retry>
void retry_or_raise(const char* routine, const char* retry_routine, int status, char jobz, int m, int n, T* a, int lda,
                    const T* saved, int* info, Retry retry)
{
    if (status == 0) {
        if (info) *info = 0;
        return;
    }
    // A negative status means an illegal argument, which another algorithm would not cure, so
    // there is no retry.
    if (status < 0) throw LapackError(routine, status, describe_failure(routine, status));
    // The failed run has overwritten A, so the input must be put back before the second routine
    // reads it. The span is the same one that mygesdd saved.
    std::copy(saved, saved + column_major_span(m, n, lda), a);
    char jobu = 'N', jobvt = 'N';
    gesvd_jobs_for(jobz, m, n, jobu, jobvt);
    // The callback writes to the same S, U and V as the first run, so whatever that run left there
    // is replaced.
    const int second = retry(jobu, jobvt);
    // The exception carries the name and status of the second routine, while its text begins with
    // the first failure so that both causes are visible.
    if (second != 0)
        throw LapackError(retry_routine, second,
                          describe_failure(routine, status) + "; the retry with " + retry_routine +
                              " failed as well: " + describe_failure(retry_routine, second));
    // A successful retry reports 0 as well, so the caller cannot tell which algorithm produced the
    // result.
    if (info) *info = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BLAS

namespace {

// The row-major product c = a·b: read column-major, b is bᵀ (N × M) and a is aᵀ (M × L), and
// bᵀ·aᵀ = (a·b)ᵀ is the row-major L × N product.
template <class T, class Gemm>
void rowmajor_product(int L, int M, int N, const T* a, const T* b, T* c, Gemm gemm)
{
    require_nonnegative("mmul", {L, M, N});
    // The result has no elements, so there is nothing to write. This comes before the M == 0 case,
    // which does write.
    if (L == 0 || N == 0) return;
    if (M == 0) return zero_fill(c, static_cast<std::size_t>(L) * static_cast<std::size_t>(N));
    // For L = 2, M = 3, N = 4 the routine is asked for a 4 x 2 column-major result with leading
    // dimensions 4 for b, 3 for a and 4 for c. Each equals the row length of its row-major array,
    // so the arrays must be packed without gaps.
    pieced_product::gemm('N', 'N', N, L, M, b, N, a, M, c, N, gemm);
}

template <class T, class Dot>
T dot(int L, const T* vec1, const T* vec2, Dot routine)
{
    require_nonnegative("mydot", {L});
    if (L == 0) return 0.0;
    const int inc = 1;
    // Stays in scope until the routine has returned its value.
    SequentialBlas sequential;
    return routine(&L, vec1, &inc, vec2, &inc);
}

template <class T, class Gemv>
void gemv_rowmajor(const int M, const int N, const T* A, const int lda, const T* x, T* y, char OP, Gemv gemv)
{
    require_nonnegative("mygemv", {M, N});
    if (!is_op(OP)) throw std::invalid_argument(std::string("mygemv: unknown operation ") + OP);
    // The routine sees the column-major N × M matrix Aᵀ: 'N' yields Aᵀ·x (N entries), 'T' or
    // 'C' yields A·x (M entries).
    const int out = is_no_transpose(OP) ? N : M;
    // With M = 2 and N = 3, 'N' reads 2 entries of x and writes 3 to y, while 'T' reads 3 and
    // writes 2.
    const int in = is_no_transpose(OP) ? M : N;
    if (out == 0) return;
    // An empty sum still defines y, so it is zeroed rather than left as it was.
    if (in == 0) return zero_fill(y, static_cast<std::size_t>(out));
    // lda is the distance between rows here, hence the comparison with the number of columns N and
    // not with M.
    if (lda < std::max(1, N))
        throw std::invalid_argument("mygemv: row length " + std::to_string(lda) + " is shorter than the " +
                                    std::to_string(N) + " columns");
    const T one = 1.0, zero = 0.0;
    const int inc = 1;
    SequentialBlas sequential;
    // N is passed before M because the routine sees the transposed matrix. With a zero beta BLAS
    // does not read y, so y may be uninitialised on entry.
    gemv(&OP, &N, &M, &one, A, &lda, x, &inc, &zero, y, &inc, one_char);
}

template <class T, class Gemm>
void gemm_colmajor(const char op1, const char op2, const int M, const int N, const int K, const T* A, const int lda,
                   const T* B, const int ldb, T* C, const int ldc, Gemm gemm)
{
    require_nonnegative("mygemm", {M, N, K});
    if (!is_op(op1) || !is_op(op2)) throw std::invalid_argument(std::string("mygemm: unknown operation ") + op1 + op2);
    if (M == 0 || N == 0) return;
    if (ldc < M) throw std::invalid_argument("mygemm: ldc " + std::to_string(ldc) + " < M");
    // Columns are cleared one by one so that padding stays untouched: with M = 2 and ldc = 5, the
    // three elements after each column keep their values.
    if (K == 0) {
        for (int j = 0; j < N; ++j) zero_fill(C + static_cast<std::size_t>(j) * ldc, M);
        return;
    }
    // A is stored as M x K when it is used as it stands and as K x M when transposed, so the
    // needed column length depends on the operation. The same holds for B below.
    if (lda < (is_no_transpose(op1) ? M : K))
        throw std::invalid_argument("mygemm: lda " + std::to_string(lda) + " too small");
    if (ldb < (is_no_transpose(op2) ? K : N))
        throw std::invalid_argument("mygemm: ldb " + std::to_string(ldb) + " too small");
    pieced_product::gemm(op1, op2, M, N, K, A, lda, B, ldb, C, ldc, gemm);
}

}  // namespace

template <>
void mmul<double>(int L, int M, int N, const double* a, const double* b, double* c)
{
    // The element type decides just which BLAS routine is handed on; the checks and the swap of
    // operands are shared with the complex version.
    rowmajor_product(L, M, N, a, b, c, dgemm_);
}

template <>
void mmul<zcomplex>(int L, int M, int N, const zcomplex* a, const zcomplex* b, zcomplex* c)
{
    rowmajor_product(L, M, N, a, b, c, zgemm_);
}

template <>
double mydot<double>(int L, const double* vec1, const double* vec2)
{
    return dot(L, vec1, vec2, ddot_);
}

template <>
zcomplex mydot<zcomplex>(int L, const zcomplex* vec1, const zcomplex* vec2)
{
    // zdotc_ conjugates its first vector, so the order matters: vec1 = (i), vec2 = (1) gives -i,
    // and swapping them gives i.
    return dot(L, vec1, vec2, zdotc_);
}

template <>
void mygemv<double>(const int M, const int N, const double* A, const int lda, const double* x, double* y, char OP)
{
    gemv_rowmajor(M, N, A, lda, x, y, OP, dgemv_);
}

template <>
void mygemv<zcomplex>(const int M, const int N, const zcomplex* A, const int lda, const zcomplex* x, zcomplex* y,
                      char OP)
{
    gemv_rowmajor(M, N, A, lda, x, y, OP, zgemv_);
}

template <>
void mygemm<double>(const char op1, const char op2, const int M, const int N, const int K, const double* A,
                    const int lda, const double* B, const int ldb, double* C, const int ldc)
{
    gemm_colmajor(op1, op2, M, N, K, A, lda, B, ldb, C, ldc, dgemm_);
}

template <>
void mygemm<zcomplex>(const char op1, const char op2, const int M, const int N, const int K, const zcomplex* A,
                      const int lda, const zcomplex* B, const int ldb, zcomplex* C, const int ldc)
{
    gemm_colmajor(op1, op2, M, N, K, A, lda, B, ldb, C, ldc, zgemm_);
}

// ---------------------------------------------------------------------------------------------
// LAPACK: symmetric / Hermitian eigenproblem

template <>
void mysheev<double>(const char JOBZ, const char UPLO, const int N, double* A, const int lda, double* w, int* info)
{
    require_nonnegative("mysheev", {N});
    // LAPACK is not called for an empty matrix; info is still set to 0, as after a normal success.
    if (N == 0) return check_status("dsyev_", 0, info);
    char jobz = JOBZ, uplo = UPLO;
    // lwork = -1 turns the first call into a workspace query: LAPACK checks the arguments and
    // stores the best size in query without touching A. The second call does the work.
    int lwork = -1, status = 0;
    double query = 0.0;
    dsyev_(&jobz, &uplo, &N, A, &lda, w, &query, &lwork, &status, one_char, one_char);
    check_status("dsyev_", status, nullptr);
    // 3N - 1 is the documented minimum, 299 for N = 100, and it is computed in 64 bits so that a
    // large N cannot wrap.
    lwork = queried_lwork(query, 3 * static_cast<std::int64_t>(N) - 1, "dsyev_");
    auto work = scratch<double>(lwork);
    dsyev_(&jobz, &uplo, &N, A, &lda, w, work.get(), &lwork, &status, one_char, one_char);
    // This call writes the caller's info, once the eigenvalues are in w.
    check_status("dsyev_", status, info);
}

template <>
void mysheev<zcomplex>(const char JOBZ, const char UPLO, const int N, zcomplex* A, const int lda, double* w, int* info)
{
    require_nonnegative("mysheev", {N});
    if (N == 0) return check_status("zheev_", 0, info);
    char jobz = JOBZ, uplo = UPLO;
    int lwork = -1, status = 0;
    zcomplex query = 0.0;
    // Allocated before the query because both calls take it; its size depends on N alone. N = 1
    // gives 3 - 2 = 1 element.
    auto rwork = scratch<double>(
        checked_int(std::max<std::int64_t>(1, 3 * static_cast<std::int64_t>(N) - 2), "zheev_", "real workspace"));
    zheev_(&jobz, &uplo, &N, A, &lda, w, &query, &lwork, rwork.get(), &status, one_char, one_char);
    check_status("zheev_", status, nullptr);
    // The complex routine reports the size as a complex number, with the count in its real part.
    lwork = queried_lwork(query.real(), 2 * static_cast<std::int64_t>(N) - 1, "zheev_");
    auto work = scratch<zcomplex>(lwork);
    zheev_(&jobz, &uplo, &N, A, &lda, w, work.get(), &lwork, rwork.get(), &status, one_char, one_char);
    check_status("zheev_", status, info);
}

// ---------------------------------------------------------------------------------------------
// LAPACK: singular value decompositions

template <>
void mygesdd<double>(const char JOBU, const char /*JOBVT*/, const int M, const int N, double* A, const int lda,
                     double* S, double* U, const int ldu, double* V, const int ldv, int* info)
{
    require_nonnegative("mygesdd", {M, N});
    if (M == 0 || N == 0) return check_status("dgesdd_", 0, info);
    const std::int64_t mn = std::min(M, N), mx = std::max(M, N);
    // The divide-and-conquer routine takes a single letter for both factors, so JOBU decides and
    // the second job argument is ignored.
    char jobz = JOBU;
    // Worked out before the query, so a matrix too large for 32-bit workspace sizes throws before
    // LAPACK is entered.
    const int minimum = checked_int(dgesdd_min_lwork(jobz, mn, mx), "dgesdd_", "workspace");
    auto iwork = std::unique_ptr<int[]>(new int[checked_int(8 * mn, "dgesdd_", "integer workspace")]);

    int lwork = -1, status = 0;
    double query[3] = {0.0, 0.0, 0.0};
    dgesdd_(&jobz, &M, &N, A, &lda, S, U, &ldu, V, &ldv, query, &lwork, iwork.get(), &status, one_char);
    check_status("dgesdd_", status, nullptr);  // the query has validated every argument
    lwork = queried_lwork(query[0], minimum, "dgesdd_");
    // LAPACK destroys A; keep the input for the retry by QR iteration.
    std::unique_ptr<double[]> saved(new double[column_major_span(M, N, lda)]);
    // Placed after the query on purpose: the query leaves A intact and has already rejected an lda
    // that is too small, so the span copied here is well defined.
    std::copy(A, A + column_major_span(M, N, lda), saved.get());
    auto work = scratch<double>(lwork);
    dgesdd_(&jobz, &M, &N, A, &lda, S, U, &ldu, V, &ldv, work.get(), &lwork, iwork.get(), &status, one_char);
    // The lambda passes the caller's A again, which retry_or_raise has refilled from saved by the
    // time it calls the lambda.
    retry_or_raise("dgesdd_", "dgesvd_", status, jobz, M, N, A, lda, saved.get(), info,
                   [&](char jobu, char jobvt) { return run_dgesvd(jobu, jobvt, M, N, A, lda, S, U, ldu, V, ldv); });
}

template <>
void mygesdd<zcomplex>(const char JOBU, const char /*JOBVT*/, const int M, const int N, zcomplex* A, const int lda,
                       double* S, zcomplex* U, const int ldu, zcomplex* V, const int ldv, int* info)
{
    require_nonnegative("mygesdd", {M, N});
    if (M == 0 || N == 0) return check_status("zgesdd_", 0, info);
    const std::int64_t mn = std::min(M, N), mx = std::max(M, N);
    char jobz = JOBU;
    const int minimum = checked_int(zgesdd_min_lwork(jobz, mn, mx), "zgesdd_", "workspace");
    // The real workspace as LAPACK 3.11 documents it; the smaller mn·(5·mn + 7) is too small
    // when 1.5·mn + 3 < mx < 17/9·mn and would be overrun.
    auto rwork = scratch<double>(checked_int(zgesdd_lrwork(jobz, mn, mx), "zgesdd_", "real workspace"));
    auto iwork = std::unique_ptr<int[]>(new int[checked_int(8 * mn, "zgesdd_", "integer workspace")]);

    int lwork = -1, status = 0;
    zcomplex query[3] = {0.0, 0.0, 0.0};
    zgesdd_(&jobz, &M, &N, A, &lda, S, U, &ldu, V, &ldv, query, &lwork, rwork.get(), iwork.get(), &status, one_char);
    check_status("zgesdd_", status, nullptr);  // the query has validated every argument
    // The larger of the reported size and the documented minimum is used, so a report that wrapped
    // inside LAPACK cannot lead to a buffer that is too short.
    lwork = queried_lwork(query[0].real(), minimum, "zgesdd_");
    // LAPACK destroys A; keep the input for the retry by QR iteration.
    std::unique_ptr<zcomplex[]> saved(new zcomplex[column_major_span(M, N, lda)]);
    std::copy(A, A + column_major_span(M, N, lda), saved.get());
    auto work = scratch<zcomplex>(lwork);
    zgesdd_(&jobz, &M, &N, A, &lda, S, U, &ldu, V, &ldv, work.get(), &lwork, rwork.get(), iwork.get(), &status,
            one_char);
    // Works as in the real version, with zgesvd_ as the second routine. That run allocates its own
    // workspaces, so the ones above are not reused.
    retry_or_raise("zgesdd_", "zgesvd_", status, jobz, M, N, A, lda, saved.get(), info,
                   [&](char jobu, char jobvt) { return run_zgesvd(jobu, jobvt, M, N, A, lda, S, U, ldu, V, ldv); });
}

template <>
void mygesvd<double>(const char JOBU, const char JOBVT, const int M, const int N, double* A, const int lda, double* S,
                     double* U, const int ldu, double* V, const int ldv, int* info)
{
    require_nonnegative("mygesvd", {M, N});
    if (M == 0 || N == 0) return check_status("dgesvd_", 0, info);
    // There is neither a query nor a retry here: any nonzero status from the single run becomes a
    // LapackError. A is not saved, so its contents are lost.
    check_status("dgesvd_", run_dgesvd(JOBU, JOBVT, M, N, A, lda, S, U, ldu, V, ldv), info);
}

template <>
void mygesvd<zcomplex>(const char JOBU, const char JOBVT, const int M, const int N, zcomplex* A, const int lda,
                       double* S, zcomplex* U, const int ldu, zcomplex* V, const int ldv, int* info)
{
    require_nonnegative("mygesvd", {M, N});
    if (M == 0 || N == 0) return check_status("zgesvd_", 0, info);
    check_status("zgesvd_", run_zgesvd(JOBU, JOBVT, M, N, A, lda, S, U, ldu, V, ldv), info);
}

// ---------------------------------------------------------------------------------------------
// LAPACK: general eigenproblem

template <>
void mygeev<double>(const char JOBL, const char JOBR, const int N, double* A, zcomplex* w, double* VL, double* VR,
                    int* info)
{
    require_nonnegative("mygeev", {N});
    if (N == 0) return check_status("dgeev_", 0, info);
    char jobl = JOBL, jobr = JOBR;
    // Asking for either set of eigenvectors raises the minimum workspace from 3N to 4N, for N = 50
    // from 150 to 200.
    const bool vectors =
        std::toupper(static_cast<unsigned char>(jobl)) == 'V' || std::toupper(static_cast<unsigned char>(jobr)) == 'V';
    // The real routine returns the real and imaginary parts of the eigenvalues in two arrays,
    // which are joined into w at the end.
    auto wr = scratch<double>(N), wi = scratch<double>(N);
    int lwork = -1, status = 0;
    double query = 0.0;
    // N is also the leading dimension of A, VL and VR, so these arrays must be packed N x N
    // without padding.
    dgeev_(&jobl, &jobr, &N, A, &N, wr.get(), wi.get(), VL, &N, VR, &N, &query, &lwork, &status, one_char, one_char);
    check_status("dgeev_", status, nullptr);
    lwork = queried_lwork(query, (vectors ? 4 : 3) * static_cast<std::int64_t>(N), "dgeev_");
    auto work = scratch<double>(lwork);
    dgeev_(&jobl, &jobr, &N, A, &N, wr.get(), wi.get(), VL, &N, VR, &N, work.get(), &lwork, &status, one_char,
           one_char);
    check_status("dgeev_", status, info);
    // Reached on success alone, so w is untouched when an exception is thrown. VL and VR stay as
    // dgeev_ leaves them: for a complex conjugate pair, one column holds the real part of the
    // vector and the next its imaginary part.
    for (int k = 0; k < N; ++k) w[k] = zcomplex(wr[k], wi[k]);
}

template <>
void mygeev<zcomplex>(const char JOBL, const char JOBR, const int N, zcomplex* A, zcomplex* w, zcomplex* VL,
                      zcomplex* VR, int* info)
{
    require_nonnegative("mygeev", {N});
    if (N == 0) return check_status("zgeev_", 0, info);
    char jobl = JOBL, jobr = JOBR;
    auto rwork = scratch<double>(checked_int(2 * static_cast<std::int64_t>(N), "zgeev_", "real workspace"));
    int lwork = -1, status = 0;
    zcomplex query = 0.0;
    // Unlike the real version, this routine writes the complex eigenvalues straight into w, so no
    // joining step follows.
    zgeev_(&jobl, &jobr, &N, A, &N, w, VL, &N, VR, &N, &query, &lwork, rwork.get(), &status, one_char, one_char);
    check_status("zgeev_", status, nullptr);
    lwork = queried_lwork(query.real(), 2 * static_cast<std::int64_t>(N), "zgeev_");
    auto work = scratch<zcomplex>(lwork);
    zgeev_(&jobl, &jobr, &N, A, &N, w, VL, &N, VR, &N, work.get(), &lwork, rwork.get(), &status, one_char, one_char);
    check_status("zgeev_", status, info);
}
