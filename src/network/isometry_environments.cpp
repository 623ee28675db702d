#include "network/isometry_environments.hpp"

#include "network/kernel_legs.hpp"
#include "network/parallel_iterations.hpp"
#include "network/ternary_structure.hpp"

#include <cstddef>
#include <cstring>

namespace contract {

namespace {
using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;
}  // namespace

// The steps that the kernels with the operator at position a share: det1p x op, then det1 x
// that (the steps 3-4 of leftop_a and 1-2 of leftop_b). The first spans seven legs, the second
// eight. The inputs carry their kernel names.
Tensor6 det_op_at_a(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 s3, s4;
    join(s3, det1p, op, {{det1p_downleft, op_so2}});
    join(s4, det1, s3, {{det1_downleft, op_si2}, {det1_downright, det1p_downright}});
    return s4;
}

// The same for position c: steps 1-2 of rightop_a and 3-4 of rightop_b.
Tensor6 det_op_at_c(Tensor4& det1, Tensor4& det1p, Tensor4& op)
{
    Tensor6 s1, s2;
    join(s1, det1p, op, {{det1p_downright, op_so1}});
    join(s2, det1, s1, {{det1_downleft, det1p_downleft}, {det1_downright, op_si1}});
    return s2;
}

// leftop_a after its shared steps, `det_op` being their result.
void leftop_a_rest(Tensor4& rho, Tensor4& iso2, EnvironmentFragment& f, Tensor6& det_op, Tensor4& result)
{
    Tensor4 s1, s2;
    Tensor6 s5;
    join(s1, iso2, f.iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}});
    join(s2, rho, s1, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(s5, f.iso1p, det_op, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}});
    join(result, s2, s5, {{iso2_downleft, det1_upright}, {iso2p_downleft, det1p_upright}, {rho_si1, iso1p_up}});
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {op_si1, downm}, {det1_upleft, downright}});
}

// Target iso1, operator at position a. Steps 4 and 5 span eight legs.
void environment_leftop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 det_op = det_op_at_a(det1, f.det1p, op);
    leftop_a_rest(rho, iso2, f, det_op, result);
}

// Target iso1, operator at position b. Step 5 spans eight legs.
void environment_mop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor4 s1, s3, s4;
    Tensor6 s2, s5;
    join(s1, det1, op, {{det1_downleft, op_si1}, {det1_downright, op_si2}});
    join(s2, f.iso1p, f.det1p, {{iso1p_downright, det1p_upleft}});
    join(s3, iso2, f.iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}});
    join(s4, rho, s3, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(s5, s2, s4, {{det1p_upright, iso2p_downleft}, {iso1p_up, rho_si1}});
    join(result, s1, s5, {{det1_upright, iso2_downleft}, {op_so1, det1p_downleft}, {op_so2, det1p_downright}});
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

void rightop_a_rest(Tensor4& rho, Tensor4& iso2, EnvironmentFragment& f, Tensor6& det_op, Tensor4& result)
{
    Tensor6 s3;
    Tensor4 s4, s5;
    join(s3, f.iso2p, det_op, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}});
    join(s4, iso2, s3, {{iso2_downleft, det1_upright}, {iso2_downright, iso2p_downright}, {iso2_downm, op_si2}});
    join(s5, rho, s4, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(result, f.iso1p, s5, {{iso1p_up, rho_si1}, {iso1p_downright, det1p_upleft}});
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// Target iso1, operator at position c. Steps 2 and 3 span eight legs.
void environment_rightop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 det_op = det_op_at_c(det1, f.det1p, op);
    rightop_a_rest(rho, iso2, f, det_op, result);
}

void leftop_b_rest(Tensor4& rho, Tensor4& iso1, EnvironmentFragment& f, Tensor6& det_op, Tensor4& result)
{
    Tensor6 s3;
    Tensor4 s4, s5;
    join(s3, f.iso1p, det_op, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}});
    join(s4, iso1, s3, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}, {iso1_downright, det1_upleft}});
    join(s5, rho, s4, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(result, f.iso2p, s5, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}});
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm}, {iso2p_downright, downright}});
}

