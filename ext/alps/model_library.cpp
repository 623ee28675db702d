/*
 * Parses model XML into site bases, bases, operator macros, global operators and Hamiltonians,
 * each kept by name in the library. A reader that lives for one call walks the root's children in
 * order and writes into the library's maps, so a ref must point to an entry stored earlier. Nested
 * definitions are copied into their owner, which makes a stored Hamiltonian independent of later
 * changes to its basis or global operators. get_hamiltonian then combines such a definition with
 * the macros, a graph and the user's parameters.
 */
#include "alps/model_library.hpp"

#include <pugixml.hpp>

#include <stdexcept>

#include "alps/library_path.hpp"

namespace alps {
namespace {

std::string attribute(pugi::xml_node n, const char* a, std::string const& fallback = {})
{
    pugi::xml_attribute at = n.attribute(a);
    return at.empty() ? fallback : std::string(at.as_string());
}

// An absent type stays apart from type 0, since entry_for_type treats an entry without a type as
// the fallback.
std::optional<int> type_attribute(pugi::xml_node n)
{
    if (n.attribute("type").empty()) return std::nullopt;
    std::string text = attribute(n, "type");
    std::size_t used = 0;
    int t = 0;
    try {
        t = std::stoi(text, &used);
    } catch (std::exception const&) {
        used = 0;
    }
    // stoi stops quietly at the first character it cannot use, so the count is compared with the
    // full length: "3a" uses 1 of 2 characters and throws. A failed conversion arrives here with a
    // count of 0 and gets the same message.
    if (used == 0 || used != text.size())
        throw std::runtime_error("type=\"" + text + "\" of <" + std::string(n.name()) + "> is not an integer");
    return t;
}

// The text of an element: its text pieces joined by a blank (PARAMETER children sit between them).
std::string text_of(pugi::xml_node n)
{
    std::string text;
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
        // The blank keeps the pieces on either side of a PARAMETER from running together into one
        // word.
        if (!text.empty()) text += ' ';
        text += c.value();
    }
    return text;
}

Parameters parameter_defaults(pugi::xml_node n)
{
    Parameters p;
    for (pugi::xml_node c : n.children("PARAMETER")) p[attribute(c, "name")] = attribute(c, "default");
    return p;
}

// Serves SITETERM and BONDTERM alike. The site names are those the term's text uses, i and j
// unless attributes rename them; a site term keeps its single name in source and leaves target
// unset.
TermDescriptor term(pugi::xml_node n, bool bond)
{
    TermDescriptor t;
    t.type = type_attribute(n);
    if (bond) {
        t.source = attribute(n, "source", "i");
        t.target = attribute(n, "target", "j");
    } else {
        t.source = attribute(n, "site", "i");
    }
    t.defaults = parameter_defaults(n);
    t.text = text_of(n);
    return t;
}

}  // namespace

// A friend of ModelLibrary that fills its maps directly. If an element throws, the entries stored
// before it remain.
class ModelLibraryReader {
public:
    explicit ModelLibraryReader(ModelLibrary& lib) : lib_(lib) {}

    void read(pugi::xml_document const& doc)
    {
        pugi::xml_node root = doc.child("MODELS");
        if (!root) throw std::runtime_error("the model library has no <MODELS> root element");
        for (pugi::xml_node n : root.children()) {
            if (n.type() != pugi::node_element) continue;
            std::string tag = n.name();
            if (tag == "SITEBASIS") {
                SiteBasisDescriptor b = site_basis(n);
                lib_.site_bases_[b.name] = b;
            } else if (tag == "BASIS") {
                BasisDescriptor b = basis(n);
                lib_.bases_[b.name] = b;
            } else if (tag == "SITEOPERATOR") {
                macro(n, {attribute(n, "site", "i")});
            } else if (tag == "BONDOPERATOR") {
                macro(n, {attribute(n, "source", "i"), attribute(n, "target", "j")});
            } else if (tag == "GLOBALOPERATOR") {
                auto& terms = lib_.global_operators_[attribute(n, "name")];
                // Clears what an earlier element of the same name stored; otherwise the push_backs
                // below would add to its terms instead of replacing them. The first list holds
                // site terms, the second bond terms.
                terms = {};
                for (pugi::xml_node c : n.children("SITETERM")) terms.first.push_back(term(c, false));
                for (pugi::xml_node c : n.children("BONDTERM")) terms.second.push_back(term(c, true));
            } else if (tag == "HAMILTONIAN") {
                HamiltonianDefinition h = hamiltonian(n);
                lib_.hamiltonians_[h.name] = h;
            } else if (tag == "OPERATOR") {
                throw std::runtime_error("Global operator descriptions were removed after ALPS 1.2");
            } else {
                throw std::runtime_error("encountered unknown tag <" + tag + "> while parsing <MODELS>");
            }
        }
    }

private:
    // A ref goes through the library's own lookup, which throws for a name not stored yet, and
    // returns a copy.
    SiteBasisDescriptor site_basis(pugi::xml_node n)
    {
        if (!n.attribute("ref").empty()) return lib_.site_basis(attribute(n, "ref"));
        SiteBasisDescriptor b;
        b.name = attribute(n, "name");
        b.defaults = parameter_defaults(n);
        for (pugi::xml_node q : n.children("QUANTUMNUMBER"))
            b.quantum_numbers.push_back(
                {attribute(q, "name"), attribute(q, "min"), attribute(q, "max"), attribute(q, "type") == "fermionic"});
        for (pugi::xml_node o : n.children("OPERATOR")) {
            SiteOperatorDescriptor op;
            op.name = attribute(o, "name");
            // An operator without a matrixelement attribute gets "1", and one without CHANGE
            // children has an empty list of changes.
            op.matrixelement = attribute(o, "matrixelement", "1");
            for (pugi::xml_node c : o.children("CHANGE"))
                op.changes.push_back({attribute(c, "quantumnumber"), half_integer::parse(attribute(c, "change"))});
            b.operators.push_back(op);
        }
        return b;
    }

