// Block storage and dense blocks: region carving, refusals with their exact messages, deep
// copies, and handle exchanges that move no element.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

#include "error_text.hpp"
#include "index_tuple.hpp"
#include "tensor/allocators.hpp"
#include "tensor/simple_tensor.hpp"

namespace {

using support::ints;

// A comma inside template arguments would split a macro argument in two, so the static size()
// calls inside EXPECT_EQ and EXPECT_THROW go through these names.
typedef simple_tensor<double, 2> Block2;
typedef simple_tensor<double, 3> Block3;

}  // namespace

TEST(BlockAllocator, ChildrenAreConsecutiveRegionsOfOneArray)
{
    // The second argument marks the array as shared between handles. Regions are cut with child(),
    // and reset() refuses such an array.
    BlockAllocator<double> family(9, true);
    double* base = family.get();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(family.available(), 9);

    // The family keeps one cursor, which moves 0 -> 2 -> 5 -> 9 over the three requests. Each
    // region starts where the cursor stood before its own request.
    BlockAllocator<double> a = family.child(2);
    BlockAllocator<double> b = a.child(3);  // any handle of the family advances the same cursor
    BlockAllocator<double> c = family.child(4);
    EXPECT_EQ(a.get(), base + 0);
    EXPECT_EQ(b.get(), base + 2);  // counted from the array start, not from a's region
    EXPECT_EQ(c.get(), base + 5);
    // available() reports the size a handle was created with, not what is left: a still says 2
    // after b was taken through it.
    EXPECT_EQ(a.available(), 2);
    EXPECT_EQ(b.available(), 3);
    EXPECT_EQ(c.available(), 4);

    // The cursor sits at 9: one more element is refused and the cursor stays.
    EXPECT_EQ(support::error_text([&] { family.child(1); }, "<no exception>"),
              "Trying to allocate beyond initial block size.");
    // A request for nothing passes even at the end, since 9 + 0 does not exceed 9. The pointer is
    // then one past the last element and must not be dereferenced.
    BlockAllocator<double> empty = family.child(0);
    EXPECT_EQ(empty.get(), base + 9);
    EXPECT_EQ(empty.available(), 0);
}

TEST(BlockAllocator, RefusedChildLeavesTheCursorWhereItWas)
{
    BlockAllocator<double> family(4, true);
    // Had the refused request for 5 moved the cursor, the exact fit of 4 below would be refused
    // too.
    EXPECT_EQ(support::error_text([&] { family.child(5); }, "<no exception>"),
              "Trying to allocate beyond initial block size.");
    BlockAllocator<double> exact = family.child(4);  // an exact fit is allowed
    EXPECT_EQ(exact.get(), family.get());
}

TEST(BlockAllocator, EmptyAndNegativeSizesHaveNoArray)
{
    BlockAllocator<double> zero(0, false);
    EXPECT_EQ(zero.get(), nullptr);
    EXPECT_EQ(zero.available(), 0);
    EXPECT_NO_THROW(zero.child(0));
    EXPECT_THROW(zero.child(1), std::runtime_error);

    // The negative size is recorded as given, so even a request for 0 elements lies beyond the
    // limit of -3. With size 0 the same request passes.
    BlockAllocator<int> negative(-3, false);
    EXPECT_EQ(negative.get(), nullptr);
    EXPECT_EQ(negative.available(), -3);
    EXPECT_THROW(negative.child(0), std::runtime_error);
}

TEST(BlockAllocator, ResetRefusesSharedStorageAndKeepsItsState)
{
    BlockAllocator<double> shared(6, true);
    double* before = shared.get();
    EXPECT_EQ(support::error_text([&] { shared.reset(3); }, "<no exception>"), "Cannot reset shared BlockAllocator.");
    EXPECT_EQ(shared.get(), before);
    EXPECT_EQ(shared.available(), 6);

    BlockAllocator<double> own(2, false);
    // Both handles hold one unshared array, and reset() detaches only the handle it is called on.
    // Because other_holder keeps the old array alive, the new one cannot land on the same address,
    // which makes the pointer comparison below reliable.
    BlockAllocator<double> other_holder = own;  // keeps the old array alive
    other_holder[1] = 7.5;
    own.reset(5);
    EXPECT_NE(own.get(), other_holder.get());
    EXPECT_EQ(other_holder[1], 7.5);
    EXPECT_EQ(own.available(), 2);  // sizes record the creation only
    own.reset(0);
    EXPECT_EQ(own.get(), nullptr);
}

TEST(BlockAllocator, ArrayOutlivesTheHandleThatMadeIt)
{
    // Declared outside the inner scope so that it survives family. It starts with no array and
    // takes over the child's handle by assignment.
    BlockAllocator<double> region(0, false);
    {
        BlockAllocator<double> family(3, true);
        region = family.child(3);
        region[2] = 4.25;
    }
    // Reading here is valid only because a child shares ownership of the whole array. A bare
    // pointer into family's storage would dangle by now.
    EXPECT_EQ(region[2], 4.25);
}

