/*
 * Decides whether a stored network fits the configured one and, if it does, embeds its tensors
 * into larger bonds. The checks compare layer counts, bond dimensions and the named legs of each
 * tensor, and throw a runtime_error at the first requirement that fails. The growing step does no
 * checking of its own: it relies on equal numbers of disentanglers and isometries and on a list of
 * maps long enough for its indexing. The checks therefore have to come before it.
 */
#include "variants/network_checkpoint.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"

namespace checkpoint {

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// A leg a stored tensor must have; dimension 0 accepts any positive dimension.
struct ExpectedLeg {
    Index name;
    int dimension;
};

// A dimension that is not positive prints as "any", so the expected top leg {up, 0} reads "up any"
// in a message.
std::string describe(std::vector<ExpectedLeg> const& legs)
{
    std::string text;
    for (ExpectedLeg const& leg : legs) {
        if (!text.empty()) text += ", ";
        text += IndexName(leg.name) + " " + (leg.dimension > 0 ? std::to_string(leg.dimension) : std::string("any"));
    }
    return text;
}

template <int R>
std::string describe_stored(tensor<double, R, NullGroup> const& t)
{
    IndexVector<R, Index> const names = t.getNames();
    std::vector<ExpectedLeg> found;
    // NullGroup has a single sector, so entry 0 is the whole dimension of the leg.
    for (int k = 0; k < R; ++k) found.push_back({names[k], t.dimension(k).at(0)});
    return describe(found);
}

// Who sets the expected dimensions, for the message: the stored bond list, and on the lowest
// tensor layer the model's local basis below it.
char const* const stored_bonds = "the stored bond dimensions";

// Looks up each expected leg by name, so the storage order of the legs does not matter. An
// expected 4 accepts only 4, while an expected 0 accepts 1 or more.
template <int R>
void check_legs(tensor<double, R, NullGroup> const& t, std::vector<ExpectedLeg> const& expected,
                std::string const& what, std::string const& asked_by = stored_bonds)
{
    if (t.size() == 0) throw std::runtime_error("The checkpoint's " + what + " is empty.");
    IndexVector<R, Index> const names = t.getNames();
    bool matches = true;
    for (ExpectedLeg const& leg : expected) {
        int k = 0;
        while (k < R && names[k] != leg.name) ++k;
        // A leg that is not found leaves k at R, which must not be used as a leg number; -1 stands
        // in for its dimension.
        int const dimension = k < R ? t.dimension(k).at(0) : -1;
        if (k == R || (leg.dimension > 0 ? dimension != leg.dimension : dimension < 1)) matches = false;
    }
    // Mismatches are only recorded in the loop, so that one message can show the full stored and
    // expected leg lists.
    if (!matches)
        throw std::runtime_error("The checkpoint's " + what + " has the legs " + describe_stored(t) + " where " +
                                 asked_by + " ask for " + describe(expected) + ".");
}

}  // namespace

void require_layers(int stored, int configured)
{
    if (stored != configured) throw std::runtime_error("Can't read checkpoint of a MERA with different layers.");
}

void require_bond_dimensions(std::vector<int> const& stored_chi, std::vector<int> const& configured_chi, int top_layer)
{
    // This test has to come first: min_element of an empty list returns end(), which must not be
    // dereferenced.
    if (stored_chi.empty()) throw std::runtime_error("The checkpoint holds no bond dimensions.");
    if (*std::min_element(stored_chi.begin(), stored_chi.end()) < 1)
        throw std::runtime_error("The checkpoint holds a bond dimension below 1.");
    // Dimensions are compared as chi__ gives them for each site layer, not entry by entry, and the
    // two list lengths are not compared. From 4 to 4 or 6 passes, from 4 to 3 is refused.
    for (int l = 0; l <= top_layer; ++l) {
        int const from = chi__(l, stored_chi), to = chi__(l, configured_chi);
        if (from > to)
            throw std::runtime_error("Can't shrink the bond dimension of site layer " + std::to_string(l) + " from " +
                                     std::to_string(from) + " to " + std::to_string(to) + ".");
    }
}

void require_layer_count(std::size_t isos, std::size_t dets, int layers)
{
    // Both counts matter because grow_layers runs over the isometries and uses the same index for
    // the disentanglers.
    if (isos != static_cast<std::size_t>(layers) || dets != static_cast<std::size_t>(layers))
        throw std::runtime_error("The checkpoint holds " + std::to_string(isos) + " layers of isometries and " +
                                 std::to_string(dets) + " of disentanglers for " + std::to_string(layers) + " layers.");
}

void require_count(std::size_t stored, int expected, std::string const& what)
{
    if (stored != static_cast<std::size_t>(expected))
        throw std::runtime_error("The checkpoint holds " + std::to_string(stored) + " " + what + " where " +
                                 std::to_string(expected) + " belong.");
}

void check_disentangler(Tensor4 const& t, int chi, std::string const& what, bool on_sites)
{
    check_legs<4>(t, {{upleft, chi}, {upright, chi}, {downleft, chi}, {downright, chi}}, what,
                  on_sites ? "the model's sites" : stored_bonds);
}

void check_isometry(Tensor4 const& t, int below, int above, std::string const& what, bool on_sites)
{
    check_legs<4>(t, {{up, above}, {downleft, below}, {downm, below}, {downright, below}}, what,
                  on_sites ? std::string("the model's sites and ") + stored_bonds : stored_bonds);
}

void check_top(tensor<double, 3, NullGroup> const& t, int chi)
{
    check_legs<3>(t, {{left, chi}, {right, chi}, {up, 0}}, "top tensor");
    // Its states are orthonormal vectors over its legs left and right: at most chi * chi.
    int const states = leg_dimension(t, up);
    // Widened before multiplying, since chi * chi no longer fits a 32-bit int from chi = 46341 on.
    long long const most = static_cast<long long>(chi) * chi;
    if (states > most)
        throw std::runtime_error("The checkpoint's top tensor holds " + std::to_string(states) +
                                 " states, more than the " + std::to_string(most) +
                                 " that its legs left and right span.");
}

// For n = 2 this gives the six maps E_0, E_0, E_1, E_1, E_2, E_2. Both lists must already have
// passed require_bond_dimensions, as nothing is checked here.
std::vector<Tensor2> enlarging_maps(std::vector<int> const& stored_chi, std::vector<int> const& configured_chi, int n)
{
    std::vector<Tensor2> maps;
    maps.reserve(2 * static_cast<std::size_t>(n + 1));
    for (int l = 0; l <= n; ++l) {
        Tensor2 const e = enlarging_isometry(chi__(l, stored_chi), chi__(l, configured_chi));
        maps.push_back(e);
        maps.push_back(e);
    }
    return maps;
}

// With n layers the highest map read is entry 2n, so maps must reach up to E_n. For i = 1 the
// disentangler uses entries 3 and 2, both E_1, and the isometry uses entry 4, E_2, above and entry
// 3, E_1, below.
void grow_layers(std::vector<Tensor4>& dets, std::vector<Tensor4>& isos, std::vector<Tensor2>& maps)
{
    for (std::size_t i = 0; i < isos.size(); ++i) {
        Tensor4 grown_det = grow_det(dets[i], maps[2 * i + 1], maps[2 * i], i > 0);
        swap(dets[i], grown_det);
        Tensor4 grown_iso = grow_iso(isos[i], maps[2 * i + 2], maps[2 * i + 1]);
        swap(isos[i], grown_iso);
    }
}

}  // namespace checkpoint
