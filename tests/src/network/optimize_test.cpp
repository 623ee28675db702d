// The optimisation sweep on translation-invariant networks: its printed lines, its update rule,
// the top tensor, the refusals, and two exact anchors, the 6-site rings of the Heisenberg and the
// critical Ising chain, which a one-layer network with chi = 8 spans completely.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "network/optimize.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "same_bits.hpp"
#include "thread_count.hpp"
#include "toy_network.hpp"
#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;
using support::same_bits;

std::string params(int layers, std::string const& chi, int nT, int qone, int tree_only = 0)
{
    return fixtures::network_params("TI", layers, chi, nT) + "qone = " + std::to_string(qone) +
           "\ntree_only = " + std::to_string(tree_only) + "\n";
}

TernaryTI build(MeraConfig& conf)
{
    return fixtures::quietly_started<TernaryTI>(conf);
}

// The sweep with its printed lines captured.
tensorvector<double> sweep(TernaryStructure& net, Tensor4& h, MeraConfig& conf, std::string* lines = nullptr)
{
    testing::internal::CaptureStdout();
    tensorvector<double> energies;
    try {
        energies = optimize(net, h, conf);
    } catch (...) {
        std::string const out = testing::internal::GetCapturedStdout();
        if (lines) *lines = out;
        throw;
    }
    std::string const out = testing::internal::GetCapturedStdout();
    if (lines) *lines = out;
    return energies;
}

// The bond Hamiltonian shifted as the run shifts it: no positive eigenvalue.
struct ShiftedBond {
    explicit ShiftedBond(Tensor4 bond) : shift(-fixtures::largest_eigenvalue(bond)), h(fixtures::shifted(bond, shift))
    {
    }
    double shift;
    Tensor4 h;
};

// The elements of `t` (legs `rows` then the others) as rows x columns, sum over the columns of
// t(i, c) t(j, c): the identity for orthonormal rows.
template <int R>
double distance_from_orthonormal(tensor<double, R, NullGroup>& t, std::vector<Index> const& rows)
{
    reference::Dense const d = reference::to_dense(t);
    std::vector<int> rpos;
    for (Index n : rows) rpos.push_back(d.position(n));
    auto row_of = [&](std::vector<int> const& idx) {
        int r = 0;
        for (int p : rpos) r = r * d.dims[p] + idx[p];
        return r;
    };
    int nrows = 1;
    for (int p : rpos) nrows *= d.dims[p];
    int const ncols = static_cast<int>(d.values.size()) / nrows;
    std::vector<double> m(static_cast<std::size_t>(nrows) * ncols);
    std::vector<int> counter(nrows, 0), idx(R, 0);
    do {
        int const r = row_of(idx);
        m[static_cast<std::size_t>(r) * ncols + counter[r]++] = d.at(idx);
    } while (reference::next_index(idx, d.dims));
    double worst = 0;
    for (int i = 0; i < nrows; ++i)
        for (int j = 0; j < nrows; ++j) {
            double g = 0;
            for (int c = 0; c < ncols; ++c) g += m[i * ncols + c] * m[j * ncols + c];
            worst = std::max(worst, std::fabs(g - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

class ExactRing : public ::testing::TestWithParam<int> {};

// layers = 1, chi = 8 = 2^3: the isometry is square and the two top sites hold the whole periodic
// ring of 6 sites, so the top operator is the ring Hamiltonian over 6 in another basis.
TEST_P(ExactRing, TopSpectrumIsTheSixSiteRingPerSite)
{
    fixtures::LocalBasisSize lbs(2);
    Tensor4 bond = GetParam() == 0 ? fixtures::heisenberg_bond() : fixtures::critical_ising_bond();
    std::vector<double> const ring = fixtures::ring_spectrum(bond, 6);
    ShiftedBond shifted(bond);
    MeraConfig conf = config_from(params(1, "8", 2, 4));
    TernaryTI net = build(conf);
    tensorvector<double> const energies = sweep(net, shifted.h, conf);
    ASSERT_EQ(energies.size(), 64u);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(energies[k] - shifted.shift, ring[k] / 6, 1e-10) << k;
    for (std::size_t k = 1; k < energies.size(); ++k) EXPECT_LE(energies[k - 1], energies[k]);
    if (GetParam() == 1) {
        EXPECT_NEAR(ring[0], fixtures::ising_ring_ground_energy(6), 1e-10);
    }
}

INSTANTIATE_TEST_SUITE_P(HeisenbergAndCriticalIsing, ExactRing, ::testing::Values(0, 1));

TEST(Optimize, WithoutUpdatesPrintsEachTensorAndStillRebuildsTheTop)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(1, "4", 3, 0));
    TernaryTI net = build(conf);
    ShiftedBond bond(fixtures::heisenberg_bond());
    Tensor4 det_before(net.get_tensor(vertex(1, 0, det))), iso_before(net.get_tensor(vertex(1, 0, iso)));
    std::string lines;
    tensorvector<double> const energies = sweep(net, bond.h, conf, &lines);
    EXPECT_EQ(lines,
              "Optimizing Disentangler 1,0\nDET optim conv to 1e+23 in iteration 0\n"
              "Optimizing Isometry 1,0\nISO optim conv to 1e+23 in iteration 0\n");
    EXPECT_TRUE(same_bits(net.get_tensor(vertex(1, 0, det)), det_before));
    EXPECT_TRUE(same_bits(net.get_tensor(vertex(1, 0, iso)), iso_before));

    // The top operator is 0.5 (A + A with its sites exchanged), A the averaged lift of h; state j
    // of the new top is its eigenvector of the j-th lowest eigenvalue.
    Tensor4 lifted;
    net.average_ascend_twosite(bond.h, lifted, 0);
    reference::Dense const a = reference::to_dense(lifted);
    auto a_at = [&](int i, int j, int k, int l) {
        std::vector<int> idx(4);
        idx[a.position(si1)] = i;
        idx[a.position(si2)] = j;
        idx[a.position(so1)] = k;
        idx[a.position(so2)] = l;
        return a.at(idx);
    };
    ASSERT_EQ(energies.size(), 16u);
    reference::Dense const top = reference::to_dense(net.get_top());
    ASSERT_EQ(top.names, (std::vector<Index>{left, right, up}));
    ASSERT_EQ(top.dims, (std::vector<int>{4, 4, 3}));
    for (int state = 0; state < 3; ++state)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double applied = 0;
                for (int k = 0; k < 4; ++k)
                    for (int l = 0; l < 4; ++l)
                        applied += 0.5 * (a_at(i, j, k, l) + a_at(j, i, l, k)) * top.at({k, l, state});
                EXPECT_NEAR(applied, energies[state] * top.at({i, j, state}), 1e-12);
            }
    EXPECT_LT(distance_from_orthonormal(net.get_top(), {up}), 1e-12);
}

TEST(Optimize, UpdatesGiveAnOrthogonalDisentanglerAndAnIsometry)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "4", 1, 3));
    TernaryTI net = build(conf);
    ShiftedBond bond(fixtures::critical_ising_bond());
    std::string lines;
    sweep(net, bond.h, conf, &lines);
    EXPECT_NE(lines.find("DET optim conv to "), std::string::npos);
    EXPECT_NE(lines.find(" in iteration 3\n"), std::string::npos);
    for (int l = 1; l <= 2; ++l) {
        EXPECT_LT(distance_from_orthonormal(net.get_tensor(vertex(l, 0, det)), {upleft, upright}), 1e-12);
        EXPECT_LT(distance_from_orthonormal(net.get_tensor(vertex(l, 0, iso)), {up}), 1e-12);
    }
}

