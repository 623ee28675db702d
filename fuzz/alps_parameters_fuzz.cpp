// Fuzz target: ALPS parameter files. Any text must either parse or be refused with
// std::runtime_error; every value of a parsed file is then evaluated as an expression over the
// file's parameters, which again may only fail with std::runtime_error. The parsed parameters must
// be written and read back unchanged; so must the text itself taken as one value or as one key,
// unless the writer refuses it, which it may do only for what the syntax cannot carry.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/evaluator.hpp"
#include "alps/parameters.hpp"

namespace {
// Whether the writer may refuse a value: the syntax carries no line break or other control
// character but the tab, and a value that needs quotes cannot hold both quote characters.
bool writer_may_refuse(std::string const& v)
{
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return true;
    }
    return v.find('"') != std::string::npos && v.find('\'') != std::string::npos;
}

// Writes the parameters and reads them back: every non-empty one must come back as it was, in its
// place, and nothing else. Returns false when the writer refuses them, which must leave the stream
// untouched. A written form that does not parse escapes as an exception and ends the run.
bool round_trip(alps::Parameters const& p)
{
    std::ostringstream os;
    try {
        os << p;
    } catch (std::runtime_error const&) {
        if (!os.str().empty()) __builtin_trap();
        return false;
    }
    alps::Parameters again;
    if (!os.str().empty()) {
        std::istringstream is(os.str());
        again.parse(is);
    }
    auto it = again.begin();
    for (auto const& [key, value] : p) {
        if (value.empty()) continue;
        if (it == again.end() || it->first != key || it->second != value) __builtin_trap();
        ++it;
    }
    if (it != again.end()) __builtin_trap();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    alps::Parameters as_value;
    as_value.set("K", text);
    if (!round_trip(as_value) && !writer_may_refuse(text)) __builtin_trap();
    alps::Parameters as_key;
    as_key.set(text, "1");
    round_trip(as_key);

    alps::Parameters p;
    try {
        std::istringstream is(text);
        p.parse(is, true);
    } catch (std::runtime_error const&) {
        return 0;
    }
    alps::ParameterEvaluator ev(p);
    for (auto const& [key, value] : p) {
        try {
            ev.evaluate(value);
        } catch (std::runtime_error const&) {
        }
    }
    // Parsed parameters can always be written.
    if (!round_trip(p)) __builtin_trap();
    return 0;
}
