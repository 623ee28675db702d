// What differs between the three networks for the tests that run on each (typed tests):
// `fixtures::Kind<Net>` for TernaryTI, TernaryFinite, TernarySI and any class derived from one.
#ifndef TESTS_SUPPORT_NETWORK_KIND_HPP
#define TESTS_SUPPORT_NETWORK_KIND_HPP

#include <type_traits>

#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace fixtures {

// `type` is the network's name in the "params" file; `has_top`, whether it ends in a top
// tensor; `positional`, whether each position of a layer has tensors of its own;
// `scale_invariant` and `repeated_layers`, whether and how many times a scale-invariant layer
// repeats above the configured ones.
template <class Net>
struct NetworkKind;

template <>
struct NetworkKind<TernaryTI> {
    static constexpr char const* type = "TI";
    static constexpr bool has_top = true;
    static constexpr bool positional = false;
    static constexpr bool scale_invariant = false;
    static constexpr int repeated_layers = 0;
};
template <>
struct NetworkKind<TernaryFinite> {
    static constexpr char const* type = "finite";
    static constexpr bool has_top = true;
    static constexpr bool positional = true;
    static constexpr bool scale_invariant = false;
    static constexpr int repeated_layers = 0;
};
template <>
struct NetworkKind<TernarySI> {
    static constexpr char const* type = "SI";
    static constexpr bool has_top = false;
    static constexpr bool positional = false;
    static constexpr bool scale_invariant = true;
    static constexpr int repeated_layers = 1;
};

// The scale-invariant network derives from the translation-invariant one, so it is asked first;
// a class derived from none of the three has no kind (NetworkKind<void> is not defined).
template <class Net>
using Kind = NetworkKind<std::conditional_t<
    std::is_base_of<TernarySI, Net>::value, TernarySI,
    std::conditional_t<std::is_base_of<TernaryFinite, Net>::value, TernaryFinite,
                       std::conditional_t<std::is_base_of<TernaryTI, Net>::value, TernaryTI, void>>>>;

}  // namespace fixtures

#endif  // TESTS_SUPPORT_NETWORK_KIND_HPP
