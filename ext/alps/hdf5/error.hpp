// Failures of the HDF5 library, turned into exceptions (internal to the archive layer; it
// includes the HDF5 C header).
//
// Contract:
//  - `silence_library` turns off HDF5's own printing of error stacks, once per process, so
//    that a failure is reported only through the exception it becomes.
//  - `error_report` returns "HDF5 error:" followed by the library's current error stack, one
//    entry per line from the failing API call downwards, and clears the stack.
//  - `check(r)` returns r when it is not negative and otherwise throws std::runtime_error
//    with `error_report()`. It must be called right after the failing call: the next library
//    call starts a new stack.
//  - `fatal` prints `error_report()` to standard error and aborts the process; it is for
//    failures to release a handle, after which the file's state is unknown.
#ifndef ALPS_HDF5_ERROR_HPP
#define ALPS_HDF5_ERROR_HPP

#include <hdf5.h>

#include <string>

namespace alps {
namespace hdf5 {
namespace detail {

void silence_library();
std::string error_report();
[[noreturn]] void throw_error();
[[noreturn]] void fatal();

template <class T>
T check(T result)
{
    if (result < 0) throw_error();
    return result;
}

}  // namespace detail
}  // namespace hdf5
}  // namespace alps

#endif  // ALPS_HDF5_ERROR_HPP
