// The ARPACK wrapper on dense maps with a known spectrum, hidden in a random basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/arnoldi.hpp"

namespace {

using cplx = std::complex<double>;

// A dense n x n row-major matrix.
struct Dense {
    int n;
    std::vector<double> a;
    explicit Dense(int n_) : n(n_), a(static_cast<std::size_t>(n_) * n_, 0.0) {}
    double& operator()(int r, int c) { return a[static_cast<std::size_t>(r) * n + c]; }
    double operator()(int r, int c) const { return a[static_cast<std::size_t>(r) * n + c]; }
};

Dense multiply(const Dense& x, const Dense& y)
{
    Dense z(x.n);
    for (int i = 0; i < x.n; ++i)
        for (int k = 0; k < x.n; ++k)
            for (int j = 0; j < x.n; ++j) z(i, j) += x(i, k) * y(k, j);
    return z;
}

// A random orthogonal matrix: Gram-Schmidt (twice) on Gaussian columns.
Dense random_orthogonal(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    Dense q(n);
    for (int c = 0; c < n; ++c) {
        std::vector<double> col(static_cast<std::size_t>(n));
        for (double& e : col) e = normal(gen);
        for (int pass = 0; pass < 2; ++pass)
            for (int p = 0; p < c; ++p) {
                double dot = 0;
                for (int r = 0; r < n; ++r) dot += q(r, p) * col[r];
                for (int r = 0; r < n; ++r) col[r] -= dot * q(r, p);
            }
        double norm = 0;
        for (double e : col) norm += e * e;
        norm = std::sqrt(norm);
        for (int r = 0; r < n; ++r) q(r, c) = col[r] / norm;
    }
    return q;
}

// Q T Q^T for a block upper-triangular T: the real eigenvalues on the diagonal, each complex
// pair a +- ib as a 2 x 2 block [[a, b], [-b, a]], and a random strictly upper part so that
// the map is not normal.
Dense map_with_spectrum(const std::vector<double>& real_ev, const std::vector<cplx>& pairs, unsigned seed)
{
    const int n = static_cast<int>(real_ev.size() + 2 * pairs.size());
    Dense t(n);
    std::mt19937 gen(seed + 1);
    std::uniform_real_distribution<double> coupling(-0.5, 0.5);
    int k = 0;
    for (const cplx& z : pairs) {
        t(k, k) = z.real();
        t(k, k + 1) = z.imag();
        t(k + 1, k) = -z.imag();
        t(k + 1, k + 1) = z.real();
        k += 2;
    }
    for (double e : real_ev) t(k, k) = e, ++k;
    // Couplings on a narrow band, each scaled by the gap of its two eigenvalues: the map stays
    // diagonalisable with a well-conditioned eigenbasis (as a superoperator is), and equal
    // eigenvalues stay uncoupled (no Jordan block).
    for (int r = 0; r < n; ++r)
        for (int c = r + 1; c < std::min(n, r + 4); ++c)
            if (!(c == r + 1 && t(c, r) != 0)) t(r, c) += coupling(gen) * std::abs(t(r, r) - t(c, c));
    const Dense q = random_orthogonal(n, seed);
    Dense qt(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) qt(r, c) = q(c, r);
    return multiply(multiply(q, t), qt);
}

LinearMap as_map(const Dense& m, int* calls = nullptr)
{
    return [&m, calls](const double* x, double* y) {
        if (calls) ++*calls;
        for (int r = 0; r < m.n; ++r) {
            double s = 0;
            for (int c = 0; c < m.n; ++c) s += m(r, c) * x[c];
            y[r] = s;
        }
    };
}

// Scaling dimensions of a small conformal tower (Ising-like primaries and descendants), then an
// evenly spaced tail; 3^-Delta each.
std::vector<double> tower_eigenvalues(int n)
{
    std::vector<double> deltas = {0, 0.125, 1, 1.125, 1.125, 2, 2, 2.125, 2.125, 2.125};
    for (int k = 0; static_cast<int>(deltas.size()) < n; ++k) deltas.push_back(2.2 + 0.04 * k);
    std::vector<double> ev;
    for (double d : deltas) ev.push_back(std::pow(3.0, -d));
    return ev;
}

// y = diag(d) x.
LinearMap diagonal_map(const std::vector<double>& d, int* calls = nullptr)
{
    return [&d, calls](const double* x, double* y) {
        if (calls) ++*calls;
        for (std::size_t r = 0; r < d.size(); ++r) y[r] = d[r] * x[r];
    };
}

// The progress text of one call, split into its runs: runs[0] holds the first run's iteration
// lines, runs[r] those after the announcement of deflation round r. Every line must have one
// of the three forms exactly; anything else is a test failure.
struct ProgressLog {
    struct Iteration {
        int number, converged, wanted;
    };
    std::vector<std::vector<Iteration>> runs{1};
    std::vector<int> rounds;  // as announced
    int closing_lines = 0;
    bool closing_is_last = false;
    int iterations = -1, products = -1, converged = -1, wanted = -1;  // of the closing line
};

ProgressLog parse_progress(const std::string& text)
{
    ProgressLog log;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        log.closing_is_last = false;
        int a = 0, b = 0, c = 0, d = 0;
        std::string again;
        if (std::sscanf(line.c_str(), "Arnoldi iteration %d: %d of %d", &a, &b, &c) == 3) {
            log.runs.back().push_back({a, b, c});
            again = "Arnoldi iteration " + std::to_string(a) + ": " + std::to_string(b) + " of " + std::to_string(c) +
                    " eigenvalues converged";
        } else if (std::sscanf(line.c_str(), "Arnoldi deflation round %d: looking past %d", &a, &b) == 2) {
            log.rounds.push_back(a);
            log.runs.emplace_back();
            again = "Arnoldi deflation round " + std::to_string(a) + ": looking past " + std::to_string(b) +
                    " converged eigenvalues";
        } else if (std::sscanf(line.c_str(), "Arnoldi finished after %d iterations and %d products: %d of %d", &a, &b,
                               &c, &d) == 4) {
            ++log.closing_lines;
            log.closing_is_last = true;
            log.iterations = a, log.products = b, log.converged = c, log.wanted = d;
            again = "Arnoldi finished after " + std::to_string(a) + " iterations and " + std::to_string(b) +
                    " products: " + std::to_string(c) + " of " + std::to_string(d) + " eigenvalues converged";
        }
        EXPECT_EQ(line, again) << "unexpected progress line";
    }
    return log;
}

}  // namespace

