// Environment kernels of a disentangler: the energy network of one two-site operator with the
// disentangler cut out.
//
// The fragment (upper site layer at the top, lower site layer at the bottom):
//
//        iso1.up                        iso2.up
//           |                              |
//     +-----------+                  +-----------+
//     |   iso1    |                  |   iso2    |
//     +-----------+                  +-----------+
//      |    |    |                    |    |    |
//  downleft downm downright      downleft downm downright
//                   |                 |
//                 upleft           upright
//                 +--------------------+
//                 |        det1        |
//                 +--------------------+
//                 downleft        downright
//
//   position a: (iso1.downm, det1.downleft)   -> disentangler_leftop
//   position b: (det1.downleft, det1.downright) -> disentangler_mop
//   position c: (det1.downright, iso2.downm)  -> disentangler_rightop
//
// The part leftop, mop or rightop of a name is the position of the operator; these names have
// no suffix (in the isometry kernels the suffix _a or _b names the target isometry, in the
// ascending and descending kernels _a, _b or _c a position).
//
// Contract of every kernel (arguments rho, op, iso1, iso2, det1, result):
//  - The inputs carry the generic names of their roles: `rho` (density matrix of the upper
//    pair iso1.up, iso2.up) and `op` (two-site operator of the lower pair) the legs si1, si2,
//    so1, so2; the isometries up, downleft, downm, downright; det1 upleft, upright, downleft,
//    downright. An operator joins its si legs to the fragment and its so legs to the mirror
//    copy; a density matrix joins the other way round.
//  - `result` is replaced by the environment: the closed network of op at the kernel's
//    position under rho, with det1 cut out. Its legs are upleft, upright, downleft, downright,
//    each the leg that was joined to the disentangler leg of that name. Joining it with det1
//    over these four names gives the expectation value of op at that position under rho.
//  - The values of det1 do not enter; only its mirror copy does.
//  - Inputs are taken by value: the caller's tensors are never touched, and several kernels
//    may run at once on copies of the same tensors. Sequential inside.
// Cost with every bond dimension chi: leftop and rightop chi^8 (four of their six steps),
// mop chi^8 (one step); each kernel's steps and picture are in disentangler_environments.cpp.
#ifndef MERA_NETWORK_DISENTANGLER_ENVIRONMENTS_HPP
#define MERA_NETWORK_DISENTANGLER_ENVIRONMENTS_HPP

#include "tensor/tensor.hpp"

namespace contract {

// The signature of every environment kernel, the three here and the six of
// isometry_environments.hpp, which are declared with it.
using EnvironmentKernel = void(tensor<double, 4, NullGroup> rho, tensor<double, 4, NullGroup> op,
                               tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                               tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup>& result);

EnvironmentKernel disentangler_leftop;
EnvironmentKernel disentangler_mop;
EnvironmentKernel disentangler_rightop;

// Step 6 of disentangler_mop alone, from `at_det` as descend_to_disentangler_b (in
// descending_superoperator.hpp) makes it from the same rho, isometries and disentangler: the
// same result, bit for bit.
void disentangler_mop(tensor<double, 4, NullGroup> op, tensor<double, 4, NullGroup> at_det,
                      tensor<double, 4, NullGroup>& result);

}  // namespace contract

#endif  // MERA_NETWORK_DISENTANGLER_ENVIRONMENTS_HPP
