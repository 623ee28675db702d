#ifndef MERA_NETWORK_ASCENDING_SUPEROPERATOR_HPP
#define MERA_NETWORK_ASCENDING_SUPEROPERATOR_HPP

// Ascending kernels: lift a two-site operator through one tensor layer.
//
// The fragment (kernel_fragment.hpp): det1 between iso1 on its left and iso2 on its right; the
// mirror copies det1p, iso1p, iso2p join below it as its mirror image.
//
//                iso1.up                                    iso2.up
//                   |                                          |
//          +-----[ iso1 ]-----+                      +-----[ iso2 ]-----+
//          |        |         |                      |        |         |
//      downleft   downm   downright              downleft   downm   downright
//      (traced)     |         |                      |        |     (traced)
//                   |       upleft --[ det1 ]-- upright       |
//                   |                 |      |                |
//                   |           downleft    downright         |
//   lower sites:    s0               s1        s2             s3
//
// The suffix _a, _b or _c of a kernel's name is the position of the lower pair it lifts:
// a = (s0, s1), b = (s1, s2), c = (s2, s3).
//
// Contract of contract::ascending_superoperator_x(det1, iso1, iso2, op_in, op_out):
// - Inputs carry their generic leg names: det1 (upleft, upright, downleft, downright),
//   iso1 and iso2 (up, downleft, downm, downright), op_in (si1, si2, so1, so2) on the
//   lower pair at position x. The disentangler and the isometries' lower legs have the
//   lower layer's dimension, the isometries' `up` the upper one. Nothing is checked.
// - op_out is replaced whole by the lifted operator on (iso1.up, iso2.up): `si1` on
//   iso1.up, `si2` on iso2.up, `so1` and `so2` on the mirror copies' `up`. The operator
//   joins its `si` legs to the fragment and its `so` legs to the mirror copies; lower legs
//   outside the pair are traced out.
// - Every input is taken by value and only the private copies are renamed and contracted,
//   so the caller's tensors are untouched, op_out may be the same tensor as op_in, and
//   several kernels may run at once on copies of shared tensors.
// - With inputs whose legs stand in the generic orders above, the output's legs stand in
//   the order a: (so1, si1, si2, so2), b: (si1, so1, so2, si2), c: (so2, si2, so1, si1).
//   Consumers address legs by name; the order only fixes the storage layout.
// - Cost with every bond dimension chi: chi^8 for a and c, chi^6 for b (a tree of six chi^6
//   steps, four of which do not depend on the operator); each kernel's steps and picture are
//   in ascending_superoperator.cpp.

#include "tensor/tensor.hpp"

namespace contract {

// The signature of the three kernels, which are declared with it.
using AscendingKernel = void(tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> iso1,
                             tensor<double, 4, NullGroup> iso2, tensor<double, 4, NullGroup> op_in,
                             tensor<double, 4, NullGroup>& op_out);

AscendingKernel ascending_superoperator_a;
AscendingKernel ascending_superoperator_b;
AscendingKernel ascending_superoperator_c;

}  // namespace contract

#endif
