// The finite network: construction, addressing, density matrices, expectation values and the
// correlator, checked against the dense state of a six-site ring and against the
// translation-invariant network.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "closed_network.hpp"
#include "network/leg_list.hpp"
#include "network/optimize.hpp"
#include "error_text.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "variants/ternary_finite.hpp"
#include "variants/ternary_trans_inv.hpp"
#include "same_bits.hpp"
#include "variants_test_support.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;

using variants_test::random_isometry;

// The chi string lists bond dimensions from the bottom layer up, and it may be shorter than the
// number of layers: "3" also serves two layers. The type defaults to the finite network; "TI"
// selects the translation-invariant one.
std::string params(int layers, std::string const& chi, int nT, std::string const& type = "finite")
{
    return fixtures::network_params(type, layers, chi, nT);
}

// Tests that check what construction prints or throws do not go through this helper but construct
// TernaryFinite directly, so that the output and the exception reach their own capture.
template <class Network>
Network build(MeraConfig& conf)
{
    return fixtures::quietly_built<Network>(conf);
}

// With L layers the ring has 2 * 3^L sites, so 6 and 18 here. Layer l holds 2 * 3^(L-l) isometries
// and as many disentanglers, plus one top: 2 + 2 + 1 = 5 tensors for one layer and (6 + 6) + (2 +
// 2) + 1 = 17 for two.
TEST(TernaryFinite, CountsAndWrapsThePositionsOfItsRing)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig one = config_from(params(1, "3", 1));
    TernaryFinite net1 = build<TernaryFinite>(one);
    EXPECT_EQ(net1.n_sites(), 6);
    EXPECT_EQ(net1.n_tensors(), 5);
    EXPECT_EQ(net1.inequiv_iso_on_layer(0), 6);  // never 1: the sweep goes position by position
    EXPECT_EQ(net1.inequiv_det_on_layer(1), 2);
    EXPECT_EQ(net1.inequiv_iso_on_layer(1), 2);
    // The period of wrap depends on the layer and not on the kind of vertex: 2 positions on layer
    // 1 and 6 sites on layer 0 of this network.
    EXPECT_EQ(net1.wrap(vertex(1, -1, det)), vertex(1, 1, det));
    EXPECT_EQ(net1.wrap(vertex(1, 2, site)), vertex(1, 0, site));
    EXPECT_EQ(net1.wrap(vertex(0, -1, site)), vertex(0, 5, site));
    EXPECT_EQ(net1.wrap(vertex(0, 6, site)), vertex(0, 0, site));
    EXPECT_EQ(net1.wrap(vertex(1, -3, iso)).idx, -1);  // one period is added, no more
    // A top vertex comes back unchanged, even with a layer and index that do not exist.
    EXPECT_EQ(net1.wrap(vertex(7, 9, top)), vertex(7, 9, top));

    MeraConfig two = config_from(params(2, "3,4", 1));
    TernaryFinite net2 = build<TernaryFinite>(two);
    EXPECT_EQ(net2.n_sites(), 18);
    EXPECT_EQ(net2.n_tensors(), 17);
    // Entries run over layers 0 to 3. Only layers 1 and 2 hold tensors; layer 0 is the row of
    // physical sites, and a layer above the last one counts as empty.
    int const isos[] = {18, 6, 2, 0}, dets[] = {19, 6, 2, 0};
    for (int l = 0; l <= 3; ++l) {
        EXPECT_EQ(net2.iso_on_layer(l), isos[l]) << l;
        EXPECT_EQ(net2.det_on_layer(l), dets[l]) << l;
    }
    EXPECT_EQ(net2.chi(0), 2);
    EXPECT_EQ(net2.chi(2), 4);
    // Above the last layer chi keeps returning the last bond dimension instead of failing.
    EXPECT_EQ(net2.chi(5), 4);
    EXPECT_EQ(net2.top_chi(), 4);
    EXPECT_EQ(net2.get_layers(), 2);
}

