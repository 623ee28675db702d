// The checkpoint members that the networks share: the writer of the layers and the top, and the
// one reading sequence with the hooks of each network.
#include <string>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "network/initial_tensors.hpp"
#include "tensor/serialize.hpp"
#include "variants/network_checkpoint.hpp"
#include "variants/ternary_layers.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// The checks of one stored tensor layer against the stored bond dimensions `below` and `above`
// it: a disentangler and an isometry, or one of each per position of the network's layer.
void check_stored_layer(TernaryLayers<Tensor4> const&, int layer, Tensor4 const& iso, Tensor4 const& det, int below,
                        int above)
{
    std::string const layer_name = " of tensor layer " + std::to_string(layer);
    checkpoint::check_isometry(iso, below, above, "isometry" + layer_name, layer == 1);
    checkpoint::check_disentangler(det, below, "disentangler" + layer_name, layer == 1);
}

void check_stored_layer(TernaryLayers<std::vector<Tensor4>> const& net, int layer, std::vector<Tensor4> const& isos,
                        std::vector<Tensor4> const& dets, int below, int above)
{
    std::string const layer_name = "tensor layer " + std::to_string(layer);
    checkpoint::require_count(isos.size(), net.iso_on_layer(layer), "isometries of " + layer_name);
    checkpoint::require_count(dets.size(), net.det_on_layer(layer), "disentanglers of " + layer_name);
    for (std::size_t k = 0; k < isos.size(); ++k)
        checkpoint::check_isometry(isos[k], below, above, "isometry " + std::to_string(k) + " of " + layer_name,
                                   layer == 1);
    for (std::size_t k = 0; k < dets.size(); ++k)
        checkpoint::check_disentangler(dets[k], below, "disentangler " + std::to_string(k) + " of " + layer_name,
                                       layer == 1);
}

}  // namespace

template <class LayerTensors>
void TernaryLayers<LayerTensors>::serialize_layers(alps::hdf5::oarchive& ar) const
{
    ar << alps::make_pvp("layers", layers);
    ar << alps::make_pvp("chi_", chi_);
    ar << alps::make_pvp("isos", isos);
    ar << alps::make_pvp("dets", dets);
}

template <class LayerTensors>
void TernaryLayers<LayerTensors>::serialize_rest(alps::hdf5::oarchive& ar) const
{
    ar << alps::make_pvp("top", top);
}

template <class LayerTensors>
void TernaryLayers<LayerTensors>::serialize(alps::hdf5::oarchive& ar) const
{
    serialize_layers(ar);
    serialize_rest(ar);
}

template <class LayerTensors>
void TernaryLayers<LayerTensors>::read_checkpoint(alps::hdf5::iarchive& ar, CheckpointHooks const& hooks)
{
    int stored_layers = 0;
    StoredLayers stored;
    ar >> alps::make_pvp("layers", stored_layers);
    ar >> alps::make_pvp("chi_", stored.chi);
    // The sweep (and the scale-invariant network's central charge and scaling analysis) take
    // the number of layers from the configuration; a network of another shape would be
    // addressed, and optimised, as the wrong one.
    checkpoint::require_layers(stored_layers, layers);

    // Everything is read and checked before a member changes.
    ar >> alps::make_pvp("isos", stored.isos);
    ar >> alps::make_pvp("dets", stored.dets);
    hooks.read_rest(ar);

    checkpoint::require_bond_dimensions(stored.chi, chi_, layers);
    checkpoint::require_layer_count(stored.isos.size(), stored.dets.size(), layers);
    for (int l = 1; l <= layers; ++l)
        check_stored_layer(*this, l, stored.isos[l - 1], stored.dets[l - 1], chi__(l - 1, stored.chi),
                           chi__(l, stored.chi));
    hooks.check_rest(chi__(layers, stored.chi));

    if (stored.chi != chi_) hooks.take_other_bonds(stored);
    swap(isos, stored.isos);
    swap(dets, stored.dets);
    hooks.install_rest();
}

template <class LayerTensors>
typename TernaryLayers<LayerTensors>::CheckpointHooks TernaryLayers<LayerTensors>::top_hooks(Tensor3& stored_top)
{
    CheckpointHooks hooks;
    hooks.read_rest = [&stored_top](alps::hdf5::iarchive& ar) { ar >> alps::make_pvp("top", stored_top); };
    hooks.check_rest = [&stored_top](int stored_top_chi) { checkpoint::check_top(stored_top, stored_top_chi); };
    hooks.install_rest = [this, &stored_top] { swap(top, stored_top); };
    return hooks;
}

// The rest of the class is instantiated in ternary_layers.cpp.
template void TernaryLayers<Tensor4>::serialize_layers(alps::hdf5::oarchive&) const;
template void TernaryLayers<Tensor4>::serialize_rest(alps::hdf5::oarchive&) const;
template void TernaryLayers<Tensor4>::serialize(alps::hdf5::oarchive&) const;
template void TernaryLayers<Tensor4>::read_checkpoint(alps::hdf5::iarchive&, CheckpointHooks const&);
template TernaryLayers<Tensor4>::CheckpointHooks TernaryLayers<Tensor4>::top_hooks(Tensor3&);
template void TernaryLayers<std::vector<Tensor4>>::serialize_layers(alps::hdf5::oarchive&) const;
template void TernaryLayers<std::vector<Tensor4>>::serialize_rest(alps::hdf5::oarchive&) const;
template void TernaryLayers<std::vector<Tensor4>>::serialize(alps::hdf5::oarchive&) const;
template void TernaryLayers<std::vector<Tensor4>>::read_checkpoint(alps::hdf5::iarchive&, CheckpointHooks const&);
template TernaryLayers<std::vector<Tensor4>>::CheckpointHooks TernaryLayers<std::vector<Tensor4>>::top_hooks(Tensor3&);
