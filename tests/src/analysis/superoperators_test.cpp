// The scaling analysis on a stand-in scale-invariant network (random isometric tensors of one
// repeated layer) and on the scale-invariant network after a few sweeps, the dimension filter,
// the printed list, and the translation-invariant network's top layer as a further case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "network_fixtures.hpp"
#include "orthonormal_rows.hpp"
#include "reference_contraction.hpp"
#include "analysis/arnoldi.hpp"
#include "network/optimize.hpp"
#include "analysis/superoperators.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using cplx = std::complex<double>;

// A random isometry (legs up, downleft, downm, downright): its chi rows, indexed by `up`, are
// orthonormal vectors over the three lower legs.
Tensor4 random_isometry(int chi, std::mt19937& gen)
{
    Tensor4 w = reference::random_tensor<4>({{up, chi}, {downleft, chi}, {downm, chi}, {downright, chi}}, gen);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(chi) * chi * chi;
    // The tensor is handled as one contiguous block with `up` slowest, so row u fills the entries
    // from u * m up to (u + 1) * m. For chi = 3, m is 27 and row 2 starts at entry 54. The rows
    // are copied out, made orthonormal and copied back to the same places.
    double* first = &w(ctarray<NullGroup::charge, 4>(), (ctarray<int, 0>(), 0, 0, 0, 0));
    std::vector<std::vector<double>> rows;
    for (int u = 0; u < chi; ++u) rows.emplace_back(first + u * m, first + (u + 1) * m);
    reference::orthonormalise(rows, 2);
    for (int u = 0; u < chi; ++u) std::copy(rows[u].begin(), rows[u].end(), first + u * m);
    return w;
}

// What the analysis needs of a scale-invariant network: `layers` transitional layers below one
// repeated layer, all bonds of dimension chi, one disentangler and one isometry for every
// layer. It records which tensor layers the ascent asked for.
class ScaleInvariantStandIn : public TernaryStructure {
public:
    // Members are initialised in the order of their declaration, so the disentangler is drawn from
    // `gen` before the isometry. Swapping the two members would give another network for the same
    // seed.
    ScaleInvariantStandIn(int layers, int chi, std::mt19937& gen)
        : layers_(layers), chi_(chi), det_(fixtures::random_orthogonal_det(chi, gen)), iso_(random_isometry(chi, gen))
    {
    }

    int n_tensors() const override { return 2; }
    int inequiv_det_on_layer(int) const override { return 1; }
    int inequiv_iso_on_layer(int) const override { return 1; }
    int get_layers() const override { return layers_; }
    int top_chi() const override { return chi_; }
    int chi(int) const override { return chi_; }
    vertex wrap(vertex v) const override
    {
        // With one disentangler and one isometry per layer, each index below the top names the
        // same tensor and folds to 0.
        if (v.e != top) v.idx = 0;
        return v;
    }
    Tensor4& get_tensor(const vertex& v) override
    {
        // The layer is noted before the check, so a refused request is recorded too. There is no
        // upper limit on the layer: each one from 1 up gets the same two tensors by reference, and
        // a write through one layer changes them all.
        layers_asked.insert(v.layer);
        if (v.layer < 1 || (v.e != det && v.e != iso)) throw std::runtime_error("No such tensor.");
        return v.e == det ? det_ : iso_;
    }
    // From here on the members throw, so an analysis that needs more than the tensors and the
    // layer counts fails at once instead of working on made-up data.
    tensor<double, 3, NullGroup>& get_top() override { throw std::logic_error("no top tensor"); }
    double op_exp_val(Tensor4, int) override { throw std::logic_error("not needed"); }
    double op_exp_val(Tensor4) override { throw std::logic_error("not needed"); }
    void update_rdms() override { throw std::logic_error("not needed"); }
    Tensor4 twosite_rdm(vertex) override { throw std::logic_error("not needed"); }
    void serialize(alps::hdf5::iarchive&) override { throw std::logic_error("not needed"); }
    void serialize(alps::hdf5::oarchive&) const override { throw std::logic_error("not needed"); }

    // A set, so repeated requests for a layer count once. It keeps growing until a test clears it.
    std::set<int> layers_asked;

private:
    int layers_;
    int chi_;
    Tensor4 det_;
    Tensor4 iso_;
};

