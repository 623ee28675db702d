// Initial tensors of a network and the growth of stored tensors to larger bond dimensions.
//
// Contract:
//  - `make_det(chi)` writes chi and a line end to standard output (flushed) and returns the
//    identity disentangler of bond dimension chi: legs downleft, downright, upleft, upright (in
//    this order), element (i, j, i, j) = 1 for all i, j < chi, every other element 0.
//  - `make_iso(chi_below, chi)` draws chi_below^3 * max(chi_below, chi) numbers
//    0.1 * myrand() into a tensor with legs downm, downleft, downright (chi_below each) and
//    downmp (max(chi_below, chi)), in storage order, and returns the leading left singular
//    vectors of its (downm, downleft, downright | downmp) matrix: legs downm, downleft,
//    downright, up, with up of dimension chi and its columns orthonormal, in descending order
//    of the singular values. When chi exceeds chi_below^3 only chi_below^3 such vectors exist:
//    the draws are the same, and the columns from chi_below^3 on are zero.
//  - `chi__(layer, chi_)` is the bond dimension of site layer `layer`: the local basis size of
//    the model on layer 0, entry layer-1 of the list on layer l >= 1, its last entry beyond
//    its end. An empty list (for a layer >= 1) or an unset basis size (layer 0) raises
//    std::runtime_error.
//  - `enlarging_isometry(from, to)` is the embedding of a bond of dimension `from` into one of
//    dimension `to`: legs sigma_in (from), sigma_out (to), 1 at (i, i) for i < from, else 0.
//    from > to (no embedding exists) or from < 0 raises std::runtime_error.
//  - `grow_det`, `grow_iso` and `grow_top` pass legs of a tensor through embeddings: a leg L
//    is contracted with sigma_in of the embedding and the new leg takes the name L, moving to
//    the last position; the other legs keep their order. With embeddings from
//    `enlarging_isometry` this pads the tensor with zeros. Order of the grown legs:
//    grow_det: upright, upleft (transf_above), then, if do_below, downright, downleft
//    (transf_below); grow_iso: up (transf_above), downleft, downm, downright (transf_below);
//    grow_top: left, right. The arguments are taken by value.
#ifndef MERA_NETWORK_INITIAL_TENSORS_HPP
#define MERA_NETWORK_INITIAL_TENSORS_HPP

#include <vector>

#include "tensor/tensor.hpp"

tensor<double, 4, NullGroup> make_det(int chi);

tensor<double, 4, NullGroup> make_iso(int chi_below, int chi);

int chi__(int layer, std::vector<int> const& chi_);

tensor<double, 2, NullGroup> enlarging_isometry(int from, int to);

tensor<double, 4, NullGroup> grow_det(tensor<double, 4, NullGroup> input, tensor<double, 2, NullGroup> transf_above,
                                      tensor<double, 2, NullGroup> transf_below, bool do_below);

tensor<double, 4, NullGroup> grow_iso(tensor<double, 4, NullGroup> input, tensor<double, 2, NullGroup> transf_above,
                                      tensor<double, 2, NullGroup> transf_below);

tensor<double, 3, NullGroup> grow_top(tensor<double, 3, NullGroup> input, tensor<double, 2, NullGroup> transf);

#endif  // MERA_NETWORK_INITIAL_TENSORS_HPP
