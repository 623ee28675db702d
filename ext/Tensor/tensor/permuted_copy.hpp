// Cache-friendly copies of dense arrays into another leg order.
//
// Contract of `strided_copy(src, dest, rank, extents, src_strides, sharing)`:
//  - `dest` is row-major over `rank` legs (last leg fastest) with the given extents; its
//    element at index tuple (i0 .. i{rank-1}) is read from src[sum ik * src_strides[k]].
//    Strides are in elements and need not describe a contiguous source (a slice of a larger
//    array is fine); they must not be negative. Every element of `dest` is written, nothing
//    else, and `src` is only read; the two must not overlap.
//  - Legs of extent 1 are dropped and legs that stay neighbours in both orders are merged
//    first. When the destination's fastest leg is also read with stride 1, the copy moves
//    contiguous runs, read in the source's order and fetched ahead; otherwise it transposes
//    square tiles of the two fastest legs (of source and of destination) so that both reads
//    and writes stay in cache. The remaining legs run in an outer odometer.
//  - Offsets are 64-bit; the copy allocates nothing. A copy of 65536 elements or more is cut
//    into at most 16 slices of its outer range, shared over the threads (share_work,
//    thread_team.hpp); smaller ones, and any with `sharing` = `copy_sharing::calling_thread`
//    (for callers whose work must not share work, such as a task that uses its thread's
//    scratch), run on the calling thread. Every element is copied once whatever the split, so
//    the result never depends on the number of threads.
//  - At most `permuted_copy_detail::max_rank` (8) legs.
//
// Contract of `permuted_copy(src, dest, rank, src_dims, perm)`:
//  - `src` is row-major over legs 0..rank-1 with extents `src_dims` (last leg fastest).
//  - `dest` is row-major over `rank` legs where dest leg k is source leg `perm[k]`; `perm` is a
//    permutation of 0..rank-1 (not checked). It is `strided_copy` with the source's strides.
#ifndef TENSOR_PERMUTED_COPY_HPP
#define TENSOR_PERMUTED_COPY_HPP

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "tensor/thread_team.hpp"

enum class copy_sharing { may_share, calling_thread };

namespace permuted_copy_detail {

constexpr int max_rank = 8;
constexpr std::ptrdiff_t tile = 8;  // 64-byte lines of doubles
// Copies of at least this many elements are shared over the threads, in at most copy_slices
// slices: a slice of a rank-6 tensor at bond dimension 8 (2^18 elements) is still a few tens
// of microseconds, long beside the cost of a task.
constexpr std::ptrdiff_t parallel_threshold = std::ptrdiff_t(1) << 16;  // elements
constexpr std::ptrdiff_t copy_slices = 16;

// A stable insertion sort of a few leg numbers.
template <class Less>
void sort_legs(int* legs, int n, Less less)
{
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && less(legs[j], legs[j - 1]); --j) std::swap(legs[j], legs[j - 1]);
}

template <class T>
struct Prefetch {
    static constexpr std::ptrdiff_t line = std::max<std::ptrdiff_t>(1, 64 / sizeof(T));     // elements per cache line
    static constexpr std::ptrdiff_t ahead = std::max<std::ptrdiff_t>(1, 8192 / sizeof(T));  // how far ahead to fetch
};

// A full tile with the source's fast leg at stride 1: dest(i, j) = src(j, i), i along the
// source's fast leg, j along the destination's. Fixed bounds let the compiler unroll it.
template <class T>
inline void full_tile(const T* s, T* d, std::ptrdiff_t s_step_j, std::ptrdiff_t d_step_i)
{
    for (std::ptrdiff_t j = 0; j < tile; ++j)
        for (std::ptrdiff_t i = 0; i < tile; ++i) d[i * d_step_i + j] = s[i + j * s_step_j];
}

// The copy after merging: n >= 1 legs in destination order with extents, source strides and
// destination strides; the legs of the inner kernel, and the others (`outer`) walked by an
// odometer, the last one fastest.
template <class T>
struct Walk : Prefetch<T> {
    using Prefetch<T>::line;
    using Prefetch<T>::ahead;
    enum Kernel { Runs, Tiles, Strided };
    int n;
    std::ptrdiff_t extent[max_rank], sstride[max_rank], dstride[max_rank];
    // Runs: inner1 is the destination's fastest leg, read at stride 1, and the outer legs run in
    // the source's order (largest stride slowest), so the runs are read one after the other.
    // Tiles: inner1 is the source's fastest leg, inner2 the destination's. Strided: inner1 is
    // the destination's fastest leg, read with a stride.
    Kernel kernel;
    int inner1, inner2;
    int outer[max_rank];
    int nouter;

