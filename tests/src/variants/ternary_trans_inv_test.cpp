// The translation-invariant network: construction, addressing, density matrices and
// expectation values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "error_text.hpp"
#include "alps/hdf5/archive.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "same_bits.hpp"
#include "scratch_dir.hpp"
#include "variants/ternary_trans_inv.hpp"
#include "variants_test_support.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;

// The chi list runs from the bottom layer up, and its last entry repeats for the layers it does
// not name: "3,4" with three layers gives upper bonds 3, 4, 4. A larger nT asks the top tensor to
// keep more states.
std::string params(int layers, std::string const& chi, int nT)
{
    return fixtures::network_params("TI", layers, chi, nT);
}

// Tests that check what the construction prints build their TernaryTI directly instead of calling
// this.
TernaryTI build(MeraConfig& conf)
{
    return fixtures::quietly_built<TernaryTI>(conf);
}

// sum_k top(a,b,k) op(a,b,c,d) top(c,d,k), or with op's two sites exchanged.
double top_value(Tensor3& top, Tensor4& op, bool exchanged)
{
    // The dense copies are addressed by leg name, so the result does not depend on the order in
    // which top or op store their legs.
    reference::Dense const t = reference::to_dense(top), o = reference::to_dense(op);
    // The left leg's dimension also bounds b, c and d below, so the top's two lower legs and the
    // four legs of op must share it.
    int const chi = t.dims[t.position(left)], n = t.dims[t.position(up)];
    // Scratch indices shared by the two lambdas. Each call overwrites every entry, so nothing
    // carries over from the call before.
    std::vector<int> ti(3), oi(4);
    auto top_at = [&](int a, int b, int k) {
        ti[t.position(left)] = a;
        ti[t.position(right)] = b;
        ti[t.position(up)] = k;
        return t.at(ti);
    };
    auto op_at = [&](int a, int b, int c, int d) {
        oi[o.position(si1)] = a;
        oi[o.position(si2)] = b;
        oi[o.position(so1)] = c;
        oi[o.position(so2)] = d;
        return o.at(oi);
    };
    double sum = 0;
    // A plain sum over chi^4 * n terms, independent of the network's own contractions; for chi = 3
    // and n = 2 that is 162 terms. The exchanged form reads op(b,a,d,c), which lets op's first
    // site act on the top's right leg and its second on the left.
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < chi; ++a)
            for (int b = 0; b < chi; ++b)
                for (int c = 0; c < chi; ++c)
                    for (int d = 0; d < chi; ++d)
                        sum += top_at(a, b, k) * (exchanged ? op_at(b, a, d, c) : op_at(a, b, c, d)) * top_at(c, d, k);
    return sum;
}

TEST(TernaryTI, CountsThePositionsOfAChainOfTwiceThreeToTheLayersSites)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(3, "4", 1));
    TernaryTI net = build(conf);
    EXPECT_EQ(net.n_tensors(), 3);
    EXPECT_EQ(net.get_layers(), 3);
    EXPECT_EQ(net.n_sites(), 54);
    // Layer l has 2 * 3^(3 - l) isometries, down to 2 on the top layer and 0 above it. The
    // disentangler counts are the same except on layer 0, which reports one more: 55 instead of
    // 54.
    int const isos[] = {54, 18, 6, 2, 0};
    int const dets[] = {55, 18, 6, 2, 0};
    for (int l = 0; l <= 4; ++l) {
        EXPECT_EQ(net.iso_on_layer(l), isos[l]) << l;
        EXPECT_EQ(net.det_on_layer(l), dets[l]) << l;
        EXPECT_EQ(net.inequiv_det_on_layer(l), 1);
        EXPECT_EQ(net.inequiv_iso_on_layer(l), 1);
    }
    // Layer 0 takes its dimension from the local basis size, not from the chi list.
    EXPECT_EQ(net.chi(0), 2);
    EXPECT_EQ(net.chi(3), 4);
    EXPECT_EQ(net.top_chi(), 4);
}