TEST(ArnoldiEigenvalues, FindsTheLeadingEigenvaluesOfAHiddenConformalTower)
{
    const int n = 120;
    const std::vector<double> exact = tower_eigenvalues(n);  // already descending
    const Dense m = map_with_spectrum(exact, {}, 7);
    int calls = 0;
    std::ostringstream progress;
    const ArnoldiResult r = arnoldi_eigenvalues(n, as_map(m, &calls), ArnoldiSettings(), progress);

    ASSERT_EQ(r.eigenvalues.size(), 40u);
    EXPECT_EQ(r.converged, 40);
    EXPECT_EQ(r.products, calls);
    for (int k = 0; k < 40; ++k) {
        EXPECT_NEAR(r.eigenvalues[k].real(), exact[k], 1e-8) << "eigenvalue " << k;
        EXPECT_NEAR(r.eigenvalues[k].imag(), 0.0, 1e-8) << "eigenvalue " << k;
    }
    for (int k = 1; k < 40; ++k) EXPECT_GE(r.eigenvalues[k - 1].real(), r.eigenvalues[k].real());

    const std::string text = progress.str();
    EXPECT_NE(text.find("Arnoldi iteration 1: "), std::string::npos) << text;
    EXPECT_NE(text.find(" of 40 eigenvalues converged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Arnoldi finished after " + std::to_string(r.iterations) + " iterations and " +
                        std::to_string(r.products) + " products: 40 of 40 eigenvalues converged\n"),
              std::string::npos)
        << text;
}