    std::ptrdiff_t outer_count() const
    {
        std::ptrdiff_t c = 1;
        for (int k = 0; k < nouter; ++k) c *= extent[outer[k]];
        return c;
    }

    // A position of the outer odometer with its source and destination offsets.
    struct Position {
        std::ptrdiff_t counter[max_rank] = {0};
        std::ptrdiff_t soff = 0, doff = 0;
    };

    Position position(std::ptrdiff_t q) const
    {
        Position p;
        for (int k = nouter - 1; k >= 0; --k) {
            int const leg = outer[k];
            p.counter[k] = q % extent[leg];
            q /= extent[leg];
            p.soff += p.counter[k] * sstride[leg];
            p.doff += p.counter[k] * dstride[leg];
        }
        return p;
    }

    void step(Position& p) const
    {
        for (int k = nouter - 1; k >= 0; --k) {
            int const leg = outer[k];
            p.soff += sstride[leg];
            p.doff += dstride[leg];
            if (++p.counter[k] < extent[leg]) return;
            p.soff -= sstride[leg] * extent[leg];
            p.doff -= dstride[leg] * extent[leg];
            p.counter[k] = 0;
        }
    }

    // The inner kernel at one outer position (not for Runs, which copy_range does itself).
    void inner(const T* s0, T* d0) const
    {
        if (kernel == Strided) {
            std::ptrdiff_t const e = extent[inner1], st = sstride[inner1];
            for (std::ptrdiff_t j = 0; j < e; ++j) d0[j] = s0[j * st];
            return;
        }
        // Tiles of (inner1 = source's fast leg) x (inner2 = destination's fast leg).
        std::ptrdiff_t const es = extent[inner1], ed = extent[inner2];
        std::ptrdiff_t const s_i = sstride[inner1], s_j = sstride[inner2];
        std::ptrdiff_t const d_i = dstride[inner1];  // d_j is 1: inner2 is the destination's fastest leg
        for (std::ptrdiff_t ib = 0; ib < es; ib += tile) {
            std::ptrdiff_t const ie = std::min(es, ib + tile);
            for (std::ptrdiff_t jb = 0; jb < ed; jb += tile) {
                std::ptrdiff_t const je = std::min(ed, jb + tile);
                const T* s = s0 + ib * s_i + jb * s_j;
                T* d = d0 + ib * d_i + jb;
                if (s_i == 1 && ie - ib == tile && je - jb == tile) {
                    full_tile(s, d, s_j, d_i);
                } else {
                    for (std::ptrdiff_t i = 0; i < ie - ib; ++i)
                        for (std::ptrdiff_t j = 0; j < je - jb; ++j) d[i * d_i + j] = s[i * s_i + j * s_j];
                }
            }
        }
    }

    // Copies the outer positions [begin, end).
    void copy_range(const T* src, T* dest, std::ptrdiff_t begin, std::ptrdiff_t end) const
    {
        if (begin >= end) return;
        if (kernel != Runs) {
            Position p = position(begin);
            for (std::ptrdiff_t it = begin;;) {
                inner(src + p.soff, dest + p.doff);
                if (++it >= end) break;
                step(p);
            }
            return;
        }
        // Runs, read in the source's order: the fastest outer leg is walked here, the others by
        // the odometer. Across short runs the hardware does not foresee the next reads, so each run
        // fetches the one `lead` runs later (at the next odometer position when past the end).
        std::ptrdiff_t const run = extent[inner1];
        int const middle = nouter > 0 ? outer[nouter - 1] : -1;
        std::ptrdiff_t const m = middle >= 0 ? extent[middle] : 1;
        std::ptrdiff_t const ms = middle >= 0 ? sstride[middle] : 0, md = middle >= 0 ? dstride[middle] : 0;
        std::ptrdiff_t const lead = std::min(m, (ahead + run - 1) / run);
        // Positions count blocks of m runs from here on: the middle leg is no longer stepped by the
        // odometer.
        Walk blocks = *this;
        if (middle >= 0) --blocks.nouter;
        std::ptrdiff_t const first = begin / m, last = (end + m - 1) / m;
        Position p = blocks.position(first);
        for (std::ptrdiff_t b = first; b < last; ++b) {
            Position next = p;
            bool const has_next = b + 1 < last;
            if (has_next) blocks.step(next);
            std::ptrdiff_t const i0 = b == first ? begin - first * m : 0;
            std::ptrdiff_t const i1 = b == last - 1 ? end - (last - 1) * m : m;
            for (std::ptrdiff_t i = i0; i < i1; ++i) {
                std::ptrdiff_t const ahead_i = i + lead;
                const T* f = ahead_i < m ? src + p.soff + ahead_i * ms
                                         : (has_next ? src + next.soff + (ahead_i - m) * ms : nullptr);
                if (f)
                    for (std::ptrdiff_t j = 0; j < run; j += line) __builtin_prefetch(f + j);
                const T* s = src + p.soff + i * ms;
                T* d = dest + p.doff + i * md;
                for (std::ptrdiff_t j = 0; j < run; ++j) d[j] = s[j];
            }
            p = next;
        }
    }
};

}  // namespace permuted_copy_detail

