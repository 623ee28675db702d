#ifndef ALPS_OPERATOR_TERM_HPP
#define ALPS_OPERATOR_TERM_HPP

// Local matrices of site and bond terms: an expression in parameters and site operators, such as
// `Jz0*Sz(i)*Sz(j)+Jxy0*exchange_xy(i,j)`, turned into numbers for given site bases.
//
// Contract
// - Operator macros (<SITEOPERATOR name site="x">, <BONDOPERATOR name source="x" target="y">) are
//   replaced by their bodies when called with the term's own site names, the formal site names
//   renamed to the actual ones (so exchange_xy(j,i) swaps them); bodies may call macros in turn.
// - `name(i)` with i a site of the term applies the operator `name` of that site's basis; every
//   other name is a parameter, looked up recursively. Anything left unknown throws
//   "Cannot evaluate NAME in the term TERM".
// - A product applies its factors right to left to the input state, a sum adds, a number scales.
//   Functions and non-integer powers may take diagonal operators (n(i)*(n(i)-1)/2, sqrt(n(i)));
//   an off-diagonal one there throws "Cannot apply offdiagonal operator inside function argument
//   or power". Integer powers of operators are repeated products.
// - Site term matrix: [input state][output state].
// - Bond term matrix: indexed [source in][target in][source out][target out], each element a pair
//   (value, fermionic). While applying a product right to left, a factor on the source site that
//   changes the source's fermion parity, at a moment when the target has received an odd number of
//   fermionic operators, negates the term. An element is fermionic when both sites changed their
//   fermion parity; when only one did, "Bond term contains unphysical single fermion creation
//   operator" is thrown. (The sign of the fermion string between distant sites is the caller's.)

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "alps/expression.hpp"
#include "alps/parameters.hpp"
#include "alps/site_basis.hpp"

namespace alps {

struct OperatorMacro {
    std::string name;
    std::vector<std::string> sites;  // formal site names: one, or source and target
    Expression body;
};

// Keyed by name and number of sites.
using OperatorMacros = std::map<std::pair<std::string, std::size_t>, OperatorMacro>;

Expression expand_operator_macros(Expression const& e, std::vector<std::string> const& sites,
                                  OperatorMacros const& macros);

class BondMatrix {
public:
    using Element = std::pair<double, bool>;  // value, fermionic

    BondMatrix(std::size_t source_states, std::size_t target_states)
        : ds_(source_states), dt_(target_states), elements_(ds_ * dt_ * ds_ * dt_, Element(0.0, false))
    {
    }

    std::size_t source_states() const { return ds_; }
    std::size_t target_states() const { return dt_; }
    Element const& operator()(std::size_t s, std::size_t t, std::size_t s_new, std::size_t t_new) const
    {
        return elements_[((s * dt_ + t) * ds_ + s_new) * dt_ + t_new];
    }
    Element& operator()(std::size_t s, std::size_t t, std::size_t s_new, std::size_t t_new)
    {
        return elements_[((s * dt_ + t) * ds_ + s_new) * dt_ + t_new];
    }

private:
    std::size_t ds_, dt_;
    std::vector<Element> elements_;
};

using SiteMatrix = std::vector<std::vector<double>>;

SiteMatrix site_term_matrix(Expression const& term, std::string const& site, SiteBasis const& basis,
                            Parameters const& p, OperatorMacros const& macros);

BondMatrix bond_term_matrix(Expression const& term, std::string const& source, std::string const& target,
                            SiteBasis const& source_basis, SiteBasis const& target_basis, Parameters const& p,
                            OperatorMacros const& macros);

}  // namespace alps

#endif