// Captures standard output for its lifetime.
class CapturedCout {
public:
    // rdbuf(new) returns the buffer it replaces, which is kept for the destructor. `buffer_` has
    // to be declared before `old_`, because this initialiser already uses it.
    CapturedCout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // The destructor body runs before `buffer_` is destroyed, so std::cout never points at a dead
    // buffer, even when an exception ends the scope.
    ~CapturedCout() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// The flattened operator x as a tensor, element by element (si1 slowest, so2 fastest).
Tensor4 unflatten(const std::vector<double>& x, int chi)
{
    Tensor4 t = reference::make_tensor<4>({{si1, chi}, {si2, chi}, {so1, chi}, {so2, chi}});
    ctarray<NullGroup::charge, 4> c;
    // k follows the loops, so entry (a, b, d, e) comes from x[((a * chi + b) * chi + d) * chi +
    // e]. With chi = 3, element (1, 0, 2, 1) is x[34].
    std::size_t k = 0;
    for (int a = 0; a < chi; ++a)
        for (int b = 0; b < chi; ++b)
            for (int d = 0; d < chi; ++d)
                for (int e = 0; e < chi; ++e) t(c, (ctarray<int, 0>(), a, b, d, e)) = x[k++];
    return t;
}

// The 40 eigenvalues of largest magnitude of a dense matrix, sorted as the analysis sorts.
std::vector<cplx> leading_dense_eigenvalues(tensormatrix<double> m, int count)
{
    std::vector<cplx> ev(static_cast<std::size_t>(m.rows()));
    m.Diagonalize<GENERAL>(ev.data(), false);
    // The first sort selects and the second orders. An eigenvalue of -0.9 is chosen ahead of 0.5
    // for its magnitude, but then stands behind it for its real part.
    std::sort(ev.begin(), ev.end(), [](cplx a, cplx b) { return std::abs(a) > std::abs(b); });
    // The minimum keeps resize from growing the list with zeros: a 16 x 16 matrix asked for 40
    // eigenvalues gives 16.
    ev.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(ev.size()))));
    // Equal real parts are ordered by descending imaginary part, so a conjugate pair has a fixed
    // order, the positive member first.
    std::sort(ev.begin(), ev.end(),
              [](cplx a, cplx b) { return a.real() != b.real() ? a.real() > b.real() : a.imag() > b.imag(); });
    return ev;
}

// The entries of a printed list "[(re,im), (re,im), ..., ]".
std::vector<cplx> parse_list(const std::string& list)
{
    std::vector<cplx> out;
    std::istringstream in(list);
    char ch;
    in >> ch;  // '['
    cplx z;
    // Extraction of a complex number skips the blank after each comma and fails on the closing
    // ']', which ends the loop. An empty list therefore gives an empty vector, and text after the
    // bracket is ignored.
    while (in >> z) {
        out.push_back(z);
        in >> ch;  // ','
    }
    return out;
}

}  // namespace

TEST(ScalingDimensionFilter, EveryNonZeroEigenvalueGivesTheDimensionOfItsMagnitude)
{
    // A sign or a phase is what a symmetry acting on the upper bond alone leaves on an
    // eigenvalue: the dimension is that of |lambda|. Only an exact zero has none.
    struct Case {
        cplx ev;
        bool kept;
        // Compared only when `kept` is true; the zeros in the dropped cases are fillers.
        double delta;
    };
    const double log3_2 = 0.6309297535714574;  // -ln(1/2) / ln 3
    // 0.3 + 0.4i has magnitude sqrt(0.09 + 0.16) = 0.5 and so shares its dimension with 0.5 and
    // -0.5. The imaginary part 5e-9 adds only about 2.5e-17 to the magnitude, below the resolution
    // of a double there. The NaN case must be dropped although it does not compare equal to zero.
    const Case cases[] = {
        {{1.0, 0.0}, true, 0.0},     {{1.0 / 3, 0.0}, true, 1.0},
        {{1.0 / 9, 0.0}, true, 2.0}, {{0.5, 0.0}, true, log3_2},
        {{-0.5, 0.0}, true, log3_2}, {{-1.0 / 3, 0.0}, true, 1.0},
        {{0.0, 0.0}, false, 0},      {{-0.0, 0.0}, false, 0},
        {{0.3, 0.4}, true, log3_2},  // both members of a complex pair of magnitude 1/2
        {{0.3, -0.4}, true, log3_2}, {{0.0, -1.0 / 3}, true, 1.0},
        {{0.5, 5e-9}, true, log3_2}, {{std::nan(""), 0.0}, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_scaling_eigenvalue(c.ev), c.kept) << c.ev;
        if (c.kept) {
            EXPECT_NEAR(scaling_dimension(std::abs(c.ev)), c.delta, 1e-15) << c.ev;
        }
    }
    std::vector<cplx> list;
    for (const Case& c : cases) list.push_back(c.ev);
    // In ascending order, whatever the order of the list.
    const std::vector<double> dims = scaling_dimensions(list);
    // Of the 13 cases the two zeros and the NaN drop out. The remaining ten sort into one 0, five
    // log3_2, three 1 and one 2, which are the index ranges checked below.
    ASSERT_EQ(dims.size(), 10u);
    EXPECT_TRUE(std::is_sorted(dims.begin(), dims.end()));
    EXPECT_NEAR(dims.front(), 0.0, 1e-15);
    for (int k = 1; k < 6; ++k) EXPECT_NEAR(dims[k], log3_2, 1e-15) << k;
    for (int k = 6; k < 9; ++k) EXPECT_NEAR(dims[k], 1.0, 1e-15) << k;
    EXPECT_NEAR(dims.back(), 2.0, 1e-15);
}

