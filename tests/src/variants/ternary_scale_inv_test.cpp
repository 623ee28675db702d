// The scale-invariant network: construction, addressing, the fixed-point top density matrix,
// expectation values, the operator of the repeated layer and one sweep on the critical Ising
// chain.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/leg_list.hpp"
#include "network/optimize.hpp"
#include "error_text.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "same_bits.hpp"
#include "thread_count.hpp"
#include "variants_test_support.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;

std::string params(int layers, std::string const& chi, int nT = 2)
{
    return fixtures::network_params("SI", layers, chi, nT);
}

TernarySI build(MeraConfig& conf)
{
    return fixtures::quietly_built<TernarySI>(conf);
}

// Sum over the diagonal of (si1, si2) x (so1, so2).
double trace(Tensor4& rho)
{
    int const d = rho.dimension(0).at(0);
    double sum = 0;
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b) sum += fixtures::element(rho, a, b, a, b);
    return sum;
}

// The largest difference of two two-site tensors, element by element through their leg names.
double distance(Tensor4& x, Tensor4& y)
{
    int const d = x.dimension(0).at(0);
    double worst = 0;
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b)
            for (int c = 0; c < d; ++c)
                for (int e = 0; e < d; ++e)
                    worst =
                        std::max(worst, std::fabs(fixtures::element(x, a, b, c, e) - fixtures::element(y, a, b, c, e)));
    return worst;
}

// The number of descents that a "RDMbar converged to <change> after <count> iterations." line
// reports; -1 if the text is not exactly one such line.
int reported_iterations(std::string const& line)
{
    std::string const head = "RDMbar converged to ", tail = " iterations.\n";
    std::size_t const after = line.rfind(" after ");
    if (line.compare(0, head.size(), head) != 0 || after == std::string::npos || line.size() < tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    std::string const change = line.substr(head.size(), after - head.size());
    std::string const count = line.substr(after + 7, line.size() - tail.size() - after - 7);
    if (change.empty() || change.find(' ') != std::string::npos || count.empty() ||
        count.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(count);
}

TEST(TernarySI, RefusesANetworkWithoutTransitionalLayersBeforeMakingAnything)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(0, "3"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(support::error_text([&] { TernarySI net(conf); }, "no error"),
              "The scale-invariant network needs at least one layer below its scale-invariant layer.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TernarySI, AddsAnIdentityDisentanglerAndAnIsometryOfTheTopDimension)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3,4"));
    testing::internal::CaptureStdout();
    TernarySI net(conf);
    // The transitional layers' disentanglers, then the scale-invariant one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n3\n4\n");
    EXPECT_EQ(net.top_chi(), 4);

    reference::Dense const u = reference::to_dense(net.get_tensor(vertex(3, 0, det)));
    EXPECT_EQ(u.dims, std::vector<int>(4, 4));
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            std::vector<int> idx(4);
            idx[u.position(downleft)] = idx[u.position(upleft)] = a;
            idx[u.position(downright)] = idx[u.position(upright)] = b;
            EXPECT_EQ(u.at(idx), 1.0);
        }
    reference::Dense const w = reference::to_dense(net.get_tensor(vertex(3, 0, iso)));
    EXPECT_EQ(w.dims, std::vector<int>(4, 4));
    // Orthonormal columns: sum over the lower legs of w(.., up = i) w(.., up = j) = delta_ij.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double overlap = 0;
            std::vector<int> idx(4, 0), dims = w.dims;
            int const p = w.position(up);
            dims[p] = 1;
            do {
                std::vector<int> x = idx, y = idx;
                x[p] = i;
                y[p] = j;
                overlap += w.at(x) * w.at(y);
            } while (reference::next_index(idx, dims));
            EXPECT_NEAR(overlap, i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(TernarySI, TakesEveryLayerAboveTheTransitionalOnesFromTheScaleInvariantPair)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3"));
    TernarySI net = build(conf);
    Tensor4* const si_iso = &net.get_tensor(vertex(3, 0, iso));
    Tensor4* const si_det = &net.get_tensor(vertex(3, 0, det));
    EXPECT_EQ(&net.get_tensor(vertex(7, 2, iso)), si_iso);
    EXPECT_EQ(&net.get_tensor(vertex(4, 1, det)), si_det);
    EXPECT_NE(&net.get_tensor(vertex(2, 0, iso)), si_iso);
    EXPECT_NE(&net.get_tensor(vertex(2, 0, det)), si_det);
    EXPECT_NE(&net.get_tensor(vertex(1, 0, iso)), &net.get_tensor(vertex(2, 0, iso)));
    for (vertex v : {vertex(3, 0, site), vertex(5, 0, top), vertex(1, 0, site), vertex(0, 0, iso)})
        EXPECT_EQ(support::error_text([&] { net.get_tensor(v); }, "no error"), "No such tensor.") << v;
    EXPECT_EQ(support::error_text([&] { net.get_top(); }, "no error"), "Not a well-defined function for this MERA.");
    EXPECT_EQ(support::error_text([&] { net.op_exp_val(fixtures::two_site_identity(2), 0); }, "no error"),
              "Not a good one for this case.");
    EXPECT_THROW(net.twosite_rdm(vertex(3, 0, site)), std::runtime_error);  // before the first update
}

// Two transitional layers (site dimensions 2, 3, 3) with random unitary disentanglers and a
// random unitary scale-invariant disentangler; the isometries are those of the construction.
class IsometricScaleInvariant : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int l = 1; l <= 3; ++l)
            net.get_tensor(vertex(l, 0, det)) = fixtures::random_orthogonal_det(net.chi(l - 1), gen);
        testing::internal::CaptureStdout();
        net.update_rdms();
        first_output = testing::internal::GetCapturedStdout();
    }

    std::mt19937 gen{17};
    fixtures::LocalBasisSize lbs{2};
    MeraConfig conf = config_from(params(2, "3"));
    TernarySI net = build(conf);
    std::string first_output;
};

