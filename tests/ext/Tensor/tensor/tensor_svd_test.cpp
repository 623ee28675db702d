// Tensor-level singular value decomposition: factor legs and shapes, reconstruction and
// orthogonality per SV_TO_WHERE, the polar factor of SV_TO_NONE and its 1e-14 rule,
// truncation below and above the rank, the checks on the truncation list, and the initial
// isometry of the network as an end-to-end identity.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "named_matrix_reference.hpp"
#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"

namespace {

typedef tensor<double, 2, NullGroup> Tensor2;
typedef tensor<double, 3, NullGroup> Tensor3;
typedef tensor<double, 4, NullGroup> Tensor4;

using reference::as_list;
using reference::as_matrix;
using reference::Dense;
using reference::identity;
using reference::Matrix;
using reference::max_abs_difference;
using reference::product;
using reference::to_dense;
using reference::transposed;

// Legs stored as (so1:4, si1:2, so2:5, si2:3): every split below names legs out of position
// order, and all four dimensions differ, so a leg mix-up changes shapes or values.
Tensor4 random_source(unsigned seed)
{
    std::mt19937 gen(seed);
    return reference::random_tensor<4>({{so1, 4}, {si1, 2}, {so2, 5}, {si2, 3}}, gen);
}

template <int R>
std::vector<int> dims_of(tensor<double, R, NullGroup>& t)
{
    return to_dense(t).dims;
}

// The factors read as matrices: U rows over lnames, V columns over rnames, S the diagonal.
struct Factors {
    Matrix A, U, V;
    std::vector<double> s;
};

template <int L, int M>
Factors decompose(Tensor4& source, IndexVector<L, Index> const& ln, IndexVector<M, Index> const& rn, SV_TO_WHERE where,
                  std::vector<int> truncation, bool with_sv = true)
{
    tensor<double, L + 1, NullGroup> T1;
    tensor<double, M + 1, NullGroup> T2;
    Tensor2 S;
    Factors f;
    f.A = as_matrix(to_dense(source), as_list(ln), as_list(rn));
    double const r = source.SVD(ln, rn, where, internal, truncation, AllCharges(), T1, T2, with_sv ? &S : nullptr);
    EXPECT_EQ(r, 0.0);

    std::vector<Index> t1_legs = as_list(ln), t2_legs = as_list(rn);
    t1_legs.push_back(internal);
    t2_legs.insert(t2_legs.begin(), internal);
    EXPECT_EQ(to_dense(T1).names, t1_legs);
    EXPECT_EQ(to_dense(T2).names, t2_legs);
    f.U = as_matrix(to_dense(T1), as_list(ln), {internal});
    f.V = as_matrix(to_dense(T2), {internal}, as_list(rn));
    if (with_sv) {
        Dense const ds = to_dense(S);
        EXPECT_EQ(ds.names, (std::vector<Index>{ln[L - 1], rn[0]}));
        int const k = ds.dims[0];
        EXPECT_EQ(ds.dims[1], k);
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
                if (i != j) {
                    EXPECT_EQ(ds.at({i, j}), 0.0);
                }
        for (int i = 0; i < k; ++i) f.s.push_back(ds.at({i, i}));
    }
    return f;
}

Matrix diagonal(std::vector<double> const& s)
{
    Matrix d(static_cast<int>(s.size()), static_cast<int>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) d(static_cast<int>(i), static_cast<int>(i)) = s[i];
    return d;
}

void expect_descending_positive(std::vector<double> const& s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_GT(s[i], 0.0);
        if (i > 0) {
            EXPECT_GE(s[i - 1], s[i]);
        }
    }
}

