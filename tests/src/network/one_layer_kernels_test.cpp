// The ascending and descending kernels of one tensor layer, checked against a dense
// evaluation of the fragment's network written here from its wiring alone (the shared dense
// reference, reference_contraction.hpp), and by the identities every MERA layer satisfies:
// ascent is the adjoint of descent, isometric tensors lift the identity to the identity, and
// descent keeps the trace. Kernel b's first half is also the disentangler environment's at
// position b.
#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/disentangler_environments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "orthonormal_rows.hpp"
#include "reference_contraction.hpp"
#include "same_bits.hpp"

namespace {

using tensor4 = tensor<double, 4, NullGroup>;
using Kernel = void (*)(tensor4, tensor4, tensor4, tensor4, tensor4&);

// ----- Elements by leg name ----------------------------------------------------------------------

ctarray<int, 4> positions(tensor4 const& t, std::array<Index, 4> const& names)
{
    IndexVector<4, Index> list;
    for (int k = 0; k < 4; ++k) list[k] = names[k];
    return t.stencil(list);
}

int dim_of(tensor4 const& t, Index name)
{
    return t.dimension(positions(t, {name, name, name, name})[0])[0];
}

// Element at indices given per leg name, in the order of `names`.
double& at(tensor4& t, std::array<Index, 4> const& names, std::array<int, 4> const& i)
{
    ctarray<int, 4> pos = positions(t, names);
    ctarray<int, 4> idx;
    for (int k = 0; k < 4; ++k) idx[pos[k]] = i[k];
    return t(ctarray<NullGroup::charge, 4>(), idx);
}

// Visits every index tuple over the legs `names` of t (first name slowest).
template <class F>
void for_each_index(tensor4 const& t, std::array<Index, 4> const& names, F f)
{
    std::array<int, 4> d{dim_of(t, names[0]), dim_of(t, names[1]), dim_of(t, names[2]), dim_of(t, names[3])};
    for (int a = 0; a < d[0]; ++a)
        for (int b = 0; b < d[1]; ++b)
            for (int c = 0; c < d[2]; ++c)
                for (int e = 0; e < d[3]; ++e) f(std::array<int, 4>{a, b, c, e});
}

std::vector<double> values_by_name(tensor4& t, std::array<Index, 4> const& names)
{
    std::vector<double> v;
    for_each_index(t, names, [&](std::array<int, 4> const& i) { v.push_back(at(t, names, i)); });
    return v;
}

// ----- Isometric tensors -----------------------------------------------------------------------

// Rows of a rows x cols matrix (rows <= cols) with orthonormal rows: Gram-Schmidt on random
// vectors, twice for accuracy.
std::vector<std::vector<double>> orthonormal_rows(int rows, int cols, std::mt19937& gen)
{
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<std::vector<double>> m(rows, std::vector<double>(cols));
    for (auto& row : m)
        for (double& x : row) x = n(gen);
    reference::orthonormalise(m, 2);
    return m;
}

// Writes the rows of an orthonormal matrix into t: the row index runs over the legs `row`,
// the column index over the legs `cols` (first slowest).
template <std::size_t NR>
void fill_orthonormal(tensor4& t, std::array<Index, NR> const& row, std::array<Index, 4 - NR> const& cols,
                      std::mt19937& gen)
{
    std::array<Index, 4> names;
    std::copy(row.begin(), row.end(), names.begin());
    std::copy(cols.begin(), cols.end(), names.begin() + NR);
    int nrows = 1, ncols = 1;
    for (std::size_t k = 0; k < 4; ++k) (k < NR ? nrows : ncols) *= dim_of(t, names[k]);
    auto m = orthonormal_rows(nrows, ncols, gen);
    std::size_t flat = 0;
    for_each_index(t, names, [&](std::array<int, 4> const& i) {
        at(t, names, i) = m[flat / ncols][flat % ncols];
        ++flat;
    });
}

// ----- The fragment ----------------------------------------------------------------------------

enum Position { A = 0, B = 1, C = 2 };
char const* position_name(Position p)
{
    return p == A ? "a" : p == B ? "b" : "c";
}

// Bond labels of the fragment's network. Sites s0..s3 below, from left to right:
// iso1.downm, det1.downleft, det1.downright, iso2.downm. A trailing P marks the bond on the
// mirror side; outside the operator's pair a site bond and its mirror are one bond.
enum Bond {
    E0,
    S0,
    S1,
    S2,
    S3,
    E3,
    UL,
    UR,
    D1,
    D2,  // fragment
    S0P,
    S1P,
    S2P,
    S3P,
    ULP,
    URP,
    D1P,
    D2P  // mirror copies
};

std::array<Index, 4> const det_legs{upleft, upright, downleft, downright};
std::array<Index, 4> const iso_legs{up, downleft, downm, downright};
std::array<Index, 4> const pair_legs{si1, si2, so1, so2};

// The three tensors of a fragment and the dimensions of its bonds. With `uniform` every lower
// bond has dimension d and both `up` legs D; otherwise the bonds differ wherever one tensor
// meets them, so that a joined leg taken for another shows in the shapes:
// iso1 (5, 2, 4, 6), det1 (6, 2, 3, 4), iso2 (7, 2, 3, 4) over their generic legs.
struct Fragment {
    std::map<Bond, int> dim;
    tensor4 det1, iso1, iso2;

