// Fuzz target: ALPS parameter files. Any text must either parse or be refused with
// std::runtime_error; every value of a parsed file is then evaluated as an expression over the
// file's parameters, which again may only fail with std::runtime_error. Parameters whose written
// form is unambiguous must read back unchanged.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/evaluator.hpp"
#include "alps/parameters.hpp"

namespace {
// Whether the writer's form of a value reads back unchanged: in double quotes when it holds a
// blank, bare otherwise (the writer adds no escapes, as in ALPS).
bool written_form_reads_back(std::string const& v) {
    if (v.find(' ') != std::string::npos) return v.find('"') == std::string::npos;
    for (char c : v)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("#'()*+-./^_").find(c) == std::string::npos)
            return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    alps::Parameters p;
    try {
        std::istringstream is(text);
        p.parse(is, true);
    } catch (std::runtime_error const&) {
        return 0;
    }
    alps::ParameterEvaluator ev(p);
    bool readable = true;
    for (auto const& [key, value] : p) {
        readable = readable && written_form_reads_back(value);
        try {
            ev.evaluate(value);
        } catch (std::runtime_error const&) {
        }
    }
    if (readable) {
        std::ostringstream os;
        os << p;
        alps::Parameters again;
        if (!os.str().empty()) {
            std::istringstream is(os.str());
            again.parse(is);
        }
        for (auto const& [key, value] : p)
            if (!value.empty() && (!again.defined(key) || again[key] != value)) __builtin_trap();
    }
    return 0;
}
