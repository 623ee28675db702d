// The parallel loop shape shared by the averaged ascent and descent and by the environments.
//
// Contract:
//  - `parallel_iterations(n, largest_product, body)` runs body(0) .. body(n-1), either in one
//    OpenMP parallel loop with static scheduling (contiguous blocks of iterations, at most one
//    block per thread) or on the calling thread alone in increasing order (see below), with the
//    same values either way. Each iteration must write
//    only its own result; the caller combines the results after the call, in a fixed order,
//    so nothing depends on the number of threads.
//  - An exception must not leave an OpenMP region (that would end the process), so every
//    iteration catches what it throws; after the loop the exception of the lowest-numbered
//    failed iteration is rethrown on the calling thread. The other iterations still run.
//
// How the loop and the matrix products share the cores, `largest_product` being the
// multiply-adds of the costliest product of one iteration: the loops have only 3 or 6 unequal
// iterations, while at large bond dimensions almost all their work is a few large products that
// `mmul` cuts into many equal pieces spread over all threads (the cut depends on the shape
// alone, so the values do not depend on the thread count). From
// `sequential_loop_threshold()` multiply-adds on, the iterations therefore run one after the
// other on the calling thread, each with every core in its products and permuted copies, and
// only one iteration's temporaries are alive at a time.
// Below it the products are too small to share; the iterations then run side by side, each
// thread with its share of the cores (omp_get_max_threads() / team size) for a nested team.
#ifndef MERA_NETWORK_PARALLEL_ITERATIONS_HPP
#define MERA_NETWORK_PARALLEL_ITERATIONS_HPP

#include <omp.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "tensor/thread_team.hpp"

// The threshold, in multiply-adds. A variable so that tests can run small networks in either
// mode; the values must not depend on it.
inline double& sequential_loop_threshold()
{
    static double threshold = 2.0e8;
    return threshold;
}

// Whether `parallel_iterations(count, largest_product, ...)` called here would run iterations
// side by side.
inline bool runs_side_by_side(int count, double largest_product)
{
    return count > 1 && team_threads() > 1 && largest_product < sequential_loop_threshold();
}

template <class Body>
void parallel_iterations(int count, double largest_product, Body const& body)
{
    std::vector<std::exception_ptr> failures(count);
    int const threads = omp_get_max_threads();
    int const outer = runs_side_by_side(count, largest_product) ? std::min(count, threads) : 1;
    int const inner = std::max(1, threads / outer);
    auto run = [&](int i) {
        try {
            body(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    if (outer == 1) {
        for (int i = 0; i < count; ++i) run(i);
    } else {
        int const levels = omp_get_max_active_levels();
        if (inner > 1 && levels < 2) omp_set_max_active_levels(2);
#pragma omp parallel for schedule(static) num_threads(outer)
        for (int i = 0; i < count; ++i) {
            omp_set_num_threads(inner);
            run(i);
        }
        if (inner > 1 && levels < 2) omp_set_max_active_levels(levels);
    }
    for (std::exception_ptr const& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

#endif  // MERA_NETWORK_PARALLEL_ITERATIONS_HPP