// Every disentangler and isometry of a network, layer by layer.
std::vector<Tensor4> tensor_layers(TernaryStructure& net)
{
    std::vector<Tensor4> all;
    for (int l = 1; l <= net.get_layers(); ++l) {
        for (int k = 0; k < net.inequiv_det_on_layer(l); ++k) all.push_back(net.get_tensor(vertex(l, k, det)));
        for (int k = 0; k < net.inequiv_iso_on_layer(l); ++k) all.push_back(net.get_tensor(vertex(l, k, iso)));
    }
    return all;
}

template <class Net>
void expect_layers_made_once_before_the_top(std::string const& type)
{
    SCOPED_TRACE(type);
    ShiftedBond bond(fixtures::critical_ising_bond());
    MeraConfig conf = config_from(fixtures::network_params(type, 2, "4", 1) + "qone = 2\n");
    Net with_hook = fixtures::quietly_started<Net>(conf);
    Net without(with_hook);
    int calls = 0;
    std::vector<Tensor4> layers_then;
    Tensor3 top_then;
    testing::internal::CaptureStdout();
    tensorvector<double> const levels = optimize(with_hook, bond.h, conf, [&] {
        ++calls;
        layers_then = tensor_layers(with_hook);
        top_then = with_hook.get_top();
    });
    tensorvector<double> const plain = optimize(without, bond.h, conf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    std::vector<Tensor4> layers_after = tensor_layers(with_hook);
    ASSERT_EQ(layers_then.size(), layers_after.size());
    for (std::size_t n = 0; n < layers_after.size(); ++n) EXPECT_TRUE(same_bits(layers_then[n], layers_after[n])) << n;
    EXPECT_FALSE(same_bits(top_then, with_hook.get_top())) << "the top is made after the hook";
    EXPECT_TRUE(same_bits(with_hook.get_top(), without.get_top()));
    EXPECT_TRUE(
        same_bits(std::vector<double>(levels.begin(), levels.end()), std::vector<double>(plain.begin(), plain.end())));
}

// The hook for a checkpoint of the tensor layers: called once, after the last isometry
// update, when every disentangler and isometry is final and the top is not yet made; the
// sweep is the same with it as without. The scale-invariant network makes its repeated layer
// last and never calls it.
TEST(Optimize, SaysOnceWhenTheTensorLayersAreMadeBeforeTheTop)
{
    fixtures::LocalBasisSize lbs(2);
    expect_layers_made_once_before_the_top<TernaryTI>("TI");
    expect_layers_made_once_before_the_top<TernaryFinite>("finite");

    MeraConfig conf = config_from("type = SI\nlayers = 1\nchi = 3\nqone = 1\n");
    TernarySI si = fixtures::quietly_started<TernarySI>(conf);
    ShiftedBond bond(fixtures::critical_ising_bond());
    int calls = 0;
    testing::internal::CaptureStdout();
    optimize(si, bond.h, conf, [&] { ++calls; });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 0);
}