    explicit Fragment(bool uniform, int d = 2, int D = 3)
    {
        if (uniform)
            dim = {{E0, d}, {S0, d}, {S1, d}, {S2, d}, {S3, d}, {E3, d}, {UL, d}, {UR, d}, {D1, D}, {D2, D}};
        else
            dim = {{E0, 2}, {S0, 4}, {UL, 6}, {D1, 5}, {UR, 2}, {S1, 3}, {S2, 4}, {S3, 3}, {E3, 4}, {D2, 7}};
        det1 = reference::make_tensor<4>(
            {{upleft, dim[UL]}, {upright, dim[UR]}, {downleft, dim[S1]}, {downright, dim[S2]}});
        iso1 = reference::make_tensor<4>({{up, dim[D1]}, {downleft, dim[E0]}, {downm, dim[S0]}, {downright, dim[UL]}});
        iso2 = reference::make_tensor<4>({{up, dim[D2]}, {downleft, dim[UR]}, {downm, dim[S3]}, {downright, dim[E3]}});
    }

    void randomize(std::mt19937& gen)
    {
        reference::fill_random(det1, gen);
        reference::fill_random(iso1, gen);
        reference::fill_random(iso2, gen);
    }

    // An orthogonal disentangler and isometries with orthonormal rows (up | lower legs).
    void make_isometric(std::mt19937& gen)
    {
        fill_orthonormal<2>(det1, {upleft, upright}, {downleft, downright}, gen);
        fill_orthonormal<1>(iso1, {up}, {downleft, downm, downright}, gen);
        fill_orthonormal<1>(iso2, {up}, {downleft, downm, downright}, gen);
    }

    int site_dim(int s) const { return dim.at(static_cast<Bond>(S0 + s)); }
    int left_dim(Position p) const { return site_dim(p); }
    int right_dim(Position p) const { return site_dim(p + 1); }

