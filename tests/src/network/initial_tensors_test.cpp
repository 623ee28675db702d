// Initial disentanglers and isometries, the bond-dimension rule and the enlarging maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/initial_tensors.hpp"
#include "operators/dof.hpp"
#include "reference_contraction.hpp"
#include "scoped_value.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// Overlap matrix of the columns of an isometry (legs downm, downleft, downright, up) over its
// three lower legs.
std::vector<std::vector<double>> column_overlaps(Tensor4& iso)
{
    reference::Dense const d = reference::to_dense(iso);
    int const p_up = d.position(up);
    int const chi = d.dims[p_up];
    std::vector<std::vector<double>> g(chi, std::vector<double>(chi, 0.0));
    std::vector<int> idx(4, 0), other(4);
    do {
        for (int j = 0; j < chi; ++j) {
            other = idx;
            other[p_up] = j;
            g[idx[p_up]][j] += d.at(idx) * d.at(other);
        }
    } while (reference::next_index(idx, d.dims));
    return g;
}

TEST(MakeDet, IsTheIdentityMapAndPrintsItsBondDimension)
{
    testing::internal::CaptureStdout();
    Tensor4 d = make_det(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n");
    reference::Dense const dense = reference::to_dense(d);
    EXPECT_EQ(dense.names, (std::vector<Index>{downleft, downright, upleft, upright}));
    EXPECT_EQ(dense.dims, (std::vector<int>{2, 2, 2, 2}));
    std::vector<int> idx(4, 0);
    int ones = 0;
    do {
        double const expected = (idx[0] == idx[2] && idx[1] == idx[3]) ? 1.0 : 0.0;
        EXPECT_EQ(dense.at(idx), expected);
        ones += expected == 1.0;
    } while (reference::next_index(idx, dense.dims));
    EXPECT_EQ(ones, 4);

    testing::internal::CaptureStdout();
    Tensor4 single = make_det(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(reference::to_dense(single).values, std::vector<double>{1.0});
}

TEST(MakeIso, HasOrthonormalColumnsOverItsLowerLegs)
{
    struct Case {
        int chi_below, chi;
    };
    for (Case c : {Case{2, 2}, Case{2, 4}, Case{3, 2}, Case{2, 8}, Case{3, 5}}) {
        SCOPED_TRACE(std::to_string(c.chi_below) + " -> " + std::to_string(c.chi));
        Tensor4 iso = make_iso(c.chi_below, c.chi);
        reference::Dense const d = reference::to_dense(iso);
        EXPECT_EQ(d.names, (std::vector<Index>{downm, downleft, downright, up}));
        EXPECT_EQ(d.dims, (std::vector<int>{c.chi_below, c.chi_below, c.chi_below, c.chi}));
        auto const g = column_overlaps(iso);
        for (int i = 0; i < c.chi; ++i)
            for (int j = 0; j < c.chi; ++j) EXPECT_NEAR(g[i][j], i == j ? 1.0 : 0.0, 1e-12);
    }
}

// A bond dimension above chi_below^3: the surplus columns are zero, the others orthonormal.
TEST(MakeIso, PadsColumnsBeyondTheLowerDimensionWithZeros)
{
    Tensor4 iso = make_iso(2, 12);
    reference::Dense const d = reference::to_dense(iso);
    EXPECT_EQ(d.dims, (std::vector<int>{2, 2, 2, 12}));
    auto const g = column_overlaps(iso);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) EXPECT_NEAR(g[i][j], (i == j && i < 8) ? 1.0 : 0.0, 1e-12);
}

TEST(ChiRule, TakesTheBasisSizeThenTheListThenItsLastEntry)
{
    int& basis_size = symmetry_trait::lbs<NullGroup, AlpsSpin>::value;
    support::ScopedValue<int> three(basis_size, 3);
    std::vector<int> const list = {8, 12};
    EXPECT_EQ(chi__(0, list), 3);
    EXPECT_EQ(chi__(1, list), 8);
    EXPECT_EQ(chi__(2, list), 12);
    EXPECT_EQ(chi__(5, list), 12);
    EXPECT_THROW(chi__(1, std::vector<int>{}), std::runtime_error);
    support::ScopedValue<int> unset(basis_size, -1);
    EXPECT_THROW(chi__(0, list), std::runtime_error);
}

TEST(EnlargingIsometry, EmbedsTheSmallerBondAndRefusesToShrink)
{
    Tensor2 same = enlarging_isometry(3, 3);
    reference::Dense d = reference::to_dense(same);
    EXPECT_EQ(d.names, (std::vector<Index>{sigma_in, sigma_out}));
    EXPECT_EQ(d.values, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    Tensor2 wider = enlarging_isometry(2, 5);
    EXPECT_EQ(reference::to_dense(wider).values, (std::vector<double>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_THROW(enlarging_isometry(5, 2), std::runtime_error);
    EXPECT_THROW(enlarging_isometry(-1, 2), std::runtime_error);
}

class GrowTensors : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 gen(3);
        det = reference::make_tensor<4>({{upleft, 2}, {upright, 2}, {downleft, 3}, {downright, 3}});
        iso = reference::make_tensor<4>({{up, 2}, {downleft, 3}, {downm, 3}, {downright, 3}});
        top = reference::make_tensor<3>({{left, 2}, {right, 2}, {up, 4}});
        reference::fill_random(det, gen);
        reference::fill_random(iso, gen);
        reference::fill_random(top, gen);
    }

    // Every element of `grown` equals the element of `original` with the same named indices, or
    // 0 where an index lies beyond the original dimension.
    template <int R>
    void expect_padded(tensor<double, R, NullGroup>& original, tensor<double, R, NullGroup>& grown,
                       std::vector<std::pair<Index, int>> const& new_dims)
    {
        reference::Dense const o = reference::to_dense(original), g = reference::to_dense(grown);
        for (auto const& [name, dim] : new_dims) EXPECT_EQ(g.dims[g.position(name)], dim) << IndexName(name);
        std::vector<int> idx(R, 0), at_original(R);
        do {
            bool inside = true;
            for (int k = 0; k < R; ++k) {
                int const p = o.position(g.names[k]);
                at_original[p] = idx[k];
                inside = inside && idx[k] < o.dims[p];
            }
            EXPECT_EQ(g.at(idx), inside ? o.at(at_original) : 0.0);
        } while (reference::next_index(idx, g.dims));
    }

    Tensor4 det, iso;
    Tensor3 top;
};

TEST_F(GrowTensors, PadsWithZerosAndKeepsTheStoredValues)
{
    Tensor4 grown_det = grow_det(det, enlarging_isometry(2, 4), enlarging_isometry(3, 5), true);
    expect_padded(det, grown_det, {{upleft, 4}, {upright, 4}, {downleft, 5}, {downright, 5}});
    Tensor4 grown_iso = grow_iso(iso, enlarging_isometry(2, 3), enlarging_isometry(3, 4));
    expect_padded(iso, grown_iso, {{up, 3}, {downleft, 4}, {downm, 4}, {downright, 4}});
    Tensor3 grown_top = grow_top(top, enlarging_isometry(2, 3));
    expect_padded(top, grown_top, {{left, 3}, {right, 3}, {up, 4}});
    EXPECT_EQ(reference::leg_names(grown_top), (std::vector<Index>{up, left, right}));
}

TEST_F(GrowTensors, LeavesTheLowerLegsOfTheFirstLayerAndEqualDimensionsAlone)
{
    Tensor4 grown = grow_det(det, enlarging_isometry(2, 3), enlarging_isometry(3, 7), false);
    expect_padded(det, grown, {{upleft, 3}, {upright, 3}, {downleft, 3}, {downright, 3}});
    Tensor4 same = grow_iso(iso, enlarging_isometry(2, 2), enlarging_isometry(3, 3));
    expect_padded(iso, same, {{up, 2}, {downleft, 3}, {downm, 3}, {downright, 3}});
}

}  // namespace