TEST(TernaryFinite, StartsWithOneIsometryPerLayerIdentityDisentanglersAndAnUnsymmetrisedTop)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3,4", 3));
    testing::internal::CaptureStdout();
    TernaryFinite net(conf);
    // One make_det per disentangler position: six of dimension 2, then two of dimension 3.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n2\n2\n2\n2\n2\n3\n3\n");

    // The isometry of layer l maps three bonds of dimension chi(l-1) to one of chi(l): 2 to 3 on
    // layer 1, 3 to 4 on layer 2. The disentanglers of layer l act on the lower dimension only.
    int const below[] = {2, 3}, above[] = {3, 4};
    for (int l = 1; l <= 2; ++l) {
        Tensor4& first = net.get_tensor(vertex(l, 0, iso));
        reference::Dense const w = reference::to_dense(first);
        EXPECT_EQ(w.dims[w.position(up)], above[l - 1]);
        EXPECT_EQ(w.dims[w.position(downm)], below[l - 1]);
        // The comparison is bit for bit because the positions of a layer hold copies of a single
        // random draw; separate draws would differ.
        for (int k = 1; k < net.iso_on_layer(l); ++k)
            EXPECT_TRUE(support::same_bits(net.get_tensor(vertex(l, k, iso)), first)) << l << "," << k;
        for (int k = 0; k < net.det_on_layer(l); ++k) {
            reference::Dense const u = reference::to_dense(net.get_tensor(vertex(l, k, det)));
            int const d = below[l - 1];
            for (int a = 0; a < d; ++a)
                for (int b = 0; b < d; ++b)
                    for (int c = 0; c < d; ++c)
                        for (int e = 0; e < d; ++e) {
                            // Each index is placed by looking up its leg, so the check does not
                            // depend on the order in which the tensor stores its legs.
                            std::vector<int> idx(4);
                            idx[u.position(downleft)] = a;
                            idx[u.position(downright)] = b;
                            idx[u.position(upleft)] = c;
                            idx[u.position(upright)] = e;
                            // Identity means that downleft passes to upleft and downright to
                            // upright. The entries are exactly 0 or 1, so no tolerance is needed.
                            ASSERT_EQ(u.at(idx), a == c && b == e ? 1.0 : 0.0);
                        }
        }
    }
    reference::Dense const t = reference::to_dense(net.get_top());
    ASSERT_EQ(t.names, (std::vector<Index>{left, right, up}));
    EXPECT_EQ(t.dims, (std::vector<int>{4, 4, 3}));
    // One pair with t(a, b, k) different from t(b, a, k) clears the flag for good. Entries with a
    // == b can never clear it.
    bool symmetric = true;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(t.at({a, b, k}), 0.0);
                EXPECT_LT(t.at({a, b, k}), 1.0);
                symmetric = symmetric && t.at({a, b, k}) == t.at({b, a, k});
            }
    EXPECT_FALSE(symmetric);
}

