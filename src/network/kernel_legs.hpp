// The kernel leg names of one fragment: a disentangler `det1` between the isometry `iso1` on its
// left and `iso2` on its right, their mirror copies, a two-site operator and a density matrix.
//
// Contract:
//  - `name_det1(t)`, `name_det1p(t)`, `name_iso1(t)`, `name_iso1p(t)`, `name_iso2(t)`,
//    `name_iso2p(t)`, `name_rho(t)` and `name_op(t)` give the legs of a tensor that carries the
//    generic names of its role the kernel names (prefix, underscore, generic name), in place:
//    det1_upleft .. det1_downright, iso1_up .. iso1_downright, rho_si1 .. rho_so2,
//    op_si1 .. op_so2, and so on. Positions and data stay.
//  - `EnvironmentFragment` prepares the inputs of an environment kernel: it makes the mirror
//    copies iso1p, iso2p and det1p (in this order) from the unrenamed inputs and then gives
//    every tensor, inputs and copies, its kernel names.
#ifndef MERA_NETWORK_KERNEL_LEGS_HPP
#define MERA_NETWORK_KERNEL_LEGS_HPP

#include "network/leg_list.hpp"

inline void name_det1(tensor<double, 4, NullGroup>& t)
{
    rename_legs(
        t, {{upleft, det1_upleft}, {upright, det1_upright}, {downleft, det1_downleft}, {downright, det1_downright}});
}

inline void name_det1p(tensor<double, 4, NullGroup>& t)
{
    rename_legs(
        t,
        {{upleft, det1p_upleft}, {upright, det1p_upright}, {downleft, det1p_downleft}, {downright, det1p_downright}});
}

inline void name_iso1(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{up, iso1_up}, {downleft, iso1_downleft}, {downm, iso1_downm}, {downright, iso1_downright}});
}

inline void name_iso1p(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{up, iso1p_up}, {downleft, iso1p_downleft}, {downm, iso1p_downm}, {downright, iso1p_downright}});
}

inline void name_iso2(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{up, iso2_up}, {downleft, iso2_downleft}, {downm, iso2_downm}, {downright, iso2_downright}});
}

inline void name_iso2p(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{up, iso2p_up}, {downleft, iso2p_downleft}, {downm, iso2p_downm}, {downright, iso2p_downright}});
}

inline void name_rho(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{si1, rho_si1}, {si2, rho_si2}, {so1, rho_so1}, {so2, rho_so2}});
}

inline void name_op(tensor<double, 4, NullGroup>& t)
{
    rename_legs(t, {{si1, op_si1}, {si2, op_si2}, {so1, op_so1}, {so2, op_so2}});
}

struct EnvironmentFragment {
    EnvironmentFragment(tensor<double, 4, NullGroup>& rho, tensor<double, 4, NullGroup>& op,
                        tensor<double, 4, NullGroup>& iso1, tensor<double, 4, NullGroup>& iso2,
                        tensor<double, 4, NullGroup>& det1)
        : iso1p(mirror_copy(iso1)), iso2p(mirror_copy(iso2)), det1p(mirror_copy(det1))
    {
        name_rho(rho);
        name_op(op);
        name_det1(det1);
        name_iso1(iso1);
        name_iso2(iso2);
        name_iso1p(iso1p);
        name_iso2p(iso2p);
        name_det1p(det1p);
    }

    tensor<double, 4, NullGroup> iso1p;
    tensor<double, 4, NullGroup> iso2p;
    tensor<double, 4, NullGroup> det1p;
};

#endif  // MERA_NETWORK_KERNEL_LEGS_HPP