TEST(ArnoldiEigenvalues, PicksLargestMagnitudeAndSortsByDescendingRealPart)
{
    // A negative eigenvalue and a complex pair of large magnitude belong to the 40 wanted ones
    // and must end up where their real parts put them.
    std::vector<double> real_ev = tower_eigenvalues(96);
    real_ev.push_back(-0.5);
    const std::vector<cplx> pairs = {cplx(0.2, 0.3)};
    const Dense m = map_with_spectrum(real_ev, pairs, 11);
    const int n = m.n;
    std::ostringstream progress;
    const ArnoldiResult r = arnoldi_eigenvalues(n, as_map(m), ArnoldiSettings(), progress);

    std::vector<cplx> all(real_ev.begin(), real_ev.end());
    all.push_back(cplx(0.2, 0.3));
    all.push_back(cplx(0.2, -0.3));
    std::sort(all.begin(), all.end(), [](cplx a, cplx b) { return std::abs(a) > std::abs(b); });
    all.resize(40);
    std::sort(all.begin(), all.end(),
              [](cplx a, cplx b) { return a.real() != b.real() ? a.real() > b.real() : a.imag() > b.imag(); });

    ASSERT_EQ(r.eigenvalues.size(), 40u);
    EXPECT_EQ(r.converged, 40);
    for (int k = 0; k < 40; ++k) {
        EXPECT_NEAR(r.eigenvalues[k].real(), all[k].real(), 1e-8) << "eigenvalue " << k;
        EXPECT_NEAR(r.eigenvalues[k].imag(), all[k].imag(), 1e-8) << "eigenvalue " << k;
    }
    EXPECT_NEAR(r.eigenvalues.back().real(), -0.5, 1e-8);
}

TEST(ArnoldiEigenvalues, RepeatsItselfExactlyFromTheSameStartVector)
{
    const int n = 90;
    const Dense m = map_with_spectrum(tower_eigenvalues(n), {}, 3);
    std::ostringstream p1, p2;
    const ArnoldiResult a = arnoldi_eigenvalues(n, as_map(m), ArnoldiSettings(), p1);
    const ArnoldiResult b = arnoldi_eigenvalues(n, as_map(m), ArnoldiSettings(), p2);
    EXPECT_EQ(a.eigenvalues, b.eigenvalues);
    EXPECT_EQ(a.products, b.products);
    EXPECT_EQ(p1.str(), p2.str());
}

TEST(ArnoldiEigenvalues, ReturnsAFullListWhenTheRestartLimitStopsIt)
{
    // Eigenvalues packed closely around the 40th: one restart cannot converge them all.
    const int n = 200;
    std::vector<double> ev;
    for (int k = 0; k < n; ++k) ev.push_back(1.0 - 0.002 * k);
    const Dense m = map_with_spectrum(ev, {}, 5);
    ArnoldiSettings s;
    s.max_iterations = 1;
    std::ostringstream progress;
    const ArnoldiResult r = arnoldi_eigenvalues(n, as_map(m), s, progress);

    ASSERT_EQ(r.eigenvalues.size(), 40u);
    EXPECT_LT(r.converged, 40);
    for (int k = 1; k < 40; ++k) EXPECT_GE(r.eigenvalues[k - 1].real(), r.eigenvalues[k].real());
    // Unconverged Ritz values still lie within the spectrum's range, and the dominant one is
    // found well.
    for (const cplx& z : r.eigenvalues) EXPECT_LE(std::abs(z), 1.0 + 1e-6);
    EXPECT_NEAR(r.eigenvalues.front().real(), 1.0, 1e-3);
    EXPECT_NE(progress.str().find("of 40 eigenvalues converged\n"), std::string::npos);
    // The one restart and the closing pass at the limit, which is not followed by a round.
    const ProgressLog log = parse_progress(progress.str());
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_EQ(static_cast<int>(log.runs[0].size()), s.max_iterations + 1);
    EXPECT_EQ(log.runs[0].back().converged, r.converged);
    EXPECT_EQ(log.iterations, s.max_iterations + 1);
    EXPECT_EQ(r.iterations, s.max_iterations + 1);
}