TEST(TernaryFinite, RefusesSettingsItCannotBuildBeforeMakingAnyTensor)
{
    fixtures::LocalBasisSize lbs(2);
    // The upper limit on nT is the number of directions the two top bonds can really carry. Chi 3
    // on one layer gives 3 * 3 = 9. Chi 10 above three bonds of dimension 2 carries only 2^3 = 8,
    // hence 8 * 8 = 64; nT = 64 is accepted and 65 is not. For the layer limit, 2 * 3^18 =
    // 774840978 fits a 32-bit int, while 2 * 3^19 = 2324522934 does not.
    struct Case {
        int layers;
        char const* chi;
        int nT;
        char const* message;
    } const cases[] = {
        {1, "3", 0, "nT = 0 top states cannot be kept: it must lie between 1 and 9."},
        {1, "3", 10, "nT = 10 top states cannot be kept: it must lie between 1 and 9."},
        // Three sites of two states carry 8 directions of a bond of 10: the top has 64 states.
        {1, "10", 65,
         "nT = 65 top states cannot be kept: it must lie between 1 and 64 (the bonds below carry 8 of the top "
         "bond dimension 10)."},
        {2, "2,10", 65,
         "nT = 65 top states cannot be kept: it must lie between 1 and 64 (the bonds below carry 8 of the top "
         "bond dimension 10)."},
        {2, "2,10", 64, "no error"},
        {-1, "3", 1, "The number of layers must not be negative."},
        {19, "3", 1,
         "The number of layers must be at most 18, not 19: the ring of 2 * 3^layers sites is counted in ints."},
    };
    for (Case const& c : cases) {
        MeraConfig conf = config_from(params(c.layers, c.chi, c.nT));
        testing::internal::CaptureStdout();
        // The text "no error" is what error_text yields when nothing is thrown, so the accepted
        // case goes through the same comparison as the refused ones.
        EXPECT_EQ(support::error_text([&] { TernaryFinite net(conf); }, "no error"), c.message) << c.chi;
        std::string const out = testing::internal::GetCapturedStdout();
        // Construction prints a line for each disentangler it makes, so empty output shows that a
        // refused setting was caught before that step. The accepted case does print and is left
        // out.
        if (std::string(c.message) != "no error") {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(TernaryFinite, FindsEveryTensorThroughWrapAndRefusesEverythingElse)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3", 1));
    TernaryFinite net = build<TernaryFinite>(conf);
    // Addresses are compared, not values: both vertices must lead to the same stored tensor. Layer
    // 1 has 6 positions here, so -1 becomes 5; layer 2 has 2, so -1 becomes 1.
    EXPECT_EQ(&net.get_tensor(vertex(1, -1, det)), &net.get_tensor(vertex(1, 5, det)));
    EXPECT_EQ(&net.get_tensor(vertex(2, -1, iso)), &net.get_tensor(vertex(2, 1, iso)));
    EXPECT_EQ(&net.get_tensor(vertex(1, 6, iso)), &net.get_tensor(vertex(1, 0, iso)));
    EXPECT_NE(&net.get_tensor(vertex(1, 1, iso)), &net.get_tensor(vertex(1, 0, iso)));
    EXPECT_NE(&net.get_tensor(vertex(1, 0, det)), &net.get_tensor(vertex(1, 0, iso)));
    // The refused vertices are a site, the top (reached through get_top instead), a disentangler
    // on layer 0, a layer above the last, and an index more than one period out: -7 + 6 = -1 is
    // still negative.
    for (vertex v : {vertex(1, 0, site), vertex(2, 0, top), vertex(0, 0, det), vertex(3, 0, iso), vertex(1, -7, det)})
        EXPECT_EQ(support::error_text([&] { net.get_tensor(v); }, "no error"), "No such tensor.") << v;
    EXPECT_EQ(support::error_text([&] { net.scale_inv_ascent(fixtures::two_site_identity(3)); }, "no error"),
              "Not well-defined unless scale-invariant.");
    EXPECT_THROW(net.twosite_rdm(vertex(0, 0, site)), std::runtime_error);  // before the first update
}

// The amplitudes psi_k(s0, .., s5) of the kept states of a one-layer network on six sites.
struct RingState {
    int d = 0, states = 0;
    reference::Dense amplitudes;  // legs: state, then the six sites

    // The vector s must hold all six site values in ring order; the state index is put in front of
    // them to match the leg order of amplitudes.
    double at(int k, std::vector<int> const& s) const
    {
        std::vector<int> idx{k};
        idx.insert(idx.end(), s.begin(), s.end());
        return amplitudes.at(idx);
    }
};

// Contracts the five tensors of a one-layer network directly, without its density matrices or
// lifting code, which makes it an independent reference. Disentangler 0 sits on sites 0 and 1,
// disentangler 1 on sites 3 and 4. Isometry 0 joins the right leg of disentangler 0, site 2 and
// the left leg of disentangler 1; isometry 1 joins the rest and closes the ring. Sites 2 and 5 are
// therefore the middle legs.
RingState ring_state(TernaryFinite& net)
{
    reference::Dense const det0 = reference::to_dense(net.get_tensor(vertex(1, 0, det)));
    reference::Dense const det1 = reference::to_dense(net.get_tensor(vertex(1, 1, det)));
    reference::Dense const iso0 = reference::to_dense(net.get_tensor(vertex(1, 0, iso)));
    reference::Dense const iso1 = reference::to_dense(net.get_tensor(vertex(1, 1, iso)));
    reference::Dense const top_ = reference::to_dense(net.get_top());
    // Labels: sites 0..5, det k's upper legs x_k = 6+k (upright) and y_k = 8+k (upleft), the
    // isometries' up legs 10, 11, the kept state 12.
    std::vector<closed_network::Factor> const factors = {
        {&det0, {{upleft, 8}, {upright, 6}, {downleft, 0}, {downright, 1}}},
        {&det1, {{upleft, 9}, {upright, 7}, {downleft, 3}, {downright, 4}}},
        {&iso0, {{up, 10}, {downleft, 6}, {downm, 2}, {downright, 9}}},
        {&iso1, {{up, 11}, {downleft, 7}, {downm, 5}, {downright, 8}}},
        {&top_, {{left, 10}, {right, 11}, {up, 12}}},
    };
    RingState state;
    state.d = net.chi(0);
    state.states = top_.dims[top_.position(up)];
    // Open labels are listed as state first, then sites 0 to 5, the order RingState::at relies on.
    // The seven leg names only have to be distinct, as the amplitudes are read by position.
    state.amplitudes =
        closed_network::evaluate(factors, {12, 0, 1, 2, 3, 4, 5}, {up, si1, si2, so1, so2, sigma_in, sigma_out});
    return state;
}

// Every configuration of the six sites, first site slowest.
std::vector<std::vector<int>> configurations(int d)
{
    std::vector<std::vector<int>> all;
    std::vector<int> s(6, 0);
    // The body runs before the first advance, so the all-zero configuration is included. For d = 2
    // the result has 2^6 = 64 entries.
    do all.push_back(s);
    while (reference::next_index(s, std::vector<int>(6, d)));
    return all;
}

// sum_k <psi_k| op on sites (i, j) |psi_k>, op(si1, si2, so1, so2) = <ket i, ket j | op | bra i, bra j>.
double dense_value(RingState const& psi, Tensor4& op, int i, int j)
{
    double sum = 0;
    for (int k = 0; k < psi.states; ++k)
        for (std::vector<int> const& s : configurations(psi.d))
            for (int c = 0; c < psi.d; ++c)
                for (int e = 0; e < psi.d; ++e) {
                    // The operator changes only sites i and j, so the bra configuration equals the
                    // ket elsewhere. The two sites must differ, or the second assignment would
                    // overwrite the first. Nothing is divided by the norm: the identity gives the
                    // sum of the squared norms of the states.
                    std::vector<int> t = s;
                    t[i] = c;
                    t[j] = e;
                    sum += psi.at(k, s) * fixtures::element(op, s[i], s[j], c, e) * psi.at(k, t);
                }
    return sum;
}

// The density matrix of the sites (i, j): rho(a, b, c, d) = sum_k sum_rest psi_k(a, b, rest) psi_k(c, d, rest).
double dense_rdm(RingState const& psi, int i, int j, int a, int b, int c, int e)
{
    double sum = 0;
    for (int k = 0; k < psi.states; ++k)
        for (std::vector<int> const& s : configurations(psi.d)) {
            // Fixing two sites leaves the sum over the other four, 16 of the 64 configurations
            // when d = 2. The bra then shares those four values and takes c and e on the pair.
            if (s[i] != a || s[j] != b) continue;
            std::vector<int> t = s;
            t[i] = c;
            t[j] = e;
            sum += psi.at(k, s) * psi.at(k, t);
        }
    return sum;
}

Tensor2 random_one_site(int d, std::mt19937& gen)
{
    return reference::random_tensor<2>({{sigma_out, d}, {sigma_in, d}}, gen);
}

// A one-layer ring of six sites of dimension 2 with its own random unitary disentangler and
// isometry (to dimension 3) at every position and a random, unnormalised top with two states.
class SixSiteRing : public ::testing::Test {
protected:
    // The density matrices are computed from the tensors, so update_rdms has to come after the
    // last replacement. The dense state is taken from the same final tensors; a test that changes
    // a tensor later must refresh both.
    void SetUp() override
    {
        for (int k = 0; k < 2; ++k) {
            net.get_tensor(vertex(1, k, det)) = fixtures::random_orthogonal_det(2, gen);
            net.get_tensor(vertex(1, k, iso)) = random_isometry(2, 3, gen);
        }
        net.get_top() = reference::random_tensor<3>({{left, 3}, {right, 3}, {up, 2}}, gen);
        net.update_rdms();
        psi = ring_state(net);
    }

    // Members are initialised in declaration order: the basis size is set before the configuration
    // and the network is built from that configuration. GoogleTest creates a new fixture for each
    // test, so the generator restarts from its seed, and operators drawn in a test follow the
    // draws of SetUp.
    std::mt19937 gen{23};
    fixtures::LocalBasisSize lbs{2};
    MeraConfig conf = config_from(params(1, "3", 2));
    TernaryFinite net = build<TernaryFinite>(conf);
    RingState psi;
};

TEST_F(SixSiteRing, GivesEveryBondTheValueOfTheDenseState)
{
    // Not symmetric under the exchange of its two sites, so a mixed-up pair shows.
    Tensor4 op = reference::random_tensor<4>({{so2, 2}, {si1, 2}, {so1, 2}, {si2, 2}}, gen);
    double average = 0;
    // Bond 5 joins site 5 to site 0, so the loop also covers the bond that closes the ring.
    for (int where = 0; where < 6; ++where) {
        double const expected = dense_value(psi, op, where, (where + 1) % 6);
        EXPECT_NEAR(net.op_exp_val(op, where), expected, 1e-12) << "bond " << where;
        average += expected / 6;
    }
    // Without a position, op_exp_val gives the mean over the six bonds and not their sum.
    EXPECT_NEAR(net.op_exp_val(op), average, 1e-12);
    Tensor4 id = fixtures::two_site_identity(2);
    // The identity has the same value on each bond, so the average can be compared with bond (0,
    // 1) alone. That value is not 2, as the top is not normalised.
    EXPECT_NEAR(net.op_exp_val(id), dense_value(psi, id, 0, 1), 1e-12);
}

TEST_F(SixSiteRing, HoldsTheDensityMatrixOfEveryPairOfTheDenseState)
{
    for (int j = 0; j < 6; ++j) {
        // Vertex index j names the pair of sites j and j + 1, with j = 5 meaning (5, 0).
        Tensor4 rho = net.twosite_rdm(vertex(0, j, site));
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    for (int e = 0; e < 2; ++e)
                        ASSERT_NEAR(fixtures::element(rho, a, b, c, e), dense_rdm(psi, j, (j + 1) % 6, a, b, c, e),
                                    1e-12)
                            << "pair " << j;
    }
    // Unlike get_tensor and correlator, twosite_rdm takes the index as it is, so 6 is an error and
    // not another name for pair 0.
    EXPECT_THROW(net.twosite_rdm(vertex(0, 6, site)), std::runtime_error);  // not wrapped
    EXPECT_THROW(net.twosite_rdm(vertex(2, 0, site)), std::runtime_error);

    // The two top pairs: (0, 1) and (1, 0), the same matrix with its sites exchanged.
    Tensor4 rho0 = net.twosite_rdm(vertex(1, 0, site)), rho1 = net.twosite_rdm(vertex(1, 1, site));
    reference::Dense const t = reference::to_dense(net.get_top());
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                for (int e = 0; e < 3; ++e) {
                    // Directly below the top no tensor lies in between, so the density matrix is
                    // the top contracted with itself over the kept states.
                    double expected = 0;
                    for (int k = 0; k < 2; ++k) expected += t.at({a, b, k}) * t.at({c, e, k});
                    ASSERT_NEAR(fixtures::element(rho0, a, b, c, e), expected, 1e-13);
                    // Exchanging the sites swaps both index pairs, (a, b) to (b, a) and (c, e) to
                    // (e, c). Equality is exact because the second matrix is a reordering of the
                    // first, not a separate contraction.
                    ASSERT_EQ(fixtures::element(rho1, b, a, e, c), fixtures::element(rho0, a, b, c, e));
                }
}

TEST_F(SixSiteRing, CorrelatesTwoOneSiteOperatorsLikeTheDenseState)
{
    Tensor2 op1 = random_one_site(2, gen), op2 = random_one_site(2, gen);
    reference::Dense const o1 = reference::to_dense(op1), o2 = reference::to_dense(op2);
    // Finds the legs by name, since the one-site operators store sigma_out before sigma_in.
    auto at = [](reference::Dense const& o, int in, int out) {
        std::vector<int> idx(2);
        idx[o.position(sigma_in)] = in;
        idx[o.position(sigma_out)] = out;
        return o.at(idx);
    };
    double expected = 0;
    for (int k = 0; k < 2; ++k)
        for (std::vector<int> const& s : configurations(2))
            for (int c = 0; c < 2; ++c)
                for (int e = 0; e < 2; ++e) {
                    // Operator 1 acts on site 2 and operator 2 on site 5, the middle legs of
                    // isometries 0 and 1. One lift through the layer takes them to the
                    // neighbouring top sites 0 and 1, where the correlator can be closed.
                    std::vector<int> t = s;
                    t[2] = c;
                    t[5] = e;
                    expected += psi.at(k, s) * at(o1, s[2], c) * at(o2, s[5], e) * psi.at(k, t);
                }
    EXPECT_NEAR(net.correlator(op1, op2, 2, 5), expected, 1e-12);
    // Sites 8 and 11 wrap onto 2 and 5.
    EXPECT_NEAR(net.correlator(op1, op2, 8, 11), expected, 1e-12);

    // Site 0 lies under a disentangler, so a one-site operator there would not stay on one site
    // when lifted.
    EXPECT_EQ(support::error_text([&] { net.correlator(op1, op2, 0, 5); }, "no error"),
              "Site 0,0 is not the middle leg of an isometry.");
    // Sites 5 and 2 lift to top sites 1 and 0. The order counts, even on a ring of two where each
    // is the other's neighbour.
    EXPECT_EQ(support::error_text([&] { net.correlator(op1, op2, 5, 2); }, "no error"),
              "The one-site operators at sites 5 and 2 do not end on neighbouring sites in this order.");
    EXPECT_EQ(support::error_text([&] { net.correlator(op1, op2, 2, 2); }, "no error"),
              "The one-site operators at sites 2 and 2 do not end on neighbouring sites in this order.");
}

// Zero layers leave 2 * 3^0 = 2 sites right under the top. There is no isometry to lift through,
// and the call must end with its own message instead of looking for a layer that does not exist.
TEST(TernaryFinite, NeverLiftsTheCorrelatorPastTheTop)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(0, "3", 1));
    TernaryFinite net = build<TernaryFinite>(conf);
    std::mt19937 gen(3);
    EXPECT_EQ(support::error_text([&] { net.correlator(random_one_site(2, gen), random_one_site(2, gen), 0, 1); },
                                  "no error"),
              "The one-site operators at sites 0 and 1 do not meet below the top.");
}

