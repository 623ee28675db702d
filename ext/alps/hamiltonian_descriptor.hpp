#ifndef ALPS_HAMILTONIAN_DESCRIPTOR_HPP
#define ALPS_HAMILTONIAN_DESCRIPTOR_HPP

// alps::HamiltonianDescriptor: a model of the library bound to a lattice graph and parameters.
//
// Contract
// - Parameters in force, by precedence: the user's, then the HAMILTONIAN's PARAMETER defaults, then
//   the PARAMETER defaults of the terms (after '#' is replaced), each added only for names still
//   undefined. All of them are expressions evaluated recursively: in "spin", Jz0 -> Jz -> J -> J0 -> 0.
// - Terms: for each site type of the graph, its typed SITETERM, else the untyped one with every '#'
//   of its text, parameter names and defaults replaced by the type number (h# -> h0); the same for
//   bond types and BONDTERMs. A type without any term contributes nothing.
// - Site bases: for each site type, the BASIS entry of that type (else the untyped entry), its
//   PARAMETER values ('#' replaced) added under the parameters in force, then the SITEBASIS defaults.
//   The constraints whose value can be evaluated (Sz_total=0, say) are kept; the others are ignored.
// - Term matrices take the caller's parameters over the defaults in force, so passing the user's
//   parameters alone is enough.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alps/expression.hpp"
#include "alps/graph.hpp"
#include "alps/half_integer.hpp"
#include "alps/operator_term.hpp"
#include "alps/parameters.hpp"
#include "alps/site_basis.hpp"

namespace alps {

struct HamiltonianDefinition;

class SiteTermDescriptor {
public:
    SiteTermDescriptor() = default;
    SiteTermDescriptor(Expression term, std::string site, std::shared_ptr<OperatorMacros const> macros,
                       std::shared_ptr<Parameters const> defaults)
        : term_(std::move(term)), site_(std::move(site)), macros_(std::move(macros)), defaults_(std::move(defaults))
    {
    }

    Expression const& term() const { return term_; }
    std::string const& site() const { return site_; }
    // [input state][output state]
    SiteMatrix matrix(SiteBasis const& b, Parameters const& p) const;

private:
    Expression term_;
    std::string site_ = "i";
    std::shared_ptr<OperatorMacros const> macros_;
    std::shared_ptr<Parameters const> defaults_;
};

class BondTermDescriptor {
public:
    BondTermDescriptor() = default;
    BondTermDescriptor(Expression term, std::string source, std::string target,
                       std::shared_ptr<OperatorMacros const> macros, std::shared_ptr<Parameters const> defaults)
        : term_(std::move(term)),
          source_(std::move(source)),
          target_(std::move(target)),
          macros_(std::move(macros)),
          defaults_(std::move(defaults))
    {
    }

    Expression const& term() const { return term_; }
    std::string const& source() const { return source_; }
    std::string const& target() const { return target_; }
    // [source in][target in][source out][target out] of (value, fermionic)
    BondMatrix matrix(SiteBasis const& source_basis, SiteBasis const& target_basis, Parameters const& p) const;

private:
    Expression term_;
    std::string source_ = "i";
    std::string target_ = "j";
    std::shared_ptr<OperatorMacros const> macros_;
    std::shared_ptr<Parameters const> defaults_;
};

class HamiltonianBasis {
public:
    std::string const& name() const { return name_; }
    // Throws std::runtime_error for a site type the lattice does not have.
    SiteBasis const& site_basis(int type) const;
    // The constraints in force: quantum number and the value its sum over all sites must take.
    std::vector<std::pair<std::string, half_integer>> const& constraints() const { return constraints_; }

private:
    std::string name_;
    std::map<int, SiteBasis> site_bases_;
    std::vector<std::pair<std::string, half_integer>> constraints_;
    friend class HamiltonianDescriptor;
};

class HamiltonianDescriptor {
public:
    HamiltonianDescriptor(HamiltonianDefinition const& definition, OperatorMacros const& macros, Graph const& g,
                          Parameters const& user);

    std::string const& name() const { return name_; }
    // The user's parameters with every default in force added.
    Parameters const& parameters() const { return *parameters_; }
    HamiltonianBasis const& basis() const { return basis_; }
    // A type without a term gets the term 0.
    SiteTermDescriptor const& site_term(int type) const;
    BondTermDescriptor const& bond_term(int type) const;

private:
    std::string name_;
    std::shared_ptr<Parameters const> parameters_;
    HamiltonianBasis basis_;
    std::map<int, SiteTermDescriptor> site_terms_;
    std::map<int, BondTermDescriptor> bond_terms_;
    SiteTermDescriptor no_site_term_;
    BondTermDescriptor no_bond_term_;
};

// The matrix of a site term on a site basis, [input state][output state].
inline SiteMatrix get_matrix(double, SiteTermDescriptor const& term, SiteBasis const& b, Parameters const& p,
                             bool /*ignore_symmetry*/ = false)
{
    return term.matrix(b, p);
}

}  // namespace alps

#endif
