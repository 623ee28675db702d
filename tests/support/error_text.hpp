// The text of what a call throws, for tests that compare error messages.
//
// Contract:
//  - `support::error_text(action, if_none)` runs `action()` and returns the what() of the
//    std::runtime_error it throws, or `if_none` when it returns normally; the caller chooses
//    that text so that no message can be taken for it ("", "no error", "<no exception>", ...).
//    `support::error_text<E>(action, if_none)` catches E instead. Any other exception passes
//    through to the caller.
#ifndef TESTS_SUPPORT_ERROR_TEXT_HPP
#define TESTS_SUPPORT_ERROR_TEXT_HPP

#include <stdexcept>
#include <string>
#include <utility>

namespace support {

template <class Error = std::runtime_error, class Action>
std::string error_text(Action&& action, std::string const& if_none)
{
    try {
        std::forward<Action>(action)();
    } catch (Error const& e) {
        return e.what();
    }
    return if_none;
}

}  // namespace support

#endif  // TESTS_SUPPORT_ERROR_TEXT_HPP