// Checks of one split for LEFT, RIGHT and BOTH: the new leg has min(rows, cols), the product
// of the factors is the tensor, and the singular values sit where SV_TO_WHERE says.
template <int L, int M>
void check_split(IndexVector<L, Index> const& ln, IndexVector<M, Index> const& rn)
{
    for (SV_TO_WHERE where : {SV_TO_LEFT, SV_TO_RIGHT, SV_TO_BOTH}) {
        SCOPED_TRACE("SV_TO_WHERE " + std::to_string(where));
        Tensor4 source = random_source(11);
        Dense const before = to_dense(source);
        Factors f = decompose(source, ln, rn, where, {-1});
        int const K = std::min(f.A.rows, f.A.cols);
        ASSERT_EQ(f.U.cols, K);
        ASSERT_EQ(f.V.rows, K);
        ASSERT_EQ(static_cast<int>(f.s.size()), K);
        expect_descending_positive(f.s);
        EXPECT_LT(max_abs_difference(product(f.U, f.V), f.A), 1e-12);

        Matrix const UtU = product(transposed(f.U), f.U), VVt = product(f.V, transposed(f.V));
        Matrix const s2 = diagonal(std::vector<double>(f.s.begin(), f.s.end()));
        Matrix sq(K, K);
        for (int i = 0; i < K; ++i) sq(i, i) = f.s[i] * f.s[i];
        if (where == SV_TO_LEFT) {
            EXPECT_LT(max_abs_difference(VVt, identity(K)), 1e-12);
            EXPECT_LT(max_abs_difference(UtU, sq), 1e-12);
        } else if (where == SV_TO_RIGHT) {
            EXPECT_LT(max_abs_difference(UtU, identity(K)), 1e-12);
            EXPECT_LT(max_abs_difference(VVt, sq), 1e-12);
        } else {
            EXPECT_LT(max_abs_difference(UtU, s2), 1e-12);
            EXPECT_LT(max_abs_difference(VVt, s2), 1e-12);
        }
        EXPECT_EQ(to_dense(source).values, before.values) << "the decomposed tensor keeps its blocks";
    }
}

TEST(TensorSVD, OneAgainstThree)
{
    check_split(names(so2), names(si2, so1, si1));
}
TEST(TensorSVD, TwoAgainstTwo)
{
    check_split(names(so1, si2), names(so2, si1));
}
TEST(TensorSVD, ThreeAgainstOne)
{
    check_split(names(si2, so2, si1), names(so1));
}

TEST(TensorSVD, TwoAgainstTwoShapesOfTheFactors)
{
    std::mt19937 gen(12);
    Tensor4 t = reference::random_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}}, gen);
    Tensor3 U, V;
    t.SVD(names(si1, si2), names(so1, so2), SV_TO_LEFT, internal, -1, AllCharges(), U, V, nullptr);
    EXPECT_EQ(dims_of(U), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(dims_of(V), (std::vector<int>{6, 4, 5}));
}

// SV_TO_NONE: the product of the factors is the orthogonal polar factor Q of A (A = Q·H with H
// symmetric positive definite), checked without reference to any decomposition.
TEST(TensorSVD, NoneGivesTheOrthogonalPolarFactor)
{
    Tensor4 source = random_source(13);
    // 3 x 40 and 40 x 3: the polar factor has orthonormal rows in one case, columns in the other.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "tall");
        Factors f = wide ? decompose(source, names(si2), names(so1, si1, so2), SV_TO_NONE, {-1})
                         : decompose(source, names(so1, si1, so2), names(si2), SV_TO_NONE, {-1});
        Matrix const Q = product(f.U, f.V);
        Matrix const H = wide ? product(f.A, transposed(Q)) : product(transposed(Q), f.A);
        int const K = H.rows;
        EXPECT_LT(max_abs_difference(H, transposed(H)), 1e-12);
        double trace = 0.0, nuclear = 0.0;
        for (int i = 0; i < K; ++i) trace += H(i, i);
        for (double s : f.s) nuclear += s;
        EXPECT_NEAR(trace, nuclear, 1e-12) << "H is the positive square root, not another symmetric factor";
        Matrix const QQt = wide ? product(Q, transposed(Q)) : product(transposed(Q), Q);
        EXPECT_LT(max_abs_difference(QQt, identity(K)), 1e-12);
    }
}

