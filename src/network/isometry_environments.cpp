#include "network/isometry_environments.hpp"

#include "network/environment_steps.hpp"
#include "network/kernel_fragment.hpp"

// Every step lays out its result in storage order (`stored_order`), and each intermediate is
// discarded once the steps after it no longer read it.

namespace contract {

namespace {

// The kernels with the operator at position a or c begin with the same three steps: det1p x
// op, then det1 x that (the disentangler steps), then the mirror of the isometry beside the
// operator (iso1p at a, iso2p at c) x that (the isometry step). The rest of each kernel takes the
// result of the three (`shared`) and, when `release_shared` is set, discards it as soon as it
// has read it.
using DisentanglerSteps = Tensor6 (*)(Tensor4& det1, Tensor4& det1p, Tensor4& op);
using IsometryStep = Tensor6 (*)(Tensor4& mirror, Tensor6& steps);
using Rest = void (*)(Tensor4& rho, Tensor4& iso1, Tensor4& iso2, FragmentMirrors& m, Tensor6& shared,
                      bool release_shared, Tensor4& result);

Tensor6 disentangler_steps_at_a(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 result;
    join(result, det1, product(det1p, op, {{det1p_downleft, op_so2}}, stored_order),
         {{det1_downleft, op_si2}, {det1_downright, det1p_downright}}, stored_order);
    return result;
}

Tensor6 disentangler_steps_at_c(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 result;
    join(result, det1, product(det1p, op, {{det1p_downright, op_so1}}, stored_order),
         {{det1_downleft, det1p_downleft}, {det1_downright, op_si1}}, stored_order);
    return result;
}

// `mirror` is iso1p.
Tensor6 isometry_step_at_a(Tensor4& mirror, Tensor6& steps)
{
    Tensor6 result;
    join(result, mirror, steps, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}}, stored_order);
    return result;
}

// `mirror` is iso2p.
Tensor6 isometry_step_at_c(Tensor4& mirror, Tensor6& steps)
{
    Tensor6 result;
    join(result, mirror, steps, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}}, stored_order);
    return result;
}

// environment_leftop_a after the shared steps.
void iso1_rest_at_a(Tensor4& rho, Tensor4&, Tensor4& iso2, FragmentMirrors& m, Tensor6& shared, bool release_shared,
                    Tensor4& result)
{
    Tensor4 right = rho_over_iso2(rho, iso2, m.iso2p);
    join(result, right, shared, {{iso2_downleft, det1_upright}, {iso2p_downleft, det1p_upright}, {rho_si1, iso1p_up}},
         stored_order);
    if (release_shared) discard(shared);
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {op_si1, downm}, {det1_upleft, downright}});
}

// environment_rightop_a after the shared steps.
void iso1_rest_at_c(Tensor4& rho, Tensor4&, Tensor4& iso2, FragmentMirrors& m, Tensor6& shared, bool release_shared,
                    Tensor4& result)
{
    Tensor4 s4, s5;
    join(s4, iso2, shared, {{iso2_downleft, det1_upright}, {iso2_downright, iso2p_downright}, {iso2_downm, op_si2}},
         stored_order);
    if (release_shared) discard(shared);
    join(s5, rho, s4, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}}, stored_order);
    join(result, m.iso1p, s5, {{iso1p_up, rho_si1}, {iso1p_downright, det1p_upleft}}, stored_order);
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// environment_leftop_b after the shared steps, the mirror image of iso1_rest_at_c.
void iso2_rest_at_a(Tensor4& rho, Tensor4& iso1, Tensor4&, FragmentMirrors& m, Tensor6& shared, bool release_shared,
                    Tensor4& result)
{
    Tensor4 s4, s5;
    join(s4, iso1, shared, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}, {iso1_downright, det1_upleft}},
         stored_order);
    if (release_shared) discard(shared);
    join(s5, rho, s4, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}}, stored_order);
    join(result, m.iso2p, s5, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}}, stored_order);
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm}, {iso2p_downright, downright}});
}

