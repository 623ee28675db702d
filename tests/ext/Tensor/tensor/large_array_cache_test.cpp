// The cache of large freed arrays: reuse, the size window, splitting and joining, the byte
// budget with oldest-first eviction, thread safety, the memory of arrays it does not keep going
// back to the system, and large tensor storage going through it.
#include <gtest/gtest.h>

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "reference_contraction.hpp"
#include "tensor/large_array_cache.hpp"
#include "tensor/tensor.hpp"

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// Each test starts from an empty cache with a known budget and restores the default after.
class LargeArrayCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = large_arrays::capacity();
        large_arrays::set_capacity(64 * MiB);
        large_arrays::clear();
    }
    void TearDown() override
    {
        large_arrays::clear();
        large_arrays::set_capacity(previous_);
    }

private:
    std::size_t previous_ = 0;
};

}  // namespace

TEST_F(LargeArrayCache, ReleasedArrayServesTheNextRequestOfItsSize)
{
    auto const a = large_arrays::acquire(4 * MiB);
    ASSERT_NE(a.first, nullptr);
    EXPECT_EQ(a.second, 4 * MiB);
    std::memset(a.first, 1, a.second);  // every byte is usable
    large_arrays::release(a.first, a.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 4 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 1u);

    std::size_t const reused_before = large_arrays::statistics().reused;
    auto const b = large_arrays::acquire(4 * MiB - 100);  // within 1/8 below the capacity
    EXPECT_EQ(b.first, a.first);
    EXPECT_EQ(b.second, 4 * MiB);  // the true capacity comes back, for the release
    EXPECT_EQ(large_arrays::statistics().reused, reused_before + 1);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    large_arrays::release(b.first, b.second);
}

// Room for idle arrays beside the ones in use: at some point this many bytes were in use at once.
// Where arrays are split, it leaves one cached array of that size.
void use_at_once(std::size_t bytes)
{
    large_arrays::clear();
    auto const a = large_arrays::acquire(bytes);
    large_arrays::release(a.first, a.second);
}

char* at(std::pair<void*, std::size_t> const& a, std::size_t offset)
{
    return static_cast<char*>(a.first) + offset;
}

// A phase of large arrays followed by one of smaller ones reuses the same memory: a request with
// no cached array within 1/8 of its size takes the front of the smallest larger one, and the
// pieces join again as they come back, so the next phase of large arrays finds them whole.
TEST_F(LargeArrayCache, SmallerRequestsSplitALargerArrayAndItsPiecesJoinAgain)
{
    if (!large_arrays::splits_arrays) GTEST_SKIP() << "under AddressSanitizer arrays are not split";
    use_at_once(30 * MiB);
    auto const whole = large_arrays::acquire(30 * MiB);
    large_arrays::release(whole.first, whole.second);
    std::size_t const allocated_before = large_arrays::statistics().allocated;

    auto const six = large_arrays::acquire(6 * MiB);
    EXPECT_EQ(six.first, whole.first);
    EXPECT_EQ(six.second, 6 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 24 * MiB);
    auto const odd = large_arrays::acquire(5 * MiB + 100);  // cut at the next page boundary
    EXPECT_EQ(odd.first, at(whole, 6 * MiB));
    EXPECT_GE(odd.second, 5 * MiB + 100);
    EXPECT_EQ(odd.second % static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)), 0u);
    auto const rest = large_arrays::acquire(30 * MiB - 6 * MiB - odd.second);  // exactly what is left
    EXPECT_EQ(rest.first, at(odd, odd.second));
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    for (auto const& a : {six, odd, rest}) std::memset(a.first, 1, a.second);  // all usable, none shared
    EXPECT_EQ(large_arrays::statistics().allocated, allocated_before);

    // The outer pieces come back apart; the middle one joins them into the whole again.
    large_arrays::release(six.first, six.second);
    large_arrays::release(rest.first, rest.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 2u);
    large_arrays::release(odd.first, odd.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 1u);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 30 * MiB);
    auto const again = large_arrays::acquire(30 * MiB);
    EXPECT_EQ(again.first, whole.first);
    EXPECT_EQ(large_arrays::statistics().allocated, allocated_before);
    large_arrays::release(again.first, again.second);

    // A larger request never takes a smaller array; small arrays go straight back to malloc.
    use_at_once(8 * MiB);
    std::size_t const reused_before = large_arrays::statistics().reused;
    auto const larger = large_arrays::acquire(9 * MiB);
    EXPECT_EQ(large_arrays::statistics().reused, reused_before);
    EXPECT_EQ(large_arrays::statistics().allocated, allocated_before + 2);  // the 8 and the 9 MiB
    large_arrays::release(larger.first, larger.second);
    large_arrays::clear();
    auto const small = large_arrays::acquire(large_arrays::min_bytes - 8);
    large_arrays::release(small.first, small.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 0u);
}