TEST(ScalingDimensionFilter, PrintsEveryEigenvalueFollowedByACommaAndAnEmptyLine)
{
    std::ostringstream os;
    // The stream's default six significant digits turn 0.123456789 into 0.123457. The last entry
    // keeps its comma and blank too.
    print_eigenvalue_list(os, {cplx(1, 0), cplx(0.123456789, -0.3)});
    EXPECT_EQ(os.str(), "[(1,0), (0.123457,-0.3), ]\n\n");
}

TEST(SuperoperatorHook, FlattensWithSi1SlowestAndSo2Fastest)
{
    std::mt19937 gen(3);
    const int chi = 3;
    ScaleInvariantStandIn mera(2, chi, gen);
    const std::size_t n = 81;
    const std::vector<double> x = reference::random_values(n, gen);

    // `vy` is given no size here: the hook has to bring it to the 81 entries itself.
    Vector vx(n), vy;
    std::copy(x.begin(), x.end(), vx.begin());
    ietl::mult(mera, vx, vy);
    ASSERT_EQ(vy.size(), n);
    // Only the repeated layer above the transitional ones is used.
    EXPECT_EQ(mera.layers_asked, std::set<int>{3});

    Tensor4 op = unflatten(x, chi);
    // The reference result comes from ascending the same operator directly through level 2, the
    // number of transitional layers. This must come after the check of `layers_asked`, which is
    // meant to see the hook's requests alone.
    mera.average_ascend_twosite(op, op, 2);
    std::size_t k = 0;
    for (int a = 0; a < chi; ++a)
        for (int b = 0; b < chi; ++b)
            for (int d = 0; d < chi; ++d)
                for (int e = 0; e < chi; ++e, ++k)
                    EXPECT_NEAR(vy[k], fixtures::element(op, a, b, d, e), 1e-14) << "entry " << k;
    // A vector of 80 entries cannot hold the 3^4 = 81 elements of an operator, and the hook must
    // refuse it rather than read past its end.
    Vector too_short(80);
    EXPECT_THROW(ietl::mult(mera, too_short, vy), std::runtime_error);
}

// An orthogonal disentangler and an isometry with orthonormal rows cancel against their transposes
// around the identity, so it is an eigenvector with eigenvalue 1. A wrongly contracted leg or a
// wrong weight in the average would break this.
TEST(SuperoperatorHook, MapsTheIdentityToItself)
{
    std::mt19937 gen(4);
    for (int chi : {2, 3}) {
        ScaleInvariantStandIn mera(1, chi, gen);
        Tensor4 id = fixtures::two_site_identity(chi);
        tensorvector<double> flat;
        // This index order, si1 slowest and so2 fastest, is the one the hook expects of its flat
        // vectors.
        flat = id((IndexVector<1, Index>(si1), si2, so1, so2));
        Vector x(flat.size()), y(flat.size());
        std::copy(flat.begin(), flat.end(), x.begin());
        ietl::mult(mera, x, y);
        for (std::size_t k = 0; k < flat.size(); ++k) EXPECT_NEAR(y[k], x[k], 1e-13) << "chi " << chi << " entry " << k;
    }
}