// environment_rightop_b after the shared steps, the mirror image of iso1_rest_at_a.
void iso2_rest_at_c(Tensor4& rho, Tensor4& iso1, Tensor4&, FragmentMirrors& m, Tensor6& shared, bool release_shared,
                    Tensor4& result)
{
    Tensor4 left = rho_over_iso1(rho, iso1, m.iso1p);
    join(result, left, shared, {{rho_si2, iso2p_up}, {iso1p_downright, det1p_upleft}, {iso1_downright, det1_upleft}},
         stored_order);
    if (release_shared) discard(shared);
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {op_si2, downm}, {iso2p_downright, downright}});
}

struct Split {
    bool at_a;  // the operator at position a (the isometry step takes iso1p), else at c (iso2p)
    DisentanglerSteps steps;
    IsometryStep isometry_step;
    Rest rest;
};

// The steps and the rest of each kernel, in the order of SharedStepKernel.
Split split_of(SharedStepKernel kernel)
{
    static Split const splits[4] = {{true, disentangler_steps_at_a, isometry_step_at_a, iso1_rest_at_a},
                                    {false, disentangler_steps_at_c, isometry_step_at_c, iso1_rest_at_c},
                                    {true, disentangler_steps_at_a, isometry_step_at_a, iso2_rest_at_a},
                                    {false, disentangler_steps_at_c, isometry_step_at_c, iso2_rest_at_c}};
    return splits[static_cast<int>(kernel)];
}

// A kernel that begins with the shared steps: the fragment is named, the steps are made, or
// taken from `given` (made by the same contractions on the same operands, `given_upto` of them,
// and discarded after use when `release_given` is set), then the rest runs.
void run_split(SharedStepKernel kernel, Tensor6* given, SharedSteps given_upto, bool release_given, Tensor4& rho,
               Tensor4& op, Tensor4& iso1, Tensor4& iso2, Tensor4& det1, Tensor4& result)
{
    Split const split = split_of(kernel);
    FragmentMirrors m = name_fragment(det1, iso1, iso2, rho, op);
    if (given && given_upto == SharedSteps::isometry) {
        split.rest(rho, iso1, iso2, m, *given, release_given, result);
        return;
    }
    Tensor6 own_steps;
    Tensor6& steps = given ? *given : own_steps;
    if (!given) own_steps = split.steps(det1, m.det1p, op);
    Tensor6 shared = split.isometry_step(split.at_a ? m.iso1p : m.iso2p, steps);
    if (!given || release_given) discard(steps);
    split.rest(rho, iso1, iso2, m, shared, true, result);
}

}  // namespace

// iso1 cut out (marked {}), op at position a = (s0, s1). Legs marked x are traced against the
// mirror copies, which close the picture from below as its reflection.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----{iso1}-----+                +-----[iso2]-----+
//     x       |        +-----[det1]-----+       x        x
//             |          |          x
//            [=====op=====]
//             s0         s1
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void environment_leftop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(SharedStepKernel::leftop_a, nullptr, SharedSteps::disentangler, false, rho, op, iso1, iso2, det1, result);
}

// iso1 cut out, op at position b = (s1, s2).
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----{iso1}-----+                +-----[iso2]-----+
//     x       x        +-----[det1]-----+       x        x
//                        |          |
//                       [=====op=====]
//                        s1         s2
//
// Cost: chi^8 (1 step), chi^7 (2 steps), chi^6 (3 steps).
void environment_mop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho, op);
    Tensor4 s1;
    join(s1, det1, op, {{det1_downleft, op_si1}, {det1_downright, op_si2}}, stored_order);
    Tensor6 s5 = position_b_without_iso1_det1(rho, iso1p, det1p, iso2, iso2p);
    join(result, s1, s5, {{det1_upright, iso2_downleft}, {op_so1, det1p_downleft}, {op_so2, det1p_downright}},
         stored_order);
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// iso1 cut out, op at position c = (s2, s3).
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----{iso1}-----+                +-----[iso2]-----+
//     x       x        +-----[det1]-----+       |        x
//                        x          |           |
//                                  [=====op=====]
//                                   s2         s3
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void environment_rightop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(SharedStepKernel::rightop_a, nullptr, SharedSteps::disentangler, false, rho, op, iso1, iso2, det1,
              result);
}

