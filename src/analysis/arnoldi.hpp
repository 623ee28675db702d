// Leading eigenvalues of a real linear map known only through its product y = A x, by the
// implicitly restarted Arnoldi method of ARPACK (dnaupd/dneupd, regular mode, no B-matrix).
//
// Contract of `arnoldi_eigenvalues(n, apply, settings, progress)`:
//  - Asks for `settings.eigenvalues` eigenvalues of largest magnitude of the n x n map `apply`
//    to the relative accuracy `settings.tolerance` (ARPACK's test: Ritz estimate at most
//    tolerance * max(eps^(2/3), |lambda|)), with at most `settings.max_iterations` implicit
//    restarts per run on a Krylov space of `settings.krylov_dimension` vectors (0: min(n,
//    2 nev + 1)). An Arnoldi iteration extends the factorization to the full Krylov space and
//    tests the Ritz values; each one ends in a restart except the last of a run, which has
//    converged or met the limit, so a run takes at most max_iterations + 1 iterations.
//  - The start vector is the first n draws of a fresh, default-seeded
//    boost::lagged_fibonacci607, so every call with the same map gives the same numbers.
//  - `apply(x, y)` must write the n entries of A x into y; x and y point at n doubles each,
//    never at the same storage. It is called once per product, one vector at a time.
//  - The result holds exactly `settings.eigenvalues` eigenvalues, sorted by descending real
//    part (ties: larger imaginary part first). The converged ones come from dneupd; when the
//    restart limit is reached first, the list is completed with the largest-magnitude Ritz
//    values of the last Arnoldi factorization, which have not met the tolerance. `converged`
//    tells how many did.
//  - Degenerate eigenvalues: the Krylov space of one start vector holds only one direction of
//    an eigenspace, so a single run finds each degenerate eigenvalue once. When every wanted
//    eigenvalue has converged, up to `settings.deflation_rounds` further runs look for the
//    largest max(2, nev/4) eigenvalues (at most 30 restarts each) of the map restricted to
//    the complement of the invariant subspace found so far (spanned by ARPACK's Schur
//    vectors); a round that finds
//    nothing larger than the nev-th eigenvalue ends the search. The list is the nev largest
//    in magnitude of all converged eigenvalues found.
//  - Progress goes to `progress`: one line per Arnoldi iteration of every run, the first run's
//    and each deflation round's, its last one included, "Arnoldi iteration <k>: <c> of <m>
//    eigenvalues converged", with k counted 1, 2, ... across all runs of the call (not anew
//    per run) and m = nev, or the count of a deflation round. Each round is announced before
//    its iterations by "Arnoldi deflation round <r>: looking past <d> converged eigenvalues",
//    d the dimension of the subspace projected out. One closing line "Arnoldi finished after
//    <k> iterations and <p> products: <c> of <nev> eigenvalues converged" follows, with the
//    totals over all runs: k is the number of iteration lines (the last one's number), p the
//    number of calls of `apply`. The result's `iterations` and `products` hold the same totals.
//  - n < nev + 2 (ARPACK needs two spare Krylov dimensions), nev < 1, a tolerance <= 0, a
//    negative round count or a Krylov dimension outside nev + 2 .. n raises
//    std::invalid_argument; an ARPACK error code
//    raises std::runtime_error naming the routine and the code. An exception thrown by
//    `apply` propagates.
//  - ARPACK keeps its iteration state in static storage: calls are serialised by a lock, and
//    `apply` must not start another Arnoldi run.
#ifndef MERA_ANALYSIS_ARNOLDI_HPP
#define MERA_ANALYSIS_ARNOLDI_HPP

#include <complex>
#include <functional>
#include <iosfwd>
#include <vector>

struct ArnoldiSettings {
    int eigenvalues = 40;
    double tolerance = 1e-8;
    int max_iterations = 150;
    int krylov_dimension = 0;  // 0: min(n, 2 * eigenvalues + 1)
    int deflation_rounds = 3;  // searches for further copies of degenerate eigenvalues
};

struct ArnoldiResult {
    std::vector<std::complex<double>> eigenvalues;  // descending real part
    int converged = 0;                              // eigenvalues that met the tolerance
    int iterations = 0;                             // Arnoldi iterations of all runs
    int products = 0;                               // calls of the map, all runs
};

// y = A x on n entries each.
using LinearMap = std::function<void(const double* x, double* y)>;

ArnoldiResult arnoldi_eigenvalues(int n, LinearMap const& apply, ArnoldiSettings const& settings,
                                  std::ostream& progress);

#endif  // MERA_ANALYSIS_ARNOLDI_HPP
