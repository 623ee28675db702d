// Runs a stretch of code with BLAS and LAPACK on the calling thread only.
//
// The OpenMP build of OpenBLAS takes its thread count from omp_get_max_threads() at every
// call (and uses one thread inside an active parallel region). Lowering the OpenMP thread
// count of the calling thread to one for the lifetime of the guard therefore makes every BLAS
// call inside it sequential, so its summation order cannot depend on the number of threads.
// The previous count is restored when the guard ends, also on an exception. Used around the
// decompositions, which are cheap next to the environment kernels.
#ifndef MERA_NETWORK_SINGLE_THREADED_BLAS_HPP
#define MERA_NETWORK_SINGLE_THREADED_BLAS_HPP

#include <omp.h>

class SingleThreadedBlas {
public:
    SingleThreadedBlas() : previous_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~SingleThreadedBlas() { omp_set_num_threads(previous_); }
    SingleThreadedBlas(SingleThreadedBlas const&) = delete;
    SingleThreadedBlas& operator=(SingleThreadedBlas const&) = delete;

private:
    int previous_;
};

#endif  // MERA_NETWORK_SINGLE_THREADED_BLAS_HPP