    // A two-site operator or density matrix on the pair at p (lower layer) or on the upper
    // pair.
    tensor4 lower_pair(Position p) const
    {
        return reference::make_tensor<4>(
            {{si1, left_dim(p)}, {si2, right_dim(p)}, {so1, left_dim(p)}, {so2, right_dim(p)}});
    }
    tensor4 upper_pair() const
    {
        return reference::make_tensor<4>({{si1, dim.at(D1)}, {si2, dim.at(D2)}, {so1, dim.at(D1)}, {so2, dim.at(D2)}});
    }
};

// Label of site s on the mirror side: its own mirror bond if it belongs to the pair,
// otherwise the site bond itself (traced).
int mirror_site(int s, Position p)
{
    return (s == p || s == p + 1) ? S0P + s : S0 + s;
}

// ----- The dense reference ----------------------------------------------------------------------

// A tensor of the fragment's closed network as a reference::Dense whose legs carry names of
// their own (the kernel leg names serve), with the bond label of each leg.
struct Factor {
    reference::Dense dense;
    std::vector<int> bonds;
};

// The legs `legs` of t, named `names` and labelled `bonds`.
Factor factor(tensor4& t, std::array<Index, 4> const& legs, std::array<Index, 4> const& names,
              std::array<int, 4> const& bonds)
{
    Factor f{reference::to_dense(t), std::vector<int>(4)};
    std::vector<Index> const generic = f.dense.names;
    for (int k = 0; k < 4; ++k) {
        int const pos = static_cast<int>(std::find(generic.begin(), generic.end(), legs[k]) - generic.begin());
        f.dense.names[pos] = names[k];
        f.bonds[pos] = bonds[k];
    }
    return f;
}

// a summed against b over every bond they share (reference::contract). The result keeps a's
// other legs, then b's, or, with `open`, the legs of the bonds `open` in that order.
Factor join_bonds(Factor const& a, Factor const& b, std::vector<int> const* open = nullptr)
{
    std::vector<std::pair<Index, Index>> pairs;
    Factor out;
    std::vector<Index> free_names;
    auto find = [](Factor const& t, int bond) {
        return static_cast<std::size_t>(std::find(t.bonds.begin(), t.bonds.end(), bond) - t.bonds.begin());
    };
    for (std::size_t k = 0; k < a.bonds.size(); ++k) {
        std::size_t const j = find(b, a.bonds[k]);
        if (j < b.bonds.size()) {
            pairs.emplace_back(a.dense.names[k], b.dense.names[j]);
        } else {
            free_names.push_back(a.dense.names[k]);
            out.bonds.push_back(a.bonds[k]);
        }
    }
    for (std::size_t k = 0; k < b.bonds.size(); ++k)
        if (find(a, b.bonds[k]) == a.bonds.size()) {
            free_names.push_back(b.dense.names[k]);
            out.bonds.push_back(b.bonds[k]);
        }
    if (open) {
        std::vector<Index> ordered;
        for (int bond : *open) ordered.push_back(free_names[find(out, bond)]);
        free_names = ordered;
        out.bonds = *open;
    }
    out.dense = reference::contract(a.dense, b.dense, pairs, free_names);
    return out;
}

// The values of the closed network of `first` and the fragment with its mirror copies, open on
// the bonds `open` (row-major, last fastest). Only the bonds differ between a tensor and its
// mirror.
std::vector<double> evaluate(Fragment& f, Position p, Factor first, std::vector<int> const& open)
{
    std::array<Index, 4> const iso1_names{iso1_up, iso1_downleft, iso1_downm, iso1_downright};
    std::array<Index, 4> const iso1p_names{iso1p_up, iso1p_downleft, iso1p_downm, iso1p_downright};
    std::array<Index, 4> const det1_names{det1_upleft, det1_upright, det1_downleft, det1_downright};
    std::array<Index, 4> const det1p_names{det1p_upleft, det1p_upright, det1p_downleft, det1p_downright};
    std::array<Index, 4> const iso2_names{iso2_up, iso2_downleft, iso2_downm, iso2_downright};
    std::array<Index, 4> const iso2p_names{iso2p_up, iso2p_downleft, iso2p_downm, iso2p_downright};
    std::vector<Factor> const rest = {
        factor(f.iso1, iso_legs, iso1_names, {D1, E0, S0, UL}),
        factor(f.iso1, iso_legs, iso1p_names, {D1P, E0, mirror_site(0, p), ULP}),
        factor(f.det1, det_legs, det1_names, {UL, UR, S1, S2}),
        factor(f.det1, det_legs, det1p_names, {ULP, URP, mirror_site(1, p), mirror_site(2, p)}),
        factor(f.iso2, iso_legs, iso2_names, {D2, UR, S3, E3}),
        factor(f.iso2, iso_legs, iso2p_names, {D2P, URP, mirror_site(3, p), E3}),
    };
    Factor net = first;
    for (std::size_t k = 0; k < rest.size(); ++k)
        net = join_bonds(net, rest[k], k + 1 == rest.size() ? &open : nullptr);
    return net.dense.values;
}

// The lifted operator: si legs on the fragment, so legs on the mirror.
std::vector<double> reference_ascent(Fragment& f, Position p, tensor4& op)
{
    Factor const d =
        factor(op, pair_legs, {op_si1, op_si2, op_so1, op_so2}, {S0 + p, S0 + p + 1, S0P + p, S0P + p + 1});
    return evaluate(f, p, d, {D1, D2, D1P, D2P});
}

// The lowered density matrix: rho's so legs on the fragment, si legs on the mirror.
std::vector<double> reference_descent(Fragment& f, Position p, tensor4& rho)
{
    Factor const d = factor(rho, pair_legs, {rho_si1, rho_si2, rho_so1, rho_so2}, {D1P, D2P, D1, D2});
    return evaluate(f, p, d, {S0P + p, S0P + p + 1, S0 + p, S0 + p + 1});
}

Kernel const ascend[3] = {contract::ascending_superoperator_a, contract::ascending_superoperator_b,
                          contract::ascending_superoperator_c};
Kernel const descend[3] = {contract::descending_superoperator_a, contract::descending_superoperator_b,
                           contract::descending_superoperator_c};
Position const all_positions[3] = {A, B, C};

void expect_close(std::vector<double> const& got, std::vector<double> const& want, double tol, std::string const& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    double scale = 1.0;
    for (double w : want) scale = std::max(scale, std::abs(w));
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tol * scale) << what << " element " << i;
}

