/*
 * Parses an ALPS parameter file, has HamiltonianMatrix build the dense two-site matrix, and copies
 * it element by element into a four-leg tensor. Checks stand on both sides of the build: the shape
 * of the lattice is tested before it, the size of the basis after it, when the local dimensions
 * are known. The constructor also publishes the local basis size, which get_hamil depends on
 * through identity2.
 */
#include "operators/alps_operators.hpp"

#include <boost/numeric/ublas/matrix.hpp>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "alps/parameters.hpp"
#include "operators/alps_null.hpp"
#include "operators/hamiltonian_matrix.hpp"

namespace {

using DenseMatrix = boost::numeric::ublas::matrix<double, boost::numeric::ublas::row_major>;

// The bond Hamiltonian is read as an operator on two sites of one kind; any other lattice would
// give a meaningless operator (only a leading block of its matrix would be read).
void require_two_sites_of_one_type(HamiltonianMatrix<double, DenseMatrix> const& hm)
{
    // The count is tested first because the next check reads the types of sites 0 and 1.
    if (hm.num_sites() != 2)
        throw std::runtime_error("The lattice has " + std::to_string(hm.num_sites()) +
                                 " sites, but the bond Hamiltonian needs a lattice of exactly two sites "
                                 "(for example LATTICE=\"dimer\").");
    if (hm.site_type(0) != hm.site_type(1))
        throw std::runtime_error("The two sites of the lattice have different site types (" +
                                 std::to_string(hm.site_type(0)) + " and " + std::to_string(hm.site_type(1)) +
                                 "), but the bond Hamiltonian needs two sites of one type.");
}

// The copy into the tensor computes matrix indices from pairs of local states, which works when
// each pair has its own row. Two sites of 2 states give 4 rows; a constraint that keeps 2 of them
// would break the index formula.
void require_full_product_basis(HamiltonianMatrix<double, DenseMatrix> const& hm, std::size_t states)
{
    std::vector<std::size_t> const& d = hm.local_dimensions();
    if (d.size() != 2 || d[0] != d[1] || states != d[0] * d[1])
        throw std::runtime_error("The basis has " + std::to_string(states) +
                                 " states, not the full product of two sites; remove constraints such as "
                                 "Sz_total or N_total from the parameters.");
}

}  // namespace

AlpsOperators::AlpsOperators(std::ifstream& param_file)
{
    try {
        alps::Parameters parms;
        parms.parse(param_file, true);
        HamiltonianMatrix<double, DenseMatrix> hm(parms);
        require_two_sites_of_one_type(hm);
        hm.build();
        DenseMatrix const& m = hm.matrix();
        require_full_product_basis(hm, m.size1());
        std::cout << static_cast<int>(m.size1()) << " " << static_cast<int>(m.size2()) << std::endl;
        // The size was just checked to be a square d * d, so the root is the local dimension
        // itself: 9 states give 3.
        lbs = static_cast<int>(std::sqrt(static_cast<double>(static_cast<int>(m.size1()))));
        std::cout << "Local basis size = " << lbs << std::endl;
        // Has to be set before get_hamil runs, since identity2 takes its leg sizes from it.
        symmetry_trait::lbs<NullGroup, AlpsSpin>::value = lbs;

        std::vector<NullGroup::charge> plus(1, NullGroup::Plus);
        hamil = tensor<double, 4, NullGroup>((PIndex<NullGroup>(si1, lbs, plus), PIndex<NullGroup>(si2, lbs, plus),
                                              PIndex<NullGroup>(so1, lbs, plus), PIndex<NullGroup>(so2, lbs, plus)),
                                             NullGroup::Plus);
        // The loop below accumulates with +=, so it needs zeros to start from.
        hamil = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));
        ctarray<NullGroup::charge, 4> block =
            (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
        std::size_t d = static_cast<std::size_t>(lbs);
        // With lbs = 2, the element (a, b, c, e) = (1, 0, 0, 1) is read from row 1 + 2*0 = 1 and
        // column 0 + 2*1 = 2.
        for (int a = 0; a < lbs; ++a)
            for (int b = 0; b < lbs; ++b)
                for (int c = 0; c < lbs; ++c)
                    for (int e = 0; e < lbs; ++e)
                        hamil(block, (ctarray<int, 0>(), a, b, c, e)) +=
                            m(static_cast<std::size_t>(a) + d * static_cast<std::size_t>(b),
                              static_cast<std::size_t>(c) + d * static_cast<std::size_t>(e));
    } catch (std::exception const& e) {
        std::cout << e.what() << std::endl;
        std::exit(-1);
    } catch (...) {
        std::cout << "Unknown exception." << std::endl;
        std::exit(-1);
    }
}

tensor<double, 4, NullGroup> AlpsOperators::get_hamil(double diag)
{
    // A new identity is built on each call and scaled in place, so repeated calls with different
    // diag values do not add up in hamil.
    tensor<double, 4, NullGroup> shift = operators<NullGroup, AlpsSpin>::identity2();
    shift *= diag;
    tensor<double, 4, NullGroup> result;
    // Both operands are given the same leg names in the same order, so the sum pairs equal legs.
    IndexVector<4, Index> names = (IndexVector<1, Index>(si1), si2, so1, so2);
    result = shift(names) + hamil(names);
    return result;
}
