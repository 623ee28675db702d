#ifndef MERA_NETWORK_TERNARY_STRUCTURE_HPP
#define MERA_NETWORK_TERNARY_STRUCTURE_HPP

// The abstract ternary network and the addressing of its tensors and sites.
//
// Layer scheme:
// - Site layer 0 holds the physical sites. Tensor layer l >= 1 holds the disentanglers and
//   isometries that map site layer l-1 to site layer l; site k of site layer l is the `up`
//   leg of isometry k of tensor layer l.
// - Disentangler k of tensor layer l sits on sites 3k (`downleft`) and 3k+1 (`downright`)
//   of site layer l-1; its `upleft` feeds the `downright` of isometry k-1, its `upright`
//   the `downleft` of isometry k.
// - Isometry k of tensor layer l takes `downleft` from the `upright` of disentangler k,
//   `downm` directly from site 3k+2, and `downright` from the `upleft` of disentangler k+1.
//
//      site layer l:            k-1                     k
//                                |                      |
//                      ...--[ iso k-1 ]--+      +--[ iso k ]--...
//                                |       |      |       |
//                              3k-1   upleft  upright  3k+2
//                                      [   det k   ]
//                                      |           |
//      site layer l-1:                3k         3k+1
//
// - Positions are periodic within a layer; `wrap` reduces an index into its layer's range.
// - The top site layer get_layers() is closed by the top tensor (legs `left`, `right`, `up`).
//
// A pair of neighbouring sites (s, s+1) of site layer l-1 lies in one of three positions
// relative to tensor layer l: s = 3k is position b (both legs of disentangler k), s = 3k+1 is
// position c (det k `downright`, iso k `downm`), s = 3k+2 is position a (iso k `downm`,
// det k+1 `downleft`). The ascending and descending kernels of namespace `contract` are
// written per position.

#include <iosfwd>
#include <memory>
#include <vector>

#include "alps/hdf5/archive_fwd.hpp"
#include "tensor/tensor.hpp"

// The sizes, in elements, up to which the averaged descent's steps that read no density matrix
// are made ahead (TernaryStructure::prepare_average_descent): kept between sweeps up to
// `kept_layer` for one tensor layer and `kept_total` for all of them; larger ones, up to
// `for_next_descent`, only right before a descent through the layer, until it has taken them.
// Variables, so that tests can reach each case with small networks; no value depends on them.
struct PreparedDescentLimits {
    double kept_layer;
    double kept_total;
    double for_next_descent;
};
PreparedDescentLimits& prepared_descent_limits();

// Kind of a network element; the values are fixed.
enum Entity { det = 0, iso = 1, site = 2, top = 3 };

// The address of one tensor or site: a layer, a position within it, and the kind of
// element. For `det` and `iso`, `layer` is a tensor layer; for `site`, a site layer.
// An `iso` and the `site` with the same layer and index name the same place when asking
// what lies above it. A default vertex is site 0 of site layer 0.
struct vertex {
    vertex() = default;
    vertex(int layer_, int idx_, Entity e_) : layer(layer_), idx(idx_), e(e_) {}

    int layer = 0;
    int idx = 0;
    Entity e = site;
};

inline bool operator==(vertex const& a, vertex const& b)
{
    return a.layer == b.layer && a.idx == b.idx && a.e == b.e;
}
inline bool operator!=(vertex const& a, vertex const& b)
{
    return !(a == b);
}

// Periodic index reduction: a + range for a < 0 (one period only, so a value below -range
// stays negative), otherwise a % range. Throws std::runtime_error for range <= 0, which
// no layer that holds tensors or sites has.
int mymod(int a, int range);

// Writes "Disentangler ", "Isometry " or "Site " (nothing for `top`), then layer "," idx,
// with no line end: det(1,0) prints as "Disentangler 1,0".
std::ostream& operator<<(std::ostream& os, const vertex& v);

// What the optimiser, the environments, the analysis and the driver see of a network.
// Networks are created on the heap and used through this interface for the whole run.
class TernaryStructure {
public:
    virtual ~TernaryStructure() = default;