// Arrays of 3, 4 and 5 MiB that are not neighbours in memory (a 1 MiB array in use between
// them), as both kinds of cache make them from a start with 14 MiB in use at once.
struct ThreeArrays {
    std::vector<std::pair<void*, std::size_t>> arrays, spacers;

    ThreeArrays()
    {
        use_at_once(14 * MiB);
        for (std::size_t mib : {3, 4, 5}) {
            arrays.push_back(large_arrays::acquire(mib * MiB));
            if (mib != 5) spacers.push_back(large_arrays::acquire(1 * MiB));
        }
    }
    ~ThreeArrays()
    {
        for (auto const& s : spacers) large_arrays::release(s.first, s.second);
    }
};

TEST_F(LargeArrayCache, WithoutSplittingArraysFarLargerThanTheRequestOrBelowTheThresholdAreNotUsed)
{
    if (large_arrays::splits_arrays) GTEST_SKIP() << "here a larger array is split (see the next test)";
    use_at_once(30 * MiB);
    auto const big = large_arrays::acquire(8 * MiB);
    large_arrays::release(big.first, big.second);
    // 8 MiB is more than 1/8 above 6 MiB: a fresh array, the cached one stays.
    auto const smaller = large_arrays::acquire(6 * MiB);
    EXPECT_NE(smaller.first, big.first);
    EXPECT_EQ(smaller.second, 6 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 8 * MiB);
    // A larger request never takes a smaller array.
    auto const larger = large_arrays::acquire(9 * MiB);
    EXPECT_NE(larger.first, big.first);
    large_arrays::release(smaller.first, smaller.second);
    large_arrays::release(larger.first, larger.second);

    // Small arrays go straight back to malloc.
    large_arrays::clear();
    auto const small = large_arrays::acquire(large_arrays::min_bytes - 8);
    large_arrays::release(small.first, small.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 0u);
}

TEST_F(LargeArrayCache, EveryArrayStartsOnACacheLine)
{
    for (std::size_t bytes : {std::size_t(8), std::size_t(1000), large_arrays::min_bytes - 8, 3 * MiB + 8}) {
        auto const a = large_arrays::acquire(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.first) % large_arrays::alignment, 0u) << bytes;
        EXPECT_GE(a.second, bytes);
        std::memset(a.first, 1, a.second);  // the whole capacity is usable
        large_arrays::release(a.first, a.second);
    }
}

TEST_F(LargeArrayCache, BudgetIsNeverExceededAndTheOldestArraysGoFirst)
{
    ThreeArrays three;
    large_arrays::set_capacity(10 * MiB);
    auto const& arrays = three.arrays;
    for (auto const& a : arrays) large_arrays::release(a.first, a.second);
    // 3 + 4 fit; the 5 MiB array pushes out the oldest (3 MiB).
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 9 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 2u);
    auto const again4 = large_arrays::acquire(4 * MiB);
    EXPECT_EQ(again4.first, arrays[1].first);
    auto const again5 = large_arrays::acquire(5 * MiB);
    EXPECT_EQ(again5.first, arrays[2].first);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    std::size_t const reused_before = large_arrays::statistics().reused;
    auto const again3 = large_arrays::acquire(3 * MiB);  // evicted: served fresh
    EXPECT_EQ(large_arrays::statistics().reused, reused_before);

    // An array larger than the whole budget is freed at once.
    auto const huge = large_arrays::acquire(11 * MiB);
    large_arrays::release(huge.first, huge.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 0u);

    // Lowering the budget frees what no longer fits; 0 turns caching off.
    large_arrays::release(again4.first, again4.second);
    large_arrays::release(again5.first, again5.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 9 * MiB);
    large_arrays::set_capacity(6 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 5 * MiB);  // the older 4 MiB array went
    large_arrays::set_capacity(0);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    large_arrays::release(again3.first, again3.second);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 0u);
}

