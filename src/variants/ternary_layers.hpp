// What the translation-invariant and the finite network have in common: `layers` tensor layers
// below a top tensor, the configured bond dimensions, the counts and addressing of a chain of
// 2 * 3^layers sites, and the values of operators lifted to the top. The two networks differ
// in how many tensors a layer stores, which `LayerTensors` says: one tensor per layer
// (TernaryTI, and through it TernarySI) or one per position (TernaryFinite).
//
// Layers: site layer 0 holds the physical sites; tensor layer l (1 <= l <= layers) holds the
// disentanglers dets[l-1] and the isometries isos[l-1] between site layers l-1 and l; the top
// site layer `layers` has two sites, joined by the top tensor (legs left, right of dimension
// chi(layers), up with one index per kept state). rdms[l] holds the two-site density matrices
// of site layer l (legs si1, si2 ket, so1, so2 bra).
//
// Contract:
//  - Construction reads the settings "layers" (a negative value, or one above `most_layers`,
//    raises std::runtime_error) and "chi", and sizes isos and dets to `layers` entries; rdms
//    stays empty and top a default tensor. The network fills them. checked_kept_states(conf)
//    reads "nT" and raises std::runtime_error unless 1 <= nT <= c^2, c the top bond dimension
//    that the bonds carry: c_0 = chi(0) (the local basis size), c_l = min(chi(l), c_{l-1}^3),
//    c = c_layers. new_top(nT) is the zero top tensor of that many kept states.
//  - chi(l) is chi__(l, chi_), top_chi() = chi(layers), get_layers() = layers, get_top() the
//    top tensor.
//  - Counts, in integers: n_sites() = 2 * 3^layers; iso_on_layer(l) = n_sites() / 3^l and
//    det_on_layer(l) = (n_sites() + 1) / 3^l, truncated (so 2 * 3^(layers-l) on the tensor
//    layers, n_sites() and n_sites() + 1 on layer 0, 0 above the top; a negative l counts
//    3^-l times as many).
//  - wrap reduces det and iso indices modulo the layer's count of inequivalent tensors, site
//    indices of layer 0 modulo n_sites() and of higher layers modulo the count of inequivalent
//    isometries (mymod: one period added to a negative index, no more); a top vertex is
//    returned unchanged.
//  - op_exp_val(op, where) lifts op from the sites where, where+1 of site layer 0 to the top
//    (ascend_twosite_to) and returns its top_expectation, with the operator's sites exchanged
//    when the lifted pair starts at the right top site.
//  - serialize(oarchive) writes, under the archive's current group, "layers" (int), "chi_" (int
//    list), "isos", "dets" (serialize_layers) and then the rest, "top" (serialize_rest)
//    (ternary_layers_checkpoint.cpp).
//  - read_checkpoint(ar, hooks) is the one reading sequence of every network's checkpoint, into
//    a network just built from the configuration: it reads "layers" and "chi_" and refuses
//    another number of layers ("Can't read checkpoint of a MERA with different layers."); reads
//    "isos", "dets" and, through hooks.read_rest, the network's further members into copies;
//    checks the stored bond dimensions against the configured ones, the number of tensor
//    layers, every layer's tensors (and, for one tensor per position, their number) against the
//    stored bond dimensions, and through hooks.check_rest the further members against the
//    stored top bond dimension; only then, when the stored list differs from the configured
//    one, runs hooks.take_other_bonds, and swaps the copies into the network (isos, dets, then
//    hooks.install_rest). A refusal (std::runtime_error, see network_checkpoint.hpp) therefore
//    comes before any member changes or anything is printed. top_hooks(stored_top) are the
//    hooks of a network whose only further member is "top", read into `stored_top`.
//  - top_expectation(op, exchanged) = sum_k <top_k| op |top_k> over the kept states, not
//    divided by nT, for op with legs si1, si2, so1, so2 on the two top sites; exchanged: op's
//    sites swapped (sum of top(a,b,k) op(b,a,d,c) top(c,d,k)). top_density_matrix(rho) sets rho
//    to sum_k top(a,b,k) top(c,d,k) with the legs left, right, topp_left, topp_right.
#ifndef MERA_VARIANTS_TERNARY_LAYERS_HPP
#define MERA_VARIANTS_TERNARY_LAYERS_HPP

#include <functional>
#include <vector>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"

// The most tensor layers a network has: the counts are ints, and 2 * 3^19 sites do not fit one.
constexpr int most_layers = 18;

template <class LayerTensors>
class TernaryLayers : public TernaryStructure {
public:
    int get_layers() const override;
    int top_chi() const override;
    int chi(int layer) const override;
    vertex wrap(vertex v) const override;
    tensor<double, 3, NullGroup>& get_top() override;
    double op_exp_val(tensor<double, 4, NullGroup> op, int where) override;
    using TernaryStructure::op_exp_val;

    void serialize(alps::hdf5::oarchive& ar) const override;
    void serialize_layers(alps::hdf5::oarchive& ar) const override;
    void serialize_rest(alps::hdf5::oarchive& ar) const override;
    using TernaryStructure::serialize;

    virtual int n_sites() const;
    virtual int det_on_layer(int layer) const;
    virtual int iso_on_layer(int layer) const;

protected:
    // A checkpoint's bond-dimension list and tensor layers, read into copies.
    struct StoredLayers {
        std::vector<int> chi;
        std::vector<LayerTensors> isos;
        std::vector<LayerTensors> dets;
    };

    // What a network's checkpoint holds beyond "layers", "chi_", "isos" and "dets", and what the
    // network makes of a stored bond-dimension list other than the configured one.
    struct CheckpointHooks {
        std::function<void(alps::hdf5::iarchive& ar)> read_rest;  // into the network's copies
        std::function<void(int stored_top_chi)> check_rest;
        std::function<void(StoredLayers& stored)> take_other_bonds;
        std::function<void()> install_rest;  // swaps the copies into the network
    };

    explicit TernaryLayers(MeraConfig& conf);

    void read_checkpoint(alps::hdf5::iarchive& ar, CheckpointHooks const& hooks);
    CheckpointHooks top_hooks(tensor<double, 3, NullGroup>& stored_top);

    int checked_kept_states(MeraConfig& conf) const;
    tensor<double, 3, NullGroup> new_top(int kept_states) const;
    double top_expectation(tensor<double, 4, NullGroup>& op, bool exchanged);
    // The costliest kernel product of one position (a disentangler by an isometry of one
    // layer), which decides whether positions run at once (network/parallel_iterations.hpp).
    double largest_product() const;
    void top_density_matrix(tensor<double, 4, NullGroup>& rho);

    std::vector<LayerTensors> rdms;
    int layers;
    std::vector<int> chi_;
    std::vector<LayerTensors> isos;
    std::vector<LayerTensors> dets;
    tensor<double, 3, NullGroup> top;
};

extern template class TernaryLayers<tensor<double, 4, NullGroup>>;
extern template class TernaryLayers<std::vector<tensor<double, 4, NullGroup>>>;

#endif  // MERA_VARIANTS_TERNARY_LAYERS_HPP
