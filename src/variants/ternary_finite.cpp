/*
 * Implements a finite network in which each position of a layer owns its disentangler and
 * isometry, with one top tensor over the last two sites. Operators are measured by lifting them
 * towards the top: a two-site operator bond by bond, or two one-site operators separately until
 * they become neighbours and can be joined. Density matrices go the other way, from the top tensor
 * down, and are kept in rdms. Each layer of them is computed from the one above through
 * twosite_rdm, so the order of filling matters.
 */
#include "variants/ternary_finite.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/initial_tensors.hpp"
#include "network/leg_list.hpp"
#include "network/parallel_iterations.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// The dimension of the leg `name` of a one-site operator.
int operator_leg(Tensor2 const& t, Index name)
{
    // leg_dimension reports a missing leg as a negative number, which must not reach the
    // construction of a tensor.
    int const d = leg_dimension(t, name);
    if (d < 0) throw std::runtime_error("A one-site operator needs the legs sigma_in and sigma_out.");
    return d;
}

// The product op1 (x) op2 of two one-site operators: op1 on the left site (si1, so1), op2 on the
// right one (si2, so2).
Tensor4 joined_operator(Tensor2 const& op1, Tensor2 const& op2)
{
    Tensor4 cop(
        (PIndex<NullGroup>(si1, operator_leg(op1, sigma_in)), PIndex<NullGroup>(si2, operator_leg(op2, sigma_in)),
         PIndex<NullGroup>(so1, operator_leg(op1, sigma_out)), PIndex<NullGroup>(so2, operator_leg(op2, sigma_out))),
        NullGroup::Plus);
    // The stencils give the places of sigma_in and sigma_out in each operator's own storage, so
    // operators with either leg order are read correctly.
    ctarray<int, 2> const in1 = op1.stencil<2>(legs(sigma_in, sigma_out));
    ctarray<int, 2> const in2 = op2.stencil<2>(legs(sigma_in, sigma_out));
    ctarray<NullGroup::charge, 2> const c2;
    Tensor4::sector_proxy configurations(cop);
    for (auto const& c : configurations)
        for (auto const& idx : enumerate<4>(cop(c).shape())) {
            // idx runs over (si1, si2, so1, so2), so op1 takes entries 0 and 2 and op2 takes 1 and
            // 3. For idx = (1, 0, 0, 1) the value is op1 at in 1, out 0 times op2 at in 0, out 1.
            ctarray<int, 2> i1, i2;
            i1[in1[0]] = idx[0];
            i1[in1[1]] = idx[2];
            i2[in2[0]] = idx[1];
            i2[in2[1]] = idx[3];
            cop(c, idx) = op1(c2, i1) * op2(c2, i2);
        }
    return cop;
}

}  // namespace

TernaryFinite::TernaryFinite(MeraConfig& conf) : TernaryLayers(conf)
{
    int const kept_states = checked_kept_states(conf);
    for (int l = 1; l <= layers; ++l) {
        Tensor4 const first = make_iso(chi(l - 1), chi(l));
        // All isometries of a layer start as copies of one tensor, while each disentangler below
        // comes from its own make_det call. Tensor layer l is stored at index l - 1.
        isos[l - 1].assign(static_cast<std::size_t>(iso_on_layer(l)), first);
        int const n_dets = det_on_layer(l);
        dets[l - 1].reserve(static_cast<std::size_t>(n_dets));
        for (int k = 0; k < n_dets; ++k) dets[l - 1].push_back(make_det(chi(l - 1)));
    }
    top = new_top(kept_states);
    top = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(1.0));
}

int TernaryFinite::n_tensors() const
{
    // The count starts at 1 for the top tensor, which belongs to no layer.
    int count = 1;
    for (int l = 1; l <= layers; ++l) count += det_on_layer(l) + iso_on_layer(l);
    return count;
}

int TernaryFinite::inequiv_det_on_layer(int layer) const
{
    // No tensor is shared between positions, so each one counts as inequivalent.
    return det_on_layer(layer);
}

int TernaryFinite::inequiv_iso_on_layer(int layer) const
{
    return iso_on_layer(layer);
}

