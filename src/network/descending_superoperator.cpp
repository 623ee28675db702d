#include "network/descending_superoperator.hpp"

#include <utility>

#include "network/kernel_fragment.hpp"

// Every step lists its result's legs (the layout `legs(...)` of join). Each intermediate is
// discarded once the steps after it no longer read it, and a rank-6 tensor that only the last
// step reads is made just before it, so that at most two rank-6 tensors are alive at once.

namespace contract {

namespace {

// rho with the right isometry and its mirror, closed over their two outer lower legs: the steps
// that positions a and b share. Legs rho_si1, rho_so1, iso2_downleft, iso2p_downleft.
Tensor4 rho_over_right_isometry(Tensor4& rho, Tensor4& iso2, Tensor4& iso2p)
{
    Tensor4 closed, result;
    join(closed, iso2, iso2p, {{iso2_downright, iso2p_downright}, {iso2_downm, iso2p_downm}},
         legs(iso2_up, iso2_downleft, iso2p_up, iso2p_downleft));
    join(result, rho, closed, {{rho_si2, iso2p_up}, {rho_so2, iso2_up}},
         legs(rho_si1, rho_so1, iso2_downleft, iso2p_downleft));
    return result;
}

// The steps that read no rho (the fragment with its mirror copies alone), one function each so
// that the kernels and their prepared forms make them alike: the kernels hand them to the step
// that reads them as products (made a chunk at a time where that step allows), the prepared
// forms store them.
auto isometries_a(Tensor4& iso1, Tensor4& iso1p)
{
    return product(iso1, iso1p, {{iso1_downleft, iso1p_downleft}},
                   legs(iso1_up, iso1_downm, iso1_downright, iso1p_up, iso1p_downm, iso1p_downright));
}

auto disentanglers_a(Tensor4& det1, Tensor4& det1p)
{
    return product(det1, det1p, {{det1_downright, det1p_downright}},
                   legs(det1_downleft, det1_upleft, det1_upright, det1p_downleft, det1p_upleft, det1p_upright));
}

auto mirrors_b(Tensor4& iso1p, Tensor4& det1p)
{
    return product(iso1p, det1p, {{iso1p_downright, det1p_upleft}},
                   legs(iso1p_up, iso1p_downleft, iso1p_downm, det1p_downleft, det1p_downright, det1p_upright));
}

auto isometries_c(Tensor4& iso2, Tensor4& iso2p)
{
    return product(iso2, iso2p, {{iso2_downright, iso2p_downright}},
                   legs(iso2_up, iso2_downleft, iso2_downm, iso2p_up, iso2p_downleft, iso2p_downm));
}

auto disentanglers_c(Tensor4& det1, Tensor4& det1p)
{
    return product(det1, det1p, {{det1_downleft, det1p_downleft}},
                   legs(det1_downright, det1_upleft, det1_upright, det1p_downright, det1p_upleft, det1p_upright));
}

// Kernel a, steps 3 to 5: rho with the right isometry and its mirror, then with step 2's result.
template <class Step2>
void lower_a_through_right(Tensor6& t5, Step2&& t2, Tensor4& rho, Tensor4& iso2, Tensor4& iso2p)
{
    Tensor4 t4 = rho_over_right_isometry(rho, iso2, iso2p);
    join(t5, t2, t4, {{det1p_upright, iso2p_downleft}, {det1_upright, iso2_downleft}},
         legs(det1_downleft, det1_upleft, det1p_downleft, det1p_upleft, rho_si1, rho_so1));
}

// Kernel a, step 6, into the output with its generic names.
template <class Step1>
void close_a(Tensor4& rho_out, Step1&& t1, Tensor6& t5)
{
    join(rho_out, t1, t5,
         {{iso1p_up, rho_si1}, {iso1_up, rho_so1}, {iso1p_downright, det1p_upleft}, {iso1_downright, det1_upleft}},
         legs(iso1_downm, iso1p_downm, det1_downleft, det1p_downleft));
    rename_legs(rho_out, {{iso1_downm, so1}, {iso1p_downm, si1}, {det1_downleft, so2}, {det1p_downleft, si2}});
}

// Kernel b, steps 2 to 4: rho with the right isometry and its mirror, then with step 1's result.
template <class Step1>
void lower_b_through_right(Tensor6& t4, Step1&& t1, Tensor4& rho, Tensor4& iso2, Tensor4& iso2p)
{
    Tensor4 t3 = rho_over_right_isometry(rho, iso2, iso2p);
    join(t4, t1, t3, {{iso1p_up, rho_si1}, {det1p_upright, iso2p_downleft}},
         legs(iso1p_downleft, iso1p_downm, det1p_downleft, det1p_downright, rho_so1, iso2_downleft));
}

// Kernel b, step 5: the rest of the fragment but det1 (discards t4).
void lower_b_to_disentangler(Tensor4& t5, Tensor6& t4, Tensor4& iso1)
{
    join(t5, iso1, t4, {{iso1_up, rho_so1}, {iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}},
         legs(iso1_downright, det1p_downleft, det1p_downright, iso2_downleft));
    discard(t4);
}

// Kernel b, step 6, into the output with its generic names.
void close_b(Tensor4& rho_out, Tensor4& t5, Tensor4& det1)
{
    join(rho_out, det1, t5, {{det1_upleft, iso1_downright}, {det1_upright, iso2_downleft}},
         legs(det1_downleft, det1_downright, det1p_downleft, det1p_downright));
    rename_legs(rho_out, {{det1_downleft, so1}, {det1_downright, so2}, {det1p_downleft, si1}, {det1p_downright, si2}});
}

// Kernel c, steps 3 to 5: rho with the left isometry and its mirror, then with step 2's result.
template <class Step2>
void lower_c_through_left(Tensor6& t5, Step2&& t2, Tensor4& rho, Tensor4& iso1, Tensor4& iso1p)
{
    Tensor4 t3, t4;
    join(t3, iso1, iso1p, {{iso1_downleft, iso1p_downleft}, {iso1_downm, iso1p_downm}},
         legs(iso1_up, iso1_downright, iso1p_up, iso1p_downright));
    join(t4, rho, t3, {{rho_si1, iso1p_up}, {rho_so1, iso1_up}},
         legs(rho_si2, rho_so2, iso1_downright, iso1p_downright));
    discard(t3);
    join(t5, t2, t4, {{det1p_upleft, iso1p_downright}, {det1_upleft, iso1_downright}},
         legs(det1_downright, det1_upright, det1p_downright, det1p_upright, rho_si2, rho_so2));
}

// Kernel c, step 6, into the output with its generic names.
template <class Step1>
void close_c(Tensor4& rho_out, Step1&& t1, Tensor6& t5)
{
    join(rho_out, t1, t5,
         {{iso2p_up, rho_si2}, {iso2_up, rho_so2}, {iso2p_downleft, det1p_upright}, {iso2_downleft, det1_upright}},
         legs(iso2_downm, iso2p_downm, det1_downright, det1p_downright));
    rename_legs(rho_out, {{iso2_downm, so2}, {iso2p_downm, si2}, {det1_downright, so1}, {det1p_downright, si1}});
}

}  // namespace

// To position a = (s0, s1) = (iso1.downm, det1.downleft). Legs marked x are traced against the
// mirror copies, which close the picture from below as its reflection.
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       |        +---[det1]---+       x        x
//             |          |        x
//          (so1)       (so2)
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void descending_superoperator_a(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, Tensor4& rho_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t5;
    lower_a_through_right(t5, disentanglers_a(det1, det1p), rho, iso2, iso2p);
    close_a(rho_out, isometries_a(iso1, iso1p), t5);
}

// To position b = (s1, s2) = (det1.downleft, det1.downright).
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       x        +---[det1]---+       x        x
//                        |        |
//                      (so1)    (so2)
//
// Cost: chi^8 (1 step), chi^7 (2 steps), chi^6 (3 steps).
void descending_superoperator_b(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, Tensor4& rho_out)
{
    Tensor4 at_det;
    descend_to_disentangler_b(std::move(iso1), std::move(iso2), det1, std::move(rho), at_det);
    close_descent_b(std::move(det1), std::move(at_det), rho_out);
}

// To position c = (s2, s3) = (det1.downright, iso2.downm), the mirror image of position a.
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       x        +---[det1]---+       |        x
//                        x        |         |
//                               (so1)     (so2)
//
// Cost: chi^8 (2 steps), chi^7 (2 steps), chi^6 (2 steps).
void descending_superoperator_c(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, Tensor4& rho_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t5;
    lower_c_through_left(t5, disentanglers_c(det1, det1p), rho, iso1, iso1p);
    close_c(rho_out, isometries_c(iso2, iso2p), t5);
}

// The same kernels in two parts: the steps that read no rho, made once per fragment, and the
// rest, for each density matrix.
void descent_steps_a(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, DescentSteps& steps)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    make_whole(steps.first, isometries_a(iso1, iso1p));
    make_whole(steps.second, disentanglers_a(det1, det1p));
}