// A tensor of rank 2 as a 6 x 20 matrix: the trailing singular values vanish (at rounding
// level, far below 1e-14) and SV_TO_NONE zeroes their singular vectors in both factors.
TEST(TensorSVD, NoneDropsSingularValuesAtOrBelowTheThreshold)
{
    Tensor4 t = reference::make_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}});
    std::mt19937 gen(14);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x1(6), y1(20), x2(6), y2(20);
    for (auto* v : {&x1, &y1, &x2, &y2})
        for (double& e : *v) e = u(gen);
    ctarray<NullGroup::charge, 4> const plus;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 20; ++c)
            t(plus, (ctarray<int, 0>(), r / 3, r % 3, c / 5, c % 5)) = x1[r] * y1[c] + x2[r] * y2[c];

    Factors f = decompose(t, names(si1, si2), names(so1, so2), SV_TO_NONE, {-1});
    ASSERT_EQ(f.s.size(), 6u);
    EXPECT_GT(f.s[1], 1e-3);
    for (int j = 2; j < 6; ++j) {
        EXPECT_LE(f.s[j], 1e-14);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(f.U(r, j), 0.0);
        for (int c = 0; c < 20; ++c) EXPECT_EQ(f.V(j, c), 0.0);
    }
    // What is left is the polar factor of the rank-2 part: a projector of rank 2 on the rows.
    Matrix const Q = product(f.U, f.V);
    Matrix const P = product(Q, transposed(Q));
    EXPECT_LT(max_abs_difference(product(P, P), P), 1e-12);
    EXPECT_NEAR(P(0, 0) + P(1, 1) + P(2, 2) + P(3, 3) + P(4, 4) + P(5, 5), 2.0, 1e-12);
}

TEST(TensorSVDTruncation, BelowTheRankKeepsTheLargestTriplets)
{
    Tensor4 source = random_source(15);
    Factors full = decompose(source, names(so1, si2), names(so2, si1), SV_TO_LEFT, {-1});
    Factors cut = decompose(source, names(so1, si2), names(so2, si1), SV_TO_LEFT, {3});
    ASSERT_EQ(cut.U.cols, 3);
    ASSERT_EQ(cut.V.rows, 3);
    ASSERT_EQ(cut.s.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(cut.s[j], full.s[j]);
        for (int r = 0; r < cut.U.rows; ++r) EXPECT_EQ(cut.U(r, j), full.U(r, j));
        for (int c = 0; c < cut.V.cols; ++c) EXPECT_EQ(cut.V(j, c), full.V(j, c));
    }
}

TEST(TensorSVDTruncation, AboveTheRankPadsTheNewLegWithZeros)
{
    Tensor4 source = random_source(16);
    // 3 | 40: three singular values, new leg of dimension 7.
    Factors full = decompose(source, names(si2), names(so1, si1, so2), SV_TO_NONE, {-1});
    Factors padded = decompose(source, names(si2), names(so1, si1, so2), SV_TO_NONE, {7});
    ASSERT_EQ(padded.U.cols, 7);
    ASSERT_EQ(padded.V.rows, 7);
    EXPECT_EQ(padded.s, full.s) << "the singular-value tensor has the kept count, 3";
    for (int j = 0; j < 7; ++j) {
        for (int r = 0; r < 3; ++r) EXPECT_EQ(padded.U(r, j), j < 3 ? full.U(r, j) : 0.0);
        for (int c = 0; c < 40; ++c) EXPECT_EQ(padded.V(j, c), j < 3 ? full.V(j, c) : 0.0);
    }
}

TEST(TensorSVDTruncation, IntFormIsTheOneEntryList)
{
    Tensor4 a = random_source(17), b = random_source(17);
    for (int t : {-1, 2}) {
        Tensor3 U1, V1, U2, V2;
        Tensor2 S1, S2;
        a.SVD(names(si1, so1), names(si2, so2), SV_TO_BOTH, internal, t, AllCharges(), U1, V1, &S1);
        b.SVD(names(si1, so1), names(si2, so2), SV_TO_BOTH, internal, std::vector<int>{t}, AllCharges(), U2, V2, &S2);
        EXPECT_TRUE(reference::matches(U1, to_dense(U2), 0.0)) << t;
        EXPECT_TRUE(reference::matches(V1, to_dense(V2), 0.0)) << t;
        EXPECT_TRUE(reference::matches(S1, to_dense(S2), 0.0)) << t;
    }
}