// Returns a reference into the network itself, so writing through it changes the stored tensor.
// The layer is checked before it serves as an index, and the position after wrapping.
Tensor4& TernaryFinite::get_tensor(const vertex& v)
{
    if ((v.e != det && v.e != iso) || v.layer < 1 || v.layer > layers) throw std::runtime_error("No such tensor.");
    vertex const w = wrap(v);
    std::vector<Tensor4>& layer_tensors = (w.e == iso ? isos : dets)[w.layer - 1];
    if (w.idx < 0 || w.idx >= static_cast<int>(layer_tensors.size())) throw std::runtime_error("No such tensor.");
    return layer_tensors[w.idx];
}

double TernaryFinite::op_exp_val(Tensor4 op)
{
    // Every bond is lifted on its own (they may run at once); the values are added in bond order.
    int const bonds = n_sites();
    std::vector<double> values(static_cast<std::size_t>(bonds));
    parallel_iterations(bonds, largest_product(),
                        [&](int where) { values[static_cast<std::size_t>(where)] = op_exp_val(Tensor4(op), where); });
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / bonds;
}

void TernaryFinite::update_rdms()
{
    // Site layers run from 0 to layers, one more than there are tensor layers.
    rdms.resize(layers + 1);
    rdms[layers].resize(2);

    Tensor4 rho;
    top_density_matrix(rho);
    rho(legs(left, right, topp_left, topp_right)) >> rho(legs(si1, si2, so1, so2));
    rdms[layers][0] = rho;
    // The pair that starts at top site 1 and wraps around to top site 0.
    rho(legs(si1, si2, so1, so2)) >> rho(legs(si2, si1, so2, so1));
    rdms[layers][1] = std::move(rho);

    // This must run downwards, because descend_twosite_rdm reads the density matrices of layer l +
    // 1.
    for (int l = layers - 1; l >= 0; --l) {
        int const pairs = iso_on_layer(l);
        // Sized before the parallel loop, so that its iterations write to elements that stay in
        // place.
        rdms[l].resize(static_cast<std::size_t>(pairs));
        // The pairs of a layer read only the layer above, each writes its own density matrix.
        parallel_iterations(pairs, largest_product(), [&](int j) {
            descend_twosite_rdm(rdms[l][static_cast<std::size_t>(j)], vertex(l, j, site));
        });
    }
}

Tensor4 TernaryFinite::twosite_rdm(vertex target)
{
    if (target.layer < 0 || target.layer >= static_cast<int>(rdms.size()) || target.idx < 0 ||
        target.idx >= static_cast<int>(rdms[target.layer].size()))
        throw std::runtime_error("No density matrix of the pair " + std::to_string(target.layer) + "," +
                                 std::to_string(target.idx) + ".");
    // Hands out a copy. Lists that have not been sized yet fail the bounds test above just like a
    // bad index, and the index is not wrapped here.
    return rdms[target.layer][target.idx];
}

// Both sites must stay on middle legs until they meet. Sites 8 and 17 become 2 and 5, then 0 and
// 1, where the loop ends. The operators are taken by value, so lifting them in place leaves the
// caller's untouched.
double TernaryFinite::correlator(Tensor2 op1, Tensor2 op2, int r1, int r2)
{
    vertex v1 = wrap(vertex(0, r1, site));
    vertex v2 = wrap(vertex(0, r2, site));
    // Lift both operators at least once, and never past the top site layer.
    do {
        // Both vertices start on layer 0 and rise together, so testing v1 covers v2 as well.
        if (v1.layer >= layers)
            throw std::runtime_error("The one-site operators at sites " + std::to_string(r1) + " and " +
                                     std::to_string(r2) + " do not meet below the top.");
        v1 = ascend_special_1site(op1, op1, v1);
        v2 = ascend_special_1site(op2, op2, v2);
    } while (std::abs(v1.idx - v2.idx) > 1);
    // The loop also ends when both sites are equal or in reverse order: r1 = 17 and r2 = 8 arrive
    // at 1 and 0 and are refused here, since joined_operator puts op1 on the left.
    if (v2.idx != v1.idx + 1)
        throw std::runtime_error("The one-site operators at sites " + std::to_string(r1) + " and " +
                                 std::to_string(r2) + " do not end on neighbouring sites in this order.");

    Tensor4 cop = joined_operator(op1, op2);
    // At the top a pair starts at site 0 or at site 1; the second one wraps around, and the flag
    // passed to top_expectation tells them apart.
    vertex const v = ascend_twosite_to(cop, cop, v1, layers);
    return top_expectation(cop, v.idx != 0);
}

// The checkpoint members are in ternary_finite_checkpoint.cpp.
