/*
 * Extends the translation-invariant network with one disentangler and one isometry that stand for
 * all layers above the transitional ones. In place of a top tensor, the state above is held as a
 * density matrix in rdms[layers], found by repeating the descent through the scale-invariant layer
 * until it stops changing. That matrix has to be computed before operators lifted to the top are
 * valued or density matrices handed out, and the length of rdms, layers + 1, marks that this has
 * happened.
 */
#include "variants/ternary_scale_inv.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"
#include "tensor/tensor_arithmetics.hpp"
#include "tensor/tensor_matrix.hpp"
#include "tensor/tensor_vector.hpp"

namespace {

using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// The sweep feeds the scale-invariant layer the operators of the site layer below it, which
// exist only above at least one transitional layer.
MeraConfig& with_transitional_layers(MeraConfig& conf)
{
    int const layers = conf.get<int>("layers");
    if (layers < 1)
        throw std::runtime_error(
            "The scale-invariant network needs at least one layer below its scale-invariant layer.");
    // Hands back the same configuration so that the check can run inside the base-class
    // initialiser, before any base member is built.
    return conf;
}

// Divides a two-site density matrix by half its trace over (si1, si2) x (so1, so2), so that its
// trace becomes 2.
void normalise_to_trace_two(Tensor4& rho)
{
    tensormatrix<double> mm;
    mm = rho(legs(si1, si2), legs(so1, so2));
    rho /= 0.5 * mm.trace();
}

}  // namespace

TernarySI::TernarySI(MeraConfig& conf) : TernaryTI(with_transitional_layers(conf)), si_det(), si_iso()
{
    si_det = make_det(top_chi());
    // Input and output bonds both have the top dimension, so the layer can be stacked on itself
    // any number of times.
    si_iso = make_iso(top_chi(), top_chi());
}

Tensor4& TernarySI::get_tensor(const vertex& v)
{
    // Every layer above `layers` shares the same pair, whatever the index; with layers = 2, layers
    // 3 and 9 give the same tensors.
    if (v.layer <= layers) return TernaryTI::get_tensor(v);
    if (v.e == iso) return si_iso;
    if (v.e == det) return si_det;
    throw std::runtime_error("No such tensor.");
}

Tensor3& TernarySI::get_top()
{
    throw std::runtime_error("Not a well-defined function for this MERA.");
}

double TernarySI::op_exp_val(Tensor4, int)
{
    throw std::runtime_error("Not a good one for this case.");
}

double TernarySI::value_at_top(Tensor4& lifted)
{
    if (rdms.size() != static_cast<std::size_t>(layers) + 1)
        throw std::runtime_error("The density matrices of the scale-invariant network have not been computed.");
    tensor<double, 0, NullGroup> value;
    // Sums the elementwise product of operator and density matrix; as the latter has trace 2, the
    // identity gives 2, not 1.
    value.contraction(legs(si1, si2, so1, so2), lifted, legs(si1, si2, so1, so2), rdms[layers]);
    return value;
}

void TernarySI::set_top_rdm()
{
    update_top_rdm();
}

void TernarySI::update_top_rdm()
{
    // A matrix from an earlier call is kept as the starting point; only a missing one is replaced
    // by the constant start.
    if (rdms.size() != static_cast<std::size_t>(layers) + 1) {
        std::cout << "Making new top RDM." << std::endl;
        rdms.resize(static_cast<std::size_t>(layers) + 1);
        int const chi = top_chi();
        Tensor4 start((PIndex<NullGroup>(si1, chi), PIndex<NullGroup>(si2, chi), PIndex<NullGroup>(so1, chi),
                       PIndex<NullGroup>(so2, chi)),
                      NullGroup::Plus);
        start = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(1));
        start /= norminf(start);
        swap(rdms[layers], start);
    }

    Tensor4& rho = rdms[layers];
    Tensor4 diff;
    int c = 0;
    do {
        // The descent overwrites rho in place, so the previous iterate must be copied first.
        Tensor4 bkp(rho);
        average_descend_twosite(rho, rho, layers + 1);
        normalise_to_trace_two(rho);
        bkp *= -1.0;
        diff = rho(legs(si1, si2, so1, so2)) + bkp(legs(si1, si2, so1, so2));
        ++c;
    } while (c < 2 || (norm2(diff) > 1e-12 && c < 100));
    std::cout << "RDMbar converged to " << norm2(diff) << " after " << c << " iterations." << std::endl;
}

Tensor4 TernarySI::twosite_rdm(vertex target)
{
    if (rdms.size() != static_cast<std::size_t>(layers) + 1)
        throw std::runtime_error("The density matrices of the scale-invariant network have not been computed.");
    // The cast turns a negative layer into a huge number, so it gets the top matrix, like layers
    // above `layers`.
    if (static_cast<unsigned>(target.layer) < rdms.size()) return rdms[target.layer];
    return rdms[layers];
}

Tensor4 TernarySI::scale_inv_ascent(Tensor4 op)
{
    Tensor4 ret(op);
    for (int i = 0; i < 8; ++i) {
        average_ascend_twosite(op, op, layers + i);
        double const weight = powf(0.33333334f, static_cast<float>(layers + i + 1));
        // The weight goes on a copy, so op itself climbs unweighted and the factors do not
        // compound: with layers = 2 they are 1/27, 1/81 and so on.
        Tensor4 rescaled_op(op);
        rescaled_op *= weight;
        ret = ret(legs(si1, si2, so1, so2)) + rescaled_op(legs(si1, si2, so1, so2));
    }
    return ret;
}

// The checkpoint members are in ternary_scale_inv_checkpoint.cpp.

namespace ietl {

void mult(MeraWrapperRDMBAR& _mera, Vector& x, Vector& y)
{
    int const chi = _mera.mera.top_chi();
    Tensor4 test_op((PIndex<NullGroup>(si1, chi), PIndex<NullGroup>(si2, chi), PIndex<NullGroup>(so1, chi),
                     PIndex<NullGroup>(so2, chi)),
                    NullGroup::Plus);
    std::size_t const n = static_cast<std::size_t>(test_op.size());
    if (x.size() != n || y.size() != n)
        throw std::runtime_error("The vectors of the scale-invariant map need " + std::to_string(n) + " entries.");
    tensorvector<double> flat(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) flat[i] = x[i];
    flat.storeto(test_op(legs(si1, si2, so1, so2)));
    _mera.mera.average_descend_twosite(test_op, test_op, _mera.mera.get_layers() + 1);
    // Rescaling makes the map insensitive to the length of x: x and 2x give the same y.
    normalise_to_trace_two(test_op);
    flat = test_op(legs(si1, si2, so1, so2));
    for (std::size_t i = 0; i < n; ++i) y[i] = flat[i];
}

}  // namespace ietl
