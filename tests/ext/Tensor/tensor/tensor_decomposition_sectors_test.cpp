// The tensor-level decompositions over a view with two sectors: eigenvalues sector after
// sector (not merged), eigenvectors per sector, DiagonalizationSize, and the SVD with one
// truncation value per sector, a single value for all of them, and a list that is too long.
// The group is a parity (charges 0 and 1 added modulo 2); every other test of the library
// runs on the trivial group, whose views have one sector.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "cyclic_group.hpp"
#include "index_tuple.hpp"
#include "tensor/ctarray.hpp"

namespace {

// Every charge is its own inverse, so the row charges of a view also pair with themselves,
// which the new leg of an SVD factor relies on.
using Parity = support::CyclicGroup<2>;

}  // namespace

// The inverse of a parity tuple is the tuple itself (used by the grouping of SortInverse).
template <int K>
ctarray<int, K> operator-(ctarray<int, K> const& t)
{
    return t;
}

#include "tensor/tensor.hpp"

namespace {

using support::ints;

typedef PIndex<Parity> Leg;
typedef tensor<double, 4, Parity> Tensor4;
typedef ctarray<int, 4> Charges4;

Charges4 sector4(int c)
{
    return (ctarray<int, 0>(), c, 0, c, 0);
}

IndexVector<2, Index> rows()
{
    return (IndexVector<1, Index>(si1), si2);
}
IndexVector<2, Index> cols()
{
    return (IndexVector<1, Index>(so1), so2);
}

// Legs si1 {0: 2, 1: 3}, si2 {0: 2}, so1 {0: 2, 1: 3}, so2 {0: so2_dim}: the (si1 si2 | so1 so2)
// view has the sectors of charge 0 (4 x 2·so2_dim) and 1 (6 x 3·so2_dim).
Tensor4 two_sector_tensor(int so2_dim)
{
    return Tensor4((Leg(si1, std::vector<int>{2, 3}, {0, 1}), Leg(si2, 2, {0}),
                    Leg(so1, std::vector<int>{2, 3}, {0, 1}), Leg(so2, so2_dim, {0})),
                   0);
}

// Element (r, c) of sector s, rows over (si1, si2) and columns over (so1, so2).
double& element(Tensor4& t, int s, int r, int c, int so2_dim)
{
    return t(sector4(s), ints(r / 2, r % 2, c / so2_dim, c % so2_dim));
}

TEST(TensorDiagonalizeSectors, EigenvaluesComeSectorAfterSectorEachAscending)
{
    std::mt19937 gen(41);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Tensor4 h = two_sector_tensor(2);
    // Sector 0 (4 x 4) lies above sector 1 (6 x 6): a merged, sorted list would differ.
    int const n[2] = {4, 6};
    std::vector<std::vector<double>> a(2);
    for (int s = 0; s < 2; ++s) {
        a[s].assign(n[s] * n[s], 0.0);
        for (int r = 0; r < n[s]; ++r)
            for (int c = 0; c <= r; ++c)
                a[s][r * n[s] + c] = a[s][c * n[s] + r] = u(gen) + (r == c && s == 0 ? 10.0 : 0.0);
        for (int r = 0; r < n[s]; ++r)
            for (int c = 0; c < n[s]; ++c) element(h, s, r, c, 2) = a[s][r * n[s] + c];
    }

    ASSERT_EQ(h.DiagonalizationSize(rows(), cols()), 10);
    std::vector<double> ev(10);
    h.Diagonalize<HERMITIAN>(rows(), cols(), ev.data(), true);

    EXPECT_GT(ev[0], 5.0);
    EXPECT_LT(ev[9], 5.0);
    for (int s = 0, offset = 0; s < 2; offset += n[s], ++s) {
        for (int k = 1; k < n[s]; ++k) EXPECT_LE(ev[offset + k - 1], ev[offset + k]);
        // Column k of sector s solves A_s v = ev[offset + k] v and has unit length.
        for (int k = 0; k < n[s]; ++k) {
            double norm = 0.0;
            for (int r = 0; r < n[s]; ++r) {
                double av = 0.0;
                for (int c = 0; c < n[s]; ++c) av += a[s][r * n[s] + c] * element(h, s, c, k, 2);
                EXPECT_NEAR(av, ev[offset + k] * element(h, s, r, k, 2), 1e-12);
                norm += element(h, s, r, k, 2) * element(h, s, r, k, 2);
            }
            EXPECT_NEAR(norm, 1.0, 1e-12);
        }
    }
}

struct Reconstruction {
    int bond[2];  // the new leg's dimension per sector
};

// T1 (si1, si2, internal) and T2 (internal, so1, so2) of a two-sector SVD with SV_TO_LEFT.
Reconstruction decompose_and_check(std::vector<int> const& truncation, int const expected_kept[2])
{
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Tensor4 t = two_sector_tensor(1);  // sectors 4 x 2 and 6 x 3
    int const m[2] = {4, 6}, n[2] = {2, 3};
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < m[s]; ++r)
            for (int c = 0; c < n[s]; ++c) element(t, s, r, c, 1) = u(gen);

