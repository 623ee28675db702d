/*
 * Reads the settings one at a time through a typed wrapper and stops at the first bad one, so a
 * run with several faults reports only one. Order matters: `layers` is bounded before it indexes
 * `chi`, and `chi` is known to be non-empty before its last entry is used. The top bond dimension
 * found there then limits `nT` and decides the excited-level test. Nothing is returned; passing
 * means no exception.
 */
#include "driver/settings_check.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "variants/ternary_layers.hpp"

namespace {

// Being noreturn lets `read` end in its catch block without returning a value.
[[noreturn]] void refuse(std::string const& key, std::string const& why)
{
    throw std::runtime_error("Setting " + key + ": " + why);
}

template <class T>
T read(MeraConfig& conf, std::string const& key, char const* what)
{
    try {
        return conf.get<T>(key);
    } catch (std::exception const&) {
        // The caught exception's own text is dropped; only the key and the expected kind are
        // reported.
        refuse(key, std::string("missing or not ") + what + ".");
    }
}

std::string text_of(std::vector<int> const& values)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < values.size(); ++i) text << (i ? "," : "") << values[i];
    return text.str();
}

}  // namespace

void check_settings(MeraConfig& conf)
{
    read<std::string>(conf, "alps_parm", "a text");

    int const layers = read<int>(conf, "layers", "an integer");
    if (layers < 1) refuse("layers", "must be at least 1, not " + std::to_string(layers) + ".");
    if (layers > most_layers)
        refuse("layers", "must be at most " + std::to_string(most_layers) + ", not " + std::to_string(layers) +
                             ": the network counts the 2*3^layers sites of its ring in ints, and 2*3^" +
                             std::to_string(most_layers + 1) + " does not fit one.");

    std::vector<int> const chi = read<std::vector<int>>(conf, "chi", "a list of integers such as 4,8");
    if (chi.empty()) refuse("chi", "needs at least one bond dimension.");
    for (int c : chi)
        if (c < 1) refuse("chi", "bond dimensions must be positive, not " + text_of(chi) + ".");
    // Cannot wrap, since `layers` is at least 1 here. With `layers` 3 and `chi` 4,8, entry 2 is
    // past the end, so the top dimension is 8.
    std::size_t const top_entry = static_cast<std::size_t>(layers - 1);
    int const top_chi = top_entry < chi.size() ? chi[top_entry] : chi.back();

    int const n_top = read<int>(conf, "nT", "an integer");
    // Widened before multiplying, because 50000 squared already exceeds a 32-bit int.
    long long const top_states = static_cast<long long>(top_chi) * top_chi;
    if (n_top < 1 || n_top > top_states)
        refuse("nT", "must lie between 1 and " + std::to_string(top_states) +
                         " (the square of the top bond dimension " + std::to_string(top_chi) + "), not " +
                         std::to_string(n_top) + ".");

    int const qone = read<int>(conf, "qone", "an integer");
    if (qone < 1) refuse("qone", "must be at least 1, not " + std::to_string(qone) + ".");

    // A precision that is not a number would end the run after its first sweep as converged.
    double const precision = read<double>(conf, "energy_precision", "a number");
    // Only NaN is refused; negative and infinite values pass.
    if (std::isnan(precision)) refuse("energy_precision", "must be a number, not nan.");

    std::string const type = read<std::string>(conf, "type", "a text");
    // Any other text in `type` passes here, even an unknown one.
    if ((type == "finite" || type == "TI") && top_chi < 2)
        refuse("chi", "the top bond dimension is " + std::to_string(top_chi) + "; the " + type +
                          " network needs at least 2 for its excited level.");
}
