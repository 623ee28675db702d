// How the parallel loops of the network run, for one scope: `support::LoopThreshold t(x)` sets
// the threshold of parallel_iterations (0 runs the iterations one after another, infinity side
// by side), `support::LoopMode m(x, n)` that and the OpenMP thread count; both give back what
// they found when they go away, early exits included.
#ifndef TESTS_SUPPORT_LOOP_MODE_HPP
#define TESTS_SUPPORT_LOOP_MODE_HPP

#include "network/parallel_iterations.hpp"
#include "scoped_value.hpp"
#include "thread_count.hpp"

namespace support {

struct LoopThreshold : ScopedValue<double> {
    explicit LoopThreshold(double threshold) : ScopedValue(sequential_loop_threshold(), threshold) {}
};

struct LoopMode {
    LoopMode(double threshold, int threads) : threshold_(threshold), team_(threads) {}
    LoopThreshold threshold_;
    ThreadCount team_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_LOOP_MODE_HPP