TEST(Optimize, TreeOnlyLeavesTheDisentanglersAlone)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "4", 1, 2, 1));
    TernaryTI net = build(conf);
    ShiftedBond bond(fixtures::heisenberg_bond());
    Tensor4 det1(net.get_tensor(vertex(1, 0, det))), det2(net.get_tensor(vertex(2, 0, det)));
    Tensor4 iso1(net.get_tensor(vertex(1, 0, iso)));
    std::string lines;
    sweep(net, bond.h, conf, &lines);
    EXPECT_EQ(lines.substr(0, 30), "Not optimizing disentanglers.\n");
    std::size_t count = 0;
    for (std::size_t at = lines.find("Not optimizing"); at != std::string::npos;
         at = lines.find("Not optimizing", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(lines.find("Optimizing Disentangler"), std::string::npos);
    EXPECT_TRUE(same_bits(net.get_tensor(vertex(1, 0, det)), det1));
    EXPECT_TRUE(same_bits(net.get_tensor(vertex(2, 0, det)), det2));
    EXPECT_FALSE(same_bits(net.get_tensor(vertex(1, 0, iso)), iso1));
}

// A refusal comes before any tensor changes or any line is printed.
TEST(Optimize, RefusesANumberOfKeptStatesTheTopOperatorCannotGive)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig built = config_from(params(1, "3", 1, 2));
    TernaryTI net = build(built);
    ShiftedBond bond(fixtures::heisenberg_bond());
    Tensor4 iso_before(net.get_tensor(vertex(1, 0, iso)));
    for (int nT : {0, 10}) {
        MeraConfig conf = config_from(params(1, "3", nT, 2));
        std::string lines;
        EXPECT_THROW(sweep(net, bond.h, conf, &lines), std::runtime_error) << nT;
        EXPECT_EQ(lines, "");
        EXPECT_TRUE(same_bits(net.get_tensor(vertex(1, 0, iso)), iso_before));
    }
}

TEST(Optimize, ANumericalFailureIsAnErrorNotConvergence)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(1, "4", 1, 5));
    TernaryTI net = build(conf);
    ShiftedBond bond(fixtures::heisenberg_bond());
    ctarray<NullGroup::charge, 4> const c;
    bond.h(c, ctarray<int, 4>()) = std::numeric_limits<double>::quiet_NaN();
    Tensor4 det_before(net.get_tensor(vertex(1, 0, det)));
    std::string const failure = support::error_text([&] { sweep(net, bond.h, conf); }, "no exception");
    EXPECT_NE(failure.find("not finite"), std::string::npos) << failure;
    EXPECT_TRUE(same_bits(net.get_tensor(vertex(1, 0, det)), det_before));
}

TEST(Optimize, AFailureInsideAParallelLoopReachesTheCaller)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(1, "4", 1, 1));
    TernaryTI net = build(conf);
    std::mt19937 gen(2);
    Tensor4 wrong = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
    EXPECT_THROW(sweep(net, wrong, conf), std::runtime_error);
}

