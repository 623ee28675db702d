#ifndef OPERATORS_DOF_HPP
#define OPERATORS_DOF_HPP

// The model tags (local degrees of freedom), the operator-table template they select, and the
// process-wide local basis size.
//
// - `AlpsSpin`: the model described by an ALPS parameter file (alps_null.hpp).
// - `Spin1`, `Spin12`: the built-in spin-1 bilinear-biquadratic and spin-1/2 Ising bond
//   Hamiltonians (s1_null.hpp, s12_null.hpp), 3 and 2 local states.
// - `operators<SymmGroup,Spin>`: a table of static operator builders per symmetry group and tag,
//   with op_t the one-site operator (legs sigma_in, sigma_out) and op2_t the two-site operator
//   (legs si1, si2, so1, so2).
// - `symmetry_trait::lbs<NullGroup,AlpsSpin>::value`: the dimension of one lattice site, -1 until
//   an ALPS model has been built (every build sets it); layer-0 bond dimensions and the identity
//   operators read it. The built-in models leave it alone.

class Boson {};
class AlpsSpin : public Boson {};
class Spin1 : public Boson {};
class Spin12 : public Boson {};

template <class SymmGroup, class Spin>
class operators;

namespace symmetry_trait {
template <class SymmGroup, class Spin>
struct lbs {
    static inline int value = -1;
};
}  // namespace symmetry_trait

#endif
