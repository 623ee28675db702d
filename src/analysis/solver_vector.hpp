// The vector type of the matrix-vector product hooks (`ietl::mult`) through which an iterative
// eigen-solver applies a network map: a Boost uBLAS vector of doubles. It holds a two-site
// operator of the top bond dimension chi flattened in the leg order (si1, si2, so1, so2), si1
// slowest and so2 fastest: chi^4 entries.
#ifndef MERA_ANALYSIS_SOLVER_VECTOR_HPP
#define MERA_ANALYSIS_SOLVER_VECTOR_HPP

#include <boost/numeric/ublas/vector.hpp>

typedef boost::numeric::ublas::vector<double> Vector;

#endif  // MERA_ANALYSIS_SOLVER_VECTOR_HPP
