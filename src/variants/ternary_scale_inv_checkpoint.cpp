// The checkpoint members of the scale-invariant network.
#include <utility>

#include "alps/hdf5/archive.hpp"
#include "network/initial_tensors.hpp"
#include "tensor/serialize.hpp"
#include "variants/network_checkpoint.hpp"
#include "variants/ternary_scale_inv.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

}  // namespace

// The names carry no leading slash, so both tensors land in the archive's current group, and they
// must stay the same as those that read_rest asks for below.
void TernarySI::serialize_rest(alps::hdf5::oarchive& ar) const
{
    ar << alps::make_pvp("si_det", si_det);
    ar << alps::make_pvp("si_iso", si_iso);
}

void TernarySI::serialize(alps::hdf5::iarchive& ar)
{
    // The hooks hold these locals by reference, so they must live until read_checkpoint returns. A
    // throw while reading or checking leaves si_det and si_iso as they were, because only
    // install_rest touches them.
    Tensor4 stored_si_det, stored_si_iso;
    CheckpointHooks hooks;
    hooks.read_rest = [&](alps::hdf5::iarchive& in) {
        in >> alps::make_pvp("si_det", stored_si_det);
        in >> alps::make_pvp("si_iso", stored_si_iso);
    };
    hooks.check_rest = [&](int stored_top_chi) {
        checkpoint::check_disentangler(stored_si_det, stored_top_chi, "scale-invariant disentangler");
        checkpoint::check_isometry(stored_si_iso, stored_top_chi, stored_top_chi, "scale-invariant isometry");
    };
    hooks.take_other_bonds = [&](StoredLayers& stored) {
        embed_stored_bonds(stored, [&](Tensor2 const& top_map) {
            // The scale-invariant layer has the top bond dimension below and above it, so the one
            // map serves every bond of both tensors.
            Tensor4 grown_det = grow_det(stored_si_det, top_map, top_map, true);
            swap(stored_si_det, grown_det);
            Tensor4 grown_iso = grow_iso(stored_si_iso, top_map, top_map);
            swap(stored_si_iso, grown_iso);
        });
    };
    hooks.install_rest = [&] {
        swap(si_det, stored_si_det);
        swap(si_iso, stored_si_iso);
    };
    read_checkpoint(ar, hooks);
}
