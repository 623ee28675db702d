// The parallel loop shape shared by the averaged ascent and descent and by the environments.
//
// Contract:
//  - `parallel_iterations(n, body)` runs body(0) .. body(n-1) in one OpenMP parallel loop
//    with static scheduling: contiguous blocks of iterations, at most one block per thread,
//    and on a single thread the iterations in increasing order. Each iteration must write
//    only its own result; the caller combines the results after the call, in a fixed order,
//    so nothing depends on the number of threads.
//  - An exception must not leave an OpenMP region (that would end the process), so every
//    iteration catches what it throws; after the loop the exception of the lowest-numbered
//    failed iteration is rethrown on the calling thread. The other iterations still run.
//
// Threads and BLAS: the OpenMP build of OpenBLAS runs every BLAS call made inside an active
// parallel region on its calling thread, so each dgemm inside an iteration is sequential and
// its summation order does not depend on the number of threads.
#ifndef MERA_NETWORK_PARALLEL_ITERATIONS_HPP
#define MERA_NETWORK_PARALLEL_ITERATIONS_HPP

#include <exception>
#include <vector>

template <class Body>
void parallel_iterations(int count, Body const& body)
{
    std::vector<std::exception_ptr> failures(count);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i) {
        try {
            body(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    for (std::exception_ptr const& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

#endif  // MERA_NETWORK_PARALLEL_ITERATIONS_HPP
