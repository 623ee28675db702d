#ifndef OPERATORS_S12_NULL_HPP
#define OPERATORS_S12_NULL_HPP

// The built-in spin-1/2 Ising bond Hamiltonian in a transverse field, trivial symmetry.
//
//   H_ising(Jx, hz, diag) = Jx sx(x)sx + hz sz(x)1 + diag 1,   sz = diag(+1, -1) in the local index,
// legs si1, si2 (in) and so1, so2 (out). The field acts on the first site of the bond (si1) only,
// so each site of a chain receives it once when the bond is summed over all bonds.
// hamil(conf, diag, Spin12()) reads J, then h (Config as in s1_null.hpp). The process-wide local
// basis size is not touched.

#include "operators/dof.hpp"
#include "tensor/tensor.hpp"

template <>
class operators<NullGroup, Spin12> {
public:
    typedef tensor<double, 2, NullGroup> op_t;
    typedef tensor<double, 4, NullGroup> op2_t;

    static op2_t H_ising(double Jx, double hz, double diag);
};

template <class Config>
tensor<double, 4, NullGroup> hamil(Config& conf, double diag, Spin12)
{
    double J = conf.template get<double>("J");
    double h = conf.template get<double>("h");
    return operators<NullGroup, Spin12>::H_ising(J, h, diag);
}

#endif