// With 15 layers the chain has 2 * 14348907 = 28697814 sites. The disentangler count of layer 0,
// 28697815, is odd and above 2^24, so single-precision arithmetic could not represent it.
TEST(TernaryTI, CountsExactlyOnATallNetwork)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(15, "2", 1));
    TernaryTI net = build(conf);
    int power = 1;  // 3^(15 - l) in the loop below
    for (int l = 0; l < 15; ++l) power *= 3;
    EXPECT_EQ(net.n_sites(), 2 * power);
    EXPECT_EQ(net.det_on_layer(0), 2 * power + 1);
    // The power shrinks along with l: it is 3^15 at l = 0 and 1 at l = 15, where two isometries
    // remain.
    for (int l = 0; l <= 15; ++l, power /= 3) {
        EXPECT_EQ(net.iso_on_layer(l), 2 * power) << l;
        // Layer 0 has the extra disentangler checked above, so it does not follow the plain 2 *
        // power rule.
        if (l > 0) {
            EXPECT_EQ(net.det_on_layer(l), 2 * power) << l;
        }
    }
    // Above the top layer the exponent 15 - l would be negative; the counts must be 0 there,
    // however far up the layer is.
    EXPECT_EQ(net.iso_on_layer(16), 0);
    EXPECT_EQ(net.det_on_layer(16), 0);
    EXPECT_EQ(net.det_on_layer(40), 0);
}

TEST(TernaryTI, WrapsEveryPositionAboveTheSitesOntoOne)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(3, "4", 1));
    TernaryTI net = build(conf);
    // Only layer 0 keeps distinct positions, with a period of 54: -1 becomes 53 and 54 becomes 0.
    // On the layers above, the period is 1 and non-negative positions collapse to 0.
    EXPECT_EQ(net.wrap(vertex(0, -1, site)), vertex(0, 53, site));
    EXPECT_EQ(net.wrap(vertex(0, 54, site)), vertex(0, 0, site));
    EXPECT_EQ(net.wrap(vertex(2, -1, det)), vertex(2, 0, det));
    EXPECT_EQ(net.wrap(vertex(1, 7, iso)), vertex(1, 0, iso));
    EXPECT_EQ(net.wrap(vertex(2, 5, site)), vertex(2, 0, site));
    // -2 + 1 = -1 is still negative, so a caller may step at most one period to the left of 0 if
    // it needs a valid position back.
    EXPECT_EQ(net.wrap(vertex(1, -2, det)).idx, -1);  // one period is added, no more
    // A top vertex passes through with its position untouched.
    EXPECT_EQ(net.wrap(vertex(4, 9, top)), vertex(4, 9, top));
}

TEST(TernaryTI, HoldsOneDisentanglerAndOneIsometryPerLayer)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3,4", 2));
    TernaryTI net = build(conf);
    // Comparing addresses shows that both positions reach the same object, so a write through one
    // is seen through the other.
    EXPECT_EQ(&net.get_tensor(vertex(2, 5, det)), &net.get_tensor(vertex(2, 0, det)));
    EXPECT_EQ(&net.get_tensor(vertex(1, 3, iso)), &net.get_tensor(vertex(1, 0, iso)));
    EXPECT_NE(&net.get_tensor(vertex(1, 0, iso)), &net.get_tensor(vertex(2, 0, iso)));
    // Two vertices have a type that get_tensor does not serve, and two lie just outside the tensor
    // layers 1 to 2.
    for (vertex v : {vertex(1, 0, site), vertex(2, 0, top), vertex(0, 0, det), vertex(3, 0, iso)}) {
        EXPECT_EQ(support::error_text([&] { net.get_tensor(v); }, "no exception"), "No such tensor.") << v;
    }
    EXPECT_THROW(net.scale_inv_ascent(fixtures::two_site_identity(4)), std::runtime_error);
}

TEST(TernaryTI, StartsFromIsometriesIdentityDisentanglersAndASymmetricTop)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(3, "3,4", 3));
    testing::internal::CaptureStdout();
    TernaryTI net(conf);
    // The printed numbers are the dimensions of the bonds below each layer, since a disentangler
    // acts on the lower bonds. The top bond therefore has no line of its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n3\n4\n");  // make_det, layer by layer

    int const below[] = {2, 3, 4}, above[] = {3, 4, 4};
    for (int l = 1; l <= 3; ++l) {
        reference::Dense const w = reference::to_dense(net.get_tensor(vertex(l, 0, iso)));
        EXPECT_EQ(w.dims[w.position(up)], above[l - 1]);
        EXPECT_EQ(w.dims[w.position(downm)], below[l - 1]);
        reference::Dense const u = reference::to_dense(net.get_tensor(vertex(l, 0, det)));
        EXPECT_EQ(u.dims, std::vector<int>(4, below[l - 1]));
    }
    reference::Dense const top = reference::to_dense(net.get_top());
    // An assertion rather than an expectation, because the loop below indexes by position and
    // would read the wrong legs in any other order.
    ASSERT_EQ(top.names, (std::vector<Index>{left, right, up}));
    EXPECT_EQ(top.dims, (std::vector<int>{4, 4, 3}));
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(top.at({a, b, k}), top.at({b, a, k}));
}

