#include "analysis/entanglement_entropy.hpp"

double central_charge(tensor<double, 4, NullGroup> rdm, int chi)
{
    typedef PIndex<NullGroup> Leg;

    const double two_sites =
        neumann_entropy<2, 2>(rdm, (IndexVector<1, Index>(si1), si2), (IndexVector<1, Index>(so1), so2));

    // The one-site identity on the right site, with an extra trivial leg that gives the traced
    // matrix a third leg for the contraction.
    const NullGroup::charge_v singlet(1, NullGroup::SingletCharge);
    tensor<double, 3, NullGroup> reduction((Leg(internal, 1, singlet), Leg(sigma_in, chi), Leg(sigma_out, chi)),
                                           NullGroup::Plus);
    const typename tensor<double, 3, NullGroup>::sector_proxy configs(reduction);
    for (const auto& c : configs)
        for (int i = 0; i < chi; ++i) reduction(c, (ctarray<int, 0>(), 0, i, i)) = 1.0;

    // red(a, b, 0) = sum_s rdm(si1 = a, si2 = s, so1 = b, so2 = s).
    tensor<double, 3, NullGroup> red;
    red.contraction((IndexVector<1, Index>(si1), so1, si2, so2), rdm,
                    (IndexVector<1, Index>(sigma_in), sigma_out, internal), reduction);
    const double left_site =
        neumann_entropy<2, 1>(red, (IndexVector<1, Index>(si1), internal), IndexVector<1, Index>(so1));

    return 3.0 * (two_sites - left_site);
}