TEST(DenseSuperoperator, ColumnsAreImagesOfUnitOperators)
{
    std::mt19937 gen(6);
    const int chi = 2;
    ScaleInvariantStandIn mera(1, chi, gen);
    MeraConfig conf = fixtures::config_from("layers = 1\n");
    tensormatrix<double> m = collect_superoperator(mera, conf);
    ASSERT_EQ(m.rows(), 16);
    ASSERT_EQ(m.cols(), 16);

    // By linearity, the matrix times a random vector must equal the ascent of that vector. One
    // product thus tests all 16 columns, and swapped rows and columns would show as well.
    const std::vector<double> x = reference::random_values(16, gen);
    std::vector<double> y(16);
    ascend_flattened(mera, 1, x.data(), y.data());
    for (int r = 0; r < 16; ++r) {
        double mx = 0;
        for (int c = 0; c < 16; ++c) mx += m(r, c) * x[c];
        EXPECT_NEAR(mx, y[r], 1e-13) << "row " << r;
    }
}

TEST(DenseSuperoperator, TakesItsLayerFromTheSettings)
{
    // The configured layer count, not the network's, picks the layer ascended through.
    std::mt19937 gen(6);
    // The two counts differ on purpose: the setting 1 leads to tensor layer 2, the network's own 3
    // to tensor layer 4.
    ScaleInvariantStandIn mera(3, 2, gen);
    MeraConfig conf = fixtures::config_from("layers = 1\n");
    collect_superoperator(mera, conf);
    EXPECT_EQ(mera.layers_asked, std::set<int>{2});
    // Without this the set would still hold the 2 of the first call and the next comparison would
    // see {2, 4}.
    mera.layers_asked.clear();
    collect_superoperator(mera, mera.get_layers());
    EXPECT_EQ(mera.layers_asked, std::set<int>{4});
    // A configuration without `layers` must be an error and not fall back on the network's count;
    // the type of the exception is left open.
    MeraConfig missing = fixtures::config_from("");
    EXPECT_ANY_THROW(collect_superoperator(mera, missing));
}

TEST(ScalingAnalysis, SparseAndDenseAgreeOnTheLeadingEigenvalues)
{
    // These bond dimensions give maps of 81 and 256 dimensions, large enough for the Arnoldi
    // solver to deliver its default 40 eigenvalues.
    for (int chi : {3, 4}) {
        std::mt19937 gen(20 + chi);
        ScaleInvariantStandIn mera(1, chi, gen);
        MeraConfig conf = fixtures::config_from("layers = 1\n");
        const std::vector<cplx> dense = leading_dense_eigenvalues(collect_superoperator(mera, conf), 40);

        std::vector<double> dims;
        std::string out;
        {
            CapturedCout capture;
            dims = sparse_extract_scaling_ops(mera, conf);
            out = capture.text();
        }
        // The progress lines come first, so the search runs from the end to find the bracket that
        // opens the list.
        const std::size_t open = out.rfind('[');
        ASSERT_NE(open, std::string::npos) << out;
        const std::string list = out.substr(open);
        // Forty entries, each followed by ", ", then "]" and an empty line; the printed values
        // (6 digits) against the dense spectrum.
        const std::vector<cplx> printed = parse_list(list);
        ASSERT_EQ(printed.size(), 40u) << list;
        // Only the leading 20 of the 40 are compared. The tolerance allows for the six printed
        // digits, which are off by at most 5e-7 for values below 1.
        for (int k = 0; k < 20; ++k) {
            EXPECT_NEAR(printed[k].real(), dense[k].real(), 1e-5 * std::max(1.0, std::abs(dense[k]))) << k;
            EXPECT_NEAR(printed[k].imag(), dense[k].imag(), 1e-5 * std::max(1.0, std::abs(dense[k]))) << k;
        }
        EXPECT_NE(out.find("Arnoldi iteration"), std::string::npos);
        EXPECT_NE(out.find("Arnoldi finished after"), std::string::npos);

        // The full-precision eigenvalues behind the printed list agree to 1e-7.
        ArnoldiSettings settings;
        std::ostringstream progress;
        const int n = chi * chi * chi * chi;
        const int layer = mera.get_layers();
        // The same map and default settings as the analysis, but without the rounding of the
        // printed list.
        const std::vector<cplx> sparse =
            arnoldi_eigenvalues(
                n, [&mera, layer](const double* x, double* y) { ascend_flattened(mera, layer, x, y); }, settings,
                progress)
                .eigenvalues;
        for (int k = 0; k < 20; ++k) {
            EXPECT_NEAR(sparse[k].real(), dense[k].real(), 1e-7) << "chi " << chi << " eigenvalue " << k;
            EXPECT_NEAR(sparse[k].imag(), dense[k].imag(), 1e-7) << "chi " << chi << " eigenvalue " << k;
        }
        // Identity first: eigenvalue 1, dimension 0; nothing above it for an isometric network.
        EXPECT_NEAR(sparse[0].real(), 1.0, 1e-10);
        // Averages over orthogonal and isometric tensors cannot enlarge an operator's norm, so no
        // eigenvalue lies outside the unit circle, rounding aside.
        for (const cplx& z : dense) EXPECT_LE(std::abs(z), 1.0 + 1e-10);
        ASSERT_FALSE(dims.empty());
        EXPECT_NEAR(dims[0], 0.0, 1e-9);
        // The same run again gives the same numbers: the result is the filtered list.
        EXPECT_EQ(dims, scaling_dimensions(sparse));
    }
}

