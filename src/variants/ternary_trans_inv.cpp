/*
 * Builds a network with one disentangler and one isometry per layer and evaluates a two-site
 * operator from either end. One path lifts the operator to the top site layer and takes its value
 * there; the other brings density matrices down from the top and contracts the operator with
 * rdms[0]. Both go through a virtual step at the top, which a derived network replaces while
 * keeping the loops over the layers.
 */
#include "variants/ternary_trans_inv.hpp"

#include <stdexcept>
#include <string>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"
#include "tensor/random.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

}  // namespace

TernaryTI::TernaryTI(MeraConfig& conf) : TernaryLayers(conf), transformations()
{
    int const kept_states = checked_kept_states(conf);
    for (int l = 1; l <= layers; ++l) {
        isos[l - 1] = make_iso(chi__(l - 1, chi_), chi__(l, chi_));
        dets[l - 1] = make_det(chi__(l - 1, chi_));
    }
    top = new_top(kept_states);
    Tensor3::sector_proxy configurations(top);
    for (auto const& c : configurations)
        for (auto const& idx : enumerate<3>(top(c).shape())) top(c, idx) = myrand<double>();
    top.hermitian(left, right);
}

int TernaryTI::n_tensors() const
{
    return 3;
}

int TernaryTI::inequiv_det_on_layer(int) const
{
    return 1;
}

int TernaryTI::inequiv_iso_on_layer(int) const
{
    return 1;
}

Tensor4& TernaryTI::get_tensor(const vertex& v)
{
    if (v.layer < 1 || v.layer > layers) throw std::runtime_error("No such tensor.");
    if (v.e == iso) return isos[v.layer - 1];
    if (v.e == det) return dets[v.layer - 1];
    throw std::runtime_error("No such tensor.");
}

double TernaryTI::op_exp_val(Tensor4 op)
{
    lift_to_top(op);
    return value_at_top(op);
}

void TernaryTI::lift_to_top(Tensor4& op)
{
    // Each step overwrites op with its image one site layer higher, so the layers must be taken
    // from the bottom up.
    for (int l = 0; l < layers; ++l) average_ascend_twosite(op, op, l);
}

double TernaryTI::value_at_top(Tensor4& lifted)
{
    return top_expectation(lifted, false);
}

void TernaryTI::update_rdms()
{
    set_top_rdm();
    descend_rdms();
}

void TernaryTI::set_top_rdm()
{
    // Site layers 0 to `layers` need layers + 1 entries; the lower ones get their values only in
    // descend_rdms().
    rdms.resize(layers + 1);
    Tensor4& top_rdm = rdms[layers];
    top_density_matrix(top_rdm);
    // The descent and the contraction with an operator pair legs by name, so the top matrix takes
    // the site names here.
    rename_legs(top_rdm, {{left, si1}, {right, si2}, {topp_left, so1}, {topp_right, so2}});
}

void TernaryTI::descend_rdms()
{
    // With layers = 2 this fills rdms[1] from rdms[2] through tensor layer 2, then rdms[0] from
    // rdms[1] through tensor layer 1.
    for (int l = layers - 1; l >= 0; --l) average_descend_twosite(rdms[l + 1], rdms[l], l + 1);
}

double TernaryTI::update_rdms_and_exp_val(Tensor4 op)
{
    // The value from the density matrix of the sites: the averaged descent is the adjoint of the
    // averaged ascent, so this is op_exp_val(op) up to rounding, for any tensors, without lifting
    // op through every layer again.
    update_rdms();
    tensor<double, 0, NullGroup> value;
    value.contraction(legs(si1, si2, so1, so2), op, legs(si1, si2, so1, so2), rdms[0]);
    return value;
}

Tensor4 TernaryTI::twosite_rdm(vertex target)
{
    // The bound is the current length of rdms, so while it is empty every layer is refused.
    if (target.layer < 0 || target.layer >= static_cast<int>(rdms.size()))
        throw std::runtime_error("No density matrix of site layer " + std::to_string(target.layer) + ".");
    return rdms[target.layer];
}

// The checkpoint members are in ternary_trans_inv_checkpoint.cpp.