TEST_F(LargeArrayCache, ConcurrentUseKeepsTheBookkeepingExact)
{
    large_arrays::set_capacity(32 * MiB);
    use_at_once(48 * MiB);  // so that the fresh arrays of the check below evict nothing
    int const rounds = 200;
    int wrong = 0;
#pragma omp parallel for num_threads(4) schedule(static) reduction(+ : wrong)
    for (int i = 0; i < rounds; ++i) {
        std::size_t const bytes = (1 + i % 5) * MiB;
        large_arrays::Buffer<double> buffer(bytes / sizeof(double));
        double* p = buffer.get();
        for (std::size_t k = 0; k < bytes / sizeof(double); k += 512) p[k] = i;  // touch it
        for (std::size_t k = 0; k < bytes / sizeof(double); k += 512) wrong += p[k] != i;
    }
    EXPECT_EQ(wrong, 0);  // no array was handed to two holders at once
    auto const s = large_arrays::statistics();
    EXPECT_LE(s.cached_bytes, 32 * MiB);
    EXPECT_GE(s.reused, 1u);
    EXPECT_EQ(s.in_use_bytes, 0u);
    // Every array is back: taking the cached memory out (whole MiBs, as every array held) until
    // only fresh arrays come empties the cache exactly.
    std::size_t bytes = 0;
    std::vector<std::pair<void*, std::size_t>> taken;
    for (std::size_t mib = 5; mib >= 1; --mib)
        for (;;) {
            std::size_t const fresh_before = large_arrays::statistics().allocated;
            auto const a = large_arrays::acquire(mib * MiB);
            taken.push_back(a);
            if (large_arrays::statistics().allocated != fresh_before) break;  // none of this size left
            bytes += a.second;
        }
    EXPECT_EQ(bytes, s.cached_bytes);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    EXPECT_EQ(large_arrays::statistics().cached_arrays, 0u);
    for (auto const& a : taken) large_arrays::release(a.first, a.second);
}

// The arrays in use and the idle ones never hold more than the most that was in use at once:
// an idle array is kept only within that room, and fresh memory makes idle arrays give way.
TEST_F(LargeArrayCache, CachedAndUsedArraysTogetherStayWithinTheMostInUseAtOnce)
{
    use_at_once(10 * MiB);
    auto const a = large_arrays::acquire(6 * MiB);
    auto const b = large_arrays::acquire(4 * MiB);  // 10 MiB in use: the most so far
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    large_arrays::release(a.first, a.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 6 * MiB);  // 4 + 6 in all
    std::size_t const fresh_before = large_arrays::statistics().allocated;
    auto const c = large_arrays::acquire(7 * MiB);  // no idle array is large enough: fresh
    EXPECT_EQ(large_arrays::statistics().allocated, fresh_before + 1);
    // 4 + 7 in use, the most so far, leave no room: the 6 MiB array went.
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    large_arrays::release(c.first, c.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 7 * MiB);
    large_arrays::release(b.first, b.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 11 * MiB);  // nothing in use: room for 11
    // A new largest use raises the room.
    auto const d = large_arrays::acquire(12 * MiB);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 0u);
    large_arrays::release(d.first, d.second);
    EXPECT_EQ(large_arrays::statistics().cached_bytes, 12 * MiB);
}

// Whether the page that holds p is mapped in this process (mincore fails with ENOMEM on a page
// that is not).
bool page_is_mapped(void const* p)
{
    std::uintptr_t const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGE_SIZE));
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) / page * page), 1, &resident) == 0;
}

