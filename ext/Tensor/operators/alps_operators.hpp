#ifndef OPERATORS_ALPS_OPERATORS_HPP
#define OPERATORS_ALPS_OPERATORS_HPP

// AlpsOperators: the bond Hamiltonian of the model an ALPS parameter file describes.
//
// Contract
// - The constructor reads the parameter file, builds the dense Hamiltonian of the lattice
//   (HamiltonianMatrix), prints "<N> <N>" and "Local basis size = <lbs>" on standard output (after
//   the basis listing of the build), and sets `lbs`, `hamil` and the process-wide local basis size
//   symmetry_trait::lbs<NullGroup,AlpsSpin>::value.
// - The lattice must have exactly two sites, of one site type, and the basis must be the full
//   product of the two site bases (no constraint such as Sz_total): the two-site operator is read
//   as hamil(a, b, c, d) = M(a + lbs*b, c + lbs*d), so si1/so1 carry vertex 1 and si2/so2 vertex 0.
// - Every failure (a parse error, an unknown lattice or model, an expression that cannot be
//   evaluated, a lattice of another shape, memory) prints its text, or "Unknown exception.", and a
//   line break on standard output and ends the process with exit(-1), status 255.

#include <fstream>

#include "operators/dof.hpp"
#include "tensor/tensor.hpp"

class AlpsOperators {
public:
    explicit AlpsOperators(std::ifstream& param_file);

    // hamil + diag * identity2(); hamil keeps its elements (only its cached matrix view is used).
    tensor<double, 4, NullGroup> get_hamil(double diag);

    int lbs = 0;
    tensor<double, 4, NullGroup> hamil;
};

#endif
