/*
 * Builds starting tensors for a network and enlarges existing ones by contracting legs with
 * rectangular embeddings. Both uses meet in one helper, which multiplies a single leg by an
 * embedding and puts the result back under the old leg name, so calls can be chained leg by leg.
 * The random isometry takes the same path when its bond is wider than the number of singular
 * vectors available.
 */
#include "network/initial_tensors.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

#include "network/leg_list.hpp"
#include "operators/dof.hpp"
#include "tensor/random.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// Leg L of t through the embedding E: L becomes the last leg, the others keep their order.
template <int R>
void grow_leg(tensor<double, R, NullGroup>& t, Index leg, Tensor2& embedding, tensor<double, R, NullGroup>& work)
{
    // The leg must be one of t's names. It is listed last so that it meets sigma_in, the first leg
    // of the embedding; for legs (a, b, c, d) and leg b the list is (a, c, d, b).
    IndexVector<R, Index> const names = t.getNames();
    IndexVector<R, Index> list;
    int k = 0;
    for (int i = 0; i < R; ++i)
        if (names[i] != leg) list[k++] = names[i];
    list[R - 1] = leg;
    work.contraction(list, t, legs(sigma_in, sigma_out), embedding);
    rename_legs(work, {{sigma_out, leg}});
    // The result ends up in t and the old tensor in work, which the next call overwrites.
    swap(t, work);
}

}  // namespace

Tensor4 make_det(int chi)
{
    std::cout << chi << std::endl;
    Tensor4 det((PIndex<NullGroup>(downleft, chi), PIndex<NullGroup>(downright, chi), PIndex<NullGroup>(upleft, chi),
                 PIndex<NullGroup>(upright, chi)),
                NullGroup::Plus);
    Tensor4::sector_proxy configurations(det);
    for (auto const& c : configurations) {
        // Zeroing comes before the sector test, so blocks skipped by the continue are filled too.
        for (auto const& idx : enumerate<4>(det(c).shape())) det(c, idx) = 0.0;
        if (c[0] != c[2] || c[1] != c[3]) continue;
        for (auto const& idx : enumerate<4>(det(c).shape()))
            if (idx[0] == idx[2] && idx[1] == idx[3]) det(c, idx) = 1.0;
    }
    return det;
}

Tensor4 make_iso(int chi_below, int chi)
{
    // At least chi columns keep the matrix from limiting the rank below kept: with chi_below = 2
    // and chi = 5 it is 8 x 5 and yields the 5 vectors wanted.
    int const columns = std::max(chi_below, chi);
    Tensor4 random((PIndex<NullGroup>(downm, chi_below), PIndex<NullGroup>(downleft, chi_below),
                    PIndex<NullGroup>(downright, chi_below), PIndex<NullGroup>(downmp, columns)),
                   NullGroup::Plus);
    Tensor4::sector_proxy configurations(random);
    for (auto const& c : configurations)
        for (auto const& idx : enumerate<4>(random(c).shape())) random(c, idx) = 0.1 * myrand<double>();

    // Only chi_below^3 left singular vectors exist; ask for no more and pad with zero columns.
    int const rows = chi_below * chi_below * chi_below;
    // For chi_below = 2 and chi = 10, rows is 8, so 8 vectors are kept and columns 8 and 9 of the
    // result are zero.
    int const kept = std::min(chi, rows);
    Tensor4 iso;
    Tensor2 right_factor;
    // SV_TO_NONE leaves the singular values out of both factors, so the columns of iso stay
    // orthonormal.
    random.SVD<3, 1>(legs(downm, downleft, downright), legs(downmp), SV_TO_NONE, up, std::vector<int>{kept},
                     AllCharges(), iso, right_factor, nullptr);
    if (kept < chi) {
        Tensor2 padding = enlarging_isometry(kept, chi);
        Tensor4 work;
        grow_leg<4>(iso, up, padding, work);
    }
    return iso;
}

int chi__(int layer, std::vector<int> const& chi_)
{
    if (layer == 0) {
        int const lbs = symmetry_trait::lbs<NullGroup, AlpsSpin>::value;
        if (lbs < 1) throw std::runtime_error("The local basis size is not known before the model is built.");
        return lbs;
    }
    if (chi_.empty()) throw std::runtime_error("The bond dimension list chi is empty.");
    // With the list {4, 8}, layer 1 gives 4, layer 2 gives 8 and layer 5 gives 8 again.
    if (layer - 1 >= 0 && layer - 1 < static_cast<int>(chi_.size())) return chi_[layer - 1];
    return chi_.back();
}

Tensor2 enlarging_isometry(int from, int to)
{
    if (from < 0 || from > to)
        throw std::runtime_error("Cannot embed a bond of dimension " + std::to_string(from) +
                                 " into one of dimension " + std::to_string(to) + ".");
    Tensor2 embedding((PIndex<NullGroup>(sigma_in, from), PIndex<NullGroup>(sigma_out, to)), NullGroup::Plus);
    ctarray<NullGroup::charge, 2> const c(NullGroup::Plus, NullGroup::Plus);
    for (int i = 0; i < from; ++i)
        for (int j = 0; j < to; ++j) embedding(c, ctarray<int, 2>(i, j)) = (i == j) ? 1.0 : 0.0;
    return embedding;
}

Tensor4 grow_det(Tensor4 input, Tensor2 transf_above, Tensor2 transf_below, bool do_below)
{
    // One scratch tensor serves all the calls. With do_below the legs end as upright, upleft,
    // downright, downleft whatever their order in the input; without it transf_below is not read.
    Tensor4 work;
    grow_leg<4>(input, upright, transf_above, work);
    grow_leg<4>(input, upleft, transf_above, work);
    if (do_below) {
        grow_leg<4>(input, downright, transf_below, work);
        grow_leg<4>(input, downleft, transf_below, work);
    }
    return input;
}

Tensor4 grow_iso(Tensor4 input, Tensor2 transf_above, Tensor2 transf_below)
{
    // All four legs are moved in turn, so the final order is up, downleft, downm, downright.
    Tensor4 work;
    grow_leg<4>(input, up, transf_above, work);
    grow_leg<4>(input, downleft, transf_below, work);
    grow_leg<4>(input, downm, transf_below, work);
    grow_leg<4>(input, downright, transf_below, work);
    return input;
}

Tensor3 grow_top(Tensor3 input, Tensor2 transf)
{
    // The leg that is not grown comes first in the result, followed by left and right.
    Tensor3 work;
    grow_leg<3>(input, left, transf, work);
    grow_leg<3>(input, right, transf, work);
    return input;
}