TEST(ScalingAnalysis, SmallBondDimensionsUseTheDenseSuperoperator)
{
    std::mt19937 gen(9);
    ScaleInvariantStandIn mera(1, 2, gen);
    MeraConfig conf = fixtures::config_from("layers = 1\n");
    // For chi = 2 the map has just 2^4 = 16 dimensions, fewer than the 40 eigenvalues asked for by
    // default, so the whole spectrum is the reference.
    std::vector<cplx> dense = leading_dense_eigenvalues(collect_superoperator(mera, mera.get_layers()), 16);

    std::vector<double> dims;
    std::string out;
    {
        CapturedCout capture;
        dims = sparse_extract_scaling_ops(mera, conf);
        out = capture.text();
    }
    EXPECT_NE(out.find("Dense superoperator: 16 dimensions are too few for the Arnoldi solver.\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    const std::vector<cplx> printed = parse_list(out.substr(out.rfind('[')));
    ASSERT_EQ(printed.size(), 16u) << out;
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(printed[k].real(), dense[k].real(), 1e-5) << k;
        EXPECT_NEAR(printed[k].imag(), dense[k].imag(), 1e-5) << k;
    }
    // Exact equality again, so the fallback must diagonalise the same matrix in the same way. The
    // order of `dense` does not matter, as scaling_dimensions sorts its result.
    EXPECT_EQ(dims, scaling_dimensions(dense));
    ASSERT_FALSE(dims.empty());
    EXPECT_NEAR(dims[0], 0.0, 1e-12);
}

TEST(ScalingAnalysis, DenseVariantReturnsEigenOperators)
{
    std::mt19937 gen(12);
    const int chi = 2;
    ScaleInvariantStandIn mera(1, chi, gen);
    MeraConfig conf = fixtures::config_from("layers = 1\n");
    // Each entry pairs a scaling dimension with its operator. For a complex eigenvalue two
    // neighbouring entries hold the real and the imaginary part of the eigenvector.
    std::vector<s_op_t> ops;
    std::string out;
    {
        CapturedCout capture;
        ops = extract_scaling_ops(mera, conf);
        out = capture.text();
    }
    EXPECT_EQ(out.substr(0, 40), "Constructing dense superoperator...done.");
    // Both in LAPACK's order, and no eigenvalue of this map is an exact zero.
    const std::vector<cplx> printed = parse_list(out.substr(out.find('[')));
    ASSERT_EQ(printed.size(), 16u);
    ASSERT_EQ(ops.size(), printed.size());

    std::vector<std::vector<double>> op(ops.size()), image(ops.size());
    for (std::size_t k = 0; k < ops.size(); ++k) {
        Tensor4 lifted = ops[k].second;
        // Input and output are the same tensor, so after this `lifted` is the image, while
        // ops[k].second still serves as the operator before the ascent.
        mera.average_ascend_twosite(lifted, lifted, 1);
        for (int a = 0; a < chi; ++a)
            for (int b = 0; b < chi; ++b)
                for (int c = 0; c < chi; ++c)
                    for (int d = 0; d < chi; ++d) {
                        op[k].push_back(fixtures::element(ops[k].second, a, b, c, d));
                        image[k].push_back(fixtures::element(lifted, a, b, c, d));
                    }
    }
    auto dot = [](const std::vector<double>& x, const std::vector<double>& y) {
        double sum = 0;
        for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
        return sum;
    };
    // These flags make sure that the seed really produces each kind of eigenvalue; otherwise a
    // branch below could go untested without notice.
    bool found_identity = false, found_negative = false, found_pair = false;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        // Inverts the dimension: Delta = 1 gives |lambda| = 1/3. This carries full precision,
        // unlike the printed value, which is good to six digits only.
        const double magnitude = std::pow(3.0, -ops[k].first);
        EXPECT_NEAR(magnitude, std::abs(printed[k]), 1e-6) << k;
        // LAPACK returns an exact zero as the imaginary part of a real eigenvalue, and a tiny
        // non-zero one would still print as non-zero, so the test survives the trip through text.
        if (printed[k].imag() == 0) {
            // A real eigenvalue, of either sign: A(O) = lambda O.
            const double lambda = printed[k].real() < 0 ? -magnitude : magnitude;
            for (std::size_t i = 0; i < op[k].size(); ++i) EXPECT_NEAR(image[k][i], lambda * op[k][i], 1e-10) << k;
            found_identity |= std::abs(ops[k].first) < 1e-10;
            found_negative |= lambda < 0;
            continue;
        }
        // A complex pair: the real and the imaginary part of its eigenvector span a plane that
        // the map keeps, rotating and scaling it by |lambda|.
        ASSERT_LT(k + 1, ops.size());
        // LAPACK puts the members of a pair next to each other, the one with the positive
        // imaginary part first. Meeting a negative one here would mean that the walk has lost step
        // with the pairs.
        ASSERT_GT(printed[k].imag(), 0) << k;
        EXPECT_EQ(printed[k + 1], std::conj(printed[k])) << k;
        EXPECT_EQ(ops[k].first, ops[k + 1].first) << k;
        const std::vector<double>&u = op[k], &w = op[k + 1];
        // The scalar products of u and w with each other; `det` is non-zero as long as the two are
        // linearly independent.
        const double uu = dot(u, u), uw = dot(u, w), ww = dot(w, w), det = uu * ww - uw * uw;
        for (std::size_t j : {k, k + 1}) {
            // The eigenvector's parts need not be orthogonal, so the coefficients come from the 2
            // x 2 normal equations of the projection onto the plane of u and w. For orthonormal u
            // and w they reduce to dot(u, image) and dot(w, image). The image lies in the plane
            // exactly when the projection reproduces it.
            const double cu = (ww * dot(u, image[j]) - uw * dot(w, image[j])) / det;
            const double cw = (uu * dot(w, image[j]) - uw * dot(u, image[j])) / det;
            for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(image[j][i], cu * u[i] + cw * w[i], 1e-10) << j;
        }
        // For lambda = a + ib the images are a u - b w and b u + a w. In the sum of their squared
        // norms the mixed terms cancel, leaving (a^2 + b^2)(uu + ww); for 0.3 + 0.4i the factor is
        // 0.25.
        EXPECT_NEAR(dot(image[k], image[k]) + dot(image[k + 1], image[k + 1]), magnitude * magnitude * (uu + ww), 1e-10)
            << k;
        found_pair = true;
        // The partner was checked together with this entry, so the loop steps over it.
        ++k;
    }
    EXPECT_TRUE(found_identity);
    EXPECT_TRUE(found_negative);
    EXPECT_TRUE(found_pair);
}

