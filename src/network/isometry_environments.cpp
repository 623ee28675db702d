#include "network/isometry_environments.hpp"

#include "network/environment_steps.hpp"
#include "network/kernel_fragment.hpp"
#include "network/parallel_iterations.hpp"
#include "network/ternary_structure.hpp"

#include <cstddef>
#include <cstring>

// Every step lays out its result in storage order (`stored_order`).

namespace contract {

namespace {

// The kernels with the operator at position a or c begin with the same two steps, det1p x op
// and then det1 x that; the rest of each kernel takes their result (`steps`).
using DisentanglerSteps = Tensor6 (*)(Tensor4& det1, Tensor4& det1p, Tensor4& op);
using Rest = void (*)(Tensor4& rho, Tensor4& iso1, Tensor4& iso2, FragmentMirrors& m, Tensor6& steps, Tensor4& result);

Tensor6 disentangler_steps_at_a(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 mirror, result;
    join(mirror, det1p, op, {{det1p_downleft, op_so2}}, stored_order);
    join(result, det1, mirror, {{det1_downleft, op_si2}, {det1_downright, det1p_downright}}, stored_order);
    return result;
}

Tensor6 disentangler_steps_at_c(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 mirror, result;
    join(mirror, det1p, op, {{det1p_downright, op_so1}}, stored_order);
    join(result, det1, mirror, {{det1_downleft, det1p_downleft}, {det1_downright, op_si1}}, stored_order);
    return result;
}

// environment_leftop_a after the disentangler steps.
void iso1_rest_at_a(Tensor4& rho, Tensor4&, Tensor4& iso2, FragmentMirrors& m, Tensor6& steps, Tensor4& result)
{
    Tensor4 right = rho_over_iso2(rho, iso2, m.iso2p);
    Tensor6 left;
    join(left, m.iso1p, steps, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}}, stored_order);
    join(result, right, left, {{iso2_downleft, det1_upright}, {iso2p_downleft, det1p_upright}, {rho_si1, iso1p_up}},
         stored_order);
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {op_si1, downm}, {det1_upleft, downright}});
}

// environment_rightop_a after the disentangler steps.
void iso1_rest_at_c(Tensor4& rho, Tensor4&, Tensor4& iso2, FragmentMirrors& m, Tensor6& steps, Tensor4& result)
{
    Tensor6 s3;
    Tensor4 s4, s5;
    join(s3, m.iso2p, steps, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}}, stored_order);
    join(s4, iso2, s3, {{iso2_downleft, det1_upright}, {iso2_downright, iso2p_downright}, {iso2_downm, op_si2}},
         stored_order);
    join(s5, rho, s4, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}}, stored_order);
    join(result, m.iso1p, s5, {{iso1p_up, rho_si1}, {iso1p_downright, det1p_upleft}}, stored_order);
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// environment_leftop_b after the disentangler steps, the mirror image of iso1_rest_at_c.
void iso2_rest_at_a(Tensor4& rho, Tensor4& iso1, Tensor4&, FragmentMirrors& m, Tensor6& steps, Tensor4& result)
{
    Tensor6 s3;
    Tensor4 s4, s5;
    join(s3, m.iso1p, steps, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}}, stored_order);
    join(s4, iso1, s3, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}, {iso1_downright, det1_upleft}},
         stored_order);
    join(s5, rho, s4, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}}, stored_order);
    join(result, m.iso2p, s5, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}}, stored_order);
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm}, {iso2p_downright, downright}});
}

// environment_rightop_b after the disentangler steps, the mirror image of iso1_rest_at_a.
void iso2_rest_at_c(Tensor4& rho, Tensor4& iso1, Tensor4&, FragmentMirrors& m, Tensor6& steps, Tensor4& result)
{
    Tensor4 left = rho_over_iso1(rho, iso1, m.iso1p);
    Tensor6 right;
    join(right, m.iso2p, steps, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}}, stored_order);
    join(result, left, right, {{rho_si2, iso2p_up}, {iso1p_downright, det1p_upleft}, {iso1_downright, det1_upleft}},
         stored_order);
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {op_si2, downm}, {iso2p_downright, downright}});
}

struct Split {
    DisentanglerSteps steps;
    Rest rest;
};