// A freed array that the cache does not keep, or that it evicts, leaves the process at once,
// also below glibc's largest mmap threshold: glibc raises its threshold to the size of a mapped
// block that is freed and would serve the 4 MiB arrays below from a heap, which keeps the pages.
TEST_F(LargeArrayCache, ArraysThatAreNotKeptGoBackToTheSystemAtOnce)
{
#ifdef TENSOR_ARRAY_CACHE_ASAN
    GTEST_SKIP() << "under AddressSanitizer large arrays come from malloc";
#endif
    void* volatile block = std::malloc(16 * MiB);
    std::free(block);
    struct Case {
        char const* what;
        std::size_t budget;
        bool evict;  // kept first, then evicted by a lower budget
    };
    Case const cases[] = {{"no budget", 0, false}, {"over the budget", 6 * MiB, false}, {"evicted", 64 * MiB, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        large_arrays::set_capacity(c.budget);
        std::vector<std::pair<void*, std::size_t>> arrays;
        for (int k = 0; k < 4; ++k) {
            arrays.push_back(large_arrays::acquire(4 * MiB));
            std::memset(arrays.back().first, 1, arrays.back().second);
        }
        for (auto const& a : arrays) large_arrays::release(a.first, a.second);
        if (c.evict) {
            EXPECT_EQ(large_arrays::statistics().cached_bytes, 16 * MiB);  // side by side they join
            for (auto const& a : arrays) EXPECT_TRUE(page_is_mapped(a.first));
            large_arrays::set_capacity(0);
        }
        // Under the budget of 6 MiB the last array released stays (the older ones gave way).
        std::size_t const kept = large_arrays::statistics().cached_bytes / (4 * MiB);
        EXPECT_EQ(kept, c.budget == 6 * MiB ? 1u : 0u);
        for (std::size_t k = 0; k < arrays.size(); ++k)
            EXPECT_EQ(page_is_mapped(arrays[k].first), k + kept >= arrays.size()) << "array " << k;
        large_arrays::clear();
    }
}

// The bytes in use now and the most in use at once, counted from the last clear().
TEST_F(LargeArrayCache, CountsTheBytesInUseAndTheMostInUseAtOnce)
{
    auto const a = large_arrays::acquire(3 * MiB);
    auto const b = large_arrays::acquire(2 * MiB);
    auto const small = large_arrays::acquire(large_arrays::min_bytes - 8);  // not counted
    EXPECT_EQ(large_arrays::statistics().in_use_bytes, 5 * MiB);
    EXPECT_EQ(large_arrays::statistics().most_in_use_bytes, 5 * MiB);
    large_arrays::release(a.first, a.second);
    large_arrays::release(small.first, small.second);
    EXPECT_EQ(large_arrays::statistics().in_use_bytes, 2 * MiB);
    EXPECT_EQ(large_arrays::statistics().most_in_use_bytes, 5 * MiB);
    large_arrays::clear();  // counts afresh from what is in use now
    EXPECT_EQ(large_arrays::statistics().most_in_use_bytes, 2 * MiB);
    auto const c = large_arrays::acquire(3 * MiB);  // served fresh: the cache was cleared
    EXPECT_EQ(large_arrays::statistics().most_in_use_bytes, 5 * MiB);
    large_arrays::release(b.first, b.second);
    large_arrays::release(c.first, c.second);
    EXPECT_EQ(large_arrays::statistics().in_use_bytes, 0u);
}

TEST_F(LargeArrayCache, LargeTensorStorageIsReusedAndFullyRewritten)
{
    // A dirty cached array (NaN everywhere) of exactly the result's size must not leak into a
    // new result: every element of the result is written by the contraction.
    std::mt19937 gen(5);
    auto t1 = reference::make_tensor<4>({{upleft, 9}, {si1, 7}, {upright, 8}, {downleft, 10}});
    auto t2 = reference::make_tensor<4>({{si1, 7}, {sigma_in, 11}, {sigma_out, 6}, {downm, 4}});
    reference::fill_random(t1, gen);
    reference::fill_random(t2, gen);
    auto const n1 = (IndexVector<1, Index>(upleft), upright, downleft, si1);
    auto const n2 = (IndexVector<1, Index>(si1), sigma_in, sigma_out, downm);
    std::size_t const result_bytes = std::size_t(9) * 8 * 10 * 11 * 6 * 4 * sizeof(double);
    ASSERT_GE(result_bytes, large_arrays::min_bytes);

    std::vector<double> first;
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "general road" : "shortcut");
        std::unique_ptr<contraction_options::ForceGeneralContraction> force;
        if (general) force = std::make_unique<contraction_options::ForceGeneralContraction>();
        auto const dirty = large_arrays::acquire(result_bytes);
        double* d = static_cast<double*>(dirty.first);
        for (std::size_t k = 0; k < result_bytes / sizeof(double); ++k) d[k] = std::numeric_limits<double>::quiet_NaN();
        large_arrays::release(dirty.first, dirty.second);

        std::size_t const reused_before = large_arrays::statistics().reused;
        tensor<double, 6, NullGroup> c;
        c.contraction(n1, t1, n2, t2);
        EXPECT_GT(large_arrays::statistics().reused, reused_before);
        std::vector<double> const values = reference::to_dense(c).values;
        for (double v : values) ASSERT_FALSE(std::isnan(v));
        if (first.empty())
            first = values;
        else
            for (std::size_t k = 0; k < values.size(); ++k) ASSERT_NEAR(values[k], first[k], 1e-12);
    }
    // The result's storage came back when it died: a tensor of the same size takes it again.
    large_arrays::clear();
    void* storage = nullptr;
    {
        tensor<double, 6, NullGroup> c;
        c.contraction(n1, t1, n2, t2);
        storage = c(ctarray<NullGroup::charge, 6>()).data();
    }
    tensor<double, 6, NullGroup> again;
    again.contraction(n1, t1, n2, t2);
    EXPECT_EQ(static_cast<void*>(again(ctarray<NullGroup::charge, 6>()).data()), storage);
    EXPECT_EQ(reference::to_dense(again).values, first);
}
