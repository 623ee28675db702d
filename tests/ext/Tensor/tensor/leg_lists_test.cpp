// Fixed arrays, leg lists, leg descriptors, the name-list holder and the trivial group.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "tensor/ctarray.hpp"
#include "tensor/symmetry.hpp"
#include "tensor/tensor_head.hpp"

// Checks the small list types that describe a tensor's legs: arrays and name lists grown with an
// overloaded comma, descriptors that join a name to charges and extents, and a holder whose length
// can change at run time. Defaults matter as much as appended values, because a value-initialised
// element is zero and therefore already a real name or charge. The tests share no objects and can
// run in any order.
typedef NullGroup::charge charge;

TEST(Ctarray, CommaAppendsInOrder)
{
    // The outer parentheses are required: without them the commas would separate declarators
    // instead of appending. Starting from length 0, appending 3 and then 4 gives length 2.
    ctarray<int, 2> two = (ctarray<int, 0>(), 3, 4);
    ctarray<int, 3> three = (two, 5);
    EXPECT_EQ(three[0], 3);
    EXPECT_EQ(three[1], 4);
    EXPECT_EQ(three[2], 5);
    EXPECT_EQ(two[1], 4);  // the operand is unchanged
    ctarray<int, 1> one = (ctarray<int, 0>(), 7);
    EXPECT_EQ(one[0], 7);

    ctarray<charge, 4> charges =
        (ctarray<charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
    EXPECT_EQ(charges.size(), 4u);

    static_assert(std::is_base_of<boost::array<int, 3>, ctarray<int, 3>>::value, "indexed access from boost::array");
}

TEST(Ctarray, DefaultElementsAreZeroAndTwoValueConstructorKeepsOrder)
{
    ctarray<int, 5> zeros;
    for (int v : zeros) EXPECT_EQ(v, 0);
    ctarray<Index, 2> names;
    // A default name equals iso1_up, a real name, so it cannot be told apart from a leg
    // deliberately given that name.
    EXPECT_EQ(names[0], iso1_up);
    ctarray<int, 2> pair(9, -1);
    EXPECT_EQ(pair[0], 9);
    EXPECT_EQ(pair[1], -1);
    ctarray<int, 2> copy = pair;
    EXPECT_EQ(copy, pair);
}

TEST(IndexVector, NameListsBuildLeftToRight)
{
    IndexVector<3, Index> defaulted;
    for (Index n : defaulted) EXPECT_EQ(n, iso1_up);

    IndexVector<1, Index> one(si1);
    IndexVector<4, Index> four = (one, si2, so1, so2);
    EXPECT_EQ(four[0], si1);
    EXPECT_EQ(four[1], si2);
    EXPECT_EQ(four[2], so1);
    EXPECT_EQ(four[3], so2);
    IndexVector<6, Index> six = (four, up, left);
    EXPECT_EQ(six[5], left);
    // The result of every append is a leg list again, not a bare array.
    static_assert(std::is_same<decltype((four, up)), IndexVector<5, Index>>::value, "append keeps the list type");
}

TEST(PIndex, DimensionRule)
{
    // With no charge list the leg gets the single charge Plus, and the extent 4 becomes the one
    // entry of dims.
    PIndex<NullGroup> leg(left, 4);
    EXPECT_EQ(leg.idx, left);
    EXPECT_EQ(leg.charges, NullGroup::charge_v(1, NullGroup::Plus));
    EXPECT_EQ(leg.dims, std::vector<int>(1, 4));

    // The one extent is repeated for each charge, so extent 3 with two charges gives dims {3, 3}.
    PIndex<NullGroup> two(up, 3, NullGroup::charge_v(2, NullGroup::Plus));
    EXPECT_EQ(two.charges.size(), 2u);
    EXPECT_EQ(two.dims, std::vector<int>({3, 3}));

    // An explicitly empty charge list stays empty instead of falling back to the single Plus, and
    // dims follows its length.
    PIndex<NullGroup> none(up, 3, NullGroup::charge_v());
    EXPECT_TRUE(none.charges.empty());
    EXPECT_TRUE(none.dims.empty());
}

TEST(PIndex, DescriptorListsCopyEachDescriptorWhole)
{
    // The descriptor c has two charges, so a copy that dropped or shortened its vectors would show
    // in abcd[2].
    PIndex<NullGroup> a(left, 2), b(right, 3), c(up, 5, NullGroup::charge_v(2, NullGroup::Plus));
    IndexVector<2, PIndex<NullGroup>> ab = (a, b);
    IndexVector<3, PIndex<NullGroup>> abc = (ab, c);
    IndexVector<4, PIndex<NullGroup>> abcd = (abc, PIndex<NullGroup>(inner, 7));
    EXPECT_EQ(abcd[0].idx, left);
    EXPECT_EQ(abcd[1].dims, std::vector<int>(1, 3));
    EXPECT_EQ(abcd[2].idx, up);
    EXPECT_EQ(abcd[2].dims, std::vector<int>({5, 5}));
    EXPECT_EQ(abcd[3].dims, std::vector<int>(1, 7));
    EXPECT_EQ(c.dims.size(), 2u);  // operands were copied, not moved from
}

TEST(RankContainer, ReassignmentReplacesTheList)
{
    RankContainer<Index> holder;
    EXPECT_TRUE(holder.empty());
    holder = (IndexVector<1, Index>(si1), so1);
    EXPECT_EQ(holder.getR(), 2);
    // The same holder takes a list of 4 after one of 2, so its length must follow the assigned
    // list.
    holder = (IndexVector<1, Index>(si1), si2, so1, so2);
    EXPECT_EQ(holder.getR(), 4);
    EXPECT_EQ(holder[0], si1);
    EXPECT_EQ(holder[3], so2);
    holder[3] = up;
    EXPECT_EQ(holder[3], up);
}

TEST(RankContainer, EqualityComparesLengthThenNamesInOrder)
{
    // The doubled parentheses make the comma build one list; with a single pair it would separate
    // two constructor arguments.
    RankContainer<Index> si_so((IndexVector<1, Index>(si1), so1));
    RankContainer<Index> same((IndexVector<1, Index>(si1), so1));
    RankContainer<Index> swapped((IndexVector<1, Index>(so1), si1));
    RankContainer<Index> longer((IndexVector<1, Index>(si1), so1, so2));
    EXPECT_TRUE(si_so == same);
    EXPECT_FALSE(si_so == swapped);
    // Both lists begin with si1, so1, so comparing just the common part would call them equal.
    // Testing both operand orders catches a check that relies on one side's length.
    EXPECT_FALSE(si_so == longer);
    EXPECT_FALSE(longer == si_so);
    EXPECT_TRUE(RankContainer<Index>() == RankContainer<Index>());
    EXPECT_FALSE(RankContainer<Index>() == si_so);

    RankContainer<Index> copy(si_so);  // a copy holds a list of its own
    copy[0] = up;
    EXPECT_EQ(si_so[0], si1);
}

TEST(NullGroup, TrivialGroupRules)
{
    EXPECT_EQ(NullGroup::fuse(NullGroup::Plus, NullGroup::Plus), NullGroup::Plus);
    ctarray<charge, 3> tuple;
    EXPECT_EQ(NullGroup::fuse(tuple), NullGroup::Plus);
    NullGroup::map m = NullGroup::get_map(NullGroup::charge_v(1, NullGroup::Plus));
    EXPECT_EQ(m[NullGroup::Plus], 0);
    EXPECT_EQ(NullGroup::default_charges(), NullGroup::charge_v(1, NullGroup::Plus));
    EXPECT_EQ(NullGroup::SingletCharge, NullGroup::Plus);
    // Since Plus has the value 0, a value-initialised charge array, such as the tuple above,
    // consists of Plus alone.
    EXPECT_EQ(static_cast<int>(NullGroup::Plus), 0);
    EXPECT_EQ(static_cast<int>(Ztwo::Minus), 1);
    EXPECT_TRUE(AllCharges()(NullGroup::Plus));
}
