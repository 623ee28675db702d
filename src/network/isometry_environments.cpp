#include "network/isometry_environments.hpp"

#include "network/kernel_legs.hpp"
#include "network/parallel_iterations.hpp"
#include "network/ternary_structure.hpp"

namespace contract {

namespace {
using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;
}  // namespace

// Target iso1, operator at position a. Steps 4 and 5 span eight legs.
void environment_leftop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor4 s1, s2;
    Tensor6 s3, s4, s5;
    join(s1, iso2, f.iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}});
    join(s2, rho, s1, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(s3, f.det1p, op, {{det1p_downleft, op_so2}});
    join(s4, det1, s3, {{det1_downleft, op_si2}, {det1_downright, det1p_downright}});
    join(s5, f.iso1p, s4, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}});
    join(result, s2, s5, {{iso2_downleft, det1_upright}, {iso2p_downleft, det1p_upright}, {rho_si1, iso1p_up}});
    rename_legs(result, {{rho_so1, up}, {iso1p_downleft, downleft}, {op_si1, downm}, {det1_upleft, downright}});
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
    rename_legs(result,
                {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// Target iso1, operator at position c. Steps 2 and 3 span eight legs.
void environment_rightop_a(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 s1, s2, s3;
    Tensor4 s4, s5;
    join(s1, f.det1p, op, {{det1p_downright, op_so1}});
    join(s2, det1, s1, {{det1_downleft, det1p_downleft}, {det1_downright, op_si1}});
    join(s3, f.iso2p, s2, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}});
    join(s4, iso2, s3, {{iso2_downleft, det1_upright}, {iso2_downright, iso2p_downright}, {iso2_downm, op_si2}});
    join(s5, rho, s4, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(result, f.iso1p, s5, {{iso1p_up, rho_si1}, {iso1p_downright, det1p_upleft}});
    rename_legs(result,
                {{rho_so1, up}, {iso1p_downleft, downleft}, {iso1p_downm, downm}, {det1_upleft, downright}});
}

// Target iso2, operator at position a, the mirror image of rightop_a.
void environment_leftop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 s1, s2, s3;
    Tensor4 s4, s5;
    join(s1, f.det1p, op, {{det1p_downleft, op_so2}});
    join(s2, det1, s1, {{det1_downleft, op_si2}, {det1_downright, det1p_downright}});
    join(s3, f.iso1p, s2, {{iso1p_downm, op_so1}, {iso1p_downright, det1p_upleft}});
    join(s4, iso1, s3, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}, {iso1_downright, det1_upleft}});
    join(s5, rho, s4, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(result, f.iso2p, s5, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}});
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm},
                         {iso2p_downright, downright}});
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
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {iso2p_downm, downm},
                         {iso2p_downright, downright}});
}

// Target iso2, operator at position c, the mirror image of leftop_a.
void environment_rightop_b(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor4 s1, s2;
    Tensor6 s3, s4, s5;
    join(s1, iso1, f.iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}});
    join(s2, rho, s1, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(s3, f.det1p, op, {{det1p_downright, op_so1}});
    join(s4, det1, s3, {{det1_downleft, det1p_downleft}, {det1_downright, op_si1}});
    join(s5, f.iso2p, s4, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}});
    join(result, s2, s5, {{rho_si2, iso2p_up}, {iso1p_downright, det1p_upleft}, {iso1_downright, det1_upleft}});
    rename_legs(result, {{rho_so2, up}, {det1_upright, downleft}, {op_si2, downm}, {iso2p_downright, downright}});
}

}  // namespace contract

// The isometry sits in two fragments: as the right isometry of disentangler k (set 1, the
// operators op1..op3) and as the left isometry of disentangler k+1 (set 2, op4..op6). The six
// kernels are added strictly left to right after the loop.
tensor<double, 4, NullGroup> TernaryStructure::isometry_environment(
    vertex target, tensor<double, 4, NullGroup>& op1, tensor<double, 4, NullGroup>& op2,
    tensor<double, 4, NullGroup>& op3, tensor<double, 4, NullGroup>& op4, tensor<double, 4, NullGroup>& op5,
    tensor<double, 4, NullGroup>& op6)
{
    using Tensor4 = tensor<double, 4, NullGroup>;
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
    Tensor4 parts[6];
    parallel_iterations(6, double(det1_1.size()) * double(iso2_1.size()), [&](int i) {
        Tensor4 const& o = *ops[i];
        switch (i) {
            case 0: contract::environment_leftop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[0]); break;
            case 1: contract::environment_mop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[1]); break;
            case 2: contract::environment_rightop_b(rho_1, o, iso1_1, iso2_1, det1_1, parts[2]); break;
            case 3: contract::environment_leftop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[3]); break;
            case 4: contract::environment_mop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[4]); break;
            case 5: contract::environment_rightop_a(rho_2, o, iso1_2, iso2_2, det1_2, parts[5]); break;
        }
    });
    auto const names = legs(up, downleft, downright, downm);
    Tensor4 result(parts[0]);
    for (int i = 1; i < 6; ++i) result = result(names) + parts[i](names);
    return result;
}
