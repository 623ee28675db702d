// Fuzz target: ALPS expressions. Any text must either parse or be refused with
// std::runtime_error; a parsed expression prints as text that parses back to the same printed
// form, and evaluating it over a few parameters (one of them a cycle) may only fail with
// std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/evaluator.hpp"
#include "alps/expression.hpp"
#include "alps/parameters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    alps::Expression e;
    try {
        e = alps::Expression(text);
    } catch (std::runtime_error const&) {
        return 0;
    }
    std::string printed = e.to_string();
    try {
        if (alps::Expression(printed).to_string() != printed) __builtin_trap();
    } catch (std::runtime_error const&) {
        __builtin_trap();  // printed text must parse
    }
    static const alps::Parameters parms = [] {
        std::istringstream is("J=1\nJxy=J/2\nx=2*y\ny=x\nL=3\nlocal_S=1/2\nname=\"chain lattice\"\n");
        return alps::Parameters(is);
    }();
    alps::ParameterEvaluator ev(parms);
    try {
        ev.partial_evaluate(e).to_string();
        ev.evaluate(e);
    } catch (std::runtime_error const&) {
    }
    return 0;
}
