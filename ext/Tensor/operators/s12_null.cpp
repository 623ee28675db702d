/*
 * Fills the 2 x 2 x 2 x 2 Ising bond tensor directly from the two couplings and the diagonal
 * shift, without any parameter file.
 */
#include "operators/s12_null.hpp"

#include <vector>

operators<NullGroup, Spin12>::op2_t operators<NullGroup, Spin12>::H_ising(double Jx, double hz, double diag)
{
    std::vector<NullGroup::charge> plus(1, NullGroup::Plus);
    op2_t h((PIndex<NullGroup>(si1, 2, plus), PIndex<NullGroup>(si2, 2, plus), PIndex<NullGroup>(so1, 2, plus),
             PIndex<NullGroup>(so2, 2, plus)),
            NullGroup::Plus);
    h = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));
    ctarray<NullGroup::charge, 4> block =
        (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
    // Each input pair writes one diagonal element and one with both indices flipped. These never
    // coincide, so plain assignment suffices: (0, 1) sets (0,1,0,1) to hz + diag and (0,1,1,0) to
    // Jx.
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            h(block, (ctarray<int, 0>(), a, b, a, b)) = a == 0 ? hz + diag : diag - hz;  // field on si1
            h(block, (ctarray<int, 0>(), a, b, 1 - a, 1 - b)) = Jx;                      // sx sx flips both
        }
    }
    return h;
}
