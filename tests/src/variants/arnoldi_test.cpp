// The ARPACK wrapper on dense maps with a known spectrum, hidden in a random basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "variants/arnoldi.hpp"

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
    std::sort(all.begin(), all.end(), [](cplx a, cplx b) {
        return a.real() != b.real() ? a.real() > b.real() : a.imag() > b.imag();
    });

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
