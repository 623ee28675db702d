// Norms over the stored elements and the row-major enumeration of index tuples.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "tensor/tensor.hpp"
#include "tensor/tensor_arithmetics.hpp"

namespace {

typedef PIndex<NullGroup> Leg;
typedef tensor<double, 4, NullGroup> Tensor4;
typedef ctarray<int, 4> Int4;

Int4 idx4(int i, int j, int k, int l)
{
    return (ctarray<int, 0>(), i, j, k, l);
}

// A rank-4 tensor of uneven extents holding the given values in storage order.
Tensor4 holding(std::vector<double> const& v)
{
    Tensor4 t((Leg(up, 1), Leg(left, static_cast<int>(v.size())), Leg(right, 1), Leg(inner, 1)), NullGroup::Plus);
    ctarray<NullGroup::charge, 4> c;
    for (std::size_t i = 0; i < v.size(); ++i) t(c)[static_cast<int>(i)] = v[i];
    return t;
}

}  // namespace

TEST(Norms, FrobeniusAndLargestElement)
{
    Tensor4 t = holding({3, -4, 0});
    EXPECT_EQ(norm2(t), 5.0);
    EXPECT_EQ(norminf(t), 3.0);
}

TEST(Norms, LargestElementIsSignedWithAFloorOfZero)
{
    EXPECT_EQ(norminf(holding({-3, -0.5, -8})), 0.0);  // no absolute value is taken
    EXPECT_EQ(norminf(holding({-9, 2, 1})), 2.0);
    double const nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(norminf(holding({nan, 1.5, nan})), 1.5);  // NaN never wins
    EXPECT_EQ(norminf(holding({nan})), 0.0);
    Tensor4 zeros = holding({0, 0, 0, 0});
    EXPECT_EQ(norm2(zeros), 0.0);
    EXPECT_EQ(norminf(zeros), 0.0);
    EXPECT_EQ(norm2(Tensor4()), 0.0);
}

TEST(Norms, FrobeniusOverAFullTensorMatchesADenseSum)
{
    Tensor4 t((Leg(si1, 2), Leg(si2, 3), Leg(so1, 4), Leg(so2, 5)), NullGroup::Plus);
    ctarray<NullGroup::charge, 4> c;
    double sum = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 5; ++l) {
                    double x = (i + 1) * 0.3 - j * 0.7 + k * k * 0.11 - l * 0.05;
                    t(c, idx4(i, j, k, l)) = x;
                    sum += x * x;
                }
    EXPECT_DOUBLE_EQ(norm2(t), std::sqrt(sum));
    Tensor4 copy(t);
    norm2(copy);
    norminf(copy);
    EXPECT_EQ(copy(c, idx4(1, 2, 3, 4)), t(c, idx4(1, 2, 3, 4)));  // only reads
}

TEST(Enumerate, RowMajorWithEntryZeroSlowest)
{
    std::vector<Int4> tuples = enumerate<4>(idx4(2, 1, 1, 3));
    std::vector<Int4> expected{idx4(0, 0, 0, 0), idx4(0, 0, 0, 1), idx4(0, 0, 0, 2),
                               idx4(1, 0, 0, 0), idx4(1, 0, 0, 1), idx4(1, 0, 0, 2)};
    EXPECT_EQ(tuples, expected);

    // Each tuple's position in the list is its row-major offset.
    Int4 shape = idx4(2, 3, 4, 5);
    std::vector<Int4> all = enumerate<4>(shape);
    ASSERT_EQ(all.size(), 120u);
    for (std::size_t n = 0; n < all.size(); ++n) {
        Int4 const& t = all[n];
        EXPECT_EQ(static_cast<std::size_t>(((t[0] * 3 + t[1]) * 4 + t[2]) * 5 + t[3]), n);
    }
}

TEST(Enumerate, EmptyForANonPositiveExtent)
{
    EXPECT_TRUE(enumerate<4>(idx4(2, 0, 3, 3)).empty());
    EXPECT_TRUE(enumerate<4>(idx4(2, 3, 3, -1)).empty());
}

TEST(Enumerate, InnerLevelKeepsTheCallersFirstEntry)
{
    // Setting entry 0 by hand and running levels 1..3 once per value gives the full list.
    Int4 shape = idx4(3, 2, 1, 2);
    std::vector<Int4> built;
    Int4 cur;
    for (int first = 0; first < shape[0]; ++first) {
        cur[0] = first;
        enumerator_<4, 1>()(std::back_inserter(built), cur, shape);
        EXPECT_EQ(cur[0], first);
    }
    EXPECT_EQ(built, enumerate<4>(shape));

    // Any output iterator works, also one that is not a back inserter.
    std::vector<Int4> slots(4);
    cur[0] = 2;
    enumerator_<4, 1>()(slots.begin(), cur, shape);
    EXPECT_EQ(slots[3], idx4(2, 1, 0, 1));
}
