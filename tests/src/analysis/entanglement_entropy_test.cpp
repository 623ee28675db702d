// Entropies and the central-charge estimate against dense references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "reference_contraction.hpp"
#include "symmetric_eigenvalues.hpp"
#include "analysis/entanglement_entropy.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

// rdm(a, b, c, e) = M[(a*d2 + b), (c*d2 + e)] with legs si1 (d1), si2 (d2), so1 (d1), so2 (d2).
Tensor4 two_site_matrix(const std::vector<double>& m, int d1, int d2)
{
    Tensor4 t = reference::make_tensor<4>({{si1, d1}, {si2, d2}, {so1, d1}, {so2, d2}});
    const int n = d1 * d2;
    ctarray<NullGroup::charge, 4> c;
    for (int a = 0; a < d1; ++a)
        for (int b = 0; b < d2; ++b)
            for (int x = 0; x < d1; ++x)
                for (int y = 0; y < d2; ++y)
                    t(c, (ctarray<int, 0>(), a, b, x, y)) = m[static_cast<std::size_t>((a * d2 + b) * n + x * d2 + y)];
    return t;
}

double entropy_bits(const std::vector<double>& eigenvalues)
{
    double total = 0, s = 0;
    for (double e : eigenvalues) total += e;
    for (double e : eigenvalues)
        if (e / total > 1e-300) s -= e / total * std::log2(e / total);
    return s;
}

// A random positive matrix G G^T of rank `rank` on n states.
std::vector<double> random_density(int n, int rank, std::mt19937& gen)
{
    std::vector<double> const g = reference::random_values(static_cast<std::size_t>(n * rank), gen);
    std::vector<double> m(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < rank; ++k) m[i * n + j] += g[i * rank + k] * g[j * rank + k];
    return m;
}

double two_site_entropy(const Tensor4& rdm)
{
    return neumann_entropy<2, 2>(rdm, (IndexVector<1, Index>(si1), si2), (IndexVector<1, Index>(so1), so2));
}

}  // namespace

TEST(CentralCharge, MaximallyMixedSitesGiveThreeTimesLog2OfTheDimension)
{
    for (int d : {2, 3}) {
        std::vector<double> m(static_cast<std::size_t>(d * d * d * d), 0.0);
        for (int i = 0; i < d * d; ++i) m[i * d * d + i] = 1.0 / (d * d);
        const Tensor4 rdm = two_site_matrix(m, d, d);
        EXPECT_NEAR(two_site_entropy(rdm), 2 * std::log2(d), 1e-12);
        EXPECT_NEAR(central_charge(rdm, d), 3 * std::log2(d), 1e-12) << "d = " << d;
    }
}

TEST(CentralCharge, MatchesADenseReferenceWithUnequalSites)
{
    // Left site of dimension 2, right site of dimension 3: tracing out the wrong site, or
    // pairing si2 with so1, changes the numbers.
    std::mt19937 gen(17);
    const int d1 = 2, d2 = 3, n = d1 * d2;
    const std::vector<double> m = random_density(n, n, gen);
    Tensor4 rdm = two_site_matrix(m, d1, d2);

    std::vector<double> left(static_cast<std::size_t>(d1 * d1), 0.0);
    for (int a = 0; a < d1; ++a)
        for (int x = 0; x < d1; ++x)
            for (int s = 0; s < d2; ++s) left[a * d1 + x] += m[(a * d2 + s) * n + x * d2 + s];
    const double s2 = entropy_bits(reference::symmetric_eigenvalues(m, n));
    const double s1 = entropy_bits(reference::symmetric_eigenvalues(left, d1));

    EXPECT_NEAR(central_charge(rdm, d2), 3 * (s2 - s1), 1e-10);
    EXPECT_NEAR(two_site_entropy(rdm), s2, 1e-12);
    // The caller's tensor is untouched.
    Tensor4 original = two_site_matrix(m, d1, d2);
    EXPECT_TRUE(reference::matches(rdm, reference::to_dense(original), 0));
}

TEST(CentralCharge, DoesNotDependOnTheTraceOfTheDensityMatrix)
{
    std::mt19937 gen(5);
    const std::vector<double> m = random_density(9, 9, gen);
    Tensor4 rdm = two_site_matrix(m, 3, 3);
    const double c = central_charge(rdm, 3);
    Tensor4 doubled = rdm;
    doubled *= 2.0;
    EXPECT_NEAR(central_charge(doubled, 3), c, 1e-12);
    Tensor4 shrunk = rdm;
    shrunk *= 1e-3;
    EXPECT_NEAR(central_charge(shrunk, 3), c, 1e-12);
}

TEST(CentralCharge, RankDeficientDensityMatricesGiveFiniteValues)
{
    // A Bell pair: the two sites together are pure (S2 = 0, exact zero eigenvalues), the left
    // site alone is maximally mixed (S1 = 1).
    std::vector<double> bell(16, 0.0);
    for (int i : {0, 3})
        for (int j : {0, 3}) bell[i * 4 + j] = 0.5;
    EXPECT_NEAR(central_charge(two_site_matrix(bell, 2, 2), 2), -3.0, 1e-12);

    // A product of pure states: every entropy is 0.
    std::vector<double> pure(16, 0.0);
    pure[0] = 1.0;
    EXPECT_NEAR(central_charge(two_site_matrix(pure, 2, 2), 2), 0.0, 1e-12);

    // A random rank-2 matrix on 3 x 3 states against the reference, zero eigenvalues dropped.
    std::mt19937 gen(8);
    const std::vector<double> m = random_density(9, 2, gen);
    std::vector<double> left(9, 0.0);
    for (int a = 0; a < 3; ++a)
        for (int x = 0; x < 3; ++x)
            for (int s = 0; s < 3; ++s) left[a * 3 + x] += m[(a * 3 + s) * 9 + x * 3 + s];
    const double expected = 3 * (entropy_bits(reference::symmetric_eigenvalues(m, 9)) -
                                 entropy_bits(reference::symmetric_eigenvalues(left, 3)));
    const double c = central_charge(two_site_matrix(m, 3, 3), 3);
    EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(c, expected, 1e-9);
}

TEST(NeumannEntropy, TreatsATrivialRowLegAsAFactorOfOne)
{
    // red(a, b, 0) on rows (si1, internal) and column so1: the entropy of the 2 x 2 matrix.
    typedef PIndex<NullGroup> Leg;
    const NullGroup::charge_v singlet(1, NullGroup::SingletCharge);
    tensor<double, 3, NullGroup> red((Leg(si1, 2), Leg(so1, 2), Leg(internal, 1, singlet)), NullGroup::Plus);
    ctarray<NullGroup::charge, 3> c;
    const double m[2][2] = {{0.7, 0.2}, {0.2, 0.3}};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) red(c, (ctarray<int, 0>(), a, b, 0)) = m[a][b];
    const double expected = entropy_bits(reference::symmetric_eigenvalues({0.7, 0.2, 0.2, 0.3}, 2));
    const double got = neumann_entropy<2, 1>(red, (IndexVector<1, Index>(si1), internal), IndexVector<1, Index>(so1));
    EXPECT_NEAR(got, expected, 1e-12);
}
