#include "variants/ternary_trans_inv.hpp"

#include <stdexcept>
#include <string>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"
#include "network/parallel_iterations.hpp"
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
    rdms.resize(layers + 1);
    Tensor4& top_rdm = rdms[layers];
    top_density_matrix(top_rdm);
    rename_legs(top_rdm, {{left, si1}, {right, si2}, {topp_left, so1}, {topp_right, so2}});
}

void TernaryTI::descend_rdms()
{
    for (int l = layers - 1; l >= 0; --l) average_descend_twosite(rdms[l + 1], rdms[l], l + 1);
}

double TernaryTI::update_rdms_and_exp_val(Tensor4 op)
{
    // The descents write the density matrices below the top site layer; the ascents lift op and
    // keep their results; both read the layers' tensors (copies are made for the kernels) and
    // neither touches what set_top_rdm makes before them and value_at_top reads after them. Up to four times the size at which the averaged
    // maps run their positions one after the other, the two walks run at the same time (in
    // that range one kernel of each is alive at a time); above it, one after the other, to keep
    // one kernel's temporaries alive.
    set_top_rdm();
    auto const walk = [&](int task) {
        if (task == 0)
            descend_rdms();
        else
            lift_to_top(op);
    };
    if (iterations_overlap(2, largest_product() / 4)) {
        share_work(2, walk);
    } else {
        walk(0);
        walk(1);
    }
    return value_at_top(op);
}

Tensor4 TernaryTI::twosite_rdm(vertex target)
{
    if (target.layer < 0 || target.layer >= static_cast<int>(rdms.size()))
        throw std::runtime_error("No density matrix of site layer " + std::to_string(target.layer) + ".");
    return rdms[target.layer];
}

// The checkpoint members are in ternary_trans_inv_checkpoint.cpp.
