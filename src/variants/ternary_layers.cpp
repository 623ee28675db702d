#include "variants/ternary_layers.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

int checked_layers(MeraConfig& conf)
{
    int const layers = conf.get<int>("layers");
    if (layers < 0) throw std::runtime_error("The number of layers must not be negative.");
    if (layers > most_layers)
        throw std::runtime_error("The number of layers must be at most " + std::to_string(most_layers) + ", not " +
                                 std::to_string(layers) + ": the ring of 2 * 3^layers sites is counted in ints.");
    return layers;
}

int power_of_three(int k)
{
    int p = 1;
    for (; k > 0; --k) p *= 3;
    return p;
}

// n / 3^k, truncated, for k >= 0 (one division by 3 at a time, so 3^k never overflows);
// n * 3^-k for k < 0.
int divided_by_power_of_three(int n, int k)
{
    for (; k > 0 && n != 0; --k) n /= 3;
    for (; k < 0; ++k) n *= 3;
    return n;
}

// The tensor of a layer that stands for all of its positions' sizes.
Tensor4 const& first_of(Tensor4 const& t)
{
    return t;
}
Tensor4 const& first_of(std::vector<Tensor4> const& ts)
{
    return ts.front();
}

}  // namespace

template <class LayerTensors>
TernaryLayers<LayerTensors>::TernaryLayers(MeraConfig& conf)
    : rdms(), layers(checked_layers(conf)), chi_(conf.get<std::vector<int>>("chi")), isos(layers), dets(layers), top()
{
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::checked_kept_states(MeraConfig& conf) const
{
    // Refused before anything is drawn.
    int const kept_states = conf.get<int>("nT");
    long long const top_dimension = chi__(layers, chi_);
    // A bond above the cube of the one below has directions that no state of the sites reaches
    // (the isometry's surplus columns): the top's states beyond those the bonds carry would be
    // null states, and the averages over the kept states would count them.
    long long carried = chi__(0, chi_);
    for (int l = 1; l <= layers; ++l) {
        // Beyond 2000^3 the cube exceeds any int bond dimension (and would overflow from 2^21).
        long long const cube = carried > 2000 ? std::numeric_limits<long long>::max() : carried * carried * carried;
        carried = std::min<long long>(chi__(l, chi_), cube);
    }
    if (kept_states < 1 || kept_states > carried * carried)
        throw std::runtime_error(
            "nT = " + std::to_string(kept_states) + " top states cannot be kept: it must lie between 1 and " +
            std::to_string(carried * carried) +
            (carried < top_dimension ? " (the bonds below carry " + std::to_string(carried) +
                                           " of the top bond dimension " + std::to_string(top_dimension) + ")"
                                     : std::string()) +
            ".");
    return kept_states;
}

template <class LayerTensors>
Tensor3 TernaryLayers<LayerTensors>::new_top(int kept_states) const
{
    int const top_dimension = chi__(layers, chi_);
    return Tensor3((PIndex<NullGroup>(left, top_dimension), PIndex<NullGroup>(right, top_dimension),
                    PIndex<NullGroup>(up, kept_states)),
                   NullGroup::Plus);
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::get_layers() const
{
    return layers;
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::top_chi() const
{
    return chi(layers);
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::chi(int layer) const
{
    return chi__(layer, chi_);
}

template <class LayerTensors>
vertex TernaryLayers<LayerTensors>::wrap(vertex v) const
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

template <class LayerTensors>
Tensor3& TernaryLayers<LayerTensors>::get_top()
{
    return top;
}

template <class LayerTensors>
double TernaryLayers<LayerTensors>::op_exp_val(Tensor4 op, int where)
{
    vertex const v = ascend_twosite_to(op, op, vertex(0, where, site), layers);
    return top_expectation(op, v.idx != 0);
}

template <class LayerTensors>
double TernaryLayers<LayerTensors>::top_expectation(Tensor4& op, bool exchanged)
{
    // Its own copy of the top: the bonds of a finite network are valued at the same time, and a
    // contraction may rewrite the cached matrix view of its operands.
    Tensor3 top_copy(top);
    Tensor3 topp = mirror_copy(top);
    topp.prefix("topp");
    // Lifted to the pair that starts at the right top site, the operator's left site is the
    // top's right leg.
    Tensor3 lifted;
    lifted.contraction(legs(up, left, right), top_copy, exchanged ? legs(si2, si1, so1, so2) : legs(si1, si2, so1, so2),
                       op);
    tensor<double, 0, NullGroup> const value =
        exchanged ? lifted(legs(so2, so1, up), legs(topp_left, topp_right, topp_up), topp)
                  : lifted(legs(so1, so2, up), legs(topp_left, topp_right, topp_up), topp);
    return value;
}

template <class LayerTensors>
double TernaryLayers<LayerTensors>::largest_product() const
{
    double largest = 0;
    for (int l = 0; l < layers; ++l)
        largest = std::max(largest, double(first_of(dets[l]).size()) * double(first_of(isos[l]).size()));
    return largest;
}

template <class LayerTensors>
void TernaryLayers<LayerTensors>::top_density_matrix(Tensor4& rho)
{
    Tensor3 topp = mirror_copy(top);
    topp.prefix("topp");
    rho.contraction(legs(left, right, up), top, legs(topp_up, topp_left, topp_right), topp);
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::n_sites() const
{
    return 2 * power_of_three(layers);
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::det_on_layer(int layer) const
{
    return divided_by_power_of_three(n_sites() + 1, layer);
}

template <class LayerTensors>
int TernaryLayers<LayerTensors>::iso_on_layer(int layer) const
{
    return divided_by_power_of_three(n_sites(), layer);
}

template class TernaryLayers<Tensor4>;
template class TernaryLayers<std::vector<Tensor4>>;
