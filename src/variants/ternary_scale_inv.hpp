// The scale-invariant network of a critical chain: `layers` translation-invariant transitional
// layers (those of TernaryTI) and above them one scale-invariant layer, the disentangler si_det
// and the isometry si_iso, which stand for every tensor layer above `layers`. There is no top
// tensor: the density matrix of site layer `layers` (and of every layer above it) is the fixed
// point of the scale-invariant layer's averaged descent.
//
// Contract:
//  - Construction: `layers` below 1 raises std::runtime_error before anything is made (the sweep
//    feeds the scale-invariant layer the operators of the layer below it, which exist only from
//    one transitional layer on). Then the whole TernaryTI construction, including its top
//    tensor, whose draws come first; then si_det = make_det(top_chi()) and
//    si_iso = make_iso(top_chi(), top_chi()).
//  - get_tensor(v): the TernaryTI lookup for v.layer <= layers, si_det or si_iso above it;
//    other entities raise std::runtime_error("No such tensor."). get_top() always raises
//    "Not a well-defined function for this MERA.", op_exp_val(op, where) always raises
//    "Not a good one for this case.".
//  - update_rdms() runs update_top_rdm() and then the averaged descent through the transitional
//    layers from the top down. update_top_rdm(): when rdms does not hold layers + 1 matrices it
//    prints "Making new top RDM." and starts rdms[layers] from the all-ones matrix; then it
//    repeats descent through the scale-invariant layer and normalisation to trace 2 (the
//    matrix divided by half its trace over (si1, si2) x (so1, so2)) at least twice and at most
//    100 times, until the change (Frobenius norm) is at most 1e-12, and prints
//    "RDMbar converged to <change> after <count> iterations.". Later calls start from the last
//    fixed point.
//  - twosite_rdm(v) is a copy of rdms[v.layer]; layers above the stored ones (and negative
//    ones) give rdms[layers]. Before the first update_rdms() it raises std::runtime_error.
//  - op_exp_val(op) lifts op through the transitional layers and joins it with rdms[layers],
//    each leg with the leg of the same name: the identity gives 2.
//  - scale_inv_ascent(op) = op + sum over i = 0 .. 7 of w_i A^(i+1)(op), A the averaged ascent
//    through the scale-invariant layer, w_i = powf(0.33333334f, layers + i + 1) (single
//    precision, widened to double).
//  - serialize(oarchive) writes, under the archive's current group, "layers", "chi_", "isos",
//    "dets" (serialize_layers), "si_det" and "si_iso" (serialize_rest; no top tensor).
//    serialize(iarchive) reads them into a network just built from the configuration. A
//    stored bond-dimension list other than the configured one prints "Resizing tensors..." and
//    embeds every stored bond, si_det's and si_iso's included, into its configured dimension
//    (zero padding), recording the maps in `transformations`. Before any member changes it
//    refuses a stored number of layers other than the configured one
//    ("Can't read checkpoint of a MERA with different layers."), a stored bond dimension larger
//    than the configured one, tensor counts other than `layers`, and tensors whose legs
//    disagree with the stored bond dimensions or the model's local basis size. `layers` and
//    `chi_` keep their configured values (ternary_scale_inv_checkpoint.cpp).
//  - ietl::mult(MeraWrapperRDMBAR&, x, y): y = the fixed-point map of update_top_rdm (one
//    descent through the scale-invariant layer, then trace 2) applied to x, a two-site
//    operator of the top bond dimension flattened with si1 slowest and so2 fastest.
#ifndef MERA_VARIANTS_TERNARY_SCALE_INV_HPP
#define MERA_VARIANTS_TERNARY_SCALE_INV_HPP

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"
#include "analysis/solver_vector.hpp"
#include "variants/ternary_trans_inv.hpp"

class TernarySI : public TernaryTI {
public:
    explicit TernarySI(MeraConfig& conf);

    tensor<double, 4, NullGroup>& get_tensor(const vertex& v) override;
    tensor<double, 3, NullGroup>& get_top() override;
    double op_exp_val(tensor<double, 4, NullGroup> op, int where) override;
    using TernaryTI::op_exp_val;
    tensor<double, 4, NullGroup> twosite_rdm(vertex target) override;
    tensor<double, 4, NullGroup> scale_inv_ascent(tensor<double, 4, NullGroup> op) override;
    void serialize(alps::hdf5::iarchive& ar) override;
    void serialize_rest(alps::hdf5::oarchive& ar) const override;
    using TernaryTI::serialize;

    void update_top_rdm();

protected:
    // The ends of update_rdms() and op_exp_val(op): update_top_rdm(), and the lifted operator
    // joined with rdms[layers].
    void set_top_rdm() override;
    double value_at_top(tensor<double, 4, NullGroup>& lifted) override;

    tensor<double, 4, NullGroup> si_det;
    tensor<double, 4, NullGroup> si_iso;
};

// The handle through which an iterative eigen-solver sees the scale-invariant descending map.
struct MeraWrapperRDMBAR {
    TernaryStructure& mera;
};

namespace ietl {
void mult(MeraWrapperRDMBAR& _mera, Vector& x, Vector& y);
}

#endif  // MERA_VARIANTS_TERNARY_SCALE_INV_HPP
