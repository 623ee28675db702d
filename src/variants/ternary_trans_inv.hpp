// The translation-invariant network of an infinite chain.
//
// Layers: site layer 0 holds the physical sites; tensor layer l (1 <= l <= layers) holds one
// disentangler dets[l-1] and one isometry isos[l-1], shared by every position of the layer;
// the top site layer `layers` has two sites, joined by the top tensor (legs left, right of
// dimension chi(layers) and up, one index per kept state). Site layer l has one two-site
// density matrix rdms[l], the average over all positions (legs si1, si2 ket, so1, so2 bra).
//
// Contract:
//  - Construction from the settings "layers", "chi" and "nT" builds, for l = 1 .. layers,
//    isos[l-1] = make_iso(chi(l-1), chi(l)) and then dets[l-1] = make_det(chi(l-1)), then the
//    top tensor from nT * chi(layers)^2 random draws (row-major over left, right, up),
//    symmetrised under the exchange of left and right. That order of draws fixes the initial
//    network of every run. nT below 1 or above chi(layers)^2 raises std::runtime_error.
//  - wrap reduces det, iso and site indices (one position per layer) to 0, and site indices of
//    layer 0 modulo n_sites() = 2 * 3^layers; a top vertex is returned unchanged.
//  - get_tensor(v) is dets[v.layer-1] or isos[v.layer-1], whatever v.idx; any other entity,
//    or a layer outside 1 .. layers, raises std::runtime_error("No such tensor.").
//  - update_rdms() recomputes the density matrices from the top down: rdms[layers] is
//    sum_k top(a,b,k) top(c,d,k) (not divided by nT), each lower one the translation-averaged
//    descent of the one above. twosite_rdm(v) returns a copy of rdms[v.layer] (v.idx is not
//    consulted); a layer outside 0 .. layers raises std::runtime_error.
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
//    (ternary_trans_inv_serialize.cpp). `chi_` and `layers` always keep the configured values.
//  - n_tensors() is 3; n_sites() = int(2 * 3^layers); det_on_layer and iso_on_layer count
//    positions as int((n_sites() + 1) / 3^layer) and int(n_sites() / 3^layer).
#ifndef MERA_VARIANTS_TERNARY_TRANS_INV_HPP
#define MERA_VARIANTS_TERNARY_TRANS_INV_HPP

#include <vector>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"

class TernaryTI : public TernaryStructure {
public:
    explicit TernaryTI(MeraConfig& conf);

    int n_tensors() const override;
    int inequiv_det_on_layer(int layer) const override;
    int inequiv_iso_on_layer(int layer) const override;
    int get_layers() const override;
    int top_chi() const override;
    int chi(int layer) const override;
    vertex wrap(vertex v) const override;
    tensor<double, 4, NullGroup>& get_tensor(const vertex& v) override;
    tensor<double, 3, NullGroup>& get_top() override;
    double op_exp_val(tensor<double, 4, NullGroup> op, int where) override;
    double op_exp_val(tensor<double, 4, NullGroup> op) override;
    void update_rdms() override;
    tensor<double, 4, NullGroup> twosite_rdm(vertex target) override;
    void serialize(alps::hdf5::iarchive& ar) override;
    void serialize(alps::hdf5::oarchive& ar) const override;

    virtual int n_sites() const;
    virtual int det_on_layer(int layer) const;
    virtual int iso_on_layer(int layer) const;

protected:
    std::vector<tensor<double, 4, NullGroup>> rdms;
    int layers;
    std::vector<int> chi_;
    std::vector<tensor<double, 4, NullGroup>> isos;
    std::vector<tensor<double, 4, NullGroup>> dets;
    tensor<double, 3, NullGroup> top;
    std::vector<tensor<double, 2, NullGroup>> transformations;

private:
    // The value of the lifted operator `op` (legs si1, si2, so1, so2) on the two top sites, with
    // the operator's sites exchanged when `exchanged` is set.
    double top_expectation(tensor<double, 4, NullGroup>& op, bool exchanged);
};

#endif  // MERA_VARIANTS_TERNARY_TRANS_INV_HPP
