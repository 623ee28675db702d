#ifndef OPERATORS_ALPS_NULL_HPP
#define OPERATORS_ALPS_NULL_HPP

// The ALPS-defined model with the trivial symmetry: its bond Hamiltonian and identities.
//
// - hamil(conf, diag, AlpsSpin()) reads the setting alps_parm (Config is the run configuration,
//   MeraConfig: anything with get<std::string>(key)) and returns alps_bond_hamiltonian of that file.
// - alps_bond_hamiltonian(path, diag): the bond Hamiltonian of the ALPS parameter file at path
//   (AlpsOperators) plus diag times the two-site identity; legs si1, si2, so1, so2, each of the
//   local basis size. A file that cannot be opened prints "Cannot open ALPS param file." on
//   standard output and ends the process with exit(-1) (status 255), like every model error.
// - identity2(): element (i, j, i, j) = 1 for i, j below the local basis size, all others 0.
//   identity(): legs sigma_in, sigma_out, element (i, i) = 1. Both read the process-wide local
//   basis size, so they are called only after a model has been built.

#include <string>

#include "operators/dof.hpp"
#include "tensor/tensor.hpp"

template <>
class operators<NullGroup, AlpsSpin> {
public:
    typedef tensor<double, 2, NullGroup> op_t;
    typedef tensor<double, 4, NullGroup> op2_t;

    static op_t identity();
    static op2_t identity2();
};

tensor<double, 4, NullGroup> alps_bond_hamiltonian(std::string const& path, double diag);

template <class Config>
tensor<double, 4, NullGroup> hamil(Config& conf, double diag, AlpsSpin)
{
    return alps_bond_hamiltonian(conf.template get<std::string>("alps_parm"), diag);
}

#endif
