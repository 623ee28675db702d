// How the tensor library shares the cores with its own thread teams and with BLAS.
//
// Contract:
//  - `team_threads()` is the number of threads a parallel region started here would get:
//    omp_get_max_threads() outside a parallel region, or inside one that still allows a nested
//    team; 1 where the nesting limit is reached (or without OpenMP).
//  - A `SequentialBlas` guard makes the calling thread's OpenMP thread count 1 for its
//    lifetime and restores the previous count when it ends, also on an exception. The OpenMP
//    build of OpenBLAS takes its thread count from omp_get_max_threads() at every call, so
//    every BLAS and LAPACK call inside the guard runs on the calling thread, with a summation
//    order that cannot depend on the number of threads; so do the library's own teams.
#ifndef TENSOR_THREAD_TEAM_HPP
#define TENSOR_THREAD_TEAM_HPP

#ifdef _OPENMP
#include <omp.h>
#endif

inline int team_threads()
{
#ifdef _OPENMP
    return omp_get_active_level() < omp_get_max_active_levels() ? omp_get_max_threads() : 1;
#else
    return 1;
#endif
}

class SequentialBlas {
public:
#ifdef _OPENMP
    SequentialBlas() : previous_(omp_get_max_threads())
    {
        omp_set_num_threads(1);
    }
    ~SequentialBlas()
    {
        omp_set_num_threads(previous_);
    }
#endif
    SequentialBlas(SequentialBlas const&) = delete;
    SequentialBlas& operator=(SequentialBlas const&) = delete;

private:
    int previous_ = 1;
};

#endif  // TENSOR_THREAD_TEAM_HPP
