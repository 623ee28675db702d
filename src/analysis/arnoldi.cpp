#include "analysis/arnoldi.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>

#include <boost/random/lagged_fibonacci.hpp>

#include "tensor/thread_team.hpp"

// ARPACK's Fortran entry points; the trailing size_t arguments are the hidden lengths of the
// character arguments, in the order the characters appear. Fortran logicals are int.
extern "C" {
void dnaupd_(int* ido, const char* bmat, const int* n, const char* which, const int* nev, const double* tol,
             double* resid, const int* ncv, double* v, const int* ldv, int* iparam, int* ipntr, double* workd,
             double* workl, const int* lworkl, int* info, std::size_t bmat_len, std::size_t which_len);
void dneupd_(const int* rvec, const char* howmny, int* select, double* dr, double* di, double* z, const int* ldz,
             const double* sigmar, const double* sigmai, double* workev, const char* bmat, const int* n,
             const char* which, const int* nev, const double* tol, double* resid, const int* ncv, double* v,
             const int* ldv, int* iparam, int* ipntr, double* workd, double* workl, const int* lworkl, int* info,
             std::size_t howmny_len, std::size_t bmat_len, std::size_t which_len);
}

namespace {

using cplx = std::complex<double>;

// ARPACK's reverse communication keeps its state in SAVE variables: one run at a time.
std::mutex& arpack_lock()
{
    static std::mutex m;
    return m;
}

// Positions of the arrays that dnaupd lays out in `workl`, from its 1-based pointers.
struct RitzArrays {
    const double* real;
    const double* imag;
    const double* estimates;
};

RitzArrays ritz_arrays(const std::vector<double>& workl, const int* ipntr)
{
    return {&workl[ipntr[5] - 1], &workl[ipntr[6] - 1], &workl[ipntr[7] - 1]};
}

// ARPACK's convergence test for one Ritz value (dnconv), with LAPACK's relative machine
// precision.
bool meets_tolerance(double re, double im, double estimate, double tol)
{
    static const double eps23 = std::pow(std::numeric_limits<double>::epsilon() / 2, 2.0 / 3.0);
    return estimate <= tol * std::max(eps23, std::hypot(re, im));
}

bool larger_magnitude(const cplx& a, const cplx& b)
{
    return std::abs(a) > std::abs(b);
}

bool descending_real_part(const cplx& a, const cplx& b)
{
    if (a.real() != b.real()) return a.real() > b.real();
    return a.imag() > b.imag();
}

void check_settings(int n, const ArnoldiSettings& s, int ncv)
{
    if (s.eigenvalues < 1)
        throw std::invalid_argument("Arnoldi: the number of eigenvalues must be positive, not " +
                                    std::to_string(s.eigenvalues) + ".");
    if (!(s.tolerance > 0)) throw std::invalid_argument("Arnoldi: the tolerance must be positive.");
    if (s.max_iterations < 1) throw std::invalid_argument("Arnoldi: the iteration limit must be positive.");
    if (s.deflation_rounds < 0) throw std::invalid_argument("Arnoldi: the deflation rounds must not be negative.");
    if (n < s.eigenvalues + 2)
        throw std::invalid_argument("Arnoldi: " + std::to_string(s.eigenvalues) +
                                    " eigenvalues need a space of at least " + std::to_string(s.eigenvalues + 2) +
                                    " dimensions, not " + std::to_string(n) + ".");
    if (ncv < s.eigenvalues + 2 || ncv > n)
        throw std::invalid_argument("Arnoldi: Krylov dimension " + std::to_string(ncv) + " outside " +
                                    std::to_string(s.eigenvalues + 2) + " .. " + std::to_string(n) + ".");
}

// An orthonormal basis of an invariant subspace found so far, n entries per column, and the
// projection onto its complement.
class Deflation {
public:
    explicit Deflation(int n) : n_(static_cast<std::size_t>(n)) {}

    int size() const { return static_cast<int>(columns_.size() / n_); }

    // x -= Q (Q^T x).
    void project_out(double* x) const
    {
        for (std::size_t c = 0; c < columns_.size(); c += n_) {
            const double* q = &columns_[c];
            double dot = 0;
            for (std::size_t r = 0; r < n_; ++r) dot += q[r] * x[r];
            for (std::size_t r = 0; r < n_; ++r) x[r] -= dot * q[r];
        }
    }