TEST(BlockAllocator, SwapExchangesHandles)
{
    BlockAllocator<double> a(2, false), b(5, true);
    double* pa = a.get();
    double* pb = b.get();
    swap(a, b);
    EXPECT_EQ(a.get(), pb);
    EXPECT_EQ(b.get(), pa);
    EXPECT_EQ(a.available(), 5);
    EXPECT_THROW(a.reset(1), std::runtime_error);  // the shared mark moved along
    EXPECT_NO_THROW(b.reset(1));
}

TEST(SimpleTensor, RowMajorStridesAndOffsets)
{
    // The empty handle has size 0, not 24, so the constructor allocates an array of its own. Most
    // blocks in these tests are made this way.
    simple_tensor<double, 3> block(ints(2, 3, 4), BlockAllocator<double>(0, false));
    // The last leg runs fastest: the strides are 3*4 = 12, 4 and 1. Index (1, 2, 3) is therefore
    // element 12 + 8 + 3 = 23, and (1, 0, 2) is element 12 + 0 + 2 = 14.
    EXPECT_EQ(block.strides(), ints(12, 4, 1));
    EXPECT_EQ(block.shape(), ints(2, 3, 4));
    EXPECT_EQ(block.size(), 24);
    EXPECT_EQ(Block3::size(ints(2, 3, 4)), 24);
    for (int i = 0; i < 24; ++i) block[i] = i;
    EXPECT_EQ(block[ints(1, 2, 3)], 23.0);
    EXPECT_EQ(&block[ints(1, 0, 2)], block.data() + 14);
}

TEST(SimpleTensor, ShapeConstructorReusesAMatchingRegion)
{
    BlockAllocator<double> family(6, true);
    family[0] = 1.5;
    family[5] = -2.0;
    // The comma operator of ctarray appends one value at a time, giving the shape (2, 3). Without
    // the inner parentheses the commas would separate constructor arguments. The 2*3 = 6 elements
    // equal the size of the child, so its region is adopted as it is.
    simple_tensor<double, 2> block((ctarray<int, 0>(), 2, 3), family.child(6));
    EXPECT_EQ(block.data(), family.get());
    EXPECT_EQ(block[0], 1.5);  // contents kept, nothing allocated
    EXPECT_EQ(block[5], -2.0);
}

TEST(SimpleTensor, ShapeConstructorWithAnotherSize)
{
    BlockAllocator<double> family(6, true);
    // Shape (2, 2) needs 4 elements while the handle reports 6. The constructor then has to
    // replace the array, and the shared mark forbids that.
    EXPECT_EQ(
        support::error_text([&] { simple_tensor<double, 2> b((ctarray<int, 0>(), 2, 2), family); }, "<no exception>"),
        "Cannot reset shared BlockAllocator.");

    simple_tensor<double, 2> own((ctarray<int, 0>(), 2, 2), BlockAllocator<double>(0, false));
    EXPECT_NE(own.data(), nullptr);
    simple_tensor<double, 2> none((ctarray<int, 0>(), 0, 3), BlockAllocator<double>(5, false));
    EXPECT_EQ(none.data(), nullptr);  // no array for a shape with a zero extent
    EXPECT_EQ(none.size(), 0);
}

TEST(SimpleTensor, CopyOfARegionIsUnsharedAndIndependent)
{
    BlockAllocator<double> family(8, true);
    simple_tensor<double, 2> first((ctarray<int, 0>(), 2, 2), family.child(4));
    simple_tensor<double, 2> second((ctarray<int, 0>(), 2, 2), family.child(4));
    for (int i = 0; i < 4; ++i) {
        first[i] = i + 1;
        second[i] = 10 * (i + 1);
    }
    // Even a resize to the present shape throws, because resize replaces the storage whatever the
    // size. This shows that the region still carries the shared mark, which the copy below must
    // not inherit.
    EXPECT_THROW(first.resize(first.shape()), std::runtime_error);

    simple_tensor<double, 2> copy(first);
    EXPECT_NE(copy.data(), first.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[i], first[i]);
    copy[0] = 99;
    EXPECT_EQ(first[0], 1.0);
    EXPECT_EQ(second[0], 10.0);                               // the neighbouring region is untouched
    EXPECT_NO_THROW(copy.resize((ctarray<int, 0>(), 3, 1)));  // the copy owns its storage
    EXPECT_EQ(copy.strides(), (ctarray<int, 0>(), 1, 1));
}

TEST(SimpleTensor, AssignmentGivesTheTargetStorageOfItsOwn)
{
    BlockAllocator<double> family(4, true);
    simple_tensor<double, 2> shared_block((ctarray<int, 0>(), 2, 2), family.child(4));
    shared_block = 3.0;
    simple_tensor<double, 2> target;
    target = shared_block;
    EXPECT_NE(target.data(), shared_block.data());
    target[1] = -1;
    EXPECT_EQ(shared_block[1], 3.0);

    double* own = target.data();
    Block2& same = target;
    // The new array must be filled before the old one is released, otherwise the values checked
    // below would be lost.
    target = same;  // self-assignment keeps the values, in storage of its own
    EXPECT_NE(target.data(), own);
    EXPECT_EQ(target[1], -1.0);
    EXPECT_EQ(target[0], 3.0);
}