void descent_steps_b(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, DescentSteps& steps)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    make_whole(steps.first, mirrors_b(iso1p, det1p));
    discard(steps.second);
}

void descent_steps_c(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, DescentSteps& steps)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2);
    make_whole(steps.first, isometries_c(iso2, iso2p));
    make_whole(steps.second, disentanglers_c(det1, det1p));
}

void descending_superoperator_a(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, DescentSteps& steps,
                                Tensor4& rho_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t5;
    lower_a_through_right(t5, steps.second, rho, iso2, iso2p);
    close_a(rho_out, steps.first, t5);
}

void descending_superoperator_b(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, DescentSteps& steps,
                                Tensor4& rho_out)
{
    Tensor4 at_det;
    descend_to_disentangler_b(std::move(iso1), std::move(iso2), det1, std::move(rho), steps, at_det);
    close_descent_b(std::move(det1), std::move(at_det), rho_out);
}

void descending_superoperator_c(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, DescentSteps& steps,
                                Tensor4& rho_out)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t5;
    lower_c_through_left(t5, steps.second, rho, iso1, iso1p);
    close_c(rho_out, steps.first, t5);
}

// Kernel b in halves, which the whole kernels above run too: steps 1 to 5, whole or from the
// prepared step 1, and step 6.
void descend_to_disentangler_b(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, Tensor4& at_det)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t4;
    lower_b_through_right(t4, mirrors_b(iso1p, det1p), rho, iso2, iso2p);
    lower_b_to_disentangler(at_det, t4, iso1);
}

void descend_to_disentangler_b(Tensor4 iso1, Tensor4 iso2, Tensor4 det1, Tensor4 rho, DescentSteps& steps,
                               Tensor4& at_det)
{
    auto [det1p, iso1p, iso2p] = name_fragment(det1, iso1, iso2, rho);
    Tensor6 t4;
    lower_b_through_right(t4, steps.first, rho, iso2, iso2p);
    lower_b_to_disentangler(at_det, t4, iso1);
}

void close_descent_b(Tensor4 det1, Tensor4 at_det, Tensor4& rho_out)
{
    give_kernel_names(det1, KernelTensor::det1);
    close_b(rho_out, at_det, det1);
}

}  // namespace contract
