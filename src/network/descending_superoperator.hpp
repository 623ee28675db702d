#ifndef MERA_NETWORK_DESCENDING_SUPEROPERATOR_HPP
#define MERA_NETWORK_DESCENDING_SUPEROPERATOR_HPP

// Descending kernels: push a two-site density matrix down through one tensor layer.
//
// The fragment is that of the ascending kernels (kernel_fragment.hpp): det1 with iso1 on its
// left (det1.upleft joins iso1.downright) and iso2 on its right (det1.upright joins
// iso2.downleft), over the four lower sites s0 = iso1.downm, s1 = det1.downleft,
// s2 = det1.downright, s3 = iso2.downm. The suffix _a, _b or _c of a kernel's name is the
// position of the lower pair it lowers the density matrix to: a = (s0, s1), b = (s1, s2),
// c = (s2, s3).
//
//                 [============ rho ============]
//          iso1.up                           iso2.up
//     +-----[iso1]-----+                +-----[iso2]-----+
//     |       |        +-----[det1]-----+       |        |
//     x      s0          s1          s2        s3        x
//
// Contract of contract::descending_superoperator_x(iso1, iso2, det1, rho, rho_out) (note
// the argument order, unlike the ascending kernels):
// - Inputs carry their generic leg names: iso1 and iso2 (up, downleft, downm, downright),
//   det1 (upleft, upright, downleft, downright), rho (si1, si2, so1, so2) on the upper pair
//   (iso1.up, iso2.up). Nothing is checked.
// - rho_out is replaced whole by the density matrix of the lower pair at position x, legs
//   si1, si2, so1, so2: `so1`, `so2` on the fragment's legs of the pair, `si1`, `si2` on the
//   mirror copies'. rho joins its `so` legs to the fragment and its `si` legs to the mirror
//   copies; the lower legs outside the pair are traced out.
// - Adjoint of the ascending kernel of the same position: summing asc_x(O) against rho and
//   O against desc_x(rho) (si1, si2, so1, so2 of the operator against so1, so2, si1, si2 of
//   the density matrix) gives the same number.
// - Every input is taken by value; the caller's tensors are untouched, rho_out may be the
//   same tensor as rho, and several kernels may run at once on copies of shared tensors.
// - With generic-order inputs the output's legs stand in the order a: (so1, si1, so2, si2),
//   b: (so1, so2, si1, si2), c: (so2, si2, so1, si1).
// - Cost with every bond dimension chi: chi^8 for each of a, b and c; each kernel's steps and
//   picture are in descending_superoperator.cpp.

#include "tensor/tensor.hpp"

namespace contract {

// The signature of the three kernels, which are declared with it.
using DescendingKernel = void(tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                              tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> rho,
                              tensor<double, 4, NullGroup>& rho_out);

DescendingKernel descending_superoperator_a;
DescendingKernel descending_superoperator_b;
DescendingKernel descending_superoperator_c;

// The kernels in two parts, for lowering several density matrices through one fragment.
// - `descent_steps_x(iso1, iso2, det1, steps)` makes the kernel's steps that read no rho (its
//   rank-6 products of the fragment with its mirror copies: steps 1 and 2 of a and c, step 1
//   of b) into `steps`, with the kernel leg names.
// - `descending_superoperator_x(iso1, iso2, det1, rho, steps, rho_out)` makes the other steps
//   from them; with the `steps` of the same tensors it gives rho_out bit for bit as the kernel
//   above does. It only reads `steps` (their cached matrix views may change, so two kernels
//   that run at once need steps of their own).
struct DescentSteps {
    tensor<double, 6, NullGroup> first, second;
};

using DescentStepsKernel = void(tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                                tensor<double, 4, NullGroup> det1, DescentSteps& steps);
using PreparedDescendingKernel = void(tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                                      tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> rho,
                                      DescentSteps& steps, tensor<double, 4, NullGroup>& rho_out);

// Kernel b in two halves, steps 1 to 5 and step 6. The first half lowers rho through all of the
// fragment but det1: `at_det` gets the legs iso1_downright, iso2_downleft (det1's upper legs'
// partners) and det1p_downleft, det1p_downright, with the kernel leg names. The environment of
// det1 at position b is the same network with the operator in det1's place, so
// disentangler_mop reads these same steps (disentangler_environments.hpp).
// - `descend_to_disentangler_b(iso1, iso2, det1, rho, at_det)`, and the same from the kernel's
//   prepared `steps` (descent_steps_b): bit for bit the same `at_det`.
// - `close_descent_b(det1, at_det, rho_out)`: rho_out bit for bit as kernel b gives it.
void descend_to_disentangler_b(tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                               tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> rho,
                               tensor<double, 4, NullGroup>& at_det);
void descend_to_disentangler_b(tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                               tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> rho, DescentSteps& steps,
                               tensor<double, 4, NullGroup>& at_det);
void close_descent_b(tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> at_det,
                     tensor<double, 4, NullGroup>& rho_out);

DescentStepsKernel descent_steps_a;
DescentStepsKernel descent_steps_b;
DescentStepsKernel descent_steps_c;
PreparedDescendingKernel descending_superoperator_a;
PreparedDescendingKernel descending_superoperator_b;
PreparedDescendingKernel descending_superoperator_c;

}  // namespace contract

#endif