TEST(TernaryTI, RefusesANumberOfKeptStatesTheTopCannotHold)
{
    fixtures::LocalBasisSize lbs(2);
    // Two bonds of dimension 4 span 4 * 4 = 16 states, so 17 is the first count that is too large;
    // 0 and -1 cover the lower end.
    for (int nT : {0, -1, 17}) {
        MeraConfig conf = config_from(params(1, "4", nT));
        testing::internal::CaptureStdout();
        EXPECT_THROW(TernaryTI net(conf), std::runtime_error) << nT;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "refused before any tensor is made";
    }
}

TEST(TernaryTI, WithoutLayersTheTopJoinsTheTwoPhysicalSites)
{
    fixtures::LocalBasisSize lbs(3);
    MeraConfig conf = config_from(params(0, "4", 2));
    TernaryTI net = build(conf);
    EXPECT_EQ(net.n_sites(), 2);
    // The top sits directly on the physical sites and takes the local dimension 3; the configured
    // chi of 4 has no layer to apply to.
    EXPECT_EQ(net.top_chi(), 3);
    std::mt19937 gen(11);
    // A random top without mirror symmetry gives the two orders of the sites different values. The
    // density matrices must be updated after this replacement, or rho would not belong to the new
    // top.
    net.get_top() = reference::random_tensor<3>({{left, 3}, {right, 3}, {up, 2}}, gen);
    net.update_rdms();
    Tensor4 rho = net.twosite_rdm(vertex(0, 0, site));
    EXPECT_THROW(net.twosite_rdm(vertex(1, 0, site)), std::runtime_error);

    // An operator that is not symmetric under the exchange of its sites.
    Tensor4 op = reference::random_tensor<4>({{so2, 3}, {si1, 3}, {so1, 3}, {si2, 3}}, gen);
    EXPECT_NEAR(net.op_exp_val(op), top_value(net.get_top(), op, false), 1e-12);
    EXPECT_NEAR(net.op_exp_val(op, 0), top_value(net.get_top(), op, false), 1e-12);
    // On a ring of two sites, the bond that starts at site 1 leads back to site 0, so op meets the
    // sites in exchanged order.
    EXPECT_NEAR(net.op_exp_val(op, 1), top_value(net.get_top(), op, true), 1e-12);
    EXPECT_NEAR(fixtures::pair_value(op, rho), top_value(net.get_top(), op, false), 1e-12);
}

// A network of dimensions 2, 3, 4 whose tensors are isometric: the isometries come from the
// construction, while the disentanglers and the top are replaced by random ones. The identity then
// passes through the layers unchanged, which gives the tests exact values to compare with.
class IsometricNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 gen(5);
        for (int l = 1; l <= 2; ++l)
            net.get_tensor(vertex(l, 0, det)) = fixtures::random_orthogonal_det(net.chi(l - 1), gen);
        net.get_top() = fixtures::random_top(4, 3, gen);
        // Has to follow the replacements above, because the density matrices are computed from the
        // tensors held at the time of the call.
        net.update_rdms();
    }

    // Members are initialised in declaration order: the local basis size has to come before the
    // network that is built with it.
    fixtures::LocalBasisSize lbs{2};
    MeraConfig conf = config_from(params(2, "3,4", 3));
    TernaryTI net = build(conf);
};

TEST_F(IsometricNetwork, GivesTheTwoSiteIdentityTheNumberOfKeptStates)
{
    // The lifted identity stays an identity, so what remains is the sum of the squared norms of
    // the top's three kept states, 1 + 1 + 1 = 3.
    EXPECT_NEAR(net.op_exp_val(fixtures::two_site_identity(2)), 3.0, 1e-12);
    // Covers the 2 * 3^2 = 18 bonds of the periodic chain, including the one from the last site
    // back to the first.
    for (int where = 0; where < net.n_sites(); ++where)
        EXPECT_NEAR(net.op_exp_val(fixtures::two_site_identity(2), where), 3.0, 1e-12) << where;
    int const dims[] = {2, 3, 4};
    for (int l = 0; l <= 2; ++l) {
        Tensor4 rho = net.twosite_rdm(vertex(l, 0, site));
        Tensor4 id = fixtures::two_site_identity(dims[l]);
        EXPECT_NEAR(fixtures::pair_value(id, rho), 3.0, 1e-12) << "trace of the density matrix of layer " << l;
    }
}