    // A count of the network's tensors, as the variant counts them.
    virtual int n_tensors() const = 0;
    // Number of distinct disentanglers of tensor layer `layer`; the sweep optimises
    // det(layer, 0) .. det(layer, n-1).
    virtual int inequiv_det_on_layer(int layer) const = 0;
    // Number of distinct isometries of tensor layer `layer`, which is also the number of
    // distinct sites of site layer `layer`; for layer 0 the value 1 marks a
    // translation-invariant network.
    virtual int inequiv_iso_on_layer(int layer) const = 0;
    // Number of tensor layers below the top (scale-invariant: below its repeated layer).
    virtual int get_layers() const = 0;
    // Bond dimension of the top site layer (the top tensor's `left` and `right` legs).
    virtual int top_chi() const = 0;
    // Bond dimension of site layer `layer`.
    virtual int chi(int layer) const = 0;
    // `v` with `idx` reduced periodically into the range of its entity on its layer;
    // `layer` and `e` unchanged; a `top` vertex comes back unchanged.
    virtual vertex wrap(vertex v) const = 0;
    // The stored disentangler or isometry that `v` names (not wrapped); the caller may
    // change it in place. Other entities are rejected with an exception.
    virtual tensor<double, 4, NullGroup>& get_tensor(const vertex& v) = 0;
    // The stored top tensor.
    virtual tensor<double, 3, NullGroup>& get_top() = 0;
    // Expectation value of the two-site operator `op` on sites `where`, `where`+1 of site
    // layer 0.
    virtual double op_exp_val(tensor<double, 4, NullGroup> op, int where) = 0;
    // Expectation value of `op` for the network as a whole, as the variant defines it.
    virtual double op_exp_val(tensor<double, 4, NullGroup> op) = 0;
    // Recomputes every stored two-site density matrix from the current tensors, top down.
    virtual void update_rdms() = 0;
    // update_rdms() and then the value of op: op_exp_val(op), or, in a network whose density
    // matrices of site layer 0 give that value up to rounding, the value from them.
    virtual double update_rdms_and_exp_val(tensor<double, 4, NullGroup> op);
    // A copy of the density matrix (legs si1, si2, so1, so2) of sites idx, idx+1 of the
    // site layer of the `site` vertex `v`, as the last update_rdms() left it.
    virtual tensor<double, 4, NullGroup> twosite_rdm(vertex v) = 0;
    // Lifts `op_in` from the pair starting at `left_side_start` layer by layer up to site
    // layer `destination_layer` into `op_out`; returns the left site of the pair reached.
    virtual vertex ascend_twosite_to(tensor<double, 4, NullGroup>& op_in, tensor<double, 4, NullGroup>& op_out,
                                     vertex left_side_start, int destination_layer);
    // The operator of the repeated scale-invariant layer made from the two-site operator
    // `op` of the top site layer. Only the scale-invariant network defines it; this
    // version throws std::runtime_error("Not well-defined unless scale-invariant.").
    virtual tensor<double, 4, NullGroup> scale_inv_ascent(tensor<double, 4, NullGroup> op);
    // Restores or writes the network through an HDF5 archive.
    virtual void serialize(alps::hdf5::iarchive& ar) = 0;
    virtual void serialize(alps::hdf5::oarchive& ar) const = 0;
    // The write in two parts, for a checkpoint begun before a sweep has made its last tensors:
    // first its tensor layers (what a sweep has made before it lifts the operators of its top
    // layer), then the rest; serialize(oarchive) writes the same as the two in turn. These
    // defaults write nothing and then the whole network.
    virtual void serialize_layers(alps::hdf5::oarchive& ar) const;
    virtual void serialize_rest(alps::hdf5::oarchive& ar) const;

    // The vertices of the layer above that take `v` among their lower legs:
    // - det(l, k): the isometry its `upleft` feeds, iso(l, k-1) (for k < 1 the vertex
    //   wrap(iso(l, -1))), then iso(l, k), neither wrapped further;
    // - iso(l, i) or site(l, i): the one tensor of tensor layer l+1 that takes site i,
    //   wrap(det(l+1, (i+1)/3)) when i+1 is not a multiple of 3, else
    //   wrap(iso(l+1, (i+1)/3 - 1));
    // - top: none.
    std::vector<vertex> above(const vertex& v) const;

