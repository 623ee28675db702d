#include "network/descending_superoperator.hpp"

#include "network/kernel_names.hpp"

// Each kernel is a fixed sequence of six pairwise contractions written with
// R.contraction(legs of A, A, legs of B, B): A's list holds its free legs (in result order)
// and then its joined legs, B's list its joined legs and then its free legs; the k-th joined
// leg of A is summed against the k-th joined leg of B. "chi^n" is the cost of a step when
// every bond dimension is chi, n being the number of distinct legs of its two operands.
// The last step writes straight into rho_out, which the contraction rebuilds from scratch.

namespace contract {

using kernel_names::legs;
using kernel_names::rename_legs;

namespace {

using tensor4 = tensor<double, 4, NullGroup>;
using tensor6 = tensor<double, 6, NullGroup>;

}  // namespace

// To position a = (iso1.downm, det1.downleft). Legs marked x are traced against the
// mirror copies, which close the picture from below as its reflection.
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       |        +---[det1]---+       x        x
//             |          |        x
//          (so1)       (so2)
void descending_superoperator_a(tensor4 iso1, tensor4 iso2, tensor4 det1, tensor4 rho, tensor4& rho_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);
    kernel_names::name_density_matrix(rho);

    // iso1 with its mirror over downleft, chi^7
    tensor6 t1;
    t1.contraction(legs(iso1_up, iso1_downm, iso1_downright, iso1_downleft), iso1,
                   legs(iso1p_downleft, iso1p_up, iso1p_downm, iso1p_downright), iso1p);
    // det1 with its mirror over downright, chi^7
    tensor6 t2;
    t2.contraction(legs(det1_downleft, det1_upleft, det1_upright, det1_downright), det1,
                   legs(det1p_downright, det1p_downleft, det1p_upleft, det1p_upright), det1p);
    // iso2 with its mirror over downm and downright, chi^6
    tensor4 t3;
    t3.contraction(legs(iso2_up, iso2_downleft, iso2_downright, iso2_downm), iso2,
                   legs(iso2p_downright, iso2p_downm, iso2p_up, iso2p_downleft), iso2p);
    // rho closed on the right site, chi^6
    tensor4 t4;
    t4.contraction(legs(rho_si1, rho_so1, rho_si2, rho_so2), rho,
                   legs(iso2p_up, iso2_up, iso2_downleft, iso2p_downleft), t3);
    // both disentanglers joined to the right isometries, chi^8
    tensor6 t5;
    t5.contraction(legs(det1_downleft, det1_upleft, det1p_downleft, det1p_upleft, det1p_upright, det1_upright), t2,
                   legs(iso2p_downleft, iso2_downleft, rho_si1, rho_so1), t4);
    // the left isometries close the network, chi^8
    rho_out.contraction(legs(iso1_downm, iso1p_downm, iso1p_up, iso1_up, iso1p_downright, iso1_downright), t1,
                        legs(rho_si1, rho_so1, det1p_upleft, det1_upleft, det1_downleft, det1p_downleft), t5);

    rename_legs(rho_out, legs(iso1_downm, iso1p_downm, det1_downleft, det1p_downleft), legs(so1, si1, so2, si2));
}

