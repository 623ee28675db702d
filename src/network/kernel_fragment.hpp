// The start that every one-layer kernel of namespace `contract` shares: the mirror copies of its
// fragment and the kernel leg names, made here once for all of them.
//
// The fragment is the disentangler det1 between the isometry iso1 on its left (det1.upleft joins
// iso1.downright) and iso2 on its right (det1.upright joins iso2.downleft). Below it lie the four
// lower sites s0 = iso1.downm, s1 = det1.downleft, s2 = det1.downright, s3 = iso2.downm; a pair
// of neighbouring lower sites lies at position a = (s0, s1), b = (s1, s2) or c = (s2, s3). The
// mirror copies det1p, iso1p, iso2p join the fragment as its reflection below the lower sites.
//
// Contract:
//  - `auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2)` makes the mirror copies of a
//    kernel's own copies det1, iso1, iso2 (mirror_copy, in this order, from the tensors as they
//    came in) and then gives all six tensors their kernel leg names (leg_names.hpp). The forms
//    with `rho`, and with `rho` and `op`, also name those (descending and environment kernels).
//  - The kernels write every step as one `join` (leg_list.hpp): result, first operand, second
//    operand, the joined legs {leg of first, leg of second}, the result's layout; each family of
//    kernels keeps one layout. A rank-6 product of two rank-4 tensors that one step alone reads
//    is handed to that step as a `product` instead of being stored: the same steps, the same
//    bits. The last step writes straight into the kernel's output, which
//    then takes the generic names of its role.
//  - Each kernel's comment draws its closed network and gives its "Cost:" with every bond
//    dimension chi: a step that sums two tensors with n distinct legs between them costs chi^n.
#ifndef MERA_NETWORK_KERNEL_FRAGMENT_HPP
#define MERA_NETWORK_KERNEL_FRAGMENT_HPP

#include "network/leg_list.hpp"
#include "network/leg_names.hpp"
#include "tensor/tensor.hpp"

namespace contract {

using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;

struct FragmentMirrors {
    Tensor4 det1p, iso1p, iso2p;
};

inline FragmentMirrors name_fragment(Tensor4& det1, Tensor4& iso1, Tensor4& iso2)
{
    FragmentMirrors m{mirror_copy(det1), mirror_copy(iso1), mirror_copy(iso2)};
    give_kernel_names(det1, KernelTensor::det1);
    give_kernel_names(m.det1p, KernelTensor::det1p);
    give_kernel_names(iso1, KernelTensor::iso1);
    give_kernel_names(m.iso1p, KernelTensor::iso1p);
    give_kernel_names(iso2, KernelTensor::iso2);
    give_kernel_names(m.iso2p, KernelTensor::iso2p);
    return m;
}

inline FragmentMirrors name_fragment(Tensor4& det1, Tensor4& iso1, Tensor4& iso2, Tensor4& rho)
{
    give_kernel_names(rho, KernelTensor::rho);
    return name_fragment(det1, iso1, iso2);
}

inline FragmentMirrors name_fragment(Tensor4& det1, Tensor4& iso1, Tensor4& iso2, Tensor4& rho, Tensor4& op)
{
    give_kernel_names(op, KernelTensor::op);
    return name_fragment(det1, iso1, iso2, rho);
}

}  // namespace contract

#endif  // MERA_NETWORK_KERNEL_FRAGMENT_HPP