TEST_F(IsometricNetwork, ExpectationValuesAgreeWithTheDensityMatrixOfTheSites)
{
    std::mt19937 gen(9);
    Tensor4 op = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);
    // Read at position 7 although op_exp_val below is given no position, so the agreement also
    // covers addressing away from position 0.
    Tensor4 rho = net.twosite_rdm(vertex(0, 7, site));
    EXPECT_NEAR(net.op_exp_val(op), fixtures::pair_value(op, rho), 1e-12);
    Tensor4 heisenberg = fixtures::heisenberg_bond();
    EXPECT_NEAR(net.op_exp_val(heisenberg), fixtures::pair_value(heisenberg, rho), 1e-12);
}

// The value that comes with the density matrices is that of lifting the operator to the top:
// the descent is the adjoint of the ascent, so the two agree for any tensors, not only
// isometric ones (here every tensor is random), and for an operator that tells its sites and
// its ket and bra legs apart.
TEST(TernaryTI, GivesWithItsDensityMatricesTheValueOfLiftingTheOperatorToTheTop)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = config_from(params(2, "3,4", 2));
    TernaryTI net = build(conf);
    std::mt19937 gen(23);
    for (int l = 1; l <= 2; ++l) {
        int const below = net.chi(l - 1), above = net.chi(l);
        net.get_tensor(vertex(l, 0, det)) = reference::random_tensor<4>(
            {{upleft, below}, {upright, below}, {downleft, below}, {downright, below}}, gen);
        net.get_tensor(vertex(l, 0, iso)) =
            reference::random_tensor<4>({{up, above}, {downleft, below}, {downm, below}, {downright, below}}, gen);
    }
    net.get_top() = reference::random_tensor<3>({{left, 4}, {right, 4}, {up, 2}}, gen);
    Tensor4 op = reference::random_tensor<4>({{so2, 2}, {si1, 2}, {so1, 2}, {si2, 2}}, gen);

    // Lifting needs no density matrices, so this works before the first update. The call below
    // then computes them and the value together.
    double const lifted = net.op_exp_val(op);
    double const from_rdms = net.update_rdms_and_exp_val(op);
    // Random tensors are not normalised and the value can have any size, hence a tolerance
    // relative to it.
    EXPECT_NEAR(from_rdms, lifted, 1e-12 * std::abs(lifted));
    Tensor4 rho = net.twosite_rdm(vertex(0, 0, site));
    EXPECT_NEAR(from_rdms, fixtures::pair_value(op, rho), 1e-12 * std::abs(lifted));
}

// A checkpoint file in a fresh temporary directory.
class Checkpoint : public ::testing::Test {
protected:
    // The archive is local and is destroyed on return, before read() opens the same file. Both
    // sides must set the same context, or the load would look for the tensors under another path.
    void write(TernaryTI const& net)
    {
        alps::hdf5::oarchive ar(file);
        ar.set_context("/State");
        net.serialize(ar);
    }

