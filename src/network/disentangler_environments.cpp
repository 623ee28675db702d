#include "network/disentangler_environments.hpp"

#include <utility>

#include "network/descending_superoperator.hpp"
#include "network/kernel_fragment.hpp"

// Every step lays out its result in storage order (`stored_order`), except those that
// disentangler_mop takes from the descending kernel of position b, and each intermediate is
// discarded once the next step has read it.

namespace contract {

// det1 cut out (marked {}), op at position a = (s0, s1). Legs marked x are traced against the
// mirror copies, which close the picture from below as its reflection.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----[iso2]-----+
//     x       |        +-----{det1}-----+       x        x
//             |          |          x
//            [=====op=====]
//             s0         s1
//
// Cost: chi^8 (4 steps), chi^7 (2 steps).
void disentangler_leftop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho, op);
    Tensor6 s2, s3, s4, s5;
    join(s2, iso1p, product(det1p, op, {{det1p_downleft, op_so2}}, stored_order),
         {{iso1p_downright, det1p_upleft}, {iso1p_downm, op_so1}}, stored_order);
    join(s3, iso1, s2, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}}, stored_order);
    discard(s2);
    join(s4, rho, s3, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}}, stored_order);
    discard(s3);
    join(s5, iso2p, s4, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}}, stored_order);
    discard(s4);
    join(result, iso2, s5, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}, {iso2_up, rho_so2}},
         stored_order);
    rename_legs(result,
                {{iso1_downright, upleft}, {iso2_downleft, upright}, {op_si2, downleft}, {det1p_downright, downright}});
}

// det1 cut out, op at position b = (s1, s2).
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----[iso2]-----+
//     x       x        +-----{det1}-----+       x        x
//                        |          |
//                       [=====op=====]
//                        s1         s2
//
// Steps 1 to 5 read no operator: they are those of the descending kernel of position b, which
// stops short of det1 in the same place (descend_to_disentangler_b, with that kernel's
// layouts), so that the averaged descent's result of them serves the next sweep's environment
// of the same disentangler. Step 6 joins the operator.
//
// Cost: chi^8 (1 step), chi^7 (2 steps), chi^6 (3 steps).
void disentangler_mop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    Tensor4 at_det;
    descend_to_disentangler_b(std::move(iso1), std::move(iso2), std::move(det1), std::move(rho), at_det);
    disentangler_mop(std::move(op), std::move(at_det), result);
}

void disentangler_mop(Tensor4 op, Tensor4 at_det, Tensor4& result)
{
    give_kernel_names(op, KernelTensor::op);
    join(result, op, at_det, {{op_so1, det1p_downleft}, {op_so2, det1p_downright}}, stored_order);
    rename_legs(result, {{iso1_downright, upleft}, {iso2_downleft, upright}, {op_si1, downleft}, {op_si2, downright}});
}

// det1 cut out, op at position c = (s2, s3), the mirror image of position a.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----[iso2]-----+
//     x       x        +-----{det1}-----+       |        x
//                        x          |           |
//                                  [=====op=====]
//                                   s2         s3
//
// Cost: chi^8 (4 steps), chi^7 (2 steps).
void disentangler_rightop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho, op);
    Tensor6 s2, s3, s4, s5;
    join(s2, iso2p, product(det1p, op, {{det1p_downright, op_so1}}, stored_order),
         {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}}, stored_order);
    join(s3, iso2, s2, {{iso2_downright, iso2p_downright}, {iso2_downm, op_si2}}, stored_order);
    discard(s2);
    join(s4, rho, s3, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}}, stored_order);
    discard(s3);
    join(s5, iso1p, s4, {{iso1p_downright, det1p_upleft}, {iso1p_up, rho_si1}}, stored_order);
    discard(s4);
    join(result, iso1, s5, {{iso1_up, rho_so1}, {iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}},
         stored_order);
    rename_legs(result,
                {{iso1_downright, upleft}, {iso2_downleft, upright}, {det1p_downleft, downleft}, {op_si1, downright}});
}

}  // namespace contract