// Energies and tensors after two sweeps (each followed by the density-matrix update and the
// expectation values, as a run does) are the same bits on one thread and on eight. The top
// operator (256 x 256) is large enough for threaded BLAS inside LAPACK to change its bits if
// the decompositions were not kept on one thread.
TEST(Optimize, ResultsDoNotDependOnTheNumberOfThreads)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "8,16", 2, 1));
    TernaryTI const start = build(conf);
    ShiftedBond bond(fixtures::critical_ising_bond());
    Tensor4 const identity = fixtures::two_site_identity(2);

    struct Run {
        TernaryTI net;
        std::vector<double> values;
    };
    auto run = [&](int threads) {
        support::ThreadCount team(threads);
        Run r{start, {}};
        for (int s = 0; s < 2; ++s) {
            tensorvector<double> const e = sweep(r.net, bond.h, conf);
            r.values.insert(r.values.end(), e.begin(), e.end());
            r.net.update_rdms();
            r.values.push_back(r.net.op_exp_val(identity));
            r.values.push_back(r.net.op_exp_val(bond.h));
        }
        return r;
    };
    Run one = run(1), eight = run(8);
    ASSERT_EQ(one.values.size(), eight.values.size());
    EXPECT_TRUE(same_bits(one.values, eight.values));
    for (int l = 1; l <= 2; ++l) {
        EXPECT_TRUE(same_bits(one.net.get_tensor(vertex(l, 0, det)), eight.net.get_tensor(vertex(l, 0, det))));
        EXPECT_TRUE(same_bits(one.net.get_tensor(vertex(l, 0, iso)), eight.net.get_tensor(vertex(l, 0, iso))));
    }
    EXPECT_TRUE(same_bits(one.net.get_top(), eight.net.get_top()));
}

// A network with its own tensors at every position (not translation-invariant): each tensor of a
// layer is optimised in index order, and every pair of the upper site layer collects the lifted
// operators of the three pairs below it, each weighted by 1/3.
TEST(Optimize, OnAPositionResolvedNetworkVisitsEveryTensorAndCollectsThreeLiftsPerPair)
{
    std::mt19937 gen(41);
    ToyNetwork net(1, {2, 3}, gen);
    // A symmetric operator (<ab|h|cd> = <cd|h|ab>), so that the top operator is symmetric too.
    Tensor4 h = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);
    reference::Dense const hd = reference::to_dense(h);
    ctarray<NullGroup::charge, 4> const c;
    for (int i = 0; i < 16; ++i) {
        ctarray<int, 4> idx, mirrored;
        for (int k = 0; k < 4; ++k) idx[k] = (i >> (3 - k)) & 1;
        mirrored[0] = idx[2], mirrored[1] = idx[3], mirrored[2] = idx[0], mirrored[3] = idx[1];
        h(c, idx) = 0.5 * (hd.at({idx[0], idx[1], idx[2], idx[3]}) +
                           hd.at({mirrored[0], mirrored[1], mirrored[2], mirrored[3]}));
    }
    MeraConfig conf = config_from("type = finite\nlayers = 1\nchi = 3\nnT = 2\nqone = 0\n");
    std::string lines;
    tensorvector<double> const energies = sweep(net, h, conf, &lines);
    EXPECT_EQ(lines,
              "Optimizing Disentangler 1,0\nDET optim conv to 1e+23 in iteration 0\n"
              "Optimizing Disentangler 1,1\nDET optim conv to 1e+23 in iteration 0\n"
              "Optimizing Isometry 1,0\nISO optim conv to 1e+23 in iteration 0\n"
              "Optimizing Isometry 1,1\nISO optim conv to 1e+23 in iteration 0\n");

    // The two operators of the top site layer, summed by hand from the six lifted pairs, in the
    // element order (si1, si2, so1, so2).
    auto at = [&](reference::Dense const& d, int a, int b, int cc, int e) {
        std::vector<int> idx(4);
        idx[d.position(si1)] = a;
        idx[d.position(si2)] = b;
        idx[d.position(so1)] = cc;
        idx[d.position(so2)] = e;
        return d.at(idx);
    };
    std::vector<std::vector<double>> collected(2, std::vector<double>(81, 0.0));
    for (int j = 0; j < 6; ++j) {
        Tensor4 lifted;
        vertex const v = net.ascend_twosite_to(h, lifted, vertex(0, j, site), 1);
        reference::Dense const d = reference::to_dense(lifted);
        for (int i = 0; i < 81; ++i) collected.at(v.idx)[i] += at(d, i / 27, i / 9 % 3, i / 3 % 3, i % 3) / 3;
    }
    auto op_at = [&](int which, int a, int b, int cc, int e) {
        return collected[which][((a * 3 + b) * 3 + cc) * 3 + e];
    };
    ASSERT_EQ(energies.size(), 9u);
    reference::Dense const top = reference::to_dense(net.get_top());
    for (int state = 0; state < 2; ++state)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double applied = 0;
                for (int cc = 0; cc < 3; ++cc)
                    for (int e = 0; e < 3; ++e)
                        applied += 0.5 * (op_at(0, a, b, cc, e) + op_at(1, b, a, e, cc)) * top.at({cc, e, state});
                EXPECT_NEAR(applied, energies[state] * top.at({a, b, state}), 1e-12);
            }
}

}  // namespace