TEST_F(IsometricScaleInvariant, FindsTheFixedPointOfItsLayerWithTraceTwo)
{
    std::string const prefix = "Making new top RDM.\n";
    ASSERT_EQ(first_output.substr(0, prefix.size()), prefix);
    int const count = reported_iterations(first_output.substr(prefix.size()));
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 100);

    Tensor4 rho = net.twosite_rdm(vertex(2, 0, site));
    EXPECT_NEAR(trace(rho), 2.0, 1e-12);
    if (count < 100) {
        // One more descent through the scale-invariant layer leaves it where it is.
        Tensor4 next;
        net.average_descend_twosite(rho, next, 3);
        next *= 2.0 / trace(next);
        EXPECT_LT(distance(next, rho), 1e-11);
    }
    for (vertex v : {vertex(3, 0, site), vertex(11, 4, site), vertex(-1, 0, site)}) {
        Tensor4 same = net.twosite_rdm(v);
        EXPECT_TRUE(support::same_bits(same, rho)) << v;
    }
    for (int l = 0; l <= 1; ++l) {
        Tensor4 lower = net.twosite_rdm(vertex(l, 0, site));
        EXPECT_NEAR(trace(lower), 2.0, 1e-12) << l;
    }

    // A later update starts from the fixed point: no new matrix, and the minimum of two descents.
    testing::internal::CaptureStdout();
    net.update_rdms();
    EXPECT_EQ(reported_iterations(testing::internal::GetCapturedStdout()), 2);
    Tensor4 again = net.twosite_rdm(vertex(2, 0, site));
    EXPECT_LT(distance(again, rho), 1e-11);
}

TEST_F(IsometricScaleInvariant, ValuesOperatorsLikeTheDensityMatrixOfThePhysicalSites)
{
    EXPECT_NEAR(net.op_exp_val(fixtures::two_site_identity(2)), 2.0, 1e-12);
    // Not symmetric under the exchange of its sites, so a mixed-up leg shows.
    Tensor4 op = reference::random_tensor<4>({{so1, 2}, {si2, 2}, {si1, 2}, {so2, 2}}, gen);
    Tensor4 rho = net.twosite_rdm(vertex(0, 0, site));
    EXPECT_NEAR(net.op_exp_val(op), fixtures::pair_value(op, rho), 1e-12);
    // The value that comes with the density matrices is the one of the physical sites.
    testing::internal::CaptureStdout();
    double const with_rdms = net.update_rdms_and_exp_val(op);
    testing::internal::GetCapturedStdout();
    Tensor4 updated = net.twosite_rdm(vertex(0, 0, site));
    EXPECT_NEAR(with_rdms, fixtures::pair_value(op, updated), 1e-12);
    EXPECT_NEAR(with_rdms, net.op_exp_val(op), 1e-12);
}

