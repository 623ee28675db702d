/*
 * Binds a library model to one graph: it collects the site and bond types that occur, picks a term
 * for each, and gathers all defaults into one parameter set. That set is completed first, because
 * the term descriptors share it by pointer and the site bases and constraints are built from it.
 * Matrices are computed on request, when the caller's parameters are laid over the shared
 * defaults.
 */
#include "alps/hamiltonian_descriptor.hpp"

#include <optional>
#include <set>
#include <stdexcept>

#include "alps/evaluator.hpp"
#include "alps/model_library.hpp"

namespace alps {
namespace {

std::string with_type(std::string s, int type)
{
    std::string number = std::to_string(type);
    // The search resumes behind the inserted number, so every '#' is replaced: "J#*n#" with type
    // 12 becomes "J12*n12".
    for (std::size_t at = s.find('#'); at != std::string::npos; at = s.find('#', at + number.size()))
        s.replace(at, 1, number);
    return s;
}

// The term for one type: its own typed term, else the template with '#' replaced.
std::optional<TermDescriptor> term_for_type(std::vector<TermDescriptor> const& terms, int type)
{
    // Typed terms are searched in a pass of their own, so one wins even when an untyped term
    // precedes it. It is returned as it stands, with any '#' left in place.
    for (TermDescriptor const& t : terms)
        if (t.type && *t.type == type) return t;
    for (TermDescriptor const& t : terms) {
        if (t.type) continue;
        TermDescriptor typed = t;
        typed.type = type;
        typed.text = with_type(t.text, type);
        typed.defaults = Parameters();
        // Names and values are both renamed, so a default h# = "g#" becomes h0 = "g0" for type 0.
        for (auto const& [k, v] : t.defaults) typed.defaults[with_type(k, type)] = with_type(v, type);
        return typed;
    }
    return std::nullopt;
}

Parameters with_defaults(Parameters const& p, Parameters const& defaults)
{
    Parameters q = p;
    for (auto const& [k, v] : defaults) q.set_default(k, v);
    return q;
}

}  // namespace

// A default-constructed descriptor holds null pointers; it then uses p alone and an empty macro
// set.
SiteMatrix SiteTermDescriptor::matrix(SiteBasis const& b, Parameters const& p) const
{
    return site_term_matrix(term_, site_, b, defaults_ ? with_defaults(p, *defaults_) : p,
                            macros_ ? *macros_ : OperatorMacros());
}

BondMatrix BondTermDescriptor::matrix(SiteBasis const& source_basis, SiteBasis const& target_basis,
                                      Parameters const& p) const
{
    return bond_term_matrix(term_, source_, target_, source_basis, target_basis,
                            defaults_ ? with_defaults(p, *defaults_) : p, macros_ ? *macros_ : OperatorMacros());
}

SiteBasis const& HamiltonianBasis::site_basis(int type) const
{
    auto it = site_bases_.find(type);
    if (it == site_bases_.end()) throw std::runtime_error("no site basis for site type " + std::to_string(type));
    return it->second;
}

HamiltonianDescriptor::HamiltonianDescriptor(HamiltonianDefinition const& definition, OperatorMacros const& macros,
                                             Graph const& g, Parameters const& user)
    : name_(definition.name)
{
    auto parameters = std::make_shared<Parameters>(user);
    for (auto const& [k, v] : definition.defaults) parameters->set_default(k, v);

    // Only types present in the graph are bound, so a type the graph lacks needs no site basis and
    // later gets the zero term.
    std::set<int> site_types(g.vertex_types.begin(), g.vertex_types.end());
    std::set<int> bond_types;
    for (GraphEdge const& e : g.edges) bond_types.insert(e.type);

    std::map<int, TermDescriptor> site_terms, bond_terms;
    for (int t : site_types)
        if (auto term = term_for_type(definition.site_terms, t)) site_terms.emplace(t, *term);
    for (int t : bond_types)
        if (auto term = term_for_type(definition.bond_terms, t)) bond_terms.emplace(t, *term);
    // Site terms go before bond terms, and the maps run in ascending type. When two terms give the
    // same name different defaults, the first one visited stays.
    for (auto const& [t, term] : site_terms)
        for (auto const& [k, v] : term.defaults) parameters->set_default(k, v);
    for (auto const& [t, term] : bond_terms)
        for (auto const& [k, v] : term.defaults) parameters->set_default(k, v);
    parameters_ = parameters;

    auto shared_macros = std::make_shared<OperatorMacros const>(macros);
    for (auto const& [t, term] : site_terms)
        site_terms_.emplace(t, SiteTermDescriptor(Expression(term.text), term.source, shared_macros, parameters_));
    for (auto const& [t, term] : bond_terms)
        bond_terms_.emplace(
            t, BondTermDescriptor(Expression(term.text), term.source, term.target, shared_macros, parameters_));
    // The zero terms are members so that the lookups below can return a reference to them.
    no_site_term_ = SiteTermDescriptor(Expression(0.0), "i", shared_macros, parameters_);
    no_bond_term_ = BondTermDescriptor(Expression(0.0), "i", "j", shared_macros, parameters_);

    BasisDescriptor const& b = definition.basis;
    basis_.name_ = b.name;
    for (int t : site_types) {
        BasisSiteEntry const* entry = b.entry_for_type(t);
        if (!entry)
            throw std::runtime_error("the basis " + b.name + " has no site basis for site type " + std::to_string(t));
        // Each type gets its own copy, so the parameters of one basis entry reach neither another
        // type's basis nor parameters().
        Parameters site_parameters = *parameters_;
        for (auto const& [k, v] : entry->parameters) site_parameters.set_default(with_type(k, t), with_type(v, t));
        basis_.site_bases_.emplace(t, SiteBasis(entry->site_basis, site_parameters));
    }
    ParameterEvaluator ev(*parameters_);
    for (ConstraintDescriptor const& c : b.constraints) {
        // A value that still contains an undefined name does not reduce to a number, and its
        // constraint is dropped. A value of 0.5 is kept as twice = 1.
        Expression value = ev.partial_evaluate(Expression(c.value));
        if (value.is_number())
            basis_.constraints_.emplace_back(c.quantum_number, half_integer::from_double(value.number()));
    }
}

SiteTermDescriptor const& HamiltonianDescriptor::site_term(int type) const
{
    auto it = site_terms_.find(type);
    return it == site_terms_.end() ? no_site_term_ : it->second;
}

BondTermDescriptor const& HamiltonianDescriptor::bond_term(int type) const
{
    auto it = bond_terms_.find(type);
    return it == bond_terms_.end() ? no_bond_term_ : it->second;
}

}  // namespace alps
