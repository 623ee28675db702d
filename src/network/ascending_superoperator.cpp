#include "network/ascending_superoperator.hpp"

#include "network/kernel_fragment.hpp"

// Every step lays out its result as the tensor's call operator does (`exchange_order`), and each
// intermediate is discarded once the next step has read it.

namespace contract {

// Position a: op_in on (s0, s1) = (iso1.downm, det1.downleft). Legs marked x are traced against
// the mirror copies, which close the picture from below as its reflection.
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       |        +-[det1]-+       x       x
//             |          |      x
//            [====op_in===]
//             s0         s1
//
// Cost: chi^8 (2 steps), chi^7 (4 steps).
void ascending_superoperator_a(Tensor4 det1, Tensor4 iso1, Tensor4 iso2, Tensor4 op_in, Tensor4& op_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    Tensor6 t2, t3;
    Tensor4 t4;
    join(t2, product(op_in, det1, {{si2, det1_downleft}}, exchange_order), iso1,
         {{si1, iso1_downm}, {det1_upleft, iso1_downright}}, exchange_order);
    join(t3, t2, det1p, {{so2, det1p_downleft}, {det1_downright, det1p_downright}}, exchange_order);
    discard(t2);
    join(t4, t3, iso1p, {{iso1_downleft, iso1p_downleft}, {so1, iso1p_downm}, {det1p_upleft, iso1p_downright}},
         exchange_order);
    discard(t3);
    join(op_out, product(t4, iso2, {{det1_upright, iso2_downleft}}, exchange_order), iso2p,
         {{det1p_upright, iso2p_downleft}, {iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}},
         exchange_order);
    rename_legs(op_out, {{iso1_up, si1}, {iso2_up, si2}, {iso1p_up, so1}, {iso2p_up, so2}});
}

// Position b: op_in on (s1, s2) = (det1.downleft, det1.downright). A tree rather than a chain:
// the operator meets only det1 and its mirror, and each isometry closes with its own mirror over
// its two outer lower legs (steps 3 and 4 do not depend on the operator).
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       x        +-[det1]-+       x       x
//                        |      |
//                       [=op_in=]
//                        s1     s2
//
// Cost: chi^6 (6 steps).
void ascending_superoperator_b(Tensor4 det1, Tensor4 iso1, Tensor4 iso2, Tensor4 op_in, Tensor4& op_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    Tensor4 t1, t2, t3, t4, t5;
    join(t1, op_in, det1, {{si1, det1_downleft}, {si2, det1_downright}}, exchange_order);
    join(t2, t1, det1p, {{so1, det1p_downleft}, {so2, det1p_downright}}, exchange_order);
    discard(t1);
    join(t3, iso1, iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}}, exchange_order);
    join(t4, iso2, iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}}, exchange_order);
    join(t5, t3, t2, {{iso1_downright, det1_upleft}, {iso1p_downright, det1p_upleft}}, exchange_order);
    discard(t2);
    discard(t3);
    join(op_out, t5, t4, {{det1_upright, iso2_downleft}, {det1p_upright, iso2p_downleft}}, exchange_order);
    rename_legs(op_out, {{iso1_up, si1}, {iso2_up, si2}, {iso1p_up, so1}, {iso2p_up, so2}});
}

// Position c: op_in on (s2, s3) = (det1.downright, iso2.downm), the mirror image of position a;
// steps 5 and 6 take iso1p before iso1.
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       x        +-[det1]-+       |       x
//                        x      |       |
//                              [===op_in==]
//                               s2       s3
//
// Cost: chi^8 (2 steps), chi^7 (4 steps).
void ascending_superoperator_c(Tensor4 det1, Tensor4 iso1, Tensor4 iso2, Tensor4 op_in, Tensor4& op_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    Tensor6 t2, t3;
    Tensor4 t4;
    join(t2, product(op_in, det1, {{si1, det1_downright}}, exchange_order), iso2,
         {{si2, iso2_downm}, {det1_upright, iso2_downleft}}, exchange_order);
    join(t3, t2, det1p, {{det1_downleft, det1p_downleft}, {so1, det1p_downright}}, exchange_order);
    discard(t2);
    join(t4, t3, iso2p, {{det1p_upright, iso2p_downleft}, {so2, iso2p_downm}, {iso2_downright, iso2p_downright}},
         exchange_order);
    discard(t3);
    join(op_out, product(t4, iso1p, {{det1p_upleft, iso1p_downright}}, exchange_order), iso1,
         {{iso1p_downleft, iso1_downleft}, {iso1p_downm, iso1_downm}, {det1_upleft, iso1_downright}}, exchange_order);
    rename_legs(op_out, {{iso1_up, si1}, {iso2_up, si2}, {iso1p_up, so1}, {iso2p_up, so2}});
}

}  // namespace contract
