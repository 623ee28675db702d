#ifndef MERA_NETWORK_KERNEL_NAMES_HPP
#define MERA_NETWORK_KERNEL_NAMES_HPP

// Leg names inside the one-layer kernels of namespace `contract`.
//
// A kernel works on one fragment: the disentangler det1, the isometry iso1 on its left and
// iso2 on its right, and their mirror copies (adjoints) det1p, iso1p, iso2p. Before any
// contraction every leg takes the tensor's prefix, "_" and its generic name (det1_upleft,
// iso2p_downm, ...), so that all legs of the closed network are distinct. A density
// matrix entering a kernel becomes rho_si1, rho_si2, rho_so1, rho_so2.
//
// `legs(a, b, ...)` is the leg-name list (a, b, ...) as an IndexVector of that length, in
// the order written. `rename_legs(t, old, new)` gives leg old[k] the name new[k] for every
// k; the naming functions apply it with the fragment's names. Legs keep positions and data.

#include <map>

#include "index_enum.hpp"
#include "network/leg_list.hpp"
#include "tensor/tensor.hpp"

namespace contract {
namespace kernel_names {

// The network's leg-list builder.
using ::legs;

inline void rename_legs(tensor<double, 4, NullGroup>& t, IndexVector<4, Index> const& old_names,
                        IndexVector<4, Index> const& new_names)
{
    std::map<Index, Index> renaming;
    for (int k = 0; k < 4; ++k) renaming[old_names[k]] = new_names[k];
    t.rename(renaming);
}

inline void name_disentangler(tensor<double, 4, NullGroup>& t, Index ul, Index ur, Index dl, Index dr)
{
    rename_legs(t, legs(upleft, upright, downleft, downright), legs(ul, ur, dl, dr));
}

inline void name_isometry(tensor<double, 4, NullGroup>& t, Index u, Index dl, Index dm, Index dr)
{
    rename_legs(t, legs(up, downleft, downm, downright), legs(u, dl, dm, dr));
}

// All six tensors of the fragment: the kernels' own copies and their mirror copies.
inline void name_fragment(tensor<double, 4, NullGroup>& det1, tensor<double, 4, NullGroup>& det1p,
                          tensor<double, 4, NullGroup>& iso1, tensor<double, 4, NullGroup>& iso1p,
                          tensor<double, 4, NullGroup>& iso2, tensor<double, 4, NullGroup>& iso2p)
{
    name_disentangler(det1, det1_upleft, det1_upright, det1_downleft, det1_downright);
    name_disentangler(det1p, det1p_upleft, det1p_upright, det1p_downleft, det1p_downright);
    name_isometry(iso1, iso1_up, iso1_downleft, iso1_downm, iso1_downright);
    name_isometry(iso1p, iso1p_up, iso1p_downleft, iso1p_downm, iso1p_downright);
    name_isometry(iso2, iso2_up, iso2_downleft, iso2_downm, iso2_downright);
    name_isometry(iso2p, iso2p_up, iso2p_downleft, iso2p_downm, iso2p_downright);
}

inline void name_density_matrix(tensor<double, 4, NullGroup>& rho)
{
    rename_legs(rho, legs(si1, si2, so1, so2), legs(rho_si1, rho_si2, rho_so1, rho_so2));
}

}  // namespace kernel_names
}  // namespace contract

#endif