// iso2 cut out, op at position a = (s0, s1), the mirror image of environment_rightop_a.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----{iso2}-----+
//     x       |        +-----[det1]-----+       x        x
//             |          |          x
//            [=====op=====]
//             s0         s1
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void environment_leftop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(SharedStepKernel::leftop_b, nullptr, SharedSteps::disentangler, false, rho, op, iso1, iso2, det1, result);
}

// iso2 cut out, op at position b = (s1, s2), the mirror image of environment_mop_a.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----{iso2}-----+
//     x       x        +-----[det1]-----+       x        x
//                        |          |
//                       [=====op=====]
//                        s1         s2
//
// Cost: chi^8 (1 step), chi^7 (2 steps), chi^6 (3 steps).
void environment_mop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho, op);
    Tensor4 s1;
    Tensor6 s5;
    join(s1, det1, op, {{det1_downleft, op_si1}, {det1_downright, op_si2}}, stored_order);
    Tensor4 s4 = rho_over_iso1(rho, iso1, iso1p);
    join(s5, product(iso2p, det1p, {{iso2p_downleft, det1p_upright}}, stored_order), s4,
         {{det1p_upleft, iso1p_downright}, {iso2p_up, rho_si2}}, stored_order);
    discard(s4);
    join(result, s1, s5, {{op_so1, det1p_downleft}, {op_so2, det1p_downright}, {det1_upleft, iso1_downright}},
         stored_order);
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm}, {iso2p_downright, downright}});
}

// iso2 cut out, op at position c = (s2, s3), the mirror image of environment_leftop_a.
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----{iso2}-----+
//     x       x        +-----[det1]-----+       |        x
//                        x          |           |
//                                  [=====op=====]
//                                   s2         s3
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void environment_rightop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(SharedStepKernel::rightop_b, nullptr, SharedSteps::disentangler, false, rho, op, iso1, iso2, det1,
              result);
}

Tensor6 disentangler_steps(SharedStepKernel kernel, Tensor4 op, Tensor4 det1)
{
    Tensor4 det1p = mirror_copy(det1);
    give_kernel_names(op, KernelTensor::op);
    give_kernel_names(det1, KernelTensor::det1);
    give_kernel_names(det1p, KernelTensor::det1p);
    return split_of(kernel).steps(det1, det1p, op);
}

Tensor6 shared_steps(SharedStepKernel kernel, Tensor4 op, Tensor4 det1, Tensor4 iso)
{
    Split const split = split_of(kernel);
    Tensor6 steps = disentangler_steps(kernel, op, det1);
    // Only the mirror of the isometry beside the operator enters the isometry step.
    Tensor4 mirror = mirror_copy(iso);
    give_kernel_names(mirror, split.at_a ? KernelTensor::iso1p : KernelTensor::iso2p);
    return split.isometry_step(mirror, steps);
}

void environment_after_steps(SharedStepKernel kernel, SharedSteps upto, Tensor6& steps, Tensor4 rho, Tensor4 op,
                             Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(kernel, &steps, upto, false, rho, op, iso1, iso2, det1, result);
}

void environment_after_steps(SharedStepKernel kernel, SharedSteps upto, Tensor6&& steps, Tensor4 rho, Tensor4 op,
                             Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(kernel, &steps, upto, true, rho, op, iso1, iso2, det1, result);
}

}  // namespace contract
