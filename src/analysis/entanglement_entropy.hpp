// Von Neumann entropies of density matrices given as tensors, and the central-charge estimate
// of a critical chain from its fixed-point two-site density matrix.
//
// Contract:
//  - `neumann_entropy<N,M>(rdm, li, ri)`: the entropy in bits, -sum_i p_i log2 p_i, of `rdm`
//    read as the symmetric matrix with the row legs `li` and the column legs `ri`, where p_i
//    are its eigenvalues (sector by sector, ascending within a sector) divided by their sum.
//    The trace of `rdm` does not matter: any positive multiple gives the same entropy. A p_i
//    that is zero, or negative through round-off, contributes 0 (the limit of p log p), so a
//    rank-deficient matrix gives a finite entropy. Arguments are taken by value; the caller's
//    tensor is unchanged. Only the lower triangle of each sector matrix is read.
//  - `central_charge(rdm, chi)`: c = 3 (S2 - S1) for the two-site density matrix `rdm` (legs
//    si1, si2 ket of the left and right site, so1, so2 bra; si1 pairs with so1, si2 with so2),
//    with S2 the entropy of both sites (rows si1, si2; columns so1, so2) and S1 that of the left
//    site alone, from the partial trace over the right site. `chi` must be the dimension of
//    the legs si2 and so2.
#ifndef MERA_ANALYSIS_ENTANGLEMENT_ENTROPY_HPP
#define MERA_ANALYSIS_ENTANGLEMENT_ENTROPY_HPP

#include <cmath>

#include "index_enum.hpp"
#include "tensor/thread_team.hpp"
#include "tensor/tensor.hpp"

template <int N, int M>
double neumann_entropy(tensor<double, N + M, NullGroup> rdm, IndexVector<N, Index> li, IndexVector<M, Index> ri)
{
    tensorvector<double> evals(rdm.DiagonalizationSize(li, ri), 0.0);
    {
        // Density matrices are small: LAPACK's threads would cost more than they save.
        SequentialBlas sequential;
        rdm.template Diagonalize<HERMITIAN>(li, ri, evals.data(), false);
    }

    double total = 0;
    for (double e : evals) total += e;
    const double ln2 = std::log(2.0);
    double entropy = 0;
    for (double e : evals) {
        const double p = e / total;
        if (p > 0) entropy -= p * std::log(p) / ln2;
    }
    return entropy;
}

double central_charge(tensor<double, 4, NullGroup> rdm, int chi);

#endif  // MERA_ANALYSIS_ENTANGLEMENT_ENTROPY_HPP