Split split_of(SharedStepKernel kernel)
{
    switch (kernel) {
        case SharedStepKernel::leftop_a:
            return {disentangler_steps_at_a, iso1_rest_at_a};
        case SharedStepKernel::rightop_a:
            return {disentangler_steps_at_c, iso1_rest_at_c};
        case SharedStepKernel::leftop_b:
            return {disentangler_steps_at_a, iso2_rest_at_a};
        case SharedStepKernel::rightop_b:
            break;
    }
    return {disentangler_steps_at_c, iso2_rest_at_c};
}

// A kernel that begins with the disentangler steps: the fragment is named, the steps are made
// (or taken from `given`, made by the same contractions for the same op and det1), then the
// rest runs.
void run_split(SharedStepKernel kernel, Tensor6* given, Tensor4& rho, Tensor4& op, Tensor4& iso1, Tensor4& iso2,
               Tensor4& det1, Tensor4& result)
{
    Split const split = split_of(kernel);
    FragmentMirrors m = name_fragment(det1, iso1, iso2, rho, op);
    if (given) {
        split.rest(rho, iso1, iso2, m, *given, result);
        return;
    }
    Tensor6 steps = split.steps(det1, m.det1p, op);
    split.rest(rho, iso1, iso2, m, steps, result);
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
    run_split(SharedStepKernel::leftop_a, nullptr, rho, op, iso1, iso2, det1, result);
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
    run_split(SharedStepKernel::rightop_a, nullptr, rho, op, iso1, iso2, det1, result);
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
    run_split(SharedStepKernel::leftop_b, nullptr, rho, op, iso1, iso2, det1, result);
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
    Tensor6 s2, s5;
    join(s1, det1, op, {{det1_downleft, op_si1}, {det1_downright, op_si2}}, stored_order);
    join(s2, iso2p, det1p, {{iso2p_downleft, det1p_upright}}, stored_order);
    Tensor4 s4 = rho_over_iso1(rho, iso1, iso1p);
    join(s5, s2, s4, {{det1p_upleft, iso1p_downright}, {iso2p_up, rho_si2}}, stored_order);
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
    run_split(SharedStepKernel::rightop_b, nullptr, rho, op, iso1, iso2, det1, result);
}

Tensor6 disentangler_steps(SharedStepKernel kernel, Tensor4 op, Tensor4 det1)
{
    Tensor4 det1p = mirror_copy(det1);
    give_kernel_names(op, KernelTensor::op);
    give_kernel_names(det1, KernelTensor::det1);
    give_kernel_names(det1p, KernelTensor::det1p);
    return split_of(kernel).steps(det1, det1p, op);
}

void environment_after_steps(SharedStepKernel kernel, Tensor6& steps, Tensor4 rho, Tensor4 op, Tensor4 iso1,
                             Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    run_split(kernel, &steps, rho, op, iso1, iso2, det1, result);
}

}  // namespace contract

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;

// Same leg names in the same order and the same bits in every element.
bool same_bits(Tensor4 const& a, Tensor4 const& b)
{
    IndexVector<4, Index> const na = a.getNames(), nb = b.getNames();
    for (int k = 0; k < 4; ++k)
        if (!(na[k] == nb[k])) return false;
    Tensor4::sector_proxy const sa(a), sb(b);
    if (sa.size() != sb.size()) return false;
    for (std::size_t s = 0; s < sa.size(); ++s) {
        if (!(sa[s] == sb[s])) return false;
        simple_tensor<double, 4> const& x = a(sa[s]);
        simple_tensor<double, 4> const& y = b(sb[s]);
        if (!(x.shape() == y.shape())) return false;
        for (auto const& idx : enumerate<4>(x.shape())) {
            double const u = a(sa[s], idx), v = b(sb[s], idx);
            if (std::memcmp(&u, &v, sizeof u) != 0) return false;
        }
    }
    return true;
}

}  // namespace