std::array<Index, 4> leg_order(tensor4 const& t)
{
    IndexVector<4, Index> n = t.getNames();
    return {n[0], n[1], n[2], n[3]};
}

// sum over O(si1 a, si2 b, so1 c, so2 d) * rho(so1 a, so2 b, si1 c, si2 d)
double pair_trace(tensor4& op, tensor4& rho)
{
    std::vector<double> o = values_by_name(op, {si1, si2, so1, so2});
    std::vector<double> r = values_by_name(rho, {so1, so2, si1, si2});
    double sum = 0;
    for (std::size_t i = 0; i < o.size(); ++i) sum += o[i] * r[i];
    return sum;
}

// 1 where the index on legs[0] equals that on legs[2] and the index on legs[1] that on
// legs[3]: the two-site identity (si1, si2, so1, so2), or the identity disentangler
// (upleft, upright, downleft, downright).
void set_identity(tensor4& t, std::array<Index, 4> const& legs)
{
    for_each_index(t, legs,
                   [&](std::array<int, 4> const& i) { at(t, legs, i) = (i[0] == i[2] && i[1] == i[3]) ? 1.0 : 0.0; });
}

double trace(tensor4& rho)
{
    double sum = 0;
    for_each_index(rho, pair_legs, [&](std::array<int, 4> const& i) {
        if (i[0] == i[2] && i[1] == i[3]) sum += at(rho, pair_legs, i);
    });
    return sum;
}

}  // namespace

// ----- Tests -------------------------------------------------------------------------------------

// Two fragments: uneven bonds with random tensors, and the translation-invariant case where
// both isometries are copies of one tensor.
std::vector<Fragment> reference_fragments(std::mt19937& gen)
{
    std::vector<Fragment> frags;
    frags.emplace_back(false);
    frags.back().randomize(gen);
    frags.emplace_back(true, 3, 2);
    frags.back().randomize(gen);
    frags.back().iso2 = frags.back().iso1;
    return frags;
}

TEST(AscendingKernel, MatchesDenseNetwork)
{
    std::mt19937 gen(11);
    // Leg order of the result for inputs in generic order: fixed by the contraction chain.
    std::array<Index, 4> const expected_order[3] = {{so1, si1, si2, so2}, {si1, so1, so2, si2}, {so2, si2, so1, si1}};
    for (Fragment& f : reference_fragments(gen))
        for (Position p : all_positions) {
            tensor4 op = f.lower_pair(p);
            reference::fill_random(op, gen);
            tensor4 out;
            ascend[p](f.det1, f.iso1, f.iso2, op, out);
            EXPECT_EQ(leg_order(out), expected_order[p]) << position_name(p);
            EXPECT_EQ(dim_of(out, si1), f.dim[D1]);
            EXPECT_EQ(dim_of(out, so2), f.dim[D2]);
            expect_close(values_by_name(out, pair_legs), reference_ascent(f, p, op), 1e-12,
                         std::string("ascent ") + position_name(p));
        }
}