TEST(ScalingAnalysis, RunsOnTheTopLayerOfATranslationInvariantNetwork)
{
    // The translation-invariant network has no layer above its top; a view of it whose
    // "repeated layer" is its top tensor layer runs the same analysis on real network tensors.
    class TopLayerView : public TernaryTI {
    public:
        using TernaryTI::TernaryTI;
        // The analysis ascends through tensor layer get_layers() + 1. With layers = 1 the view
        // reports 0, so tensor layer 1 is used, which exists.
        int get_layers() const override { return TernaryTI::get_layers() - 1; }
    };
    // The basis size equals chi, so the layer has the same dimension below and above and its map
    // is a square 81 x 81 matrix.
    fixtures::LocalBasisSize basis(3);
    MeraConfig conf = fixtures::config_from("layers = 1\nchi = 3\nnT = 1\n");
    TopLayerView mera(conf);
    std::mt19937 gen(30);
    // An orthogonal replacement keeps the identity an eigenvector with eigenvalue 1, which is
    // checked further down.
    mera.get_tensor(vertex(1, 0, det)) = fixtures::random_orthogonal_det(3, gen);

    // The layer is passed explicitly, because the configuration says 1 while the view counts 0.
    const std::vector<cplx> dense = leading_dense_eigenvalues(collect_superoperator(mera, 0), 40);
    std::ostringstream progress;
    const std::vector<cplx> sparse =
        arnoldi_eigenvalues(
            81, [&mera](const double* x, double* y) { ascend_flattened(mera, 0, x, y); }, ArnoldiSettings(), progress)
            .eigenvalues;
    for (int k = 0; k < 20; ++k) {
        EXPECT_NEAR(sparse[k].real(), dense[k].real(), 1e-7) << k;
        EXPECT_NEAR(sparse[k].imag(), dense[k].imag(), 1e-7) << k;
    }
    EXPECT_NEAR(sparse[0].real(), 1.0, 1e-10);
    std::vector<double> dims;
    {
        CapturedCout capture;
        // `conf` still says one layer, yet the result must match the ascent from layer 0: this
        // function follows the network's count, not the setting.
        dims = sparse_extract_scaling_ops(mera, conf);
    }
    EXPECT_EQ(dims, scaling_dimensions(sparse));
}