TEST(TernaryFinite, AgreesWithTheTranslationInvariantNetworkWhoseTensorsItCopies)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig ti_conf = config_from(params(2, "3,4", 3, "TI"));
    MeraConfig finite_conf = config_from(params(2, "3,4", 3));
    TernaryTI ti = build<TernaryTI>(ti_conf);
    TernaryFinite finite = build<TernaryFinite>(finite_conf);
    std::mt19937 gen(41);
    for (int l = 1; l <= 2; ++l) ti.get_tensor(vertex(l, 0, det)) = fixtures::random_orthogonal_det(ti.chi(l - 1), gen);
    // The translation-invariant top is symmetric in its two sites, so its density matrix is
    // that of both top pairs of the finite network.
    for (int l = 1; l <= 2; ++l) {
        // Filling each position of a layer with the one tensor of the translation-invariant
        // network makes both describe the same state, so results may differ by rounding only.
        for (int k = 0; k < finite.det_on_layer(l); ++k)
            finite.get_tensor(vertex(l, k, det)) = ti.get_tensor(vertex(l, 0, det));
        for (int k = 0; k < finite.iso_on_layer(l); ++k)
            finite.get_tensor(vertex(l, k, iso)) = ti.get_tensor(vertex(l, 0, iso));
    }
    finite.get_top() = ti.get_top();
    // Both networks need this refresh after their tensors were replaced, since twosite_rdm is read
    // from them below.
    ti.update_rdms();
    finite.update_rdms();

    Tensor4 op = reference::random_tensor<4>({{si1, 2}, {so2, 2}, {si2, 2}, {so1, 2}}, gen);
    EXPECT_NEAR(finite.op_exp_val(op), ti.op_exp_val(op), 1e-12);

    // Averaged over the positions of a layer, the positional density matrices are the
    // translation-averaged one.
    for (int l = 0; l <= 2; ++l) {
        // The pairs number 18, 6 and 2 on site layers 0, 1 and 2. Layer 2 holds the top sites,
        // whose two pairs are (0, 1) and (1, 0).
        int const pairs = l == 2 ? 2 : finite.iso_on_layer(l), d = finite.chi(l);
        Tensor4 averaged = ti.twosite_rdm(vertex(l, 0, site));
        std::vector<Tensor4> positional;
        for (int j = 0; j < pairs; ++j) positional.push_back(finite.twosite_rdm(vertex(l, j, site)));
        for (int a = 0; a < d; ++a)
            for (int b = 0; b < d; ++b)
                for (int c = 0; c < d; ++c)
                    for (int e = 0; e < d; ++e) {
                        double mean = 0;
                        // Dividing each term by the number of pairs makes the sum a mean, which is
                        // how the translation-invariant network defines its single matrix per
                        // layer.
                        for (Tensor4& rho : positional) mean += fixtures::element(rho, a, b, c, e) / pairs;
                        ASSERT_NEAR(mean, fixtures::element(averaged, a, b, c, e), 1e-12) << "site layer " << l;
                    }
    }

    // With orthonormal top states the identity counts them.
    finite.get_top() = fixtures::random_top(4, 3, gen);
    // Isometries and disentanglers preserve the norm, so each of the three orthonormal top states
    // contributes 1.
    EXPECT_NEAR(finite.op_exp_val(fixtures::two_site_identity(2)), 3.0, 1e-12);
}

