#ifndef OPERATORS_S1_NULL_HPP
#define OPERATORS_S1_NULL_HPP

// The built-in spin-1 bilinear-biquadratic bond Hamiltonian, trivial symmetry.
//
//   H_blbq(Jbl, Jbq, diag) = Jbl S.S + Jbq (S.S)^2 + diag 1   on two spin-1 sites,
// legs si1, si2 (in) and so1, so2 (out), local index 0, 1, 2 = Sz +1, 0, -1, as the 9 x 9 matrix
// from row si1 + 3 si2 to column so1 + 3 so2 (symmetric). hamil(conf, diag, Spin1()) reads the
// angle theta (in units of pi) twice and takes Jbl = cos(theta pi), Jbq = sin(theta pi).
// Config is the run configuration (MeraConfig: anything with get<double>(key)). The process-wide
// local basis size is not touched.

#include <cmath>

#include "operators/dof.hpp"
#include "tensor/tensor.hpp"

template <>
class operators<NullGroup, Spin1> {
public:
    typedef tensor<double, 2, NullGroup> op_t;
    typedef tensor<double, 4, NullGroup> op2_t;

    static op2_t H_blbq(double Jbl, double Jbq, double diag);
};

template <class Config>
tensor<double, 4, NullGroup> hamil(Config& conf, double diag, Spin1)
{
    double Jbl = std::cos(conf.template get<double>("theta") * 3.141592653589793);
    double Jbq = std::sin(conf.template get<double>("theta") * 3.141592653589793);
    return operators<NullGroup, Spin1>::H_blbq(Jbl, Jbq, diag);
}

#endif