TEST(DescendingKernel, MatchesDenseNetwork)
{
    std::mt19937 gen(12);
    std::array<Index, 4> const expected_order[3] = {{so1, si1, so2, si2}, {so1, so2, si1, si2}, {so2, si2, so1, si1}};
    for (Fragment& f : reference_fragments(gen))
        for (Position p : all_positions) {
            tensor4 rho = f.upper_pair();
            reference::fill_random(rho, gen);
            tensor4 out;
            descend[p](f.iso1, f.iso2, f.det1, rho, out);
            EXPECT_EQ(leg_order(out), expected_order[p]) << position_name(p);
            EXPECT_EQ(dim_of(out, si1), f.left_dim(p));
            EXPECT_EQ(dim_of(out, so2), f.right_dim(p));
            expect_close(values_by_name(out, pair_legs), reference_descent(f, p, rho), 1e-12,
                         std::string("descent ") + position_name(p));
        }
}

// The kernels in two parts: the steps that read no rho made once, then each density matrix
// lowered from them, bit for bit as the whole kernel lowers it, also when the steps serve again.
TEST(DescendingKernel, PreparedStepsGiveTheWholeKernelsBits)
{
    std::mt19937 gen(16);
    using StepsKernel = void (*)(tensor4, tensor4, tensor4, contract::DescentSteps&);
    using PreparedKernel = void (*)(tensor4, tensor4, tensor4, tensor4, contract::DescentSteps&, tensor4&);
    StepsKernel const steps_of[3] = {contract::descent_steps_a, contract::descent_steps_b, contract::descent_steps_c};
    PreparedKernel const from_steps[3] = {contract::descending_superoperator_a, contract::descending_superoperator_b,
                                          contract::descending_superoperator_c};
    for (Fragment& f : reference_fragments(gen))
        for (Position p : all_positions) {
            contract::DescentSteps steps;
            steps_of[p](f.iso1, f.iso2, f.det1, steps);
            for (int use = 0; use < 2; ++use) {
                tensor4 rho = f.upper_pair();
                reference::fill_random(rho, gen);
                tensor4 whole, prepared;
                descend[p](f.iso1, f.iso2, f.det1, rho, whole);
                from_steps[p](f.iso1, f.iso2, f.det1, rho, steps, prepared);
                EXPECT_TRUE(support::same_bits(prepared, whole)) << position_name(p) << ", use " << use;
            }
        }
}

// Kernel b stops one step short of det1 in the network of the disentangler's environment at
// position b, which takes that result instead of making it again: both halves, from the whole
// steps or the prepared ones, give the whole kernels' bits.
TEST(DescendingKernel, HalvesOfPositionBGiveItsBitsAndThoseOfTheDisentanglerEnvironmentThere)
{
    std::mt19937 gen(17);
    for (Fragment& f : reference_fragments(gen)) {
        contract::DescentSteps steps;
        contract::descent_steps_b(f.iso1, f.iso2, f.det1, steps);
        tensor4 rho = f.upper_pair(), op = f.lower_pair(B);
        reference::fill_random(rho, gen);
        reference::fill_random(op, gen);

        tensor4 at_det, at_det_prepared;
        contract::descend_to_disentangler_b(f.iso1, f.iso2, f.det1, rho, at_det);
        contract::descend_to_disentangler_b(f.iso1, f.iso2, f.det1, rho, steps, at_det_prepared);
        EXPECT_TRUE(support::same_bits(at_det_prepared, at_det));

        tensor4 whole, closed;
        contract::descending_superoperator_b(f.iso1, f.iso2, f.det1, rho, whole);
        contract::close_descent_b(f.det1, at_det, closed);
        EXPECT_TRUE(support::same_bits(closed, whole));

        tensor4 environment, from_descent;
        contract::disentangler_mop(rho, op, f.iso1, f.iso2, f.det1, environment);
        contract::disentangler_mop(op, at_det, from_descent);
        EXPECT_TRUE(support::same_bits(from_descent, environment));
    }
}

