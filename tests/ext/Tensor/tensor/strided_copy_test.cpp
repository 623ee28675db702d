// strided_copy from slices of larger arrays (gaps between the source's legs) into every leg
// order, against an element-by-element copy; large copies split over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <random>
#include <vector>

#include "tensor/permuted_copy.hpp"
#include "thread_count.hpp"

namespace {

constexpr double sentinel = -12345.0;

// dest (row-major over `extents`) from src at `strides`, one element at a time.
std::vector<double> naive(std::vector<double> const& src, std::vector<std::ptrdiff_t> const& extents,
                          std::vector<std::ptrdiff_t> const& strides)
{
    std::size_t n = 1;
    for (std::ptrdiff_t e : extents) n *= static_cast<std::size_t>(e);
    std::vector<double> dest(n);
    std::vector<std::ptrdiff_t> idx(extents.size(), 0);
    for (std::size_t d = 0; d < n; ++d) {
        std::ptrdiff_t s = 0;
        for (std::size_t k = 0; k < extents.size(); ++k) s += idx[k] * strides[k];
        dest[d] = src[static_cast<std::size_t>(s)];
        for (int k = static_cast<int>(extents.size()) - 1; k >= 0; --k) {
            if (++idx[k] < extents[k]) break;
            idx[k] = 0;
        }
    }
    return dest;
}

// A slice of a parent array: every parent leg keeps a sub-range (or one index), the kept legs
// are read in a random order. Returns the copy's extents and strides (in the parent).
struct Slice {
    std::vector<std::ptrdiff_t> extents, strides;
    std::ptrdiff_t offset = 0;
};

Slice random_slice(std::vector<int> const& parent, std::mt19937& gen)
{
    int const rank = static_cast<int>(parent.size());
    std::vector<std::ptrdiff_t> pstride(rank, 1);
    for (int k = rank - 2; k >= 0; --k) pstride[k] = pstride[k + 1] * parent[k + 1];
    Slice s;
    std::vector<int> kept;
    for (int k = 0; k < rank; ++k) {
        int const width = 1 + static_cast<int>(gen() % parent[k]);
        int const start = static_cast<int>(gen() % (parent[k] - width + 1));
        s.offset += start * pstride[k];
        if (width > 1 || gen() % 2) {
            kept.push_back(k);
            s.extents.push_back(width);
            s.strides.push_back(pstride[k]);
        }
    }
    std::vector<int> order(kept.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), gen);
    Slice shuffled{{}, {}, s.offset};
    for (int k : order) {
        shuffled.extents.push_back(s.extents[k]);
        shuffled.strides.push_back(s.strides[k]);
    }
    return shuffled;
}

void check(std::vector<double> const& src, Slice const& s)
{
    std::vector<double> sub(src.begin() + s.offset, src.end());
    std::vector<double> const expected = naive(sub, s.extents, s.strides);
    std::vector<double> dest(expected.size() + 1, sentinel);  // one more: nothing beyond is written
    strided_copy(src.data() + s.offset, dest.data(), static_cast<int>(s.extents.size()), s.extents.data(),
                 s.strides.data());
    EXPECT_EQ(dest.back(), sentinel);
    dest.pop_back();
    ASSERT_EQ(dest, expected);
}

}  // namespace

TEST(StridedCopy, SlicesOfLargerArraysInAnyLegOrderMatchTheNaiveCopy)
{
    std::mt19937 gen(41);
    for (int trial = 0; trial < 400; ++trial) {
        int const rank = 1 + static_cast<int>(gen() % 6);
        std::vector<int> parent(rank);
        std::size_t n = 1;
        for (int& d : parent) {
            d = 1 + static_cast<int>(gen() % 9);
            n *= static_cast<std::size_t>(d);
        }
        std::vector<double> src(n);
        std::iota(src.begin(), src.end(), 0.0);
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        check(src, random_slice(parent, gen));
    }
}

TEST(StridedCopy, RunsTilesAndStridedLegsOfOneSlice)
{
    // A 20 x 24 x 36 parent; the slice keeps rows 2..17 of leg 0, all of leg 1, columns 4..35
    // of leg 2. The three kernels: runs (the fastest leg stays fastest), tiles (two fast legs
    // exchange places) and a destination whose fastest leg is read with a stride.
    std::vector<double> src(20 * 24 * 36);
    std::iota(src.begin(), src.end(), 0.0);
    std::ptrdiff_t const off = 2 * 24 * 36 + 4;
    check(src, {{16, 24, 32}, {24 * 36, 36, 1}, off});  // runs
    check(src, {{24, 16, 32}, {36, 24 * 36, 1}, off});  // runs, outer legs exchanged
    check(src, {{16, 32, 24}, {24 * 36, 1, 36}, off});  // tiles
    check(src, {{32, 24, 16}, {1, 36, 24 * 36}, off});  // tiles, reversed
    check(src, {{16, 24}, {24 * 36, 72}, off});         // strided: every second column of leg 1
}

TEST(StridedCopy, LargeSparseCopySplitOverThreadsMatchesTheNaiveCopy)
{
    // Over a million elements, read with gaps: split over the threads when there are several,
    // at odd counts so that the pieces start in the middle of a block of runs.
    std::vector<int> parent = {40, 37, 30, 33};
    std::vector<double> src(40 * 37 * 30 * 33);
    std::iota(src.begin(), src.end(), 0.0);
    Slice const s{{37, 40, 28, 33}, {30 * 33, 37 * 30 * 33, 33, 1}, 33};  // legs 1, 0, 2 (cut), 3
    for (int threads : {1, 3, 7}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        support::ThreadCount team(threads);
        check(src, s);
    }
}
