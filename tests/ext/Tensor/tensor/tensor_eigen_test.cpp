// Tensor-level eigen-decomposition of a square block-matrix view: the two-site Heisenberg
// spectrum, A v = λ v and orthonormality on an operator with uneven, permuted legs, the
// eigenvector layout, DiagonalizationSize, and the refusal of a non-square view.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "index_tuple.hpp"
#include "named_matrix_reference.hpp"
#include "reference_contraction.hpp"
#include "tensor/tensor.hpp"

namespace {

using support::ints;

typedef tensor<double, 4, NullGroup> Tensor4;

using reference::as_matrix;
using reference::Dense;
using reference::identity;
using reference::Matrix;
using reference::max_abs_difference;
using reference::product;
using reference::to_dense;
using reference::transposed;

// S1·S2 for two spins 1/2, element (i, j, k, l) = <i j|H|k l> with 0 = up, 1 = down.
Tensor4 heisenberg_bond()
{
    Tensor4 h = reference::make_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}});
    ctarray<NullGroup::charge, 4> const plus;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) h(plus, ints(i, j, i, j)) = (i == j ? 0.25 : -0.25);
    h(plus, ints(0, 1, 1, 0)) = 0.5;
    h(plus, ints(1, 0, 0, 1)) = 0.5;
    return h;
}

TEST(TensorDiagonalize, TwoSiteHeisenbergBondHasASingletAndATriplet)
{
    for (bool eigenvectors : {true, false}) {
        SCOPED_TRACE(eigenvectors ? "eigenvectors requested" : "eigenvectors not requested");
        Tensor4 h = heisenberg_bond();
        int const n = h.DiagonalizationSize(names(si1, si2), names(so1, so2));
        ASSERT_EQ(n, 4);
        std::vector<double> ev(n);
        h.Diagonalize<HERMITIAN>(names(si1, si2), names(so1, so2), ev.data(), eigenvectors);
        EXPECT_NEAR(ev[0], -0.75, 1e-14);
        for (int k = 1; k < 4; ++k) EXPECT_NEAR(ev[k], 0.25, 1e-14);

        // Whatever the flag, the blocks now hold the eigenvectors; column 0 is the singlet.
        Matrix const v = as_matrix(to_dense(h), {si1, si2}, {so1, so2});
        double const r = 1.0 / std::sqrt(2.0);
        EXPECT_NEAR(std::fabs(v(1, 0)), r, 1e-14);
        EXPECT_NEAR(v(1, 0) + v(2, 0), 0.0, 1e-14);
        EXPECT_NEAR(v(0, 0), 0.0, 1e-14);
        EXPECT_NEAR(v(3, 0), 0.0, 1e-14);
    }
}

// A random symmetric operator whose legs are stored as (si2:3, so1:2, si1:2, so2:3), viewed
// as (si1, si2 | so1, so2): afterwards element (si1 = i, si2 = j, so1 = k, so2 = l) is
// component (i, j) of the eigenvector of ev[k·3 + l].
TEST(TensorDiagonalize, EigenvectorsSolveTheEigenproblemOfTheNamedView)
{
    std::mt19937 gen(21);
    Tensor4 op = reference::random_tensor<4>({{si2, 3}, {so1, 2}, {si1, 2}, {so2, 3}}, gen);
    Matrix const a0 = as_matrix(to_dense(op), {si1, si2}, {so1, so2});
    // Symmetrise through the names: write (x + xᵀ)/2 back into the tensor.
    ctarray<NullGroup::charge, 4> const plus;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 3; ++l)
                    op(plus, ints(j, k, i, l)) = 0.5 * (a0(i * 3 + j, k * 3 + l) + a0(k * 3 + l, i * 3 + j));
    Matrix const a = as_matrix(to_dense(op), {si1, si2}, {so1, so2});
    ASSERT_LT(max_abs_difference(a, transposed(a)), 1e-15);

    std::vector<double> ev(op.DiagonalizationSize(names(si1, si2), names(so1, so2)));
    ASSERT_EQ(ev.size(), 6u);
    op.Diagonalize<HERMITIAN>(names(si1, si2), names(so1, so2), ev.data(), true);

    for (std::size_t k = 1; k < ev.size(); ++k) EXPECT_LE(ev[k - 1], ev[k]);
    Matrix const v = as_matrix(to_dense(op), {si1, si2}, {so1, so2});
    EXPECT_LT(max_abs_difference(product(transposed(v), v), identity(6)), 1e-13);
    Matrix lambda(6, 6);
    for (int k = 0; k < 6; ++k) lambda(k, k) = ev[k];
    EXPECT_LT(max_abs_difference(product(a, v), product(v, lambda)), 1e-13);
    double trace = 0.0, sum = 0.0;
    for (int k = 0; k < 6; ++k) {
        trace += a(k, k);
        sum += ev[k];
    }
    EXPECT_NEAR(trace, sum, 1e-13);
    EXPECT_EQ(to_dense(op).names, (std::vector<Index>{si2, so1, si1, so2})) << "legs keep their positions";
}

TEST(TensorDiagonalize, SizeIsTheRowDimensionOfTheView)
{
    Tensor4 t = reference::make_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}});
    EXPECT_EQ(t.DiagonalizationSize(names(si1, si2), names(so1, so2)), 6);
    EXPECT_EQ(t.DiagonalizationSize(names(so2, si1), names(so1, si2)), 10);
}

TEST(TensorDiagonalize, NonSquareViewRaisesAndChangesNothing)
{
    std::mt19937 gen(22);
    Tensor4 t = reference::random_tensor<4>({{si1, 2}, {si2, 3}, {so1, 3}, {so2, 3}}, gen);
    Dense const before = to_dense(t);
    std::vector<double> ev(t.DiagonalizationSize(names(si1, si2), names(so1, so2)), -7.0);
    EXPECT_THROW(t.Diagonalize<HERMITIAN>(names(si1, si2), names(so1, so2), ev.data(), true), std::runtime_error);
    EXPECT_TRUE(reference::matches(t, before, 0.0));
    EXPECT_EQ(ev, std::vector<double>(6, -7.0));
}

}  // namespace
