// Scaling dimensions of a scale-invariant network from the spectrum of its ascending
// superoperator: the map that lifts a two-site operator of the top site layer one layer up
// through the repeated layer, averaged over the three positions of the pair. Each eigenvalue
// lambda other than an exact zero gives the dimension Delta = -ln|lambda| / ln 3, 3 being the
// coarse-graining factor of the ternary network: a symmetry acting on the layer's upper bond
// alone leaves a sign or a phase on the eigenvalues of the operators it changes.
//
// Conventions:
//  - chi = mera.top_chi(); an operator O (legs si1, si2, so1, so2, each of dimension chi) is
//    flattened into N = chi^4 entries, entry ((si1*chi + si2)*chi + so1)*chi + so2 holding
//    O(si1, si2, so1, so2).
//  - The map is `mera.average_ascend_twosite(O, O, L)` with L = mera.get_layers() (the
//    repeated layer of a scale-invariant network), except in `collect_superoperator(mera,
//    conf)`, which takes L from the setting "layers".
//
// Contract:
//  - `ietl::mult(mera, x, y)`: y = flattened image of the operator x (N entries; y is resized
//    to N). `ascend_flattened(mera, layer, x, y)` is the same on raw storage of N doubles each,
//    through the tensors of tensor layer layer + 1.
//  - `sparse_extract_scaling_ops(mera, conf)`: the 40 eigenvalues of largest magnitude from the
//    ARPACK wrapper (tolerance 1e-8, at most 150 restarts, start vector from a fresh
//    default-seeded lagged_fibonacci607; its progress lines go to standard output), sorted by
//    descending real part and printed to standard output as "[", each eigenvalue as
//    "(re,im)" followed by ", ", "]", endl, endl, at the stream's precision. Returns the
//    scaling dimensions of the eligible eigenvalues in ascending order (0 to 40 values). When
//    N < 42 (chi <= 2), too few dimensions for 40 eigenvalues and two spare Krylov vectors, it
//    prints "Dense superoperator: <N> dimensions are too few for the Arnoldi solver." and uses
//    all N eigenvalues of the dense superoperator instead, sorted and printed the same way.
//    `conf` is not read.
//  - `collect_superoperator(mera, conf)` (layer from the setting "layers", re-read for every
//    column) and `collect_superoperator(mera, layer)`: the dense N x N superoperator, column col
//    the flattened image of the unit operator with flattened index col.
//  - `extract_scaling_ops(mera, conf)`: prints "Constructing dense superoperator..." (flushed),
//    builds the dense superoperator with the setting "layers", prints "done.", diagonalises it,
//    prints all N eigenvalues in LAPACK's order as "[", "(re,im), "..., "]", endl, endl, and
//    returns (Delta, eigen-operator) for every eligible eigenvalue in that order. The
//    eigen-operator is LAPACK's column of the eigenvector reshaped into a tensor with legs si1,
//    si2, so1, so2: for a complex pair, the real part of its eigenvector and then the imaginary
//    part, which span the plane that the map rotates and scales by |lambda|.
//  - `is_scaling_eigenvalue(ev)`: |ev| > 0. `scaling_dimension(lambda)` = (0 - ln lambda) / ln
//    3.0 of a magnitude lambda. `scaling_dimensions(evs)` applies both to every eigenvalue and
//    sorts the dimensions in ascending order. `print_eigenvalue_list(os, evs)` writes the list
//    format above.
//  - The network is only read through the averaged ascent; errors of the ascent, of the tensor
//    operations, of the solver and of the setting reader propagate.
#ifndef MERA_ANALYSIS_SUPEROPERATORS_HPP
#define MERA_ANALYSIS_SUPEROPERATORS_HPP

#include <complex>
#include <iosfwd>
#include <utility>
#include <vector>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"
#include "analysis/entanglement_entropy.hpp"
#include "analysis/solver_vector.hpp"

// A scaling dimension with its eigen-operator (legs si1, si2, so1, so2).
typedef std::pair<double, tensor<double, 4, NullGroup>> s_op_t;

namespace ietl {
// The product hook of the ascending superoperator of `mera`'s repeated layer.
void mult(TernaryStructure& mera, Vector& x, Vector& y);
}  // namespace ietl

void ascend_flattened(TernaryStructure& mera, int layer, const double* x, double* y);

std::vector<double> sparse_extract_scaling_ops(TernaryStructure& mera, MeraConfig& conf);

tensormatrix<double> collect_superoperator(TernaryStructure& mera, MeraConfig& conf);
tensormatrix<double> collect_superoperator(TernaryStructure& mera, int layer);

std::vector<s_op_t> extract_scaling_ops(TernaryStructure& mera, MeraConfig& conf);

bool is_scaling_eigenvalue(std::complex<double> ev);
double scaling_dimension(double lambda);
std::vector<double> scaling_dimensions(const std::vector<std::complex<double>>& evs);
void print_eigenvalue_list(std::ostream& os, const std::vector<std::complex<double>>& evs);

#endif  // MERA_ANALYSIS_SUPEROPERATORS_HPP
