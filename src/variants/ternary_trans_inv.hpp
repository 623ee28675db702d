// The translation-invariant network of an infinite chain.
//
// Layers (those of TernaryLayers, variants/ternary_layers.hpp): tensor layer l holds one
// disentangler dets[l-1] and one isometry isos[l-1], shared by every position of the layer.
// Site layer l has one two-site density matrix rdms[l], the average over all positions (legs
// si1, si2 ket, so1, so2 bra). Layer bookkeeping, counts, wrap, get_top and op_exp_val(op, where)
// are those of TernaryLayers.
//
// Contract:
//  - Construction from the settings "layers", "chi" and "nT" builds, for l = 1 .. layers,
//    isos[l-1] = make_iso(chi(l-1), chi(l)) and then dets[l-1] = make_det(chi(l-1)), then the
//    top tensor from nT * chi(layers)^2 random draws (row-major over left, right, up),
//    symmetrised under the exchange of left and right. That order of draws fixes the initial
//    network of every run. nT below 1 or above chi(layers)^2 raises std::runtime_error.
//  - Every position of a layer is the same: one inequivalent disentangler and isometry per
//    layer, so wrap reduces det, iso and site indices (above layer 0) to 0.
//  - get_tensor(v) is dets[v.layer-1] or isos[v.layer-1], whatever v.idx; any other entity,
//    or a layer outside 1 .. layers, raises std::runtime_error("No such tensor.").
//  - update_rdms() recomputes the density matrices from the top down: rdms[layers] is
//    sum_k top(a,b,k) top(c,d,k) (not divided by nT), each lower one the translation-averaged
//    descent of the one above. update_rdms_and_exp_val(op) makes update_rdms() and returns
//    the full contraction of op with rdms[0] (each leg with the leg of its name): the averaged
//    descent is the adjoint of the averaged ascent, so that is op_exp_val(op) up to rounding,
//    for any tensors, without lifting op again.
//    twosite_rdm(v) returns a copy of rdms[v.layer] (v.idx is not consulted); a layer outside
//    0 .. layers raises std::runtime_error.
//  - op_exp_val(op) lifts op through every layer with the averaged ascent and returns
//    sum_k <top_k| op |top_k>, summed over the kept states, not divided by nT;
//    op_exp_val(op, where) lifts op from sites where, where+1 with the position-resolved
//    ascent (with the sites exchanged when the lifted pair starts at the right top site).
//  - serialize(oarchive) writes, under the archive's current group, "layers" (int), "chi_" (int
//    list), "isos" and "dets" (tensor sequences, element l-1 for tensor layer l) and "top".
//    serialize(iarchive) reads them into a network just built from the configuration: another
//    stored number of layers raises "Can't read checkpoint of a MERA with different layers.";
//    a stored bond-dimension list other than the configured one prints "Resizing tensors..."
//    and embeds every stored bond into its configured dimension (zero padding; the top's up leg
//    keeps its stored dimension), recording the maps in `transformations`. A checkpoint whose
//    tensor counts do not match its layers, whose stored bond dimension exceeds the configured
//    one, or whose tensors' legs disagree with its stored bond dimensions or the model's local
//    basis size raises std::runtime_error, before anything is printed or changed
//    (ternary_trans_inv_checkpoint.cpp). `chi_` and `layers` always keep the configured values.
//  - n_tensors() is 3.
#ifndef MERA_VARIANTS_TERNARY_TRANS_INV_HPP
#define MERA_VARIANTS_TERNARY_TRANS_INV_HPP

#include <functional>
#include <vector>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"
#include "variants/ternary_layers.hpp"

class TernaryTI : public TernaryLayers<tensor<double, 4, NullGroup>> {
public:
    explicit TernaryTI(MeraConfig& conf);

    int n_tensors() const override;
    int inequiv_det_on_layer(int layer) const override;
    int inequiv_iso_on_layer(int layer) const override;
    tensor<double, 4, NullGroup>& get_tensor(const vertex& v) override;
    double op_exp_val(tensor<double, 4, NullGroup> op) override;
    using TernaryLayers::op_exp_val;
    void update_rdms() override;
    double update_rdms_and_exp_val(tensor<double, 4, NullGroup> op) override;
    tensor<double, 4, NullGroup> twosite_rdm(vertex target) override;
    void serialize(alps::hdf5::iarchive& ar) override;
    using TernaryLayers::serialize;

protected:
    // The stored layers of a checkpoint whose bond-dimension list differs from the configured
    // one, embedded into the configured bond dimensions: prints "Resizing tensors...", grows
    // every layer, has `grow_above` grow what the network keeps above its layers through the
    // map of the top site layer, and records the maps in `transformations`.
    void embed_stored_bonds(StoredLayers& stored,
                            std::function<void(tensor<double, 2, NullGroup> const& top_map)> const& grow_above);

    std::vector<tensor<double, 2, NullGroup>> transformations;

    // update_rdms() is set_top_rdm() and then descend_rdms(); op_exp_val(op) is lift_to_top(op)
    // and then value_at_top(op). The two ends are the variant's: the density matrix of the top
    // site layer, and the value of an operator lifted there.
    virtual void set_top_rdm();
    virtual double value_at_top(tensor<double, 4, NullGroup>& lifted);
    void descend_rdms();
    void lift_to_top(tensor<double, 4, NullGroup>& op);
};

#endif  // MERA_VARIANTS_TERNARY_TRANS_INV_HPP
