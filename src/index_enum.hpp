// Leg names of every tensor in the program and their text form.
//
// Contract:
//  - `Index` is an unscoped enumeration of 69 leg names with the values 0..68 in the order
//    below. The order is neither alphabetical nor grouped by role; it is the iteration order
//    of every std::map keyed by `Index`, so it must never be changed.
//  - The text of a name is exactly the enumerator as written. Checkpoint files store leg
//    names as these texts, so they are part of the file format.
//  - `IndexName(std::string)` returns the name whose text equals the argument exactly
//    (case-sensitive, no trimming) or throws std::runtime_error("Unknown index: " + text).
//  - `IndexName(Index)` returns the text of a value in 0..68 or throws
//    std::runtime_error("Unknown index.") for any other value, negative ones included.
//
// The underlying type is fixed to int so that any int value (also an invalid one) can be held
// and rejected by `IndexName`.
//
// Several names are unqualified words (`left`, `right`, `internal`) that collide with the
// std stream manipulators: files that include this header must not say `using namespace std`.
#ifndef MERA_INDEX_ENUM_HPP
#define MERA_INDEX_ENUM_HPP

#include <stdexcept>
#include <string>

// clang-format off
enum Index : int {
  iso1_up, right, ext3a, ext3b, downrightp, iso1_downm, det1_upright, det1_downleft, Bout, topp_right,
  internal, det1p_upright, Bin, ext3dead, Aout, det1p_downright, rho_si1, iso2p_downleft, iso1p_downleft,
  det1_upleft,
  upleft, iso2p_downright, iso2p_downm, iso1_downleft, det1p_upleft, rho_so1, inner, rho_so2, sigma_in,
  rho_si2,
  iso2_downleft, iso1_downright, Din, topp_up, downleftp, downmp, iso2_up, iso1p_downright, Cin, so1,
  si1, so3, Ain, downm, so4, iso1p_downm, upright, iso2_downright, downright, topp_left,
  op_so1, op_so2, si3, si2, det1p_downleft, Dout, Cout, si4, iso2p_up, op_si2,
  up, op_si1, so2, iso1p_up, downleft, iso2_downm, sigma_out, det1_downright, left
};
// clang-format on

namespace index_enum_detail {

inline constexpr int index_count = 69;

// Texts in enumeration order: entry k is the text of the name with value k.
// clang-format off
inline constexpr const char* index_texts[index_count] = {
  "iso1_up", "right", "ext3a", "ext3b", "downrightp", "iso1_downm", "det1_upright", "det1_downleft", "Bout",
  "topp_right",
  "internal", "det1p_upright", "Bin", "ext3dead", "Aout", "det1p_downright", "rho_si1", "iso2p_downleft",
  "iso1p_downleft", "det1_upleft",
  "upleft", "iso2p_downright", "iso2p_downm", "iso1_downleft", "det1p_upleft", "rho_so1", "inner", "rho_so2",
  "sigma_in", "rho_si2",
  "iso2_downleft", "iso1_downright", "Din", "topp_up", "downleftp", "downmp", "iso2_up", "iso1p_downright",
  "Cin", "so1",
  "si1", "so3", "Ain", "downm", "so4", "iso1p_downm", "upright", "iso2_downright", "downright", "topp_left",
  "op_so1", "op_so2", "si3", "si2", "det1p_downleft", "Dout", "Cout", "si4", "iso2p_up", "op_si2",
  "up", "op_si1", "so2", "iso1p_up", "downleft", "iso2_downm", "sigma_out", "det1_downright", "left"};
// clang-format on

static_assert(left == index_count - 1, "the text table must cover every leg name");

}  // namespace index_enum_detail

// Text to leg name: a linear search, used only for file input and name composition.
inline Index IndexName(std::string const& idx)
{
    for (int k = 0; k < index_enum_detail::index_count; ++k)
        if (idx == index_enum_detail::index_texts[k]) return static_cast<Index>(k);
    throw std::runtime_error("Unknown index: " + idx);
}

// Leg name to text. The range test reads the value as unsigned, so negative values fail too.
inline std::string IndexName(Index idx)
{
    unsigned const value = static_cast<unsigned>(idx);
    if (value >= static_cast<unsigned>(index_enum_detail::index_count)) throw std::runtime_error("Unknown index.");
    return index_enum_detail::index_texts[value];
}

#endif  // MERA_INDEX_ENUM_HPP
