// The checkpoint members of the translation-invariant network (the writer is that of
// TernaryLayers).
#include <iostream>
#include <utility>
#include <vector>

#include "network/initial_tensors.hpp"
#include "variants/network_checkpoint.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;

}  // namespace

void TernaryTI::serialize(alps::hdf5::iarchive& ar)
{
    Tensor3 stored_top;
    CheckpointHooks hooks = top_hooks(stored_top);
    hooks.take_other_bonds = [&](StoredLayers& stored) {
        embed_stored_bonds(stored, [&stored_top](Tensor2 const& top_map) {
            // The top's up leg keeps the number of states of the run that wrote the checkpoint.
            Tensor3 grown_top = grow_top(stored_top, top_map);
            swap(stored_top, grown_top);
        });
    };
    read_checkpoint(ar, hooks);
}

void TernaryTI::embed_stored_bonds(StoredLayers& stored, std::function<void(Tensor2 const& top_map)> const& grow_above)
{
    std::cout << "Resizing tensors..." << std::endl;
    std::vector<Tensor2> maps = checkpoint::enlarging_maps(stored.chi, chi_, layers);
    checkpoint::grow_layers(stored.dets, stored.isos, maps);
    grow_above(maps.back());
    swap(transformations, maps);
}
