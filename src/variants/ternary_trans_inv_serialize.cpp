// The checkpoint members of the translation-invariant network.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "network/initial_tensors.hpp"
#include "tensor/serialize.hpp"
#include "variants/network_checkpoint.hpp"
#include "variants/ternary_trans_inv.hpp"

// The names are relative to the archive's current group and must match those that the reader asks
// for.
void TernaryTI::serialize(alps::hdf5::oarchive& ar) const
{
    ar << alps::make_pvp("layers", layers);
    ar << alps::make_pvp("chi_", chi_);
    ar << alps::make_pvp("isos", isos);
    ar << alps::make_pvp("dets", dets);
    ar << alps::make_pvp("top", top);
}

void TernaryTI::serialize(alps::hdf5::iarchive& ar)
{
    using Tensor3 = tensor<double, 3, NullGroup>;
    using Tensor4 = tensor<double, 4, NullGroup>;

    int stored_layers = 0;
    std::vector<int> stored_chi;
    ar >> alps::make_pvp("layers", stored_layers);
    ar >> alps::make_pvp("chi_", stored_chi);
    // A different number of layers is refused here, before any tensor is read.
    checkpoint::require_layers(stored_layers, layers);

    // Everything is read and checked before a member changes.
    std::vector<Tensor4> stored_isos, stored_dets;
    Tensor3 stored_top;
    ar >> alps::make_pvp("isos", stored_isos);
    ar >> alps::make_pvp("dets", stored_dets);
    ar >> alps::make_pvp("top", stored_top);

    checkpoint::require_bond_dimensions(stored_chi, chi_, layers);
    // The loop below indexes both lists up to layers - 1, so their lengths have to be settled
    // first.
    checkpoint::require_layer_count(stored_isos.size(), stored_dets.size(), layers);
    for (int l = 1; l <= layers; ++l) {
        std::string const layer_name = " of tensor layer " + std::to_string(l);
        // The tensors have not been grown yet, so their legs are compared with the stored
        // dimensions, not the configured ones: for l = 1, the stored dimensions of site layers 0
        // and 1.
        checkpoint::check_isometry(stored_isos[l - 1], chi__(l - 1, stored_chi), chi__(l, stored_chi),
                                   "isometry" + layer_name);
        checkpoint::check_disentangler(stored_dets[l - 1], chi__(l - 1, stored_chi), "disentangler" + layer_name);
    }
    checkpoint::check_top(stored_top, chi__(layers, stored_chi));

    if (stored_chi != chi_) {
        std::cout << "Resizing tensors..." << std::endl;
        std::vector<tensor<double, 2, NullGroup>> maps = checkpoint::enlarging_maps(stored_chi, chi_, layers);
        // The maps are used twice, for the layers and then, through the last one, for the top, so
        // they move into `transformations` only afterwards. When the two lists agree,
        // `transformations` is left alone.
        checkpoint::grow_layers(stored_dets, stored_isos, maps);
        // The top's up leg keeps the number of states of the run that wrote the checkpoint.
        Tensor3 grown_top = grow_top(stored_top, maps.back());
        swap(stored_top, grown_top);
        swap(transformations, maps);
    }
    // The swaps come after every check and every growth step, so an exception before this point
    // leaves the tensors unchanged. The previous tensors end up in the locals and are freed on
    // return.
    swap(isos, stored_isos);
    swap(dets, stored_dets);
    swap(top, stored_top);
}
