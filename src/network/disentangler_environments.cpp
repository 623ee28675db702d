#include "network/disentangler_environments.hpp"

#include "network/kernel_legs.hpp"

namespace contract {

namespace {
using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;
}  // namespace

// Operator at position a. Steps 1-5 keep six legs; steps 2, 3, 4 and 6 span eight legs.
void disentangler_leftop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 s1, s2, s3, s4, s5;
    join(s1, f.det1p, op, {{det1p_downleft, op_so2}});
    join(s2, f.iso1p, s1, {{iso1p_downright, det1p_upleft}, {iso1p_downm, op_so1}});
    join(s3, iso1, s2, {{iso1_downleft, iso1p_downleft}, {iso1_downm, op_si1}});
    join(s4, rho, s3, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}});
    join(s5, f.iso2p, s4, {{iso2p_downleft, det1p_upright}, {iso2p_up, rho_si2}});
    join(result, iso2, s5, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}, {iso2_up, rho_so2}});
    rename_legs(result, {{iso1_downright, upleft}, {iso2_downleft, upright}, {op_si2, downleft},
                         {det1p_downright, downright}});
}

// Operator at position b. The costliest step (4) spans eight legs.
void disentangler_mop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 s1, s4;
    Tensor4 s2, s3, s5;
    join(s1, f.iso1p, f.det1p, {{iso1p_downright, det1p_upleft}});
    join(s2, iso2, f.iso2p, {{iso2_downm, iso2p_downm}, {iso2_downright, iso2p_downright}});
    join(s3, rho, s2, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(s4, s1, s3, {{det1p_upright, iso2p_downleft}, {iso1p_up, rho_si1}});
    join(s5, iso1, s4, {{iso1_up, rho_so1}, {iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}});
    join(result, op, s5, {{op_so1, det1p_downleft}, {op_so2, det1p_downright}});
    rename_legs(result, {{iso1_downright, upleft}, {iso2_downleft, upright}, {op_si1, downleft},
                         {op_si2, downright}});
}

// Operator at position c, the mirror image of position a.
void disentangler_rightop(Tensor4 rho, Tensor4 op, Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4& result)
{
    EnvironmentFragment f(rho, op, iso1, iso2, det1);
    Tensor6 s1, s2, s3, s4, s5;
    join(s1, f.det1p, op, {{det1p_downright, op_so1}});
    join(s2, f.iso2p, s1, {{iso2p_downleft, det1p_upright}, {iso2p_downm, op_so2}});
    join(s3, iso2, s2, {{iso2_downright, iso2p_downright}, {iso2_downm, op_si2}});
    join(s4, rho, s3, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}});
    join(s5, f.iso1p, s4, {{iso1p_downright, det1p_upleft}, {iso1p_up, rho_si1}});
    join(result, iso1, s5, {{iso1_up, rho_so1}, {iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}});
    rename_legs(result, {{iso1_downright, upleft}, {iso2_downleft, upright}, {det1p_downleft, downleft},
                         {op_si1, downright}});
}

}  // namespace contract