    tensor<double, 3, Parity> T1, T2;
    tensor<double, 2, Parity> S;
    t.SVD(rows(), cols(), SV_TO_LEFT, internal, truncation, AllCharges(), T1, T2, &S);

    Reconstruction out{};
    for (int s = 0; s < 2; ++s) {
        ctarray<int, 3> const c1 = (ctarray<int, 0>(), s, 0, s), c2 = (ctarray<int, 0>(), s, s, 0);
        out.bond[s] = T1(c1).shape()[2];
        EXPECT_EQ(T2(c2).shape()[0], out.bond[s]);
        int const kept = S((ctarray<int, 0>(), s, s)).shape()[0];
        EXPECT_EQ(kept, expected_kept[s]);
        // With every singular value kept the product is the sector matrix itself.
        if (kept == std::min(m[s], n[s])) {
            for (int r = 0; r < m[s]; ++r)
                for (int c = 0; c < n[s]; ++c) {
                    double sum = 0.0;
                    for (int j = 0; j < out.bond[s]; ++j)
                        sum += T1(c1, (ctarray<int, 0>(), r / 2, r % 2, j)) * T2(c2, (ctarray<int, 0>(), j, c, 0));
                    EXPECT_NEAR(sum, element(t, s, r, c, 1), 1e-12) << "sector " << s;
                }
        }
        // Padding beyond the existing singular values is zero.
        for (int j = std::min(m[s], n[s]); j < out.bond[s]; ++j)
            for (int r = 0; r < m[s]; ++r) EXPECT_EQ(T1(c1, (ctarray<int, 0>(), r / 2, r % 2, j)), 0.0);
    }
    return out;
}

TEST(TensorSVDSectors, WithoutTruncationEachSectorKeepsItsRank)
{
    int const kept[2] = {2, 3};
    Reconstruction r = decompose_and_check({-1}, kept);
    EXPECT_EQ(r.bond[0], 2);
    EXPECT_EQ(r.bond[1], 3);
}

TEST(TensorSVDSectors, OneValuePerSectorOrOneForAll)
{
    int const per_sector_kept[2] = {1, 3};
    Reconstruction r = decompose_and_check({1, 4}, per_sector_kept);
    EXPECT_EQ(r.bond[0], 1);
    EXPECT_EQ(r.bond[1], 4);

    int const shared_kept[2] = {2, 3};
    r = decompose_and_check({5}, shared_kept);
    EXPECT_EQ(r.bond[0], 5);
    EXPECT_EQ(r.bond[1], 5);
}

TEST(TensorSVDSectors, MoreTruncationValuesThanSectorsRaise)
{
    Tensor4 t = two_sector_tensor(1);
    tensor<double, 3, Parity> T1, T2;
    EXPECT_THROW(t.SVD(rows(), cols(), SV_TO_NONE, internal, std::vector<int>{2, 2, 2}, AllCharges(), T1, T2, nullptr),
                 std::runtime_error);
}

}  // namespace