// Target iso2, operator at position a, the mirror image of rightop_a.
void environment_leftop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 det_op = det_op_at_a(det1, f.det1p, op);
    leftop_b_rest(rho, iso1, f, det_op, result);
}

// Target iso2, operator at position b, the mirror image of mop_a.
void environment_mop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor4 s1, s3, s4;
    Tensor6 s2, s5;
    join(s1, det1, op, {{det1_downleft, op_si1}, {det1_downright, op_si2}});
    join(s2, f.iso2p, f.det1p, {{iso2p_downleft, det1p_upright}});
    join(s3, iso1, f.iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}});
    join(s4, rho, s3, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(s5, s2, s4, {{det1p_upleft, iso1p_downright}, {iso2p_up, rho_si2}});
    join(result, s1, s5, {{op_so1, det1p_downleft}, {op_so2, det1p_downright}, {det1_upleft, iso1_downright}});
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm}, {iso2p_downright, downright}});
}

void rightop_b_rest(Tensor4& rho, Tensor4& iso1, EnvironmentFragment& f, Tensor6& det_op, Tensor4& result)
{
    Tensor4 s1, s2;
    Tensor6 s5;
    join(s1, iso1, f.iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}});
    join(s2, rho, s1, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(s5, f.iso2p, det_op, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}});
    join(result, s2, s5, {{rho_si2, iso2p_up}, {iso1p_downright, det1p_upleft}, {iso1_downright, det1_upleft}});
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {op_si2, downm}, {iso2p_downright, downright}});
}

// Target iso2, operator at position c, the mirror image of leftop_a.
void environment_rightop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 det_op = det_op_at_c(det1, f.det1p, op);
    rightop_b_rest(rho, iso1, f, det_op, result);
}

// The shared steps for a set of inputs as the kernels receive them (generic names).
using SharedSteps = Tensor6 (*)(Tensor4&, Tensor4&, Tensor4&);
Tensor6 shared_det_op(SharedSteps steps, Tensor4 op, Tensor4 det1)
{
    Tensor4 det1p = mirror_copy(det1);
    name_op(op);
    name_det1(det1);
    name_det1p(det1p);
    return steps(det1, det1p, op);
}

// A kernel of one of the two positions that share steps, after them: its fragment is made as
// in the full kernel (the operator only for its names, which the shared result already has).
using KernelRest = void (*)(Tensor4&, Tensor4&, EnvironmentFragment&, Tensor6&, Tensor4&);
void kernel_from_shared(KernelRest rest, bool other_isometry_is_iso1, Tensor4 rho, Tensor4 op, Tensor4 iso1,
                        Tensor4 iso2, Tensor4 det1, Tensor6& det_op, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    rest(rho, other_isometry_is_iso1 ? iso1 : iso2, f, det_op, result);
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
        at_a_1 = contract::shared_det_op(contract::det_op_at_a, op1, det1_1);
        if (own_copies) at_a_2 = at_a_1;
    }
    if (share_c) {
        at_c_1 = contract::shared_det_op(contract::det_op_at_c, op3, det1_1);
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
                    contract::kernel_from_shared(contract::leftop_b_rest, true, rho_1, o, iso1_1, iso2_1, det1_1,
                                                 at_a_1, parts[0]);
                else
                    contract::environment_leftop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[0]);
                break;
            case 1:
                contract::environment_mop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[1]);
                break;
            case 2:
                if (share_c)
                    contract::kernel_from_shared(contract::rightop_b_rest, true, rho_1, o, iso1_1, iso2_1, det1_1,
                                                 at_c_1, parts[2]);
                else
                    contract::environment_rightop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[2]);
                break;
            case 3:
                if (share_a)
                    contract::kernel_from_shared(contract::leftop_a_rest, false, rho_2, o, iso1_2, iso2_2, det1_2,
                                                 at_a_for_2, parts[3]);
                else
                    contract::environment_leftop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[3]);
                break;
            case 4:
                contract::environment_mop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[4]);
                break;
            case 5:
                if (share_c)
                    contract::kernel_from_shared(contract::rightop_a_rest, false, rho_2, o, iso1_2, iso2_2, det1_2,
                                                 at_c_for_2, parts[5]);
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