    // Each SITEBASIS child may be a ref or inline. Its type and parameters belong to this use of
    // it, so they are stored in the entry beside the copied site basis and not in it.
    BasisDescriptor basis(pugi::xml_node n)
    {
        if (!n.attribute("ref").empty()) {
            auto it = lib_.bases_.find(attribute(n, "ref"));
            if (it == lib_.bases_.end()) throw std::runtime_error("unknown basis: " + attribute(n, "ref"));
            return it->second;
        }
        BasisDescriptor b;
        b.name = attribute(n, "name");
        for (pugi::xml_node s : n.children("SITEBASIS")) {
            BasisSiteEntry e;
            e.type = type_attribute(s);
            e.site_basis = site_basis(s);
            // These read the value attribute, whereas the defaults of a site basis come from the
            // default attribute. Document order is kept.
            for (pugi::xml_node p : s.children("PARAMETER"))
                e.parameters.emplace_back(attribute(p, "name"), attribute(p, "value"));
            b.sites.push_back(e);
        }
        for (pugi::xml_node c : n.children("CONSTRAINT"))
            b.constraints.push_back({attribute(c, "quantumnumber"), attribute(c, "value")});
        return b;
    }

    void macro(pugi::xml_node n, std::vector<std::string> sites)
    {
        OperatorMacro m;
        m.name = attribute(n, "name");
        m.sites = std::move(sites);
        m.body = Expression(text_of(n));
        // The number of sites is part of the key, so a site operator and a bond operator may share
        // a name. A second macro with the same name and count replaces the first. The size is
        // taken from m.sites because the argument has been moved from.
        lib_.macros_[{m.name, m.sites.size()}] = m;
    }

    // A BASIS child is required, inline or as a ref. Terms keep their document order within the
    // site list and within the bond list.
    HamiltonianDefinition hamiltonian(pugi::xml_node n)
    {
        HamiltonianDefinition h;
        h.name = attribute(n, "name");
        h.defaults = parameter_defaults(n);
        pugi::xml_node b = n.child("BASIS");
        if (!b) throw std::runtime_error("Hamiltonian " + h.name + " has no BASIS");
        h.basis = basis(b);
        for (pugi::xml_node c : n.children()) {
            std::string tag = c.name();
            if (tag == "SITETERM") h.site_terms.push_back(term(c, false));
            if (tag == "BONDTERM") h.bond_terms.push_back(term(c, true));
            if (tag == "HAMILTONIANOPERATOR") {
                auto it = lib_.global_operators_.find(attribute(c, "ref"));
                if (it == lib_.global_operators_.end())
                    throw std::runtime_error("unknown global operator: " + attribute(c, "ref"));
                // The terms of a global operator are copied in at the place where it is
                // referenced, so they follow the terms listed before it and precede those after
                // it.
                h.site_terms.insert(h.site_terms.end(), it->second.first.begin(), it->second.first.end());
                h.bond_terms.insert(h.bond_terms.end(), it->second.second.begin(), it->second.second.end());
            }
        }
        return h;
    }

    ModelLibrary& lib_;
};

// Two passes make an exact type win wherever it stands. With an untyped entry first and one of
// type 1 second, type 1 finds the second and type 0 the first. Returns nullptr if neither pass
// matches; otherwise the pointer refers into sites and is good only while that vector is
// unchanged.
BasisSiteEntry const* BasisDescriptor::entry_for_type(int type) const
{
    for (BasisSiteEntry const& e : sites)
        if (e.type && *e.type == type) return &e;
    for (BasisSiteEntry const& e : sites)
        if (!e.type) return &e;
    return nullptr;
}

ModelLibrary::ModelLibrary(Parameters const& p)
{
    read_file(model_library_path(p));
}

// Adds to what is already loaded, so several files can be read in turn, with later ones able to
// refer to entries of earlier ones.
void ModelLibrary::read_file(std::string const& path)
{
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_file(path.c_str());
    if (!r) throw std::runtime_error("cannot read model library " + path + ": " + r.description());
    ModelLibraryReader(*this).read(doc);
}

void ModelLibrary::read_text(std::string const& xml)
{
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_string(xml.c_str());
    if (!r) throw std::runtime_error(std::string("cannot read model library: ") + r.description());
    ModelLibraryReader(*this).read(doc);
}

HamiltonianDefinition const& ModelLibrary::hamiltonian(std::string const& name) const
{
    auto it = hamiltonians_.find(name);
    if (it == hamiltonians_.end()) throw std::runtime_error("unknown Hamiltonian: " + name);
    return it->second;
}

// Also used by the reader while parsing, when it sees only the site bases stored so far. The
// reference points into the map and must not outlive the library.
SiteBasisDescriptor const& ModelLibrary::site_basis(std::string const& name) const
{
    auto it = site_bases_.find(name);
    if (it == site_bases_.end()) throw std::runtime_error("unknown site basis: " + name);
    return it->second;
}

// MODEL selects the Hamiltonian by name, and an unknown name throws in the lookup. All macros are
// passed along, not just those the chosen Hamiltonian uses.
HamiltonianDescriptor ModelLibrary::get_hamiltonian(Graph const& g, Parameters const& p) const
{
    if (!p.defined("MODEL")) throw std::runtime_error("the parameter MODEL is not set");
    return HamiltonianDescriptor(hamiltonian(p["MODEL"]), macros_, g, p);
}

}  // namespace alps