TEST(OneLayerKernels, AscentIsAdjointOfDescent)
{
    std::mt19937 gen(13);
    for (bool uniform : {false, true}) {
        Fragment f(uniform);
        f.make_isometric(gen);
        for (Position p : all_positions) {
            tensor4 op = f.lower_pair(p), rho = f.upper_pair();
            reference::fill_random(op, gen);
            reference::fill_random(rho, gen);
            tensor4 lifted, lowered;
            ascend[p](f.det1, f.iso1, f.iso2, op, lifted);
            descend[p](f.iso1, f.iso2, f.det1, rho, lowered);
            double up_side = pair_trace(lifted, rho);
            double down_side = pair_trace(op, lowered);
            EXPECT_NEAR(up_side, down_side, 1e-12 * std::max(1.0, std::abs(up_side))) << position_name(p);
        }
    }
}

TEST(OneLayerKernels, IsometricLayerLiftsIdentityToIdentity)
{
    std::mt19937 gen(14);
    // A random orthogonal disentangler and isometries, with uneven bonds.
    Fragment f(false);
    f.make_isometric(gen);
    // The initial network: the identity disentangler and one isometry on both sides.
    Fragment g(true, 3, 2);
    set_identity(g.det1, det_legs);
    fill_orthonormal<1>(g.iso1, {up}, {downleft, downm, downright}, gen);
    g.iso2 = g.iso1;

    for (Fragment* frag : {&f, &g})
        for (Position p : all_positions) {
            tensor4 identity = frag->lower_pair(p);
            set_identity(identity, pair_legs);
            tensor4 lifted;
            ascend[p](frag->det1, frag->iso1, frag->iso2, identity, lifted);
            tensor4 expected = frag->upper_pair();
            set_identity(expected, pair_legs);
            expect_close(values_by_name(lifted, pair_legs), values_by_name(expected, pair_legs), 1e-12,
                         std::string("identity at ") + position_name(p));
        }
}

TEST(DescendingKernel, KeepsTraceAndSymmetryOfADensityMatrix)
{
    std::mt19937 gen(15);
    Fragment f(false);
    f.make_isometric(gen);
    // rho = M M^T / tr(M M^T) over (si1 si2 | so1 so2): symmetric, positive, trace 1.
    tensor4 m = f.upper_pair();
    reference::fill_random(m, gen);
    tensor4 rho = f.upper_pair();
    int n1 = f.dim[D1], n2 = f.dim[D2];
    for_each_index(rho, pair_legs, [&](std::array<int, 4> const& i) {
        double sum = 0;
        for (int k = 0; k < n1; ++k)
            for (int l = 0; l < n2; ++l)
                sum += at(m, pair_legs, {i[0], i[1], k, l}) * at(m, pair_legs, {i[2], i[3], k, l});
        at(rho, pair_legs, i) = sum;
    });
    rho /= trace(rho);

    for (Position p : all_positions) {
        tensor4 lowered;
        descend[p](f.iso1, f.iso2, f.det1, rho, lowered);
        EXPECT_NEAR(trace(lowered), 1.0, 1e-12) << position_name(p);
        expect_close(values_by_name(lowered, {si1, si2, so1, so2}), values_by_name(lowered, {so1, so2, si1, si2}),
                     1e-12, std::string("symmetry at ") + position_name(p));
    }
}