TEST(ArnoldiEigenvalues, RejectsSpacesTooSmallForTheRequest)
{
    const Dense m = map_with_spectrum(tower_eigenvalues(41), {}, 1);
    std::ostringstream progress;
    EXPECT_THROW(arnoldi_eigenvalues(41, as_map(m), ArnoldiSettings(), progress), std::invalid_argument);
    ArnoldiSettings few;
    few.eigenvalues = 5;
    few.krylov_dimension = 6;  // below nev + 2
    EXPECT_THROW(arnoldi_eigenvalues(41, as_map(m), few, progress), std::invalid_argument);
    few.krylov_dimension = 0;
    const ArnoldiResult r = arnoldi_eigenvalues(41, as_map(m), few, progress);
    ASSERT_EQ(r.eigenvalues.size(), 5u);
    EXPECT_NEAR(r.eigenvalues[1].real(), std::pow(3.0, -0.125), 1e-8);
}

TEST(ArnoldiEigenvalues, PassesExceptionsOfTheMapThrough)
{
    const int n = 60;
    std::ostringstream progress;
    ArnoldiSettings s;
    s.eigenvalues = 4;
    int calls = 0;
    const LinearMap failing = [&calls](const double*, double*) {
        if (++calls == 3) throw std::runtime_error("product failed");
    };
    EXPECT_THROW(arnoldi_eigenvalues(n, failing, s, progress), std::runtime_error);
    // ARPACK's saved state is reset by the next run starting with ido = 0.
    const Dense m = map_with_spectrum(tower_eigenvalues(n), {}, 2);
    const ArnoldiResult r = arnoldi_eigenvalues(n, as_map(m), s, progress);
    EXPECT_NEAR(r.eigenvalues[0].real(), 1.0, 1e-8);
}

