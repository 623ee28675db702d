#include "variants/ternary_trans_inv.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"
#include "tensor/random.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

int checked_layers(MeraConfig& conf)
{
    int const layers = conf.get<int>("layers");
    if (layers < 0) throw std::runtime_error("The number of layers must not be negative.");
    return layers;
}

// The adjoint of the top tensor with the legs topp_left, topp_right, topp_up.
Tensor3 top_mirror(Tensor3 const& top)
{
    Tensor3 topp = mirror_copy(top);
    topp.prefix("topp");
    return topp;
}

// Full contraction of the lifted top, legs (up, on_left, on_right), with the top's adjoint:
// on_left against topp_left, on_right against topp_right, up against topp_up.
double top_with_operator_value(Tensor3& lifted, Tensor3& topp, Index on_left, Index on_right)
{
    tensor<double, 0, NullGroup> const value =
        lifted(legs(on_left, on_right, up), legs(topp_left, topp_right, topp_up), topp);
    return value;
}

}  // namespace

TernaryTI::TernaryTI(MeraConfig& conf)
    : rdms(), layers(checked_layers(conf)), chi_(conf.get<std::vector<int>>("chi")), isos(layers), dets(layers), top()
{
    // Refuse an impossible number of kept states before anything is drawn.
    int const kept_states = conf.get<int>("nT");
    int const top_dimension = chi__(layers, chi_);
    if (kept_states < 1 || kept_states > top_dimension * top_dimension)
        throw std::runtime_error("nT = " + std::to_string(kept_states) +
                                 " top states cannot be kept: it must lie between 1 and " +
                                 std::to_string(top_dimension * top_dimension) + ".");

    for (int l = 1; l <= layers; ++l) {
        isos[l - 1] = make_iso(chi__(l - 1, chi_), chi__(l, chi_));
        dets[l - 1] = make_det(chi__(l - 1, chi_));
    }
    top = Tensor3((PIndex<NullGroup>(left, top_dimension), PIndex<NullGroup>(right, top_dimension),
                   PIndex<NullGroup>(up, kept_states)),
                  NullGroup::Plus);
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

int TernaryTI::get_layers() const
{
    return layers;
}

int TernaryTI::top_chi() const
{
    return chi(layers);
}

int TernaryTI::chi(int layer) const
{
    return chi__(layer, chi_);
}

vertex TernaryTI::wrap(vertex v) const
{
    switch (v.e) {
        case det:
            v.idx = mymod(v.idx, inequiv_det_on_layer(v.layer));
            break;
        case iso:
            v.idx = mymod(v.idx, inequiv_iso_on_layer(v.layer));
            break;
        case site:
            v.idx = mymod(v.idx, v.layer == 0 ? n_sites() : inequiv_iso_on_layer(v.layer));
            break;
        case Entity::top:
            break;
    }
    return v;
}

Tensor4& TernaryTI::get_tensor(const vertex& v)
{
    if (v.layer < 1 || v.layer > layers) throw std::runtime_error("No such tensor.");
    if (v.e == iso) return isos[v.layer - 1];
    if (v.e == det) return dets[v.layer - 1];
    throw std::runtime_error("No such tensor.");
}

Tensor3& TernaryTI::get_top()
{
    return top;
}

double TernaryTI::top_expectation(Tensor4& op, bool exchanged)
{
    Tensor3 topp = top_mirror(top);
    Tensor3 lifted;
    if (!exchanged) {
        lifted.contraction(legs(up, left, right), top, legs(si1, si2, so1, so2), op);
        return top_with_operator_value(lifted, topp, so1, so2);
    }
    lifted.contraction(legs(up, left, right), top, legs(si2, si1, so1, so2), op);
    return top_with_operator_value(lifted, topp, so2, so1);
}

double TernaryTI::op_exp_val(Tensor4 op)
{
    for (int l = 0; l < layers; ++l) average_ascend_twosite(op, op, l);
    return top_expectation(op, false);
}

double TernaryTI::op_exp_val(Tensor4 op, int where)
{
    vertex const v = ascend_twosite_to(op, op, vertex(0, where, site), layers);
    return top_expectation(op, v.idx != 0);
}

void TernaryTI::update_rdms()
{
    rdms.resize(layers + 1);
    Tensor3 topp = top_mirror(top);
    Tensor4& top_rdm = rdms[layers];
    top_rdm.contraction(legs(left, right, up), top, legs(topp_up, topp_left, topp_right), topp);
    rename_legs(top_rdm, {{left, si1}, {right, si2}, {topp_left, so1}, {topp_right, so2}});
    for (int l = layers - 1; l >= 0; --l) average_descend_twosite(rdms[l + 1], rdms[l], l + 1);
}

Tensor4 TernaryTI::twosite_rdm(vertex target)
{
    if (target.layer < 0 || target.layer >= static_cast<int>(rdms.size()))
        throw std::runtime_error("No density matrix of site layer " + std::to_string(target.layer) + ".");
    return rdms[target.layer];
}

int TernaryTI::n_sites() const
{
    return int(2.0 * std::pow(3.0, layers));
}

int TernaryTI::det_on_layer(int layer) const
{
    return int((n_sites() + 1) / std::pow(3.0, layer));
}

int TernaryTI::iso_on_layer(int layer) const
{
    return int(n_sites() / std::pow(3.0, layer));
}

// The checkpoint members are in ternary_trans_inv_serialize.cpp.
