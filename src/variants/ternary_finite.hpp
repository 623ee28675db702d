// The finite network of a periodic chain of n_sites() = 2 * 3^layers physical sites, with a
// tensor of its own at every position.
//
// Layers (those of TernaryLayers, variants/ternary_layers.hpp): tensor layer l (1 <= l <= layers)
// holds 2 * 3^(layers-l) disentanglers dets[l-1][k] and as many isometries isos[l-1][k]; the top
// site layer `layers` has two sites, joined by the top tensor (legs left, right of dimension
// chi(layers), up with one index per kept state). Site layer l has one two-site density matrix
// rdms[l][j] per pair of neighbouring sites (j, j+1), the last pair wrapping to site 0; the top
// site layer has the two pairs (0, 1) and (1, 0).
//
// Contract:
//  - Construction from the settings "layers", "chi" and "nT": for l = 1 .. layers one
//    make_iso(chi(l-1), chi(l)) copied to every position of the layer, then one make_det(chi(l-1))
//    per disentangler position (each prints its dimension); then the top tensor from
//    nT * chi(layers)^2 draws 1.0 * myrand() in storage order (left, right, up; up fastest), not
//    symmetrised. A negative `layers`, or nT below 1 or above chi(layers)^2, raises
//    std::runtime_error before any tensor is made.
//  - Counts are those of TernaryLayers (variants/ternary_layers.hpp); every position is
//    inequivalent, so wrap reduces det and iso indices modulo det_on_layer and iso_on_layer,
//    site indices of layer 0 modulo n_sites() and of higher layers modulo iso_on_layer, and
//    n_tensors() = 1 + sum over the layers of both counts.
//  - get_tensor(v) wraps v first and returns the disentangler or isometry there; another entity,
//    a layer outside 1 .. layers or an index still out of range raises
//    std::runtime_error("No such tensor.").
//  - update_rdms() recomputes every density matrix from the top down: rdms[layers][0] is
//    sum_k top(a,b,k) top(c,d,k) (not divided by nT), rdms[layers][1] the same with the two
//    sites exchanged, and each lower pair the descent of the pair above it.
//    twosite_rdm(v) is a copy of rdms[v.layer][v.idx], not wrapped; a pair outside the stored
//    ones raises std::runtime_error.
//  - op_exp_val(op, where) lifts op from the pair (where, where+1) of site layer 0 to the top
//    and returns sum_k <top_k| op |top_k>, with the operator's sites exchanged when the lifted
//    pair starts at the right top site. op_exp_val(op) is the average of op_exp_val(op, where)
//    over the n_sites() bonds of the ring, added in bond order; neither divides by nT. The
//    pairs of one layer in update_rdms() and the bonds in op_exp_val(op) are independent and
//    run at once below the size at which maps run their positions one after the other
//    (parallel_iterations.hpp), with the same values.
//  - correlator(op1, op2, r1, r2) lifts the one-site operators at physical sites r1 and r2 (each
//    on the middle leg of an isometry, layer after layer) until they sit on neighbouring sites,
//    op1 on the left one, and returns the value of the joined two-site operator like
//    op_exp_val. Sites that cannot be lifted that way, or that only meet on one site, in the
//    wrong order or not below the top, raise std::runtime_error.
//  - serialize(oarchive) writes, under the archive's current group, "layers" (int), "chi_" (int
//    list), "isos" and "dets" (for each tensor layer the sequence of its tensors by position) and
//    "top". serialize(iarchive) reads them into a network just built from the configuration
//    and adopts the stored bond dimensions. It refuses, before any member changes, a stored
//    number of layers other than the configured one ("Can't read checkpoint of a MERA with
//    different layers."), a stored bond dimension larger than the configured one, tensor counts
//    other than the layer counts, and tensors whose legs disagree with the stored bond
//    dimensions or with the model's local basis size.
#ifndef MERA_VARIANTS_TERNARY_FINITE_HPP
#define MERA_VARIANTS_TERNARY_FINITE_HPP

#include <vector>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"
#include "variants/ternary_layers.hpp"

class TernaryFinite : public TernaryLayers<std::vector<tensor<double, 4, NullGroup>>> {
public:
    explicit TernaryFinite(MeraConfig& conf);

    int n_tensors() const override;
    int inequiv_det_on_layer(int layer) const override;
    int inequiv_iso_on_layer(int layer) const override;
    tensor<double, 4, NullGroup>& get_tensor(const vertex& v) override;
    double op_exp_val(tensor<double, 4, NullGroup> op) override;
    using TernaryLayers::op_exp_val;
    void update_rdms() override;
    tensor<double, 4, NullGroup> twosite_rdm(vertex target) override;
    void serialize(alps::hdf5::iarchive& ar) override;
    using TernaryLayers::serialize;

    virtual double correlator(tensor<double, 2, NullGroup> op1, tensor<double, 2, NullGroup> op2, int r1, int r2);
};

#endif  // MERA_VARIANTS_TERNARY_FINITE_HPP