// A run that converges in its first Arnoldi iteration ends without any restart; that pass
// still gets its line, and it is the one iteration of the closing line.
TEST(ArnoldiProgress, ARunConvergedBeforeItsFirstRestartPrintsOneIterationLine)
{
    struct Case {
        const char* name;
        int n, nev, krylov_dimension, deflation_rounds;
    };
    const Case cases[] = {
        {"the Krylov space is the whole space, no rounds", 12, 4, 12, 0},
        {"rounds allowed, but no room left for one", 6, 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> d;
        for (int k = 0; k < c.n; ++k) d.push_back(std::pow(0.7, k));
        ArnoldiSettings s;
        s.eigenvalues = c.nev;
        s.krylov_dimension = c.krylov_dimension;
        s.deflation_rounds = c.deflation_rounds;
        int calls = 0;
        std::ostringstream progress;
        const ArnoldiResult r = arnoldi_eigenvalues(c.n, diagonal_map(d, &calls), s, progress);

        const std::string nev = std::to_string(c.nev);
        EXPECT_EQ(progress.str(), "Arnoldi iteration 1: " + nev + " of " + nev +
                                      " eigenvalues converged\nArnoldi finished after 1 iterations and " +
                                      std::to_string(calls) + " products: " + nev + " of " + nev +
                                      " eigenvalues converged\n");
        EXPECT_EQ(r.iterations, 1);
        EXPECT_EQ(r.products, calls);
        EXPECT_EQ(r.converged, c.nev);
        ASSERT_EQ(r.eigenvalues.size(), static_cast<std::size_t>(c.nev));
        for (int k = 0; k < c.nev; ++k) EXPECT_NEAR(r.eigenvalues[k].real(), d[k], 1e-10) << "eigenvalue " << k;
    }
}

// With deflation rounds, every run prints its iterations, numbered on across the runs, and the
// closing line's totals are those of all runs: as many iterations as lines, as many products as
// calls of the map.
TEST(ArnoldiProgress, CountsTheIterationsAndProductsOfEveryDeflationRound)
{
    const Dense tower = map_with_spectrum(tower_eigenvalues(120), {}, 7);
    std::vector<double> with_negative = tower_eigenvalues(96);
    with_negative.push_back(-0.5);
    const Dense negative_and_pair = map_with_spectrum(with_negative, {cplx(0.2, 0.3)}, 11);
    // Each eigenvalue five times over, exactly: every round finds further copies.
    std::vector<double> fivefold;
    for (int k = 0; fivefold.size() < 60; ++k)
        for (int m = 0; m < 5; ++m) fivefold.push_back(std::pow(0.95, k));
    // Below 40 well-separated eigenvalues a remainder of complex pairs of one magnitude, whose
    // largest cannot be told apart: the round looking past the 40 meets its restart limit.
    std::vector<double> separated;
    for (int k = 0; k < 40; ++k) separated.push_back(std::pow(0.9, k));
    std::vector<cplx> circle;
    for (int k = 0; k < 40; ++k) circle.push_back(std::polar(0.005, 0.07 * (k + 1)));
    const Dense circle_below = map_with_spectrum(separated, circle, 13);

    struct Case {
        const char* name;
        int n;
        LinearMap map;
        int eigenvalues;
        int rounds;           // expected
        int first_run_lines;  // expected; 0: not fixed by the case
        int last_round_lines;
    };
    const Case cases[] = {
        // Converges before the first restart; the round finds nothing new.
        {"conformal tower", tower.n, as_map(tower), 40, 1, 1, 0},
        {"negative eigenvalue and complex pair", negative_and_pair.n, as_map(negative_and_pair), 40, 1, 0, 0},
        {"fivefold eigenvalues", 60, diagonal_map(fivefold), 8, 3, 0, 0},
        // The round's 30 restarts and its closing pass.
        {"remainder on a circle", circle_below.n, as_map(circle_below), 40, 1, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArnoldiSettings s;
        s.eigenvalues = c.eigenvalues;
        const int round_nev = std::max(2, c.eigenvalues / 4);
        int calls = 0;
        const LinearMap counted = [&calls, &c](const double* x, double* y) {
            ++calls;
            c.map(x, y);
        };
        std::ostringstream progress;
        const ArnoldiResult r = arnoldi_eigenvalues(c.n, counted, s, progress);
        SCOPED_TRACE(progress.str());
        const ProgressLog log = parse_progress(progress.str());

        ASSERT_EQ(static_cast<int>(log.rounds.size()), c.rounds);
        for (std::size_t k = 0; k < log.rounds.size(); ++k) EXPECT_EQ(log.rounds[k], static_cast<int>(k) + 1);

        // Numbered 1, 2, ... on through all runs; each run has at least its closing pass.
        int number = 0;
        for (std::size_t run = 0; run < log.runs.size(); ++run) {
            const std::vector<ProgressLog::Iteration>& lines = log.runs[run];
            EXPECT_GE(lines.size(), 1u) << "run " << run;
            EXPECT_LE(static_cast<int>(lines.size()), (run == 0 ? s.max_iterations : 30) + 1) << "run " << run;
            for (const ProgressLog::Iteration& it : lines) {
                EXPECT_EQ(it.number, ++number) << "run " << run;
                EXPECT_EQ(it.wanted, run == 0 ? c.eigenvalues : round_nev) << "run " << run;
                EXPECT_LE(it.converged, it.wanted) << "run " << run;
            }
        }
        if (c.first_run_lines) {
            EXPECT_EQ(static_cast<int>(log.runs.front().size()), c.first_run_lines);
        }
        if (c.last_round_lines) {
            EXPECT_EQ(static_cast<int>(log.runs.back().size()), c.last_round_lines);
        }

        EXPECT_EQ(log.closing_lines, 1);
        EXPECT_TRUE(log.closing_is_last);
        EXPECT_EQ(log.iterations, number);
        EXPECT_EQ(log.products, calls);
        EXPECT_EQ(log.converged, c.eigenvalues);
        EXPECT_EQ(log.wanted, c.eigenvalues);
        EXPECT_EQ(r.iterations, number);
        EXPECT_EQ(r.products, calls);
        EXPECT_EQ(r.converged, c.eigenvalues);
    }
}