// layers = 1 and chi = 8 = 2^3: every isometry is square, so the two top sites hold the whole
// ring of six spins and one sweep diagonalises the ring Hamiltonian exactly.
class FiniteExactRing : public ::testing::TestWithParam<int> {};

TEST_P(FiniteExactRing, ReproducesTheSixSiteRingLevelsPerSiteAfterOneSweep)
{
    fixtures::LocalBasisSize lbs(2);
    Tensor4 bond = GetParam() == 0 ? fixtures::heisenberg_bond() : fixtures::critical_ising_bond();
    std::vector<double> const ring = fixtures::ring_spectrum(bond, 6);
    // Adding minus the largest eigenvalue moves the top of the bond spectrum to zero, so h has no
    // positive eigenvalue. If the largest were 1, the shift would be -1. The ring has as many
    // bonds as sites, so an energy per site moves by exactly one shift, which the checks below
    // subtract again.
    double const shift = -fixtures::largest_eigenvalue(bond);
    Tensor4 h = fixtures::shifted(bond, shift);
    MeraConfig conf = config_from(params(1, "8", 2) + "qone = 4\n");
    TernaryFinite net = build<TernaryFinite>(conf);
    testing::internal::CaptureStdout();
    // The sweep starts from valid density matrices, and the second call after optimize brings them
    // in line with the tensors it changed. The capture spans all three steps, so the searched text
    // may lie between other lines.
    net.update_rdms();
    tensorvector<double> const energies = optimize(net, h, conf);
    net.update_rdms();
    std::string const lines = testing::internal::GetCapturedStdout();
    // Every position is optimised on its own.
    EXPECT_NE(lines.find("Optimizing Disentangler 1,1\n"), std::string::npos);
    EXPECT_NE(lines.find("Optimizing Isometry 1,1\n"), std::string::npos);

    // Two top bonds of dimension 8 span 8 * 8 = 64 = 2^6 states, the full space of the six spins,
    // and optimize returns an energy per site for each of them although only two states are kept.
    ASSERT_EQ(energies.size(), 64u);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(energies[k] - shift, ring[k] / 6, 1e-10) << k;
    // The bond average of the two kept eigenstates, from the positional density-matrix code.
    EXPECT_NEAR(net.op_exp_val(h) / 2 - shift, (ring[0] + ring[1]) / 12, 1e-10);
    EXPECT_NEAR(net.op_exp_val(fixtures::two_site_identity(2)), 2.0, 1e-10);
}

// Parameter 0 selects the Heisenberg bond and 1 the critical Ising bond; the test body treats any
// value other than 0 as Ising.
INSTANTIATE_TEST_SUITE_P(HeisenbergAndCriticalIsing, FiniteExactRing, ::testing::Values(0, 1));

}  // namespace