// To position b = (det1.downleft, det1.downright).
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       x        +---[det1]---+       x        x
//                        |        |
//                      (so1)    (so2)
void descending_superoperator_b(tensor4 iso1, tensor4 iso2, tensor4 det1, tensor4 rho, tensor4& rho_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);
    kernel_names::name_density_matrix(rho);

    // the mirror isometry on the left with the mirror disentangler, chi^7
    tensor6 t1;
    t1.contraction(legs(iso1p_up, iso1p_downleft, iso1p_downm, iso1p_downright), iso1p,
                   legs(det1p_upleft, det1p_downleft, det1p_downright, det1p_upright), det1p);
    // iso2 with its mirror over downm and downright, chi^6
    tensor4 t2;
    t2.contraction(legs(iso2_up, iso2_downleft, iso2_downright, iso2_downm), iso2,
                   legs(iso2p_downright, iso2p_downm, iso2p_up, iso2p_downleft), iso2p);
    // rho closed on the right site, chi^6
    tensor4 t3;
    t3.contraction(legs(rho_si1, rho_so1, rho_si2, rho_so2), rho,
                   legs(iso2p_up, iso2_up, iso2_downleft, iso2p_downleft), t2);
    // chi^8
    tensor6 t4;
    t4.contraction(legs(iso1p_downleft, iso1p_downm, det1p_downleft, det1p_downright, iso1p_up, det1p_upright), t1,
                   legs(rho_si1, iso2p_downleft, rho_so1, iso2_downleft), t3);
    // chi^7
    tensor4 t5;
    t5.contraction(legs(iso1_downright, iso1_up, iso1_downleft, iso1_downm), iso1,
                   legs(rho_so1, iso1p_downleft, iso1p_downm, det1p_downleft, det1p_downright, iso2_downleft), t4);
    // det1 closes the network, chi^6
    rho_out.contraction(legs(det1_downleft, det1_downright, det1_upleft, det1_upright), det1,
                        legs(iso1_downright, iso2_downleft, det1p_downleft, det1p_downright), t5);

    rename_legs(rho_out, legs(det1_downleft, det1_downright, det1p_downleft, det1p_downright),
                legs(so1, so2, si1, si2));
}

// To position c = (det1.downright, iso2.downm), the mirror image of position a.
//
//                  [========== rho ==========]
//          iso1.up                        iso2.up
//     +-----[iso1]-----+            +-----[iso2]-----+
//     x       x        +---[det1]---+       |        x
//                        x        |         |
//                               (so1)     (so2)
void descending_superoperator_c(tensor4 iso1, tensor4 iso2, tensor4 det1, tensor4 rho, tensor4& rho_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);
    kernel_names::name_density_matrix(rho);

    // iso2 with its mirror over downright, chi^7
    tensor6 t1;
    t1.contraction(legs(iso2_up, iso2_downleft, iso2_downm, iso2_downright), iso2,
                   legs(iso2p_downright, iso2p_up, iso2p_downleft, iso2p_downm), iso2p);
    // det1 with its mirror over downleft, chi^7
    tensor6 t2;
    t2.contraction(legs(det1_downright, det1_upleft, det1_upright, det1_downleft), det1,
                   legs(det1p_downleft, det1p_downright, det1p_upleft, det1p_upright), det1p);
    // iso1 with its mirror over downleft and downm, chi^6
    tensor4 t3;
    t3.contraction(legs(iso1_up, iso1_downright, iso1_downleft, iso1_downm), iso1,
                   legs(iso1p_downleft, iso1p_downm, iso1p_up, iso1p_downright), iso1p);
    // rho closed on the left site, chi^6
    tensor4 t4;
    t4.contraction(legs(rho_si2, rho_so2, rho_si1, rho_so1), rho,
                   legs(iso1p_up, iso1_up, iso1_downright, iso1p_downright), t3);
    // both disentanglers joined to the left isometries, chi^8
    tensor6 t5;
    t5.contraction(legs(det1_downright, det1_upright, det1p_downright, det1p_upright, det1p_upleft, det1_upleft), t2,
                   legs(iso1p_downright, iso1_downright, rho_si2, rho_so2), t4);
    // the right isometries close the network, chi^8
    rho_out.contraction(legs(iso2_downm, iso2p_downm, iso2p_up, iso2_up, iso2p_downleft, iso2_downleft), t1,
                        legs(rho_si2, rho_so2, det1p_upright, det1_upright, det1_downright, det1p_downright), t5);

    rename_legs(rho_out, legs(iso2_downm, iso2p_downm, det1_downright, det1p_downright), legs(so2, si2, so1, si1));
}

}  // namespace contract