    // Reads the checkpoint into `net` and returns what the read printed.
    std::string read(TernaryTI& net)
    {
        alps::hdf5::iarchive ar(file);
        ar.set_context("/State");
        testing::internal::CaptureStdout();
        try {
            net.serialize(ar);
        } catch (...) {
            // The capture has to end before the exception leaves: googletest allows one stdout
            // capture at a time, and the tests that expect a refusal carry on after it.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }

    fixtures::LocalBasisSize lbs{2};
    // Declared before the file name, which is derived from it during initialisation.
    support::ScratchDir directory{"mera-ti-"};
    std::string const file = directory.path("checkpoint.h5");
};

template <int R>
reference::Dense dense(tensor<double, R, NullGroup>& t)
{
    return reference::to_dense(t);
}

TEST_F(Checkpoint, RestoresEveryTensorOfTheSameConfiguration)
{
    MeraConfig conf = config_from(params(2, "3,4", 2));
    TernaryTI original = build(conf);
    std::mt19937 gen(1);
    // Disentanglers start as identities, which a freshly built network has as well. A random one
    // shows that the stored tensor was really read.
    original.get_tensor(vertex(2, 0, det)) = fixtures::random_orthogonal_det(3, gen);
    write(original);

    TernaryTI restored = build(conf);  // other random draws
    // No output means that no tensor had to be resized.
    EXPECT_EQ(read(restored), "");
    for (int l = 1; l <= 2; ++l) {
        EXPECT_TRUE(support::same_bits(restored.get_tensor(vertex(l, 0, iso)), original.get_tensor(vertex(l, 0, iso))));
        EXPECT_TRUE(support::same_bits(restored.get_tensor(vertex(l, 0, det)), original.get_tensor(vertex(l, 0, det))));
    }
    EXPECT_TRUE(support::same_bits(restored.get_top(), original.get_top()));
}

TEST_F(Checkpoint, RefusesAnotherNumberOfLayersAndKeepsTheNetwork)
{
    MeraConfig three = config_from(params(3, "4", 1));
    write(build(three));
    MeraConfig four = config_from(params(4, "4", 1));
    TernaryTI net = build(four);
    // A copy of the values taken before the failed read, so that a partial load would show in the
    // comparison afterwards.
    reference::Dense const before = dense(net.get_top());
    EXPECT_EQ(support::error_text([&] { read(net); }, "no exception"),
              "Can't read checkpoint of a MERA with different layers.");
    EXPECT_EQ(dense(net.get_top()).values, before.values);
}

TEST_F(Checkpoint, EmbedsSmallerStoredBondsIntoTheConfiguredOnes)
{
    MeraConfig small = config_from(params(3, "4", 2));
    // The stored site layers have dimensions 2, 4, 4, 4 and the configured ones 2, 4, 8, 8, so the
    // bonds of site layers 2 and 3 have to grow.
    TernaryTI stored = build(small);
    write(stored);
    MeraConfig large = config_from(params(3, "4,8", 2));
    TernaryTI net = build(large);
    EXPECT_EQ(read(net), "Resizing tensors...\n");

    int const dims[] = {2, 4, 8, 8};  // site layers 0..3
    for (int l = 1; l <= 3; ++l) {
        reference::Dense const w = dense(net.get_tensor(vertex(l, 0, iso)));
        EXPECT_EQ(w.dims[w.position(up)], dims[l]);
        EXPECT_EQ(w.dims[w.position(downleft)], dims[l - 1]);
        reference::Dense const u = dense(net.get_tensor(vertex(l, 0, det)));
        EXPECT_EQ(u.dims[u.position(upleft)], dims[l - 1]);
        EXPECT_EQ(u.dims[u.position(downright)], dims[l - 1]);
    }
    reference::Dense const t = dense(net.get_top());
    EXPECT_EQ(t.dims[t.position(left)], 8);
    // The number of kept states is 2 in both configurations, so this leg keeps its size while left
    // and right grow from 4 to 8.
    EXPECT_EQ(t.dims[t.position(up)], 2);
    // The stored values sit in the leading corner.
    reference::Dense const old_top = dense(stored.get_top());
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 2; ++k) {
                std::vector<int> idx(3);
                idx[t.position(left)] = a;
                idx[t.position(right)] = b;
                idx[t.position(up)] = k;
                // The resized top is addressed by leg name, the stored one by position in its
                // construction order left, right, up. The comparison is exact because embedding
                // copies values without arithmetic.
                EXPECT_EQ(t.at(idx), old_top.at({a, b, k}));
            }
}

TEST_F(Checkpoint, RefusesToShrinkABondAndKeepsTheNetwork)
{
    MeraConfig large = config_from(params(2, "4", 1));
    write(build(large));
    MeraConfig small = config_from(params(2, "3", 1));
    TernaryTI net = build(small);
    // Layer 2's isometry has bonds of 3 here and 4 in the file. It must keep its own values when
    // the read throws.
    reference::Dense const before = dense(net.get_tensor(vertex(2, 0, iso)));
    EXPECT_THROW(read(net), std::runtime_error);
    EXPECT_EQ(dense(net.get_tensor(vertex(2, 0, iso))).values, before.values);
}

}  // namespace