template <class T>
void strided_copy(const T* src, T* dest, int rank, const std::ptrdiff_t* extents, const std::ptrdiff_t* src_strides,
                  copy_sharing sharing = copy_sharing::may_share)
{
    using namespace permuted_copy_detail;
    std::ptrdiff_t total = 1;
    for (int k = 0; k < rank; ++k) total *= extents[k];
    if (total <= 0) return;

    // Merge destination legs that are also consecutive (and in the same order) in the source.
    Walk<T> w;
    w.n = 0;
    for (int k = 0; k < rank; ++k) {
        if (extents[k] == 1) continue;  // a leg of extent 1 moves nothing
        if (w.n > 0 && w.sstride[w.n - 1] == src_strides[k] * extents[k]) {
            w.extent[w.n - 1] *= extents[k];
            w.sstride[w.n - 1] = src_strides[k];
        } else {
            w.extent[w.n] = extents[k];
            w.sstride[w.n] = src_strides[k];
            ++w.n;
        }
    }
    if (w.n == 0) {
        dest[0] = src[0];
        return;
    }
    if (w.n == 1 && w.sstride[0] == 1) {  // the orders agree: one contiguous copy
        std::memcpy(dest, src, static_cast<std::size_t>(total) * sizeof(T));
        return;
    }
    {
        std::ptrdiff_t s = 1;
        for (int k = w.n - 1; k >= 0; --k) {
            w.dstride[k] = s;
            s *= w.extent[k];
        }
    }
    // The destination's fastest leg is n-1; the source's fastest leg has the smallest stride.
    int const dfast = w.n - 1;
    int sfast = dfast;
    for (int k = 0; k < w.n; ++k)
        if (w.sstride[k] < w.sstride[sfast]) sfast = k;
    if (w.sstride[dfast] == 1) {
        w.kernel = Walk<T>::Runs;
        w.inner1 = dfast;
        w.inner2 = -1;
    } else if (sfast != dfast) {
        w.kernel = Walk<T>::Tiles;
        w.inner1 = sfast;
        w.inner2 = dfast;
    } else {  // the destination's fastest leg is the source's too, but not at stride 1
        w.kernel = Walk<T>::Strided;
        w.inner1 = dfast;
        w.inner2 = -1;
    }
    w.nouter = 0;
    for (int k = 0; k < w.n; ++k)
        if (k != w.inner1 && k != w.inner2) w.outer[w.nouter++] = k;
    if (w.kernel == Walk<T>::Runs)
        sort_legs(w.outer, w.nouter, [&w](int a, int b) { return w.sstride[a] > w.sstride[b]; });

    std::ptrdiff_t const outer_count = w.outer_count();
    // Large copies are bandwidth-bound: spread them over the threads there are, in slices of
    // the outer index range.
    if (sharing == copy_sharing::may_share && total >= parallel_threshold && outer_count > 1) {
        std::ptrdiff_t const slices = std::min<std::ptrdiff_t>(outer_count, copy_slices);
        share_work(static_cast<int>(slices),
                   [&](int k) { w.copy_range(src, dest, outer_count * k / slices, outer_count * (k + 1) / slices); });
        return;
    }
    w.copy_range(src, dest, 0, outer_count);
}

template <class T>
void permuted_copy(const T* src, T* dest, int rank, const int* src_dims, const int* perm)
{
    using permuted_copy_detail::max_rank;
    std::ptrdiff_t src_stride[max_rank], extents[max_rank], strides[max_rank];
    std::ptrdiff_t s = 1;
    for (int k = rank - 1; k >= 0; --k) {
        src_stride[k] = s;
        s *= src_dims[k];
    }
    for (int k = 0; k < rank; ++k) {
        extents[k] = src_dims[perm[k]];
        strides[k] = src_stride[perm[k]];
    }
    strided_copy(src, dest, rank, extents, strides);
}

#endif  // TENSOR_PERMUTED_COPY_HPP