TEST(ScalingAnalysis, SparseAndDenseAgreeOnAnOptimisedScaleInvariantNetwork)
{
    for (int chi : {3, 4}) {
        fixtures::LocalBasisSize basis(2);
        Tensor4 bond = fixtures::critical_ising_bond();
        // Subtracting the largest eigenvalue leaves a bond operator without positive eigenvalues.
        Tensor4 h = fixtures::shifted(bond, -fixtures::largest_eigenvalue(bond));
        MeraConfig conf =
            fixtures::config_from("type = SI\nlayers = 1\nchi = " + std::to_string(chi) + "\nnT = 2\nqone = 3\n");
        std::vector<double> dims;
        std::vector<cplx> dense, sparse;
        std::string out;
        {
            CapturedCout capture;
            TernarySI mera(conf);
            // The density matrices are computed before the first sweep and again after each one,
            // since every sweep changes the tensors they are built from.
            mera.update_rdms();
            for (int sweep = 0; sweep < 3; ++sweep) {
                optimize(mera, h, conf);
                mera.update_rdms();
            }
            // The sizes below are written as chi^4 and hold only if the network reached the full
            // bond dimension.
            ASSERT_EQ(mera.top_chi(), chi);
            dense = leading_dense_eigenvalues(collect_superoperator(mera, conf), 40);
            // The capture already holds whatever the sweeps printed, so its length is noted and
            // only the text added by the analysis is kept.
            const std::size_t before = capture.text().size();
            dims = sparse_extract_scaling_ops(mera, conf);
            out = capture.text().substr(before);
            std::ostringstream progress;
            const int layer = mera.get_layers();
            sparse = arnoldi_eigenvalues(
                         chi * chi * chi * chi,
                         [&mera, layer](const double* x, double* y) { ascend_flattened(mera, layer, x, y); },
                         ArnoldiSettings(), progress)
                         .eigenvalues;
        }
        for (int k = 0; k < 20; ++k) {
            EXPECT_NEAR(sparse[k].real(), dense[k].real(), 1e-7) << "chi " << chi << " eigenvalue " << k;
            EXPECT_NEAR(sparse[k].imag(), dense[k].imag(), 1e-7) << "chi " << chi << " eigenvalue " << k;
        }
        const std::vector<cplx> printed = parse_list(out.substr(out.rfind('[')));
        ASSERT_EQ(printed.size(), 40u) << out;
        for (int k = 0; k < 20; ++k) {
            // The tolerance is absolute for magnitudes up to 1 and relative above that.
            const double scale = std::max(1.0, std::abs(dense[k]));
            EXPECT_NEAR(printed[k].real(), dense[k].real(), 1e-5 * scale) << "chi " << chi << " eigenvalue " << k;
            EXPECT_NEAR(printed[k].imag(), dense[k].imag(), 1e-5 * scale) << "chi " << chi << " eigenvalue " << k;
        }
        // The identity is the leading eigen-operator, and the result follows the list.
        EXPECT_NEAR(printed[0].real(), 1.0, 1e-6);
        ASSERT_FALSE(dims.empty());
        EXPECT_NEAR(dims[0], 0.0, 1e-6);
        EXPECT_EQ(dims, scaling_dimensions(sparse));
    }
}