// The isometry sits in two fragments: as the right isometry of disentangler k (set 1, the
// operators op1..op3) and as the left isometry of disentangler k+1 (set 2, op4..op6). The six
// kernels are added strictly left to right after the loop.
//
// When both fragments have the same disentangler (one disentangler per layer) and the same
// operator at position a (or c), the steps det1p x op and det1 x that are the same in the
// kernels of set 1 and set 2 for that position: they are made once, before the loop, by the
// same contractions on the same operands, so the values are those of the separate kernels.
tensor<double, 4, NullGroup> TernaryStructure::isometry_environment(vertex target, tensor<double, 4, NullGroup>& op1,
                                                                    tensor<double, 4, NullGroup>& op2,
                                                                    tensor<double, 4, NullGroup>& op3,
                                                                    tensor<double, 4, NullGroup>& op4,
                                                                    tensor<double, 4, NullGroup>& op5,
                                                                    tensor<double, 4, NullGroup>& op6)
{
    int const L = target.layer;
    int const k = target.idx;
    Tensor4 const rho_1 = twosite_rdm(wrap(vertex(L, k - 1, site)));
    Tensor4 const iso1_1(get_tensor(wrap(vertex(L, k - 1, iso))));
    Tensor4 const iso2_1(get_tensor(target));
    Tensor4 const det1_1(get_tensor(vertex(L, k, det)));
    Tensor4 const rho_2 = twosite_rdm(vertex(L, k, site));
    Tensor4 const& iso1_2 = iso2_1;
    Tensor4 const iso2_2(get_tensor(wrap(vertex(L, k + 1, iso))));
    Tensor4 const det1_2(get_tensor(wrap(vertex(L, k + 1, det))));
    Tensor4 const* const ops[6] = {&op1, &op2, &op3, &op4, &op5, &op6};
    double const largest_product = double(det1_1.size()) * double(iso2_1.size());

    bool const same_det = same_bits(det1_1, det1_2);
    bool const share_a = same_det && same_bits(op1, op4);
    bool const share_c = same_det && same_bits(op3, op6);
    // Set 2's kernels read their own copy when the iterations may run side by side (the
    // contractions rewrite the cached matrix view of an operand).
    bool const own_copies = runs_side_by_side(6, largest_product);
    Tensor6 at_a_1, at_c_1, at_a_2, at_c_2;
    if (share_a) {
        at_a_1 = contract::disentangler_steps(contract::SharedStepKernel::leftop_b, op1, det1_1);
        if (own_copies) at_a_2 = at_a_1;
    }
    if (share_c) {
        at_c_1 = contract::disentangler_steps(contract::SharedStepKernel::rightop_b, op3, det1_1);
        if (own_copies) at_c_2 = at_c_1;
    }
    Tensor6& at_a_for_2 = own_copies ? at_a_2 : at_a_1;
    Tensor6& at_c_for_2 = own_copies ? at_c_2 : at_c_1;

    Tensor4 parts[6];
    parallel_iterations(6, largest_product, [&](int i) {
        Tensor4 const& o = *ops[i];
        switch (i) {
            case 0:
                if (share_a)
                    contract::environment_after_steps(contract::SharedStepKernel::leftop_b, at_a_1, rho_1, o, iso1_1,
                                                      iso2_1, det1_1, parts[0]);
                else
                    contract::environment_leftop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[0]);
                break;
            case 1:
                contract::environment_mop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[1]);
                break;
            case 2:
                if (share_c)
                    contract::environment_after_steps(contract::SharedStepKernel::rightop_b, at_c_1, rho_1, o, iso1_1,
                                                      iso2_1, det1_1, parts[2]);
                else
                    contract::environment_rightop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[2]);
                break;
            case 3:
                if (share_a)
                    contract::environment_after_steps(contract::SharedStepKernel::leftop_a, at_a_for_2, rho_2, o,
                                                      iso1_2, iso2_2, det1_2, parts[3]);
                else
                    contract::environment_leftop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[3]);
                break;
            case 4:
                contract::environment_mop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[4]);
                break;
            case 5:
                if (share_c)
                    contract::environment_after_steps(contract::SharedStepKernel::rightop_a, at_c_for_2, rho_2, o,
                                                      iso1_2, iso2_2, det1_2, parts[5]);
                else
                    contract::environment_rightop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[5]);
                break;
        }
    });
    auto const names = legs(up, downleft, downright, downm);
    Tensor4 result(parts[0]);
    for (int i = 1; i < 6; ++i) result = result(names) + parts[i](names);
    return result;
}
