#include "network/ascending_superoperator.hpp"

#include "network/kernel_names.hpp"

// Each kernel is a fixed chain of six pairwise contractions through the tensor's call
// operator, A(legs of A, legs of B, B): the listed legs are summed pairwise, the result
// carries A's free legs, then B's. The contraction order keeps every intermediate at six
// legs or fewer; "chi^n" is the cost of a step when every bond dimension is chi, n being
// the number of distinct legs of its two operands.

namespace contract {

using kernel_names::legs;
using kernel_names::rename_legs;

namespace {

using tensor4 = tensor<double, 4, NullGroup>;
using tensor6 = tensor<double, 6, NullGroup>;

// The last intermediate becomes the output: exchanged, so op_out's old content dies with
// the local, then given the generic operator names.
void store_lifted_operator(tensor4& lifted, tensor4& op_out)
{
    swap(lifted, op_out);
    rename_legs(op_out, legs(iso1_up, iso2_up, iso1p_up, iso2p_up), legs(si1, si2, so1, so2));
}

}  // namespace

// Position a: op_in on (iso1.downm, det1.downleft). Legs marked x are traced against the
// mirror copies, which close the picture from below as its reflection.
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       |        +-[det1]-+       x       x
//             |          |      x
//            [=====op=====]
//             s0         s1
void ascending_superoperator_a(tensor4 det1, tensor4 iso1, tensor4 iso2, tensor4 op_in, tensor4& op_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);

    // (si1, so2, so1, det1_upright, det1_upleft, det1_downright), chi^7
    tensor6 t1 = op_in(legs(si2), legs(det1_downleft), det1);
    // (det1_downright, so2, so1, det1_upright, iso1_up, iso1_downleft), chi^8
    tensor6 t2 = t1(legs(si1, det1_upleft), legs(iso1_downm, iso1_downright), iso1);
    // (iso1_downleft, iso1_up, so1, det1_upright, det1p_upleft, det1p_upright), chi^8
    tensor6 t3 = t2(legs(so2, det1_downright), legs(det1p_downleft, det1p_downright), det1p);
    // (det1_upright, iso1_up, det1p_upright, iso1p_up), chi^7
    tensor4 t4 = t3(legs(iso1_downleft, so1, det1p_upleft), legs(iso1p_downleft, iso1p_downm, iso1p_downright), iso1p);
    // (iso1p_up, iso1_up, det1p_upright, iso2_up, iso2_downm, iso2_downright), chi^7
    tensor6 t5 = t4(legs(det1_upright), legs(iso2_downleft), iso2);
    // (iso1p_up, iso1_up, iso2_up, iso2p_up), chi^7
    tensor4 t6 =
        t5(legs(det1p_upright, iso2_downm, iso2_downright), legs(iso2p_downleft, iso2p_downm, iso2p_downright), iso2p);

    store_lifted_operator(t6, op_out);
}

// Position b: op_in on (det1.downleft, det1.downright). A tree rather than a chain: the
// operator meets only det1 and its mirror, and each isometry closes with its own mirror
// over its two outer lower legs (steps 3 and 4 do not depend on the operator).
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       x        +-[det1]-+       x       x
//                        |      |
//                       [===op===]
//                        s1     s2
void ascending_superoperator_b(tensor4 det1, tensor4 iso1, tensor4 iso2, tensor4 op_in, tensor4& op_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);

    // (so1, so2, det1_upleft, det1_upright), chi^6
    tensor4 t1 = op_in(legs(si1, si2), legs(det1_downleft, det1_downright), det1);
    // (det1_upleft, det1_upright, det1p_upleft, det1p_upright), chi^6
    tensor4 t2 = t1(legs(so1, so2), legs(det1p_downleft, det1p_downright), det1p);
    // (iso1_up, iso1_downright, iso1p_up, iso1p_downright), chi^6
    tensor4 t3 = iso1(legs(iso1_downleft, iso1_downm), legs(iso1p_downleft, iso1p_downm), iso1p);
    // (iso2_up, iso2_downleft, iso2p_up, iso2p_downleft), chi^6
    tensor4 t4 = iso2(legs(iso2_downm, iso2_downright), legs(iso2p_downm, iso2p_downright), iso2p);
    // (iso1_up, iso1p_up, det1_upright, det1p_upright), chi^6
    tensor4 t5 = t3(legs(iso1_downright, iso1p_downright), legs(det1_upleft, det1p_upleft), t2);
    // (iso1_up, iso1p_up, iso2p_up, iso2_up), chi^6
    tensor4 t6 = t5(legs(det1_upright, det1p_upright), legs(iso2_downleft, iso2p_downleft), t4);

    store_lifted_operator(t6, op_out);
}

// Position c: op_in on (det1.downright, iso2.downm), the mirror image of position a;
// steps 5 and 6 take iso1p before iso1.
//
//          iso1.up                  iso2.up
//     +-----[iso1]-----+       +-----[iso2]-----+
//     x       x        +-[det1]-+       |       x
//                        x      |       |
//                              [===op===]
//                               s2      s3
void ascending_superoperator_c(tensor4 det1, tensor4 iso1, tensor4 iso2, tensor4 op_in, tensor4& op_out)
{
    tensor4 det1p = det1.get_hc();
    tensor4 iso1p = iso1.get_hc();
    tensor4 iso2p = iso2.get_hc();
    kernel_names::name_fragment(det1, det1p, iso1, iso1p, iso2, iso2p);

    // (so2, si2, so1, det1_upright, det1_downleft, det1_upleft), chi^7
    tensor6 t1 = op_in(legs(si1), legs(det1_downright), det1);
    // (so2, det1_downleft, so1, det1_upleft, iso2_up, iso2_downright), chi^8
    tensor6 t2 = t1(legs(si2, det1_upright), legs(iso2_downm, iso2_downleft), iso2);
    // (so2, iso2_up, iso2_downright, det1_upleft, det1p_upleft, det1p_upright), chi^8
    tensor6 t3 = t2(legs(det1_downleft, so1), legs(det1p_downleft, det1p_downright), det1p);
    // (det1p_upleft, iso2_up, det1_upleft, iso2p_up), chi^7
    tensor4 t4 =
        t3(legs(det1p_upright, so2, iso2_downright), legs(iso2p_downleft, iso2p_downm, iso2p_downright), iso2p);
    // (iso2p_up, iso2_up, det1_upleft, iso1p_downleft, iso1p_downm, iso1p_up), chi^7
    tensor6 t5 = t4(legs(det1p_upleft), legs(iso1p_downright), iso1p);
    // (iso2p_up, iso2_up, iso1p_up, iso1_up), chi^7
    tensor4 t6 =
        t5(legs(iso1p_downleft, iso1p_downm, det1_upleft), legs(iso1_downleft, iso1_downm, iso1_downright), iso1);

    store_lifted_operator(t6, op_out);
}

}  // namespace contract