TEST_F(IsometricScaleInvariant, OffersTheFixedPointMapToAnEigenSolver)
{
    Tensor4 rho = net.twosite_rdm(vertex(2, 0, site));
    tensorvector<double> flat;
    flat = rho(legs(si1, si2, so1, so2));
    Vector x(flat.size()), y(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) x[i] = flat[i];
    MeraWrapperRDMBAR wrapper{net};
    ietl::mult(wrapper, x, y);
    double worst = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) worst = std::max(worst, std::fabs(y[i] - x[i]));
    EXPECT_LT(worst, 1e-11);
    Vector too_short(3);
    EXPECT_THROW(ietl::mult(wrapper, too_short, y), std::runtime_error);
}

TEST_F(IsometricScaleInvariant, AscendsThroughItsRepeatedLayerAsTheAdjointOfTheDescentThatMakesTheFixedPoint)
{
    ASSERT_LT(reported_iterations(first_output.substr(std::string("Making new top RDM.\n").size())), 100);
    // Legs out of order and an operator not symmetric under exchange, so a mixed-up leg shows.
    Tensor4 op = reference::random_tensor<4>({{so1, 3}, {si2, 3}, {si1, 3}, {so2, 3}}, gen);
    Tensor4 rho = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
    Tensor4 lifted, lowered;
    net.average_ascend_twosite(op, lifted, 2);
    net.average_descend_twosite(rho, lowered, 3);
    double const value = fixtures::pair_value(lifted, rho);
    EXPECT_NEAR(value, fixtures::pair_value(op, lowered), 1e-13 * std::max(1.0, std::fabs(value)));

    // Every layer above the transitional ones is the repeated layer.
    Tensor4 higher;
    net.average_ascend_twosite(op, higher, 6);
    EXPECT_TRUE(support::same_bits(higher, lifted));

    // Isometric tensors keep the identity, and the fixed point gives an operator the same value
    // on every site layer from the top transitional one up: what the scaling analysis lifts is
    // valued by the density matrix the energy uses.
    Tensor4 identity = fixtures::two_site_identity(3), lifted_identity;
    net.average_ascend_twosite(identity, lifted_identity, 2);
    EXPECT_LT(distance(lifted_identity, identity), 1e-13);
    Tensor4 fixed = net.twosite_rdm(vertex(2, 0, site));
    EXPECT_NEAR(fixtures::pair_value(lifted, fixed), fixtures::pair_value(op, fixed), 1e-11);
}

// A scale-invariant network that records what the sweep asks of it.
class RecordingScaleInvariant : public TernarySI {
public:
    using TernarySI::TernarySI;

    Tensor4 scale_inv_ascent(Tensor4 op) override
    {
        ascended.push_back(op);
        return TernarySI::scale_inv_ascent(op);
    }
    Tensor4 twosite_rdm(vertex target) override
    {
        rdm_layers.push_back(target.layer);
        return TernarySI::twosite_rdm(target);
    }

    std::vector<Tensor4> ascended;
    std::vector<int> rdm_layers;
};

