// How the tensor library shares the cores with its own work and with BLAS.
//
// Contract:
//  - `share_work(count, body)` runs body(0) .. body(count-1), each once, and returns when all
//    have run. Inside a parallel region (a thread team exists) every call becomes a task of
//    that team: the threads of the team that have nothing else to do take them, and the caller
//    takes some itself while it waits (so work shared from inside shared work, such as the
//    pieces of a product inside one of several kernels, keeps every thread of the team busy).
//    Outside a parallel region with more than one thread allowed (omp_get_max_threads(), less
//    the cores lent, see CoreLoan), it starts a team of that size for them; otherwise, and for
//    a single call, the calls run in turn on the calling thread. An exception of a call is
//    caught; after all calls have run, the one of the lowest-numbered failed call is rethrown
//    on the calling thread.
//    The calls must be independent: each writes only what is its own, and their values must
//    not depend on the order in which they run or on the thread that runs them.
//  - `team_size()` is the number of threads of the team that shared work can use from here:
//    the current team inside a parallel region, else omp_get_max_threads(); `thread_in_team()`
//    is the calling thread's number in that team (0 outside a region). Both serve per-thread
//    scratch: a call of shared work that uses the slot of its thread must not itself share
//    work (a task that waits may run another task of the same thread).
//  - A `SequentialBlas` guard makes the calling thread's OpenMP thread count 1 for its
//    lifetime and restores the previous count when it ends, also on an exception. The OpenMP
//    build of OpenBLAS takes its thread count from omp_get_max_threads() at every call (and
//    runs on one thread inside a parallel region), so every BLAS and LAPACK call inside the
//    guard runs on the calling thread, with a summation order that cannot depend on the number
//    of threads; so does the library's own shared work.
//  - A `CoreLoan` lends one core to work done outside the team (such as a file written on a
//    thread of its own) for its lifetime: a team that share_work starts while loans are alive
//    has that many threads fewer than omp_get_max_threads() (at least one; with one, the calls
//    run in turn on the calling thread). So the team's threads are not preempted by the
//    borrower in the middle of their pieces, where every other thread would wait for them.
//    team_size() still gives omp_get_max_threads() outside a region: an upper bound on the
//    team that share_work will start, as per-thread scratch needs.
#ifndef TENSOR_THREAD_TEAM_HPP
#define TENSOR_THREAD_TEAM_HPP

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

inline int team_size()
{
#ifdef _OPENMP
    return omp_in_parallel() ? omp_get_num_threads() : omp_get_max_threads();
#else
    return 1;
#endif
}

inline int thread_in_team()
{
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

// The cores lent by the CoreLoans alive now.
inline std::atomic<int>& cores_lent()
{
    static std::atomic<int> lent{0};
    return lent;
}

class CoreLoan {
public:
    CoreLoan() { ++cores_lent(); }
    ~CoreLoan() { --cores_lent(); }
    CoreLoan(CoreLoan const&) = delete;
    CoreLoan& operator=(CoreLoan const&) = delete;
};

template <class Body>
void share_work(int count, Body const& body)
{
    if (count <= 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    auto run = [&](int i) {
        try {
            body(i);
        } catch (...) {
            failures[static_cast<std::size_t>(i)] = std::current_exception();
        }
    };
#ifdef _OPENMP
    if (omp_in_parallel()) {
#pragma omp taskloop grainsize(1) shared(run)
        for (int i = 0; i < count; ++i) run(i);
    } else if (int const threads = std::max(1, omp_get_max_threads() - cores_lent().load()); threads > 1) {
#pragma omp parallel num_threads(threads)
#pragma omp single
#pragma omp taskloop grainsize(1) shared(run)
        for (int i = 0; i < count; ++i) run(i);
    } else {
        for (int i = 0; i < count; ++i) run(i);
    }
#else
    for (int i = 0; i < count; ++i) run(i);
#endif
    for (std::exception_ptr const& failure : failures)
        if (failure) std::rethrow_exception(failure);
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