    // The maps through the tensor layers (all in layer_maps.cpp). In each of them the output
    // may be the same tensor as the input.
    //
    // Two-site ascent through one tensor layer of the operator on the pair starting at
    // `left_side`; returns the left site of the pair it now acts on.
    vertex ascend_twosite(tensor<double, 4, NullGroup>& op_in, tensor<double, 4, NullGroup>& op_out, vertex left_side);
    // The mean of the three one-layer maps of a pair (positions a, b, c) of a
    // translation-invariant network, ((a + b) + c) * 0.3333333333333333. `starting_layer` is the
    // site layer the input lives on, for both: the ascent lifts an operator through tensor layer
    // starting_layer+1 to site layer starting_layer+1; the descent lowers a density matrix
    // through tensor layer starting_layer to site layer starting_layer-1. The ascent keeps its
    // last two results per tensor layer up to get_layers() and gives one again, without the
    // kernels, when operator and tensors are bitwise the same (so the values never depend on
    // it); ascents of one network run one at a time.
    void average_ascend_twosite(tensor<double, 4, NullGroup>& op_in, tensor<double, 4, NullGroup>& op_out,
                                int starting_layer);
    void average_descend_twosite(tensor<double, 4, NullGroup>& op_in, tensor<double, 4, NullGroup>& op_out,
                                 int starting_layer);
    // The steps of the averaged descent through tensor layer `tensor_layer` that read no density
    // matrix (the rank-6 products of the layer's tensors with their mirror copies), made now from
    // the layer's tensors, in a translation-invariant or scale-invariant network. Steps within
    // the kept limits of prepared_descent_limits() (12 MB a layer, 32 MB for all layers kept)
    // are kept. When `descent_follows` (the sweep's top, right before the density matrices
    // descend), larger ones up to the limit for the next descent (128 MB) are made too, and held
    // only until that descent has taken them; otherwise, and beyond that limit, nothing is made.
    // A descent through the layer whose tensors are still bitwise the same takes them and skips
    // those steps (the values never depend on it); one whose tensors changed makes them anew
    // first when they are within the kept limits, so that descents through the same tensors
    // (the scale-invariant fixed point, the analysis) make them once. Descents and preparations
    // of one network run one at a time; a preparation may run beside anything that changes no
    // tensor of its layer (the sweep makes them beside its decompositions).
    void prepare_average_descent(int tensor_layer, bool descent_follows = false);

    // Environments of a disentangler (three operator terms) and of an isometry (six), added in
    // a fixed order.
    tensor<double, 4, NullGroup> disentangler_environment(vertex target, tensor<double, 4, NullGroup>& op1,
                                                          tensor<double, 4, NullGroup>& op2,
                                                          tensor<double, 4, NullGroup>& op3);
    tensor<double, 4, NullGroup> isometry_environment(vertex target, tensor<double, 4, NullGroup>& op1,
                                                      tensor<double, 4, NullGroup>& op2,
                                                      tensor<double, 4, NullGroup>& op3,
                                                      tensor<double, 4, NullGroup>& op4,
                                                      tensor<double, 4, NullGroup>& op5,
                                                      tensor<double, 4, NullGroup>& op6);

protected:
    // For the variants: a one-site operator lifted through the isometry above `start`, and
    // the density matrix of the pair starting at `target` from the stored one above it.
    vertex ascend_special_1site(tensor<double, 2, NullGroup>& op_in, tensor<double, 2, NullGroup>& op_out,
                                vertex start);
    void descend_twosite_rdm(tensor<double, 4, NullGroup>& rho_out, vertex target);

private:
    // Per tensor layer, what a map keeps to be given again. Only a cache: a copy of the network
    // (the checkpoint copies it twice a sweep) starts without it, and an assigned network drops
    // its own.
    template <class Kept>
    struct LayerCache {
        std::vector<Kept> layers;

        LayerCache() = default;
        LayerCache(LayerCache const&) {}
        LayerCache(LayerCache&&) = default;
        LayerCache& operator=(LayerCache const&)
        {
            layers.clear();
            return *this;
        }
        LayerCache& operator=(LayerCache&&) = default;
    };

    // The last averaged ascents through each tensor layer with their inputs, two per layer: the
    // sweep lifts the Hamiltonian through the final tensors of every layer, and the energy the
    // driver asks for right after it lifts the same operator through the same tensors again
    // (after the identity). An ascent whose operator, disentangler and isometry agree bit for bit
    // with a stored one gives the stored result, which is what the kernels would give again.
    struct StoredAscent {
        tensor<double, 4, NullGroup> op_in, det, iso, lifted;
    };
    LayerCache<std::vector<StoredAscent>> stored_ascents_;

    // The prepared steps of one tensor layer with the tensors they were made from (layer_maps.cpp).
    struct PreparedDescent;
    // The prepared descent of tensor layer `tensor_layer` from its tensors as they are now (made
    // anew when they changed, also for the next descent only when `descent_follows`); null
    // where there is none (see prepare_average_descent).
    PreparedDescent* prepared_descent(int tensor_layer, bool descent_follows);
    LayerCache<std::shared_ptr<PreparedDescent>> prepared_descents_;

    // The averaged descent's position b stops one step short of the disentangler
    // (contract::descend_to_disentangler_b). That is the network of the disentangler's
    // environment at position b under the same density matrix, which the next sweep asks for
    // before any tensor of the layer changes. Kept per tensor layer with the density matrix and
    // the tensors it was made from, and taken only while all three are bitwise the same.
    struct DescentAtDisentangler {
        bool made = false;
        tensor<double, 4, NullGroup> det, iso, rho, at_det;
    };
    LayerCache<DescentAtDisentangler> descents_at_disentangler_;
};

#endif
