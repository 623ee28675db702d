/*
 * Writes the spin-1 bond operator as a 9 x 9 table of a few precomputed sums and copies it into a
 * four-leg tensor, with the first site as the fast index.
 */
#include "operators/s1_null.hpp"

#include <vector>

operators<NullGroup, Spin1>::op2_t operators<NullGroup, Spin1>::H_blbq(double Jbl, double Jbq, double diag)
{
    std::vector<NullGroup::charge> plus(1, NullGroup::Plus);
    op2_t h((PIndex<NullGroup>(si1, 3, plus), PIndex<NullGroup>(si2, 3, plus), PIndex<NullGroup>(so1, 3, plus),
             PIndex<NullGroup>(so2, 3, plus)),
            NullGroup::Plus);
    // The copy at the end adds to the elements, so they must be zero beforehand.
    h = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));

    // The sums in this order of operations, so that the elements are reproducible to the bit.
    double A = (Jbl + Jbq) + diag;
    double B = Jbq + diag;
    double D = ((Jbq - Jbl) + Jbq) + diag;
    // E has no diag term because it stands off the diagonal, where the identity contributes
    // nothing.
    double E = Jbl - Jbq;
    double F = (Jbq + Jbq) + diag;
    // Row si1 + 3 si2, column so1 + 3 so2; local index 0, 1, 2 = Sz +1, 0, -1.
    const double table[9][9] = {
        {A, 0, 0, 0, 0, 0, 0, 0, 0},   {0, B, 0, Jbl, 0, 0, 0, 0, 0}, {0, 0, D, 0, E, 0, Jbq, 0, 0},
        {0, Jbl, 0, B, 0, 0, 0, 0, 0}, {0, 0, E, 0, F, 0, E, 0, 0},   {0, 0, 0, 0, 0, B, 0, Jbl, 0},
        {0, 0, Jbq, 0, E, 0, D, 0, 0}, {0, 0, 0, 0, 0, Jbl, 0, B, 0}, {0, 0, 0, 0, 0, 0, 0, 0, A},
    };
    ctarray<NullGroup::charge, 4> block =
        (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
    // For example (a, b, c, d) = (2, 0, 1, 1) reads row 2 and column 1 + 3 = 4, which is E.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) h(block, (ctarray<int, 0>(), a, b, c, d)) += table[a + 3 * b][c + 3 * d];
    return h;
}