TEST(SimpleTensor, SwapAndAssigningATemporaryMoveNoElement)
{
    simple_tensor<double, 3> x(ints(1, 2, 3), BlockAllocator<double>(0, false));
    simple_tensor<double, 3> y(ints(4, 1, 1), BlockAllocator<double>(0, false));
    double* px = x.data();
    double* py = y.data();
    swap(x, y);
    EXPECT_EQ(x.data(), py);
    EXPECT_EQ(y.data(), px);
    EXPECT_EQ(x.shape(), ints(4, 1, 1));
    // These are the strides of the former x, shape (1, 2, 3): 2*3 = 6, 3 and 1. Shape and strides
    // have to travel with the storage, or indexing would no longer fit the array.
    EXPECT_EQ(y.strides(), ints(6, 3, 1));

    auto make = [] {
        simple_tensor<double, 3> t(ints(2, 2, 2), BlockAllocator<double>(0, false));
        t = 1.0;
        return t;
    };
    simple_tensor<double, 3> made = make();
    // The address is taken before the move, so nothing is asked of made afterwards. Element 7 is
    // the last of 2*2*2 = 8 and did not exist in the four-element block x held before.
    double* storage = made.data();
    x = std::move(made);
    EXPECT_EQ(x.data(), storage);
    EXPECT_EQ(x[7], 1.0);
}

TEST(SimpleTensor, ResizeAlwaysReplacesTheStorage)
{
    simple_tensor<double, 2> block((ctarray<int, 0>(), 2, 2), BlockAllocator<double>(0, false));
    block = 5.0;
    double* before = block.data();
    block.resize(block.shape());
    EXPECT_NE(block.data(), before);

    // A refused resize of a shared block already shows the new shape.
    BlockAllocator<double> family(4, true);
    simple_tensor<double, 2> region((ctarray<int, 0>(), 2, 2), family.child(4));
    EXPECT_EQ(support::error_text([&] { region.resize((ctarray<int, 0>(), 1, 3)); }, "<no exception>"),
              "Cannot reset shared BlockAllocator.");
    // The shape is written before the storage is requested. After the exception the block
    // describes 1*3 = 3 elements over a region of 4, so a caller that catches it cannot count on
    // the old shape.
    EXPECT_EQ(region.shape(), (ctarray<int, 0>(), 1, 3));
    EXPECT_EQ(region.data(), family.get());

    simple_tensor<int, 4> table;
    table.resize((ctarray<int, 0>(), 1, 1, 1, 1));
    table[0] = 0;
    EXPECT_EQ(table.size(), 1);
}

TEST(SimpleTensor, SumIsElementwiseOverFreshStorage)
{
    simple_tensor<double, 2> a((ctarray<int, 0>(), 2, 3), BlockAllocator<double>(0, false));
    simple_tensor<double, 2> b((ctarray<int, 0>(), 2, 3), BlockAllocator<double>(0, false));
    for (int i = 0; i < 6; ++i) {
        a[i] = i;
        b[i] = 100 * i;
    }
    simple_tensor<double, 2> s = a + b;
    EXPECT_EQ(s.shape(), (ctarray<int, 0>(), 2, 3));
    EXPECT_EQ(s.strides(), (ctarray<int, 0>(), 3, 1));
    EXPECT_NE(s.data(), a.data());
    EXPECT_NE(s.data(), b.data());
    // Each sum is i + 100*i, a small whole number that a double holds exactly, so plain equality
    // is enough.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i], 101.0 * i);

    simple_tensor<double, 2> shorter((ctarray<int, 0>(), 2, 2), BlockAllocator<double>(0, false));
    EXPECT_THROW(a + shorter, std::runtime_error);
}

TEST(SimpleTensor, ElementCountBeyondIntIsRefused)
{
    // 2^16 * 2^16 elements do not fit an int: refused before any allocation.
    ctarray<int, 2> huge = (ctarray<int, 0>(), 1 << 16, 1 << 16);
    // The product is 2^32. Reduced to 32 bits it would be 0 and pass for an empty block, so the
    // overflow has to be noticed during the multiplication.
    EXPECT_THROW(Block2::size(huge), std::runtime_error);
    EXPECT_THROW((simple_tensor<double, 2>(huge, BlockAllocator<double>(0, false))), std::runtime_error);
    // 36^6 = 2176782336 lies just above INT_MAX = 2147483647, while 35^6 = 1838265625 would still
    // fit.
    ctarray<int, 4> chi36 = (ctarray<int, 0>(), 36 * 36, 36, 36 * 36, 36);  // a chi^6 intermediate at chi = 36
    simple_tensor<double, 4> block;
    EXPECT_THROW(block.resize(chi36), std::runtime_error);
    // The largest count that fits still works as a number.
    EXPECT_EQ(Block2::size((ctarray<int, 0>(), INT_MAX, 1)), INT_MAX);
}