    // Adds the columns of `block` (n x count, column-major) after orthogonalising them against
    // the basis and each other, twice, since ARPACK's Schur vectors of the deflated map are
    // orthogonal to the basis only to rounding.
    void add(const double* block, int count)
    {
        std::vector<double> col(n_);
        for (int k = 0; k < count; ++k) {
            std::copy(block + static_cast<std::size_t>(k) * n_, block + static_cast<std::size_t>(k + 1) * n_,
                      col.begin());
            project_out(col.data());
            project_out(col.data());
            double norm = 0;
            for (double e : col) norm += e * e;
            norm = std::sqrt(norm);
            if (!(norm > 1e-8)) continue;  // already spanned
            for (double& e : col) e /= norm;
            columns_.insert(columns_.end(), col.begin(), col.end());
        }
    }

private:
    std::size_t n_;
    std::vector<double> columns_;
};

// One ARPACK run for the `nev` eigenvalues of largest magnitude of P A P, with P the
// projection off the deflated subspace (the identity when that is empty).
struct Run {
    std::vector<cplx> converged;    // from dneupd, nconv entries (nev + 1 for a split pair)
    std::vector<cplx> unconverged;  // the largest other Ritz values, to complete nev
    std::vector<double> schur;      // n x converged.size() Schur vectors, column-major, if asked
    int iterations = 0;             // Arnoldi iterations: the restarts and the closing pass
    int products = 0;
};

// The iteration lines are numbered on from `earlier_iterations`, the iterations of the runs
// before this one in the same call.
Run run_arpack(int n, LinearMap const& apply, const Deflation& deflation, int nev, int ncv, double tol,
               int max_iterations, bool want_schur, int earlier_iterations, std::ostream& progress)
{
    const int lworkl = 3 * ncv * ncv + 6 * ncv;
    const std::size_t un = static_cast<std::size_t>(n);
    std::vector<double> resid(un), v(un * static_cast<std::size_t>(ncv)), workd(3 * un),
        workl(static_cast<std::size_t>(lworkl));

    // The start vector (info = 1 tells ARPACK to take it as given).
    boost::lagged_fibonacci607 rng;
    for (double& r : resid) r = rng();
    deflation.project_out(resid.data());

    int iparam[11] = {};
    iparam[0] = 0;  // shifts through reverse communication: the hook that reports progress
    iparam[2] = max_iterations;
    iparam[6] = 1;  // regular mode, OP = A
    int ipntr[14] = {};
    int ido = 0;
    int info = 1;

    Run run;
    const auto report_iteration = [&](int converged) {
        ++run.iterations;
        progress << "Arnoldi iteration " << earlier_iterations + run.iterations << ": " << std::min(converged, nev)
                 << " of " << nev << " eigenvalues converged" << std::endl;
    };
    for (;;) {
        {
            // ARPACK's own BLAS calls work on a few vectors, where threads only cost; the map
            // keeps whatever threading it has.
            SequentialBlas sequential;
            dnaupd_(&ido, "I", &n, "LM", &nev, &tol, resid.data(), &ncv, v.data(), &n, iparam, ipntr, workd.data(),
                    workl.data(), &lworkl, &info, 1, 2);
        }
        if (ido == -1 || ido == 1) {
            double* y = &workd[static_cast<std::size_t>(ipntr[1] - 1)];
            apply(&workd[static_cast<std::size_t>(ipntr[0] - 1)], y);
            // The input is in the complement already: ARPACK's basis vectors are combinations
            // of the start vector and earlier outputs.
            deflation.project_out(y);
            ++run.products;
        } else if (ido == 3) {
            // One restart: the Ritz values are sorted with the np unwanted ones first. Report how
            // many wanted ones have converged, then hand back the unwanted ones as exact shifts,
            // which is what ARPACK itself would apply.
            const int np = iparam[7];
            const RitzArrays ritz = ritz_arrays(workl, ipntr);
            int converged = 0;
            for (int j = np; j < ncv; ++j)
                if (meets_tolerance(ritz.real[j], ritz.imag[j], ritz.estimates[j], tol)) ++converged;
            report_iteration(converged);
            const std::vector<double> re(ritz.real, ritz.real + np), im(ritz.imag, ritz.imag + np);
            double* shifts = &workl[static_cast<std::size_t>(ipntr[13] - 1)];
            std::copy(re.begin(), re.end(), shifts);
            std::copy(im.begin(), im.end(), shifts + np);
        } else {
            break;
        }
    }
    // info 1 (restart limit) and 3 (no shift applicable) leave usable Ritz values.
    if (info < 0) throw std::runtime_error("Arnoldi: dnaupd failed with code " + std::to_string(info) + ".");
    // The closing pass, which converged or met the restart limit, ends without a restart and so
    // without an ido = 3 call; ARPACK counts it too (iparam[2] = restarts + 1).
    const int nconv = std::max(iparam[4], 0);
    report_iteration(nconv);

    // dnaupd leaves the Ritz values of its last factorization with the converged ones first;
    // they complete the list when fewer than nev have converged. Taken before dneupd reuses
    // the work space.
    if (nconv < nev) {
        const RitzArrays ritz = ritz_arrays(workl, ipntr);
        for (int j = nconv; j < ncv; ++j) run.unconverged.emplace_back(ritz.real[j], ritz.imag[j]);
        std::stable_sort(run.unconverged.begin(), run.unconverged.end(), larger_magnitude);
        run.unconverged.resize(static_cast<std::size_t>(nev - nconv));
    }
    if (nconv == 0) return run;

    const int rvec = want_schur ? 1 : 0;
    std::vector<int> select(static_cast<std::size_t>(ncv));
    std::vector<double> dr(static_cast<std::size_t>(nev) + 1), di(static_cast<std::size_t>(nev) + 1),
        z(want_schur ? un * (static_cast<std::size_t>(nev) + 1) : 1), workev(3 * static_cast<std::size_t>(ncv));
    const double sigmar = 0, sigmai = 0;
    const int ldz = want_schur ? n : 1;
    int ierr = 0;
    // Z is separate from V, so that V keeps the Schur vectors of the converged eigenvalues in
    // its leading columns.
    SequentialBlas sequential;
    dneupd_(&rvec, "A", select.data(), dr.data(), di.data(), z.data(), &ldz, &sigmar, &sigmai, workev.data(), "I", &n,
            "LM", &nev, &tol, resid.data(), &ncv, v.data(), &n, iparam, ipntr, workd.data(), workl.data(), &lworkl,
            &ierr, 1, 1, 2);
    if (ierr < 0) throw std::runtime_error("Arnoldi: dneupd failed with code " + std::to_string(ierr) + ".");
    const int found = std::min(std::max(iparam[4], 0), nev + 1);
    for (int k = 0; k < found; ++k) run.converged.emplace_back(dr[k], di[k]);
    // A failed reordering of the Schur form (ierr 1) leaves the values but no usable vectors.
    if (want_schur && ierr == 0) run.schur.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(un * found));
    return run;
}

}  // namespace

