// A cache-friendly copy of a dense row-major array into another leg order.
//
// Contract of `permuted_copy(src, dest, rank, src_dims, perm)`:
//  - `src` is row-major over legs 0..rank-1 with extents `src_dims` (last leg fastest).
//  - `dest` is row-major over `rank` legs where dest leg k is source leg `perm[k]`; `perm` is a
//    permutation of 0..rank-1 (not checked). Every element of `dest` is written, nothing else.
//  - Legs that stay neighbours in both orders are merged first, so an identity permutation is
//    one contiguous copy and a matrix transpose is a tiled two-leg transpose. Otherwise the
//    copy walks the two fastest legs (of source and of destination) in square tiles so that
//    both reads and writes stay in cache, and the remaining legs in an outer odometer.
//  - Offsets are 64-bit; the copy allocates nothing. A copy of a million elements or more,
//    called outside an OpenMP parallel region, is split over the OpenMP threads; smaller ones
//    and those inside parallel regions run on the calling thread.
#ifndef TENSOR_PERMUTED_COPY_HPP
#define TENSOR_PERMUTED_COPY_HPP

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace permuted_copy_detail {

constexpr int max_rank = 8;
constexpr std::ptrdiff_t tile = 32;
constexpr std::ptrdiff_t parallel_threshold = std::ptrdiff_t(1) << 20;  // elements

}  // namespace permuted_copy_detail

template <class T>
void permuted_copy(const T* src, T* dest, int rank, const int* src_dims, const int* perm) {
  using namespace permuted_copy_detail;
  std::ptrdiff_t total = 1;
  for (int k = 0; k < rank; ++k) total *= src_dims[k];
  if (total <= 0) return;

  // Merge destination legs that are also consecutive (and in the same order) in the source.
  // After merging: n legs in destination order, each with its extent and source stride.
  std::ptrdiff_t src_stride_of_leg[max_rank];
  {
    std::ptrdiff_t s = 1;
    for (int k = rank - 1; k >= 0; --k) {
      src_stride_of_leg[k] = s;
      s *= src_dims[k];
    }
  }
  std::ptrdiff_t extent[max_rank], sstride[max_rank];
  int n = 0;
  for (int k = 0; k < rank; ++k) {
    const int leg = perm[k];
    if (src_dims[leg] == 1) continue;  // a leg of extent 1 moves nothing
    if (n > 0 && sstride[n - 1] == src_stride_of_leg[leg] * src_dims[leg]) {
      extent[n - 1] *= src_dims[leg];
      sstride[n - 1] = src_stride_of_leg[leg];
    } else {
      extent[n] = src_dims[leg];
      sstride[n] = src_stride_of_leg[leg];
      ++n;
    }
  }
  if (n <= 1) {  // the orders agree: one contiguous copy
    std::memcpy(dest, src, static_cast<std::size_t>(total) * sizeof(T));
    return;
  }
  std::ptrdiff_t dstride[max_rank];
  {
    std::ptrdiff_t s = 1;
    for (int k = n - 1; k >= 0; --k) {
      dstride[k] = s;
      s *= extent[k];
    }
  }
  // The destination's fastest leg is n-1; the source's fastest leg is the one with stride 1.
  const int dfast = n - 1;
  int sfast = 0;
  for (int k = 0; k < n; ++k)
    if (sstride[k] == 1) sfast = k;

  // Outer legs: all others, walked as an odometer in destination order.
  int outer[max_rank], nouter = 0;
  for (int k = 0; k < n; ++k)
    if (k != dfast && k != sfast) outer[nouter++] = k;  // sfast == dfast leaves n-1 outer legs
  std::ptrdiff_t outer_count = 1;
  for (int k = 0; k < nouter; ++k) outer_count *= extent[outer[k]];

  const std::ptrdiff_t ed = extent[dfast], es = extent[sfast];
  const std::ptrdiff_t s_of_dfast = sstride[dfast];  // source step along the destination's fast leg
  const std::ptrdiff_t d_of_sfast = dstride[sfast];  // destination step along the source's fast leg

  // Copies the outer iterations [begin, end): decodes the first one, then steps the odometer.
  auto copy_range = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
    if (begin >= end) return;
    std::ptrdiff_t counter[max_rank] = {0};
    std::ptrdiff_t soff = 0, doff = 0;
    std::ptrdiff_t q = begin;  // the last outer leg runs fastest
    for (int k = nouter - 1; k >= 0; --k) {
      const int leg = outer[k];
      counter[k] = q % extent[leg];
      q /= extent[leg];
      soff += counter[k] * sstride[leg];
      doff += counter[k] * dstride[leg];
    }
    for (std::ptrdiff_t it = begin;;) {
      const T* s0 = src + soff;
      T* d0 = dest + doff;
      if (sfast == dfast) {  // both orders end in the same leg: one contiguous run
        std::memcpy(d0, s0, static_cast<std::size_t>(ed) * sizeof(T));
      } else {
        for (std::ptrdiff_t ib = 0; ib < es; ib += tile) {
          const std::ptrdiff_t iend = std::min(es, ib + tile);
          for (std::ptrdiff_t jb = 0; jb < ed; jb += tile) {
            const std::ptrdiff_t jend = std::min(ed, jb + tile);
            for (std::ptrdiff_t i = ib; i < iend; ++i) {
              const T* sp = s0 + i + jb * s_of_dfast;
              T* dp = d0 + i * d_of_sfast + jb;
              for (std::ptrdiff_t j = jb; j < jend; ++j, sp += s_of_dfast, ++dp) *dp = *sp;
            }
          }
        }
      }
      if (++it >= end) break;
      for (int k = nouter - 1; k >= 0; --k) {
        const int leg = outer[k];
        soff += sstride[leg];
        doff += dstride[leg];
        if (++counter[k] < extent[leg]) break;
        soff -= sstride[leg] * extent[leg];
        doff -= dstride[leg] * extent[leg];
        counter[k] = 0;
      }
    }
  };

#ifdef _OPENMP
  // Large copies are bandwidth-bound: outside a parallel region, spread them over the threads.
  // Every element is copied once whatever the split, so the result does not depend on it.
  if (total >= parallel_threshold && outer_count > 1 && !omp_in_parallel() && omp_get_max_threads() > 1) {
#pragma omp parallel
    {
      const std::ptrdiff_t nthreads = omp_get_num_threads(), me = omp_get_thread_num();
      copy_range(outer_count * me / nthreads, outer_count * (me + 1) / nthreads);
    }
    return;
  }
#endif
  copy_range(0, outer_count);
}

#endif  // TENSOR_PERMUTED_COPY_HPP
