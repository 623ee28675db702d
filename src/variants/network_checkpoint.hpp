// What the checkpoint readers of the networks check before a stored network replaces a fresh
// one, and the embedding of stored bonds into larger configured ones.
//
// A stored network is read into local copies first; only when every check below has passed do
// the copies replace the network's members, so a refused checkpoint leaves the network as it
// was constructed (the reading sequence is TernaryLayers::read_checkpoint,
// ternary_layers_checkpoint.cpp). Every refusal is a std::runtime_error whose text says what
// disagrees.
//
// Contract:
//  - require_layers(stored, configured): the stored number of layers must be the configured one
//    ("Can't read checkpoint of a MERA with different layers."): the sweep takes its number of
//    layers from the configuration and would address a network of another shape.
//  - require_bond_dimensions(stored_chi, configured_chi, top_layer): the stored list is not
//    empty, its entries are at least 1, and on no site layer 0 .. top_layer is the stored bond
//    dimension (chi__ of the stored list) larger than the configured one: a bond can only be
//    embedded into a larger one ("Can't shrink the bond dimension of site layer l from X to Y.").
//  - require_layer_count(isos, dets, layers) and require_count(stored, expected, what): the
//    stored sequences hold exactly the expected number of tensors.
//  - check_disentangler(t, chi, what): legs upleft, upright, downleft, downright (in any order),
//    each of dimension chi; check_isometry(t, below, above, what): legs downleft, downm,
//    downright of dimension below and up of dimension above; check_top(t, chi): legs left and
//    right of dimension chi and up of at least 1 and at most chi * chi. On site layer 0 the
//    stored dimension is the model's local basis size, so a checkpoint of another model is
//    refused here too; `on_sites` (the lowest tensor layer) makes the message say that the
//    model's sites ask for it.
//  - enlarging_maps(stored_chi, configured, n): the maps E_0, E_0, E_1, E_1, .., E_n, E_n with
//    E_l = enlarging_isometry(chi__(l, stored_chi), chi__(l, configured)), the record a resizing
//    reader keeps (entries 2l and 2l+1 are E_l).
//  - grow_layers(dets, isos, maps): the translation-invariant layers i = 0 .. n-1 through those
//    maps: disentangler i with its upper legs through E_i and, above the lowest layer, its lower
//    legs through E_i too; then isometry i with up through E_(i+1) and its lower legs through
//    E_i. Stored values keep their indices; every new entry is 0.
#ifndef MERA_VARIANTS_NETWORK_CHECKPOINT_HPP
#define MERA_VARIANTS_NETWORK_CHECKPOINT_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "tensor/tensor.hpp"

namespace checkpoint {

void require_layers(int stored, int configured);

void require_bond_dimensions(std::vector<int> const& stored_chi, std::vector<int> const& configured_chi, int top_layer);

void require_layer_count(std::size_t isos, std::size_t dets, int layers);

void require_count(std::size_t stored, int expected, std::string const& what);

void check_disentangler(tensor<double, 4, NullGroup> const& t, int chi, std::string const& what, bool on_sites = false);

void check_isometry(tensor<double, 4, NullGroup> const& t, int below, int above, std::string const& what,
                    bool on_sites = false);

void check_top(tensor<double, 3, NullGroup> const& t, int chi);

std::vector<tensor<double, 2, NullGroup>> enlarging_maps(std::vector<int> const& stored_chi,
                                                         std::vector<int> const& configured_chi, int n);

void grow_layers(std::vector<tensor<double, 4, NullGroup>>& dets, std::vector<tensor<double, 4, NullGroup>>& isos,
                 std::vector<tensor<double, 2, NullGroup>>& maps);

}  // namespace checkpoint

#endif  // MERA_VARIANTS_NETWORK_CHECKPOINT_HPP
