// The checkpoint members of the finite network (the writer is that of TernaryLayers).
#include <utility>

#include "variants/ternary_finite.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;

}  // namespace

void TernaryFinite::serialize(alps::hdf5::iarchive& ar)
{
    Tensor3 stored_top;
    CheckpointHooks hooks = top_hooks(stored_top);
    // The finite network keeps the stored bond dimensions.
    hooks.take_other_bonds = [this](StoredLayers& stored) { swap(chi_, stored.chi); };
    read_checkpoint(ar, hooks);
}
