// Standard output of a call, captured for a test to compare or to keep out of the test log.
//
// Contract:
//  - `support::stdout_of(action)` runs `action()` with the standard output captured (GoogleTest's
//    capture) and returns what it printed. When `action` throws, the capture ends and the
//    exception passes on, so that a later capture starts afresh.
#ifndef TESTS_SUPPORT_CAPTURED_OUTPUT_HPP
#define TESTS_SUPPORT_CAPTURED_OUTPUT_HPP

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace support {

template <class Action>
std::string stdout_of(Action&& action)
{
    testing::internal::CaptureStdout();
    try {
        std::forward<Action>(action)();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace support

#endif  // TESTS_SUPPORT_CAPTURED_OUTPUT_HPP
