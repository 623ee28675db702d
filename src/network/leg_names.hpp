// Renaming tensor legs, and the leg names inside the one-layer kernels of namespace `contract`.
//
// Contract:
//  - `rename_legs(t, {{old, new}, ...})` gives every leg of `t` named `old` the name `new`;
//    positions and data stay. Names that are not legs of `t` are ignored.
//  - Kernel leg names. A kernel works on one fragment: the disentangler det1, the isometry iso1
//    on its left and iso2 on its right, and their mirror copies det1p, iso1p, iso2p; the
//    descending and environment kernels add a density matrix rho, the environment kernels a
//    two-site operator op. Before a kernel contracts, every leg of its own copies takes the
//    tensor's prefix, "_" and its generic name (det1_upleft, iso2p_downm, rho_si1, op_so2, ...),
//    so that all legs of the closed network are distinct; every such name is a member of Index.
//  - `give_kernel_names(t, KernelTensor::iso2p)` renames a tensor that carries the generic names
//    of its role (disentangler upleft, upright, downleft, downright; isometry up, downleft,
//    downm, downright; operator and density matrix si1, si2, so1, so2) to the kernel names of
//    that tensor of the fragment.
#ifndef MERA_NETWORK_LEG_NAMES_HPP
#define MERA_NETWORK_LEG_NAMES_HPP

#include <initializer_list>
#include <map>
#include <utility>

#include "index_enum.hpp"
#include "tensor/tensor.hpp"

template <int R>
void rename_legs(tensor<double, R, NullGroup>& t, std::initializer_list<std::pair<Index, Index>> pairs)
{
    std::map<Index, Index> names(pairs.begin(), pairs.end());
    t.rename(names);
}

// The tensors of a kernel's closed network that carry kernel leg names.
enum class KernelTensor { det1, det1p, iso1, iso1p, iso2, iso2p, rho, op };

inline void give_kernel_names(tensor<double, 4, NullGroup>& t, KernelTensor which)
{
    // Generic names of each role, and the kernel names of each tensor in the same order.
    static Index const disentangler[4] = {upleft, upright, downleft, downright};
    static Index const isometry[4] = {up, downleft, downm, downright};
    static Index const pair[4] = {si1, si2, so1, so2};
    static Index const kernel_names[8][4] = {
        {det1_upleft, det1_upright, det1_downleft, det1_downright},
        {det1p_upleft, det1p_upright, det1p_downleft, det1p_downright},
        {iso1_up, iso1_downleft, iso1_downm, iso1_downright},
        {iso1p_up, iso1p_downleft, iso1p_downm, iso1p_downright},
        {iso2_up, iso2_downleft, iso2_downm, iso2_downright},
        {iso2p_up, iso2p_downleft, iso2p_downm, iso2p_downright},
        {rho_si1, rho_si2, rho_so1, rho_so2},
        {op_si1, op_si2, op_so1, op_so2},
    };
    int const row = static_cast<int>(which);
    Index const* generic = row < 2 ? disentangler : row < 6 ? isometry : pair;
    std::map<Index, Index> names;
    for (int k = 0; k < 4; ++k) names[generic[k]] = kernel_names[row][k];
    t.rename(names);
}

#endif  // MERA_NETWORK_LEG_NAMES_HPP
