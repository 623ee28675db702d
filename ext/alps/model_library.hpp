#ifndef ALPS_MODEL_LIBRARY_HPP
#define ALPS_MODEL_LIBRARY_HPP

// alps::ModelLibrary: the models of an ALPS model library file (root element <MODELS>).
//
// Supported elements (children of <MODELS>; a ref= must name an element that comes earlier):
//   <SITEBASIS name>      <PARAMETER name default/>*, <QUANTUMNUMBER name min max [type]/>*,
//                         <OPERATOR name matrixelement> with <CHANGE quantumnumber change/>*
//   <BASIS name>          <SITEBASIS ref [type]> with <PARAMETER name value/>* ('#' stands for the
//                         site type), then <CONSTRAINT quantumnumber value/>*
//   <SITEOPERATOR name site>expr</SITEOPERATOR>, <BONDOPERATOR name source target>expr</BONDOPERATOR>
//                         operator macros (site, source and target default to i, i and j; see
//                         alps/operator_term.hpp)
//   <GLOBALOPERATOR name> typed or untyped SITETERM and BONDTERM children, which a HAMILTONIAN
//                         takes over with <HAMILTONIANOPERATOR ref/>
//   <HAMILTONIAN name>    <PARAMETER name default/>*, <BASIS ref/>, then SITETERMs and BONDTERMs
//                         ([type], site / source / target defaulting to i / j, optional
//                         <PARAMETER name default/> children, the text pieces joined by a blank)
// Any other child throws "encountered unknown tag <X> while parsing <MODELS>" (a top-level
// <OPERATOR> has its own message, as in ALPS: "Global operator descriptions were removed after
// ALPS 1.2").
//
// Binding a model to a lattice (get_hamiltonian): see alps/hamiltonian_descriptor.hpp.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alps/graph.hpp"
#include "alps/graph_helper.hpp"
#include "alps/hamiltonian_descriptor.hpp"
#include "alps/operator_term.hpp"
#include "alps/parameters.hpp"
#include "alps/site_basis.hpp"

namespace alps {

struct BasisSiteEntry {
    std::optional<int> type;  // none: the entry for every site type without one of its own
    SiteBasisDescriptor site_basis;
    std::vector<std::pair<std::string, std::string>> parameters;  // name, value; '#' = site type
};

struct ConstraintDescriptor {
    std::string quantum_number;
    std::string value;
};

struct BasisDescriptor {
    std::string name;
    std::vector<BasisSiteEntry> sites;
    std::vector<ConstraintDescriptor> constraints;

    // The entry for a site type: its typed entry, else the untyped one, else none.
    BasisSiteEntry const* entry_for_type(int type) const;
};

struct TermDescriptor {
    std::optional<int> type;   // none: a template for every type without a term of its own
    std::string source = "i";  // the site of a site term
    std::string target = "j";
    Parameters defaults;
    std::string text;
};

struct HamiltonianDefinition {
    std::string name;
    Parameters defaults;
    BasisDescriptor basis;
    std::vector<TermDescriptor> site_terms;
    std::vector<TermDescriptor> bond_terms;
};

class ModelLibrary {
public:
    ModelLibrary() = default;
    // Reads the library named by MODEL_LIBRARY, or the shipped one (alps/library_path.hpp).
    explicit ModelLibrary(Parameters const& p);
    void read_file(std::string const& path);
    void read_text(std::string const& xml);

    bool has_hamiltonian(std::string const& name) const { return hamiltonians_.count(name) != 0; }
    HamiltonianDefinition const& hamiltonian(std::string const& name) const;
    bool has_site_basis(std::string const& name) const { return site_bases_.count(name) != 0; }
    SiteBasisDescriptor const& site_basis(std::string const& name) const;
    OperatorMacros const& macros() const { return macros_; }

    // The model named by the parameter MODEL, bound to the lattice graph (throws
    // "unknown Hamiltonian: NAME" for a model the library does not define, and
    // "the parameter MODEL is not set" without it).
    HamiltonianDescriptor get_hamiltonian(Graph const& g, Parameters const& p) const;
    template <class G>
    HamiltonianDescriptor get_hamiltonian(graph_helper<G> const& g, Parameters const& p,
                                          bool /*symbolic*/ = false) const
    {
        return get_hamiltonian(g.graph(), p);
    }

private:
    std::map<std::string, SiteBasisDescriptor> site_bases_;
    std::map<std::string, BasisDescriptor> bases_;
    std::map<std::string, std::pair<std::vector<TermDescriptor>, std::vector<TermDescriptor>>> global_operators_;
    std::map<std::string, HamiltonianDefinition> hamiltonians_;
    OperatorMacros macros_;

    friend class ModelLibraryReader;
};

}  // namespace alps

#endif