TEST(TensorSVDTruncation, BadListsRaiseBeforeTheFactorsChange)
{
    Tensor4 source = random_source(18);
    Tensor3 U = reference::make_tensor<3>({{left, 2}, {right, 2}, {up, 2}});
    Tensor3 V = reference::make_tensor<3>({{left, 2}, {right, 2}, {up, 2}});
    Dense const u_before = to_dense(U);
    std::vector<std::vector<int>> const bad = {{}, {0}, {-2}, {3, 3}, {-1, -1}, {-1, 4}};
    for (std::vector<int> const& list : bad) {
        EXPECT_THROW(
            source.SVD(names(so1, si2), names(so2, si1), SV_TO_NONE, internal, list, AllCharges(), U, V, nullptr),
            std::runtime_error)
            << "list of " << list.size() << " entries";
        EXPECT_TRUE(reference::matches(U, u_before, 0.0));
    }
    EXPECT_THROW(source.SVD(names(so1, si2), names(so2, si1), SV_TO_NONE, internal, 0, AllCharges(), U, V, nullptr),
                 std::runtime_error);
}

TEST(TensorSVD, FactorsMayReplaceTheDecomposedTensorButNotEachOther)
{
    Tensor4 source = random_source(19), copy = random_source(19);
    Tensor4 U_separate;
    Tensor2 V_separate, V;
    copy.SVD(names(si1, so2, si2), names(so1), SV_TO_NONE, internal, std::vector<int>{3}, AllCharges(), U_separate,
             V_separate, nullptr);
    source.SVD(names(si1, so2, si2), names(so1), SV_TO_NONE, internal, std::vector<int>{3}, AllCharges(), source, V,
               nullptr);
    EXPECT_TRUE(reference::matches(source, to_dense(U_separate), 0.0));
    EXPECT_TRUE(reference::matches(V, to_dense(V_separate), 0.0));

    Tensor3 W;
    Tensor4 other = random_source(20);
    EXPECT_THROW(other.SVD(names(si1, so2), names(si2, so1), SV_TO_LEFT, internal, -1, AllCharges(), W, W, nullptr),
                 std::runtime_error);
}

// The initial isometry as the network makes it: a random tensor (downm, downleft, downright,
// downmp) of 0.1 × uniform numbers, split 3 | 1 with SV_TO_NONE and truncated to chi. Summed
// with its adjoint over the three lower legs it is the identity on the new leg `up`.
TEST(TensorSVD, InitialIsometryContractedWithItsAdjointIsTheIdentity)
{
    struct Case {
        int chi_below, chi;
    };
    for (Case c : {Case{3, 4}, Case{3, 2}, Case{2, 2}, Case{2, 5}}) {
        SCOPED_TRACE(std::to_string(c.chi_below) + " -> " + std::to_string(c.chi));
        int const d = c.chi_below;
        Tensor4 raw =
            reference::make_tensor<4>({{downm, d}, {downleft, d}, {downright, d}, {downmp, std::max(d, c.chi)}});
        raw = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(0.1));
        Tensor4 iso;
        Tensor2 discarded;
        raw.SVD(names(downm, downleft, downright), names(downmp), SV_TO_NONE, up, std::vector<int>{c.chi}, AllCharges(),
                iso, discarded, nullptr);
        ASSERT_EQ(dims_of(iso), (std::vector<int>{d, d, d, c.chi}));

        Tensor4 adjoint = iso.get_hc();
        adjoint(up) >> adjoint(upleft);
        Tensor2 gram = iso(names(downleft, downm, downright), names(downleft, downm, downright), adjoint);
        Dense const g = to_dense(gram);
        ASSERT_EQ(g.names, (std::vector<Index>{up, upleft}));
        for (int i = 0; i < c.chi; ++i)
            for (int j = 0; j < c.chi; ++j) EXPECT_NEAR(g.at({i, j}), i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
}

}  // namespace
