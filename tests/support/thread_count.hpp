// The number of OpenMP threads for one scope: `support::ThreadCount t(n)` sets it to n and
// gives back the number it found when t goes away, early exits included.
#ifndef TESTS_SUPPORT_THREAD_COUNT_HPP
#define TESTS_SUPPORT_THREAD_COUNT_HPP

#include <omp.h>

namespace support {

class ThreadCount {
public:
    explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved_); }
    ThreadCount(ThreadCount const&) = delete;
    ThreadCount& operator=(ThreadCount const&) = delete;

private:
    int saved_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_THREAD_COUNT_HPP
