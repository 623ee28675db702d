// Environment kernels of an isometry: the energy network of one two-site operator with one of
// the two isometries of the fragment cut out.
//
// The fragment is that of the disentangler kernels (disentangler_environments.hpp): det1
// between iso1 on its left and iso2 on its right. The suffix of these fixed names names the
// target, not a position (unlike the suffix of the ascending and descending kernels):
//   _a  the left isometry iso1,   _b  the right isometry iso2;
// and the part before it the position of the operator on the lower site layer:
//   leftop  a: (iso1.downm, det1.downleft)
//   mop     b: (det1.downleft, det1.downright)
//   rightop c: (det1.downright, iso2.downm)
// Internal names say `at_a`, `at_b`, `at_c` for a position and `iso1`, `iso2` for a target.
//
// Contract of every kernel (arguments rho, op, iso1, iso2, det1, result):
//  - The inputs carry the generic names of their roles, as for the disentangler kernels.
//  - `result` is replaced by the environment of the target: legs up, downleft, downm,
//    downright, each the leg that was joined to the target's leg of that name. Joining it with
//    the target over these four names gives the expectation value of op at that position
//    under rho. The target's own values do not enter; only its mirror copy does.
//  - Inputs are taken by value; the caller's tensors are never touched, and several kernels
//    may run at once on copies of the same tensors. Sequential inside.
//  - Mirror pairs (left and right exchanged): leftop_a and rightop_b, leftop_b and rightop_a,
//    mop_a and mop_b.
// Cost with every bond dimension chi: chi^8 (two steps of leftop and rightop, one of mop); each
// kernel's steps and picture are in isometry_environments.cpp.
//
// For TernaryStructure::isometry_environment, which makes the first steps of two kernels once
// when both fragments of the isometry have the same disentangler and the same operator at
// position a (or c): the kernels leftop_a, leftop_b (operator at a) and rightop_a, rightop_b
// (at c) begin with det1p x op and then det1 x that (the disentangler steps), and go on with
// the mirror of the isometry beside the operator (iso1p at a, iso2p at c) x that (the isometry
// step), which both fragments share too when that isometry is also the same in both.
//  - `disentangler_steps(kernel, op, det1)` makes the disentangler steps of `kernel` from an
//    operator and a disentangler with their generic names; the result carries kernel leg names.
//  - `shared_steps(kernel, op, det1, iso)` makes those and the isometry step, with `iso` the
//    isometry beside the operator (iso1 of kernel's fragment at a, iso2 at c).
//  - `environment_after_steps(kernel, upto, steps, rho, op, iso1, iso2, det1, result)` is
//    `kernel` with `steps` taken from disentangler_steps (`upto` SharedSteps::disentangler) or
//    from shared_steps (SharedSteps::isometry) for the same operands instead of made: the same
//    contractions on the same operands, so the same bits as the kernel alone. Given as an
//    lvalue, `steps` keeps its blocks for another kernel; given as an rvalue (the last kernel
//    that reads them), it is emptied as soon as the kernel has read it.
#ifndef MERA_NETWORK_ISOMETRY_ENVIRONMENTS_HPP
#define MERA_NETWORK_ISOMETRY_ENVIRONMENTS_HPP

#include "network/disentangler_environments.hpp"
#include "tensor/tensor.hpp"

namespace contract {

EnvironmentKernel environment_leftop_a;
EnvironmentKernel environment_mop_a;
EnvironmentKernel environment_rightop_a;
EnvironmentKernel environment_leftop_b;
EnvironmentKernel environment_mop_b;
EnvironmentKernel environment_rightop_b;

// The kernels that begin with the disentangler steps (isometry_environments.cpp keeps a table
// in this order).
enum class SharedStepKernel { leftop_a, rightop_a, leftop_b, rightop_b };

// How far the steps handed to environment_after_steps go.
enum class SharedSteps { disentangler, isometry };

tensor<double, 6, NullGroup> disentangler_steps(SharedStepKernel kernel, tensor<double, 4, NullGroup> op,
                                                tensor<double, 4, NullGroup> det1);

tensor<double, 6, NullGroup> shared_steps(SharedStepKernel kernel, tensor<double, 4, NullGroup> op,
                                          tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup> iso);

void environment_after_steps(SharedStepKernel kernel, SharedSteps upto, tensor<double, 6, NullGroup>& steps,
                             tensor<double, 4, NullGroup> rho, tensor<double, 4, NullGroup> op,
                             tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                             tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup>& result);
void environment_after_steps(SharedStepKernel kernel, SharedSteps upto, tensor<double, 6, NullGroup>&& steps,
                             tensor<double, 4, NullGroup> rho, tensor<double, 4, NullGroup> op,
                             tensor<double, 4, NullGroup> iso1, tensor<double, 4, NullGroup> iso2,
                             tensor<double, 4, NullGroup> det1, tensor<double, 4, NullGroup>& result);

}  // namespace contract

#endif  // MERA_NETWORK_ISOMETRY_ENVIRONMENTS_HPP