TEST(OneLayerKernels, CallerTensorsStayAndOutputMayBeTheInput)
{
    std::mt19937 gen(16);
    Fragment f(false);
    f.randomize(gen);
    std::vector<double> const det_before = values_by_name(f.det1, det_legs);
    std::vector<double> const iso1_before = values_by_name(f.iso1, iso_legs);
    std::vector<double> const iso2_before = values_by_name(f.iso2, iso_legs);
    auto check_fragment_unchanged = [&](char const* what) {
        EXPECT_EQ(leg_order(f.det1), det_legs) << what;
        EXPECT_EQ(leg_order(f.iso1), iso_legs) << what;
        EXPECT_EQ(leg_order(f.iso2), iso_legs) << what;
        EXPECT_EQ(values_by_name(f.det1, det_legs), det_before) << what;
        EXPECT_EQ(values_by_name(f.iso1, iso_legs), iso1_before) << what;
        EXPECT_EQ(values_by_name(f.iso2, iso_legs), iso2_before) << what;
    };

    // One kernel as run(input, output), with an output whose old content, names and shape do
    // not matter: the caller's tensors stay, and the output may be the input.
    auto check_map = [&](char const* what, Position p, tensor4 input, tensor4 stale_output, auto const& run) {
        std::vector<double> const input_before = values_by_name(input, pair_legs);
        tensor4 separate = stale_output;
        run(input, separate);
        check_fragment_unchanged(what);
        EXPECT_EQ(leg_order(input), pair_legs);
        EXPECT_EQ(values_by_name(input, pair_legs), input_before);

        tensor4 in_place = input;
        run(in_place, in_place);
        EXPECT_EQ(values_by_name(in_place, pair_legs), values_by_name(separate, pair_legs)) << position_name(p);
    };

    for (Position p : all_positions) {
        tensor4 op = f.lower_pair(p);
        reference::fill_random(op, gen);
        check_map("ascent", p, op, f.det1,
                  [&](tensor4& in, tensor4& out) { ascend[p](f.det1, f.iso1, f.iso2, in, out); });

        tensor4 rho = f.upper_pair();
        reference::fill_random(rho, gen);
        check_map("descent", p, rho, f.iso2,
                  [&](tensor4& in, tensor4& out) { descend[p](f.iso1, f.iso2, f.det1, in, out); });
    }
}

// Inputs whose legs stand in other positions (as freshly made network tensors do) give the
// same maps: the kernels address legs by name only.
TEST(OneLayerKernels, LegPositionsOfInputsDoNotMatter)
{
    std::mt19937 gen(17);
    Fragment f(false);
    f.randomize(gen);

    std::array<Index, 4> const det_order{downleft, downright, upleft, upright};
    std::array<Index, 4> const iso_order{downm, downleft, downright, up};
    std::array<Index, 4> const pair_order{so2, si1, so1, si2};
    auto permuted = [](tensor4& t, std::array<Index, 4> const& order) {
        tensor4 p = reference::make_tensor<4>({{order[0], dim_of(t, order[0])},
                                               {order[1], dim_of(t, order[1])},
                                               {order[2], dim_of(t, order[2])},
                                               {order[3], dim_of(t, order[3])}});
        for_each_index(t, order, [&](std::array<int, 4> const& i) { at(p, order, i) = at(t, order, i); });
        return p;
    };
    tensor4 det1 = permuted(f.det1, det_order);
    tensor4 iso1 = permuted(f.iso1, iso_order);
    tensor4 iso2 = permuted(f.iso2, iso_order);

    for (Position p : all_positions) {
        tensor4 op = f.lower_pair(p);
        reference::fill_random(op, gen);
        tensor4 op_permuted = permuted(op, pair_order);
        tensor4 expected, got;
        ascend[p](f.det1, f.iso1, f.iso2, op, expected);
        ascend[p](det1, iso1, iso2, op_permuted, got);
        expect_close(values_by_name(got, pair_legs), values_by_name(expected, pair_legs), 1e-13,
                     std::string("ascent ") + position_name(p));

        tensor4 rho = f.upper_pair();
        reference::fill_random(rho, gen);
        tensor4 rho_permuted = permuted(rho, pair_order);
        descend[p](f.iso1, f.iso2, f.det1, rho, expected);
        descend[p](iso1, iso2, det1, rho_permuted, got);
        expect_close(values_by_name(got, pair_legs), values_by_name(expected, pair_legs), 1e-13,
                     std::string("descent ") + position_name(p));
    }
}
