/*
 * Renders the HDF5 library's error stack as text, which is either thrown as a std::runtime_error
 * or printed before an abort. error_report detaches the stack and walks it, and append_entry adds
 * one entry at a time, with message_text looking up the major and minor descriptions. Silencing is
 * separate and stops only the library's own printing.
 */
#include "alps/hdf5/error.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace alps {
namespace hdf5 {
namespace detail {

namespace {

std::string message_text(hid_t id)
{
    char buffer[256] = {0};
    H5E_type_t type;
    // A message longer than 255 characters is cut to fit the buffer.
    if (H5Eget_msg(id, &type, buffer, sizeof buffer) < 0) return "(unknown)";
    return buffer;
}

herr_t append_entry(unsigned n, H5E_error2_t const* e, void* data)
{
    std::string& out = *static_cast<std::string*>(data);
    char number[16];
    std::snprintf(number, sizeof number, "%03u", n);
    out += "\n  #";
    out += number;
    out += ": ";
    out += e->file_name ? e->file_name : "?";
    out += " line " + std::to_string(e->line) + " in ";
    out += e->func_name ? e->func_name : "?";
    out += "(): ";
    out += e->desc ? e->desc : "";
    out += "\n    major: " + message_text(e->maj_num);
    out += "\n    minor: " + message_text(e->min_num);
    // Zero lets H5Ewalk2 go on to the next entry; another value would end the walk.
    return 0;
}

}  // namespace

void silence_library()
{
    static std::once_flag once;
    std::call_once(once, [] { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); });
}

std::string error_report()
{
    std::string report = "HDF5 error:";
    // Take the stack over first: every further library call would start a new one.
    hid_t const stack = H5Eget_current_stack();
    if (stack < 0) return report + " (the error stack could not be read)";
    std::string entries;
    H5Ewalk2(stack, H5E_WALK_DOWNWARD, append_entry, &entries);
    // The detached stack is a copy that the caller has to release.
    H5Eclose_stack(stack);
    return report + (entries.empty() ? std::string(" (empty error stack)") : entries);
}

void throw_error()
{
    throw std::runtime_error(error_report());
}

void fatal()
{
    std::cerr << error_report() << std::endl;
    std::abort();
}

}  // namespace detail
}  // namespace hdf5
}  // namespace alps
