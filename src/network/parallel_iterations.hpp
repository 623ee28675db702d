// The parallel loop shape shared by the averaged ascent and descent and by the environments.
//
// Contract:
//  - `parallel_iterations(n, largest_product, body)` runs body(0) .. body(n-1), either all at
//    once as shared work (share_work, tensor/thread_team.hpp: tasks of one thread team) or one
//    after the other on the calling thread in increasing order (see below), with the same
//    values either way. `parallel_iterations(n, largest_product, body, sequence)` takes the
//    order of the one-after-the-other case from `sequence`, a permutation of 0 .. n-1 (so that
//    iterations that read one large input can run next to each other and the last of them can
//    free it). Each iteration must write only its own result; the caller combines the
//    results after the call, in a fixed order, so nothing depends on the number of threads.
//  - An exception must not leave an OpenMP region (that would end the process), so every
//    iteration catches what it throws; after the loop the exception of the lowest-numbered
//    failed iteration is rethrown on the calling thread. The other iterations still run.
//  - `iterations_in_sequence(largest_product)` says whether such a loop runs its iterations one
//    after the other (largest_product at or above the threshold below).
//  - `iterations_overlap(n, largest_product)` says whether such a loop called here may run
//    iterations at the same time (the iterations must then not share a tensor they contract:
//    a contraction may rewrite the cached matrix view of its operands).
//
// How the loop and the matrix products share the cores, `largest_product` being the
// multiply-adds of the costliest product of one iteration: the loops have only 3 or 6 unequal
// iterations, and every product, permuted copy and chunked product inside them shares its own
// pieces over the same threads (the cut depends on the shape alone, so the values do not
// depend on the thread count). Below `sequential_loop_threshold()` the iterations run at once:
// a thread that has finished its part of one takes pieces of another, so all threads stay busy
// even at small bond dimensions, where one iteration alone could not use them. From the
// threshold on, the iterations run one after the other, each with every core in its products,
// and only one iteration's temporaries (rank-6 intermediates of hundreds of megabytes at large
// bond dimensions) are alive at a time.
#ifndef MERA_NETWORK_PARALLEL_ITERATIONS_HPP
#define MERA_NETWORK_PARALLEL_ITERATIONS_HPP

#include <exception>
#include <vector>

#include "tensor/thread_team.hpp"

// The threshold, in multiply-adds: up to bond dimension 13 the kernels of one loop run at once
// (bond dimension 12: 4.3e8, about 5 % faster a sweep than one after the other, with a peak of
// about 320 instead of 240 MiB), from 14 on one after the other. A variable so that tests can
// run small networks in either mode; the values must not depend on it.
inline double& sequential_loop_threshold()
{
    static double threshold = 1.0e9;
    return threshold;
}

inline bool iterations_in_sequence(double largest_product)
{
    return largest_product >= sequential_loop_threshold();
}

inline bool iterations_overlap(int count, double largest_product)
{
    return count > 1 && team_size() > 1 && !iterations_in_sequence(largest_product);
}

template <class Body>
void parallel_iterations(int count, double largest_product, Body const& body, int const* sequence = nullptr)
{
    if (!iterations_in_sequence(largest_product)) {
        share_work(count, body);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        int const i = sequence ? sequence[k] : k;
        try {
            body(i);
        } catch (...) {
            failures[static_cast<std::size_t>(i)] = std::current_exception();
        }
    }
    for (std::exception_ptr const& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

#endif  // MERA_NETWORK_PARALLEL_ITERATIONS_HPP