ArnoldiResult arnoldi_eigenvalues(int n, LinearMap const& apply, ArnoldiSettings const& settings,
                                  std::ostream& progress)
{
    const int nev = settings.eigenvalues;
    const int ncv = settings.krylov_dimension > 0 ? settings.krylov_dimension : std::min(n, 2 * nev + 1);
    check_settings(n, settings, ncv);
    const double tol = settings.tolerance;

    std::lock_guard<std::mutex> guard(arpack_lock());
    ArnoldiResult result;
    Deflation deflation(n);
    const bool deflate = settings.deflation_rounds > 0;
    Run run = run_arpack(n, apply, deflation, nev, ncv, tol, settings.max_iterations, deflate, 0, progress);
    result.iterations = run.iterations;
    result.products = run.products;
    std::vector<cplx> found = run.converged;

    // A Krylov space of one start vector holds one direction of each eigenspace, so a
    // degenerate eigenvalue shows up once. Look for further copies in the map restricted to
    // the complement of the invariant subspace found, until a round adds nothing among the
    // leading nev.
    const int nev_check = std::max(2, nev / 4);
    // A check that cannot converge quickly (a clustered remainder) is not worth many products.
    const int check_restarts = 30;
    if (deflate && static_cast<int>(found.size()) >= nev && !run.schur.empty()) {
        deflation.add(run.schur.data(), static_cast<int>(run.converged.size()));
        for (int round = 1; round <= settings.deflation_rounds; ++round) {
            const int rest = n - deflation.size();
            if (rest < nev_check + 2) break;
            std::sort(found.begin(), found.end(), larger_magnitude);
            const double threshold = std::abs(found[static_cast<std::size_t>(nev - 1)]) * (1 + tol);
            progress << "Arnoldi deflation round " << round << ": looking past " << deflation.size()
                     << " converged eigenvalues" << std::endl;
            Run check =
                run_arpack(n, apply, deflation, nev_check, std::min(rest, 2 * nev_check + 1), tol,
                           std::min(settings.max_iterations, check_restarts), true, result.iterations, progress);
            result.iterations += check.iterations;
            result.products += check.products;
            bool added = false;
            for (const cplx& z : check.converged)
                if (std::abs(z) > threshold) added = true;
            found.insert(found.end(), check.converged.begin(), check.converged.end());
            if (!added || check.schur.empty()) break;
            deflation.add(check.schur.data(), static_cast<int>(check.converged.size()));
        }
    }

    // The nev of largest magnitude, completed by unconverged Ritz values if need be.
    std::sort(found.begin(), found.end(), larger_magnitude);
    result.converged = std::min(static_cast<int>(found.size()), nev);
    found.resize(static_cast<std::size_t>(result.converged));
    for (const cplx& z : run.unconverged) {
        if (static_cast<int>(found.size()) >= nev) break;
        found.push_back(z);
    }
    std::sort(found.begin(), found.end(), descending_real_part);
    result.eigenvalues = found;

    progress << "Arnoldi finished after " << result.iterations << " iterations and " << result.products
             << " products: " << result.converged << " of " << nev << " eigenvalues converged" << std::endl;
    return result;
}
