#ifndef ALPS_ALPS_HPP
#define ALPS_ALPS_HPP

// The program's own ALPS-compatible layer: the part of the ALPS library that the bond
// Hamiltonian needs, written from ALPS's documented formats and behaviour.
//
// What it reads
// - Parameter files in ALPS syntax (alps/parameters.hpp): `KEY = VALUE` separated by line breaks,
//   ';' or ','; quoted or unquoted values; comments. ${NAME} is never replaced: no environment
//   variable is read.
// - Lattice libraries (alps/lattice_library.hpp): LATTICE, UNITCELL, FINITELATTICE, LATTICEGRAPH
//   and GRAPH; coordinates and basis vectors are not needed and are skipped; disordered lattice
//   graphs (INHOMOGENEOUS, DEPLETION) are refused.
// - Model libraries (alps/model_library.hpp): SITEBASIS, BASIS, SITEOPERATOR, BONDOPERATOR,
//   GLOBALOPERATOR and HAMILTONIAN.
// - The libraries default to the program's own lattices.xml and models.xml, found from the
//   location of the running program; LATTICE_LIBRARY and MODEL_LIBRARY name other files
//   (alps/library_path.hpp).
//
// Numbering
// - Sites: cell by cell, cells numbered row-major with the last dimension fastest, and within a
//   cell in unit-cell order; edges cell by cell in the unit cell's document order, oriented from
//   SOURCE to TARGET. Only the boundary type "periodic" wraps; an edge that leaves an open side
//   is dropped, self-loops are dropped, parallel edges are kept (alps/lattice_library.hpp).
// - Local states: quantum numbers in declaration order, the first slowest, each from min to max
//   (alps/site_basis.hpp). Many-site states: vertex 0 slowest (alps/basis_states.hpp).
//
// Models
// - Parameters default through the model's and the terms' PARAMETER elements; '#' in untyped
//   terms stands for the site or bond type (alps/hamiltonian_descriptor.hpp).
// - Expressions stay symbolic until a number is needed; what cannot be evaluated is reported by
//   name (alps/evaluator.hpp).
// - Operator products act right to left; fermionic quantum numbers give Jordan-Wigner signs in
//   the order of site numbers (alps/operator_term.hpp, and the fermion string of the dense
//   Hamiltonian builder that uses this layer).

#include "alps/basis_states.hpp"
#include "alps/disorder.hpp"
#include "alps/evaluator.hpp"
#include "alps/expression.hpp"
#include "alps/graph.hpp"
#include "alps/graph_helper.hpp"
#include "alps/half_integer.hpp"
#include "alps/hamiltonian_descriptor.hpp"
#include "alps/lattice_library.hpp"
#include "alps/library_path.hpp"
#include "alps/model_library.hpp"
#include "alps/operator_term.hpp"
#include "alps/parameters.hpp"
#include "alps/site_basis.hpp"

#endif