TEST(TernarySI, SweepFeedsItsRepeatedLayerTheOperatorOfTheTopSiteLayerAndTheFixedPoint)
{
    fixtures::LocalBasisSize lbs(2);
    Tensor4 bond = fixtures::critical_ising_bond();
    Tensor4 h = fixtures::shifted(bond, -fixtures::largest_eigenvalue(bond));
    MeraConfig conf = config_from(params(2, "3") + "qone = 1\n");
    testing::internal::CaptureStdout();
    RecordingScaleInvariant net(conf);
    std::mt19937 gen(41);
    for (int l = 1; l <= 3; ++l)
        net.get_tensor(vertex(l, 0, det)) = fixtures::random_orthogonal_det(net.chi(l - 1), gen);
    net.update_rdms();
    net.rdm_layers.clear();
    optimize(net, h, conf);
    testing::internal::GetCapturedStdout();

    // One operator before the disentangler's update and one before the isometry's, both the bond
    // Hamiltonian lifted through the two transitional layers as they are after their updates.
    Tensor4 top_site_op(h);
    for (int l = 0; l < 2; ++l) net.average_ascend_twosite(top_site_op, top_site_op, l);
    ASSERT_EQ(net.ascended.size(), 2u);
    for (Tensor4& op : net.ascended) EXPECT_LT(distance(op, top_site_op), 1e-13);

    // Each layer's environments read the density matrix of the site layer above it (one for the
    // disentangler, two for the isometry): the repeated layer's is the fixed point, site layer 3.
    EXPECT_EQ(net.rdm_layers, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

TEST(TernarySI, FeedsItsRepeatedLayerTheWeightedSumOfRepeatedAscents)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(1, "3"));
    TernarySI net = build(conf);
    std::mt19937 gen(29);
    net.get_tensor(vertex(2, 0, det)) = fixtures::random_orthogonal_det(3, gen);
    Tensor4 op = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);

    // op + sum_{k=2..9} 3^-k A^(k-1)(op), the weights in single precision.
    reference::Dense expected = reference::to_dense(op);
    Tensor4 lifted(op);
    for (int k = 2; k <= 9; ++k) {
        net.average_ascend_twosite(lifted, lifted, k - 1);
        double const weight = powf(0.33333334f, static_cast<float>(k));
        reference::Dense const term = reference::to_dense(lifted);
        for (std::size_t i = 0; i < expected.values.size(); ++i) {
            std::vector<int> idx(4, 0);
            std::size_t rest = i;
            for (int p = 3; p >= 0; --p) {
                idx[p] = static_cast<int>(rest % 3);
                rest /= 3;
            }
            // The same element of the lifted operator, addressed by the names of op's legs.
            std::vector<int> tidx(4);
            for (int p = 0; p < 4; ++p) tidx[term.position(expected.names[p])] = idx[p];
            expected.values[i] += weight * term.at(tidx);
        }
    }
    Tensor4 si_op = net.scale_inv_ascent(op);
    EXPECT_TRUE(reference::matches(si_op, expected, 1e-14));
}

// At most four OpenMP threads for its lifetime. Results do not depend on it; a few threads keep
// the sweeps quick on a loaded machine.
struct AFewThreads : support::ThreadCount {
    AFewThreads() : ThreadCount(std::min(4, omp_get_max_threads())) {}
};

TEST(TernarySI, SweepsTheRepeatedLayerTooAndApproachesTheCriticalIsingEnergyFromAbove)
{
    AFewThreads threads;
    fixtures::LocalBasisSize lbs(2);
    Tensor4 bond = fixtures::critical_ising_bond();
    double const shift = -fixtures::largest_eigenvalue(bond);
    Tensor4 h = fixtures::shifted(bond, shift);
    MeraConfig conf = config_from(params(1, "4") + "qone = 3\n");
    TernarySI net = build(conf);
    testing::internal::CaptureStdout();
    net.update_rdms();
    tensorvector<double> energies;
    std::vector<double> per_site;
    for (int sweep = 0; sweep < 10; ++sweep) {
        energies = optimize(net, h, conf);
        net.update_rdms();
        per_site.push_back(net.op_exp_val(h) / 2 - shift);
    }
    std::string const lines = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(energies.empty());
    EXPECT_NE(lines.find("Optimizing Disentangler 2,0\n"), std::string::npos);
    EXPECT_NE(lines.find("Optimizing Isometry 2,0\n"), std::string::npos);
    EXPECT_NEAR(net.op_exp_val(fixtures::two_site_identity(2)), 2.0, 1e-10);

    // Per site, with the trace 2 of the density matrix divided out: the infinite critical Ising
    // chain has -4/pi, and a network of isometric tensors cannot go below it.
    double const exact = -4.0 / std::acos(-1.0);
    for (double e : per_site) EXPECT_GT(e, exact - 1e-9);
    EXPECT_LT(per_site.back(), per_site.front());
    EXPECT_LT(per_site.back(), exact + 0.03);
}

}  // namespace
