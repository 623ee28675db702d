// Steps that several isometry environment kernels share (isometry_environments.cpp), on tensors
// that carry their kernel leg names (kernel_fragment.hpp). Every step lays out its result in
// storage order (`stored_order`, leg_list.hpp), as the environment kernels' own steps do; a
// kernel that takes one of these gets the same contractions, in the same layout, as if it wrote
// them out.
//
//  - `rho_over_iso1(rho, iso1, iso1p)`: iso1 and its mirror closed over their outer lower legs
//    (downleft, downm), then rho over the left upper site. Legs rho_si2, rho_so2 and the
//    isometries' downright. Cost: chi^6.
//  - `rho_over_iso2(rho, iso2, iso2p)`: the same on the right (downm, downright of iso2; the
//    right upper site). Legs rho_si1, rho_so1 and the isometries' downleft. Cost: chi^6.
//  - `position_b_without_iso1_det1(rho, iso1p, det1p, iso2, iso2p)`: the network of an
//    operator at position b with iso1, det1 and the operator left out, as the environment of
//    iso1 at position b makes it: iso1p with det1p, then with rho_over_iso2. Legs
//    iso1p_downleft, iso1p_downm, det1p_downleft, det1p_downright, rho_so1, iso2_downleft.
//    Cost: chi^8. (The environment of det1 at position b reads the same network in the layouts
//    of the descending kernel b, whose steps it takes.)
#ifndef MERA_NETWORK_ENVIRONMENT_STEPS_HPP
#define MERA_NETWORK_ENVIRONMENT_STEPS_HPP

#include "network/kernel_fragment.hpp"

namespace contract {

inline Tensor4 rho_over_iso1(Tensor4& rho, Tensor4& iso1, Tensor4& iso1p)
{
    Tensor4 closed, result;
    join(closed, iso1, iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}}, stored_order);
    join(result, rho, closed, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}}, stored_order);
    return result;
}

inline Tensor4 rho_over_iso2(Tensor4& rho, Tensor4& iso2, Tensor4& iso2p)
{
    Tensor4 closed, result;
    join(closed, iso2, iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}}, stored_order);
    join(result, rho, closed, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}}, stored_order);
    return result;
}

inline Tensor6 position_b_without_iso1_det1(Tensor4& rho, Tensor4& iso1p, Tensor4& det1p, Tensor4& iso2, Tensor4& iso2p)
{
    Tensor6 result;
    Tensor4 right = rho_over_iso2(rho, iso2, iso2p);
    join(result, product(iso1p, det1p, {{iso1p_downright, det1p_upleft}}, stored_order), right,
         {{det1p_upright, iso2p_downleft}, {iso1p_up, rho_si1}}, stored_order);
    return result;
}

}  // namespace contract

#endif  // MERA_NETWORK_ENVIRONMENT_STEPS_HPP
