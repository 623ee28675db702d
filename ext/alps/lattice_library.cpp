/*
 * Parses lattice XML into descriptors kept by name, and expands a lattice graph descriptor into a
 * finite graph of vertices and edges. Loading a file or a text builds a pugixml document and hands
 * it to a short-lived reader, which writes straight into the library's maps. Elements are resolved
 * in document order, so a ref finds only what has been stored before it. Extents and boundary
 * types stay text while loading; make_graph evaluates them later against the user parameters and
 * the stored defaults. The vertex numbers it gives out rest on one row-major cell order shared by
 * its vertex and edge loops.
 */
#include "alps/lattice_library.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "alps/evaluator.hpp"
#include "alps/library_path.hpp"

namespace alps {
namespace {

// Tests for presence, not content: in pugixml empty() on an attribute means that it does not
// exist, so a="" still counts as present.
bool has_attribute(pugi::xml_node n, const char* a)
{
    return !n.attribute(a).empty();
}

std::string attribute(pugi::xml_node n, const char* a, std::string const& fallback = {})
{
    pugi::xml_attribute at = n.attribute(a);
    return at.empty() ? fallback : std::string(at.as_string());
}

// The fallback serves only an absent attribute. A present one must hold a whole integer and
// nothing but blanks after it: "12 " gives 12, while "1.5", "12x" and a number too large for long
// throw.
long integer_attribute(pugi::xml_node n, const char* a, long fallback)
{
    if (!has_attribute(n, a)) return fallback;
    std::string text = attribute(n, a);
    std::istringstream is(text);
    long v = 0;
    // Skipping the trailing blanks first lets eof() tell a fully read text from one with
    // leftovers.
    if (!(is >> v) || !(is >> std::ws).eof())
        throw std::runtime_error("attribute " + std::string(a) + "=\"" + text + "\" of <" + n.name() +
                                 "> is not an integer");
    return v;
}

// The result has exactly one entry per dimension, which make_graph relies on when it indexes
// offsets without a check. In two dimensions "0 1" gives {0, 1}, an absent offset gives {0, 0},
// and "1" alone throws.
std::vector<long> offsets(pugi::xml_node n, int dimension)
{
    std::vector<long> v;
    std::istringstream is(attribute(n, "offset"));
    long x;
    while (is >> x) v.push_back(x);
    // The loop stops at the first thing that is not a number. With "1 x" the stream is then short
    // of its end, which separates bad text from a list that simply ran out.
    if (!is.eof()) throw std::runtime_error("bad offset \"" + attribute(n, "offset") + "\" in a unit cell edge");
    if (v.empty()) v.assign(static_cast<std::size_t>(dimension), 0);
    if (v.size() != static_cast<std::size_t>(dimension))
        throw std::runtime_error("offset \"" + attribute(n, "offset") + "\" does not have " +
                                 std::to_string(dimension) + " components");
    return v;
}

// Nothing is evaluated here; the defaults are merged with the user parameters in make_graph.
Parameters parameter_defaults(pugi::xml_node n)
{
    Parameters p;
    for (pugi::xml_node c : n.children("PARAMETER")) p[attribute(c, "name")] = attribute(c, "default");
    return p;
}

// Zero passes, since a LATTICE without a dimension attribute gets 0. Unit cells add their own
// minimum of 1.
void check_dimension(int d, std::string const& what)
{
    if (d < 0 || d > 16) throw std::runtime_error("unsupported dimension " + std::to_string(d) + " of " + what);
}

}  // namespace

// Lives for one read call and is a friend of LatticeLibrary, so it stores entries as it meets
// them. Entries stored before an exception remain in the library.
class LatticeLibraryReader {
public:
    explicit LatticeLibraryReader(LatticeLibrary& lib) : lib_(lib) {}

    void read(pugi::xml_document const& doc)
    {
        pugi::xml_node root = doc.child("LATTICES");
        if (!root) throw std::runtime_error("the lattice library has no <LATTICES> root element");
        for (pugi::xml_node n : root.children()) {
            // Text and other non-element nodes between the entries have no tag to check and must
            // not reach the unknown-tag error.
            if (n.type() != pugi::node_element) continue;
            std::string tag = n.name();
            if (tag == "LATTICE") {
                LatticeDescriptor l = lattice(n);
                lib_.lattices_[l.name] = l;
            } else if (tag == "UNITCELL") {
                UnitCell u = unit_cell(n);
                lib_.unit_cells_[u.name] = u;
            } else if (tag == "FINITELATTICE") {
                FiniteLatticeDescriptor f = finite_lattice(n);
                lib_.finite_lattices_[f.name] = f;
            } else if (tag == "LATTICEGRAPH") {
                LatticeGraphDescriptor g = lattice_graph(n);
                lib_.lattice_graphs_[g.name] = g;
            } else if (tag == "GRAPH") {
                // Graph is not given its name by graph(), so the key is read here. The right side
                // of an assignment is evaluated first, so a graph that throws leaves no entry
                // behind.
                lib_.graphs_[attribute(n, "name")] = graph(n);
            } else {
                throw std::runtime_error("encountered unknown tag <" + tag + "> while parsing <LATTICES>");
            }
        }
    }

private:
    // Handles both a top-level LATTICE and one nested in a FINITELATTICE. A ref returns a copy of
    // the entry as it is now, so redefining that name further down the file does not change
    // descriptors already built from it.
    LatticeDescriptor lattice(pugi::xml_node n)
    {
        if (has_attribute(n, "ref")) {
            auto it = lib_.lattices_.find(attribute(n, "ref"));
            if (it == lib_.lattices_.end()) throw std::runtime_error("unknown lattice: " + attribute(n, "ref"));
            return it->second;
        }
        LatticeDescriptor l;
        l.name = attribute(n, "name");
        l.dimension = static_cast<int>(integer_attribute(n, "dimension", 0));
        check_dimension(l.dimension, "lattice " + l.name);
        l.defaults = parameter_defaults(n);
        return l;
    }

    // Vertices are completed before edges, because the edge checks need the final vertex count. As
    // with lattices, a ref yields a copy.
    UnitCell unit_cell(pugi::xml_node n)
    {
        if (has_attribute(n, "ref")) {
            auto it = lib_.unit_cells_.find(attribute(n, "ref"));
            if (it == lib_.unit_cells_.end()) throw std::runtime_error("unknown unit cell: " + attribute(n, "ref"));
            return it->second;
        }
        UnitCell u;
        u.name = attribute(n, "name");
        if (!has_attribute(n, "dimension")) throw std::runtime_error("unit cell " + u.name + " has no dimension");
        u.dimension = static_cast<int>(integer_attribute(n, "dimension", 0));
        if (u.dimension < 1) throw std::runtime_error("unit cell " + u.name + " needs a dimension of at least 1");
        check_dimension(u.dimension, "unit cell " + u.name);
        // A value of -1 stands for no vertices attribute; the vertex list then grows with the ids.
        // With the attribute, all vertices exist from the start with type 0 and higher ids are
        // refused.
        long fixed = integer_attribute(n, "vertices", -1);
        if (fixed > 100000) throw std::runtime_error("too many vertices in unit cell " + u.name);
        if (fixed >= 0) u.vertex_types.assign(static_cast<std::size_t>(fixed), 0);
        long next = 1;
        for (pugi::xml_node v : n.children("VERTEX")) {
            // A VERTEX without an id follows the one before it. After id="3" the next gets 4, and
            // vertices 1 and 2 exist with type 0 even if they are not listed.
            long id = integer_attribute(v, "id", next);
            next = id + 1;
            // The upper limit has to be tested before the resize below, which would otherwise
            // allocate whatever size the id asks for.
            if (id < 1 || (fixed >= 0 && id > fixed) || id > 100000)
                throw std::runtime_error("vertex id " + std::to_string(id) + " out of range in unit cell " + u.name);
            if (static_cast<std::size_t>(id) > u.vertex_types.size())
                u.vertex_types.resize(static_cast<std::size_t>(id), 0);
            u.vertex_types[static_cast<std::size_t>(id - 1)] = static_cast<int>(integer_attribute(v, "type", 0));
        }
        for (pugi::xml_node e : n.children("EDGE")) {
            UnitCellEdge edge;
            edge.type = static_cast<int>(integer_attribute(e, "type", 0));
            pugi::xml_node s = e.child("SOURCE"), t = e.child("TARGET");
            if (!s || !t) throw std::runtime_error("an edge of unit cell " + u.name + " lacks SOURCE or TARGET");
            long sv = integer_attribute(s, "vertex", 1), tv = integer_attribute(t, "vertex", 1);
            long nv = static_cast<long>(u.vertex_types.size());
            // The ends are still counted from 1 here. The check keeps the subtraction below from
            // going under zero and keeps each stored index inside vertex_types.
            if (sv < 1 || sv > nv || tv < 1 || tv > nv)
                throw std::runtime_error("an edge of unit cell " + u.name + " names a vertex that does not exist");
            edge.source = static_cast<std::size_t>(sv - 1);
            edge.target = static_cast<std::size_t>(tv - 1);
            edge.source_offset = offsets(s, u.dimension);
            edge.target_offset = offsets(t, u.dimension);
            u.edges.push_back(edge);
        }
        return u;
    }

    // The nested LATTICE is resolved first, because its dimension fixes the length of extents and
    // boundaries. Dimensions that no child sets keep extent "1" and an open boundary.
    FiniteLatticeDescriptor finite_lattice(pugi::xml_node n)
    {
        if (has_attribute(n, "ref")) {
            auto it = lib_.finite_lattices_.find(attribute(n, "ref"));
            if (it == lib_.finite_lattices_.end())
                throw std::runtime_error("unknown finite lattice: " + attribute(n, "ref"));
            return it->second;
        }
        FiniteLatticeDescriptor f;
        f.name = attribute(n, "name");
        pugi::xml_node l = n.child("LATTICE");
        if (!l) throw std::runtime_error("finite lattice " + f.name + " has no LATTICE");
        f.lattice = lattice(l);
        f.defaults = parameter_defaults(n);
        std::size_t d = static_cast<std::size_t>(f.lattice.dimension);
        f.extents.assign(d, "1");
        f.boundaries.assign(d, "open");
        // Children are applied in document order, so a general one overwrites specific ones before
        // it. In two dimensions, size="L" followed by dimension="2" size="W" gives {L, W}, but the
        // reverse order gives {L, L}.
        auto apply = [&](pugi::xml_node c, std::vector<std::string>& target, const char* value) {
            if (!has_attribute(c, "dimension")) {
                target.assign(d, attribute(c, value));
                return;
            }
            long k = integer_attribute(c, "dimension", 0);
            if (k < 1 || static_cast<std::size_t>(k) > d)
                throw std::runtime_error("dimension " + std::to_string(k) + " out of range in finite lattice " +
                                         f.name);
            target[static_cast<std::size_t>(k - 1)] = attribute(c, value);
        };
        for (pugi::xml_node c : n.children()) {
            std::string tag = c.name();
            if (tag == "EXTENT") apply(c, f.extents, "size");
            if (tag == "BOUNDARY") apply(c, f.boundaries, "type");
        }
        return f;
    }

    // FINITELATTICE and UNITCELL may each be inline or a ref, as the helpers resolve both forms.
    LatticeGraphDescriptor lattice_graph(pugi::xml_node n)
    {
        LatticeGraphDescriptor g;
        g.name = attribute(n, "name");
        pugi::xml_node f = n.child("FINITELATTICE");
        if (!f)
            throw std::runtime_error("lattice graph " + g.name +
                                     " has no FINITELATTICE (infinite lattices cannot be built)");
        g.finite_lattice = finite_lattice(f);
        pugi::xml_node u = n.child("UNITCELL");
        if (!u) throw std::runtime_error("lattice graph " + g.name + " has no UNITCELL");
        g.unit_cell = unit_cell(u);
        // make_graph uses the lattice's dimension to index the unit cell's offset vectors, so the
        // two must agree. As a unit cell has at least one dimension, this also turns away lattices
        // of dimension 0.
        if (g.unit_cell.dimension != g.finite_lattice.lattice.dimension)
            throw std::runtime_error("the unit cell of lattice graph " + g.name +
                                     " does not match its lattice's dimension");
        // Only the presence of these elements is recorded; what they contain is not read.
        g.disordered = static_cast<bool>(n.child("INHOMOGENEOUS")) || static_cast<bool>(n.child("DEPLETION"));
        return g;
    }

    // Works in two passes: the first finds how many vertices there are, the second fills in types
    // and edges. Unlike make_graph, which drops self-loops, a listed one throws here.
    Graph graph(pugi::xml_node n)
    {
        Graph g;
        g.dimension = static_cast<int>(integer_attribute(n, "dimension", 0));
        long fixed = integer_attribute(n, "vertices", -1);
        long highest = 0;
        for (pugi::xml_node v : n.children("VERTEX"))
            highest = std::max(highest, integer_attribute(v, "id", highest + 1));
        // Edge ends count too, so a vertex may appear in an EDGE only. Edges 1-2 and 2-3 without
        // any VERTEX give three vertices of type 0.
        for (pugi::xml_node e : n.children("EDGE"))
            highest = std::max({highest, integer_attribute(e, "source", 0), integer_attribute(e, "target", 0)});
        // An explicit vertices attribute wins over the highest id found; ids above it are then
        // refused by the lambda below.
        long count = fixed >= 0 ? fixed : highest;
        if (count > 1000000) throw std::runtime_error("too many vertices in graph " + attribute(n, "name"));
        g.vertex_types.assign(static_cast<std::size_t>(count), 0);
        // Converts an id counted from 1 into an index counted from 0. An edge without source or
        // target arrives here as 0 and is refused.
        auto vertex = [&](long id) {
            if (id < 1 || id > count)
                throw std::runtime_error("vertex " + std::to_string(id) + " out of range in graph " +
                                         attribute(n, "name"));
            return static_cast<std::size_t>(id - 1);
        };
        long next = 1;
        for (pugi::xml_node v : n.children("VERTEX")) {
            long id = integer_attribute(v, "id", next);
            next = id + 1;
            g.vertex_types[vertex(id)] = static_cast<int>(integer_attribute(v, "type", 0));
        }
        for (pugi::xml_node e : n.children("EDGE")) {
            GraphEdge edge;
            edge.source = vertex(integer_attribute(e, "source", 0));
            edge.target = vertex(integer_attribute(e, "target", 0));
            edge.type = static_cast<int>(integer_attribute(e, "type", 0));
            if (edge.source == edge.target)
                throw std::runtime_error("graph " + attribute(n, "name") + " has an edge from a vertex to itself");
            g.edges.push_back(edge);
        }
        return g;
    }

    LatticeLibrary& lib_;
};

LatticeLibrary::LatticeLibrary(Parameters const& p)
{
    read_file(lattice_library_path(p));
}

// May be called repeatedly: entries add up, and one of the same name replaces the earlier one. The
// document is local, and the reader copies the strings it keeps.
void LatticeLibrary::read_file(std::string const& path)
{
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_file(path.c_str());
    if (!r) throw std::runtime_error("cannot read lattice library " + path + ": " + r.description());
    LatticeLibraryReader(*this).read(doc);
}

void LatticeLibrary::read_text(std::string const& xml)
{
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_string(xml.c_str());
    if (!r) throw std::runtime_error(std::string("cannot read lattice library: ") + r.description());
    LatticeLibraryReader(*this).read(doc);
}

// The reference points into the map, so it lives no longer than the library, and reading another
// entry of this name changes what it shows.
LatticeGraphDescriptor const& LatticeLibrary::lattice_graph(std::string const& name) const
{
    auto it = lattice_graphs_.find(name);
    if (it == lattice_graphs_.end()) throw std::runtime_error("unknown lattice graph: " + name);
    return it->second;
}

Graph const& LatticeLibrary::graph(std::string const& name) const
{
    auto it = graphs_.find(name);
    if (it == graphs_.end()) throw std::runtime_error("unknown graph: " + name);
    return it->second;
}

UnitCell const& LatticeLibrary::unit_cell(std::string const& name) const
{
    auto it = unit_cells_.find(name);
    if (it == unit_cells_.end()) throw std::runtime_error("unknown unit cell: " + name);
    return it->second;
}

// Runs in three steps: evaluate extents and boundaries, lay out the vertices cell by cell, then
// place the unit cell's edges in each cell.
Graph make_graph(LatticeGraphDescriptor const& lg, Parameters const& user)
{
    FiniteLatticeDescriptor const& fl = lg.finite_lattice;
    Parameters p = user;
    // Defaults of the finite lattice go in before those of the lattice, so they take precedence
    // where both name a parameter; user values stand above both.
    for (auto const& [k, v] : fl.defaults) p.set_default(k, v);
    for (auto const& [k, v] : fl.lattice.defaults) p.set_default(k, v);
    ParameterEvaluator ev(p);

    std::size_t d = static_cast<std::size_t>(fl.lattice.dimension);
    std::vector<long> extent(d);
    std::vector<bool> periodic(d);
    // Kept as a double because a product of up to 16 extents can exceed the range of long before
    // the size check below.
    double cells = 1.0;
    for (std::size_t k = 0; k < d; ++k) {
        double e = ev.evaluate(fl.extents[k]);
        // Written as a negation so that NaN is refused as well. An extent of 0 is allowed and
        // gives a graph without vertices or edges.
        if (!(e >= 0.0) || e > 1e7)
            throw std::runtime_error("extent " + fl.extents[k] + " of lattice " + lg.name + " is out of range");
        extent[k] = static_cast<long>(e);
        cells *= static_cast<double>(extent[k]);
        std::string type = fl.boundaries[k];
        // Follows a boundary through parameters, such as BC to "periodic". The limit of 100 steps
        // ends the loop when parameters name each other in a circle.
        for (int hops = 0; p.defined(type) && hops < 100; ++hops) type = p[type];
        periodic[k] = type == "periodic";
    }
    UnitCell const& uc = lg.unit_cell;
    std::size_t nv = uc.vertex_types.size();
    // A unit cell without vertices counts as one, so the number of cells the loops visit stays
    // bounded too.
    if (cells * static_cast<double>(nv ? nv : 1) > 1e7)
        throw std::runtime_error("lattice " + lg.name + " is too large");

    Graph g;
    g.dimension = fl.lattice.dimension;
    std::size_t ncells = static_cast<std::size_t>(cells);
    g.vertex_types.reserve(ncells * nv);
    // This order must match the vertex formula in the edge loop, or edges would join the wrong
    // vertices.
    for (std::size_t c = 0; c < ncells; ++c)
        for (int t : uc.vertex_types) g.vertex_types.push_back(t);

    // locate reads this vector by reference, so it must hold the current cell before any edge end
    // is looked up.
    std::vector<long> cell(d, 0);
    // Maps a shifted cell onto its index, or returns false when it leaves an open side.
    auto locate = [&](std::vector<long> const& offset, std::size_t& index, bool& wrapped) {
        index = 0;
        for (std::size_t k = 0; k < d; ++k) {
            long x = cell[k] + offset[k];
            if (x < 0 || x >= extent[k]) {
                if (!periodic[k]) return false;
                // The remainder of a negative number is not positive in C++, hence the added
                // extent. With extent 4, x = -1 gives -1, then 3, and x = 4 gives 0. The extent
                // cannot be 0 here, as there would be no cells to visit.
                x = ((x % extent[k]) + extent[k]) % extent[k];
                wrapped = true;
            }
            // Builds the row-major index digit by digit. With extents 2 and 3, cell (1, 2) becomes
            // 1 * 3 + 2 = 5.
            index = index * static_cast<std::size_t>(extent[k]) + static_cast<std::size_t>(x);
        }
        return true;
    };
    for (std::size_t c = 0; c < ncells; ++c) {
        // cell holds the offsets of cell c, the last dimension fastest
        std::size_t rest = c;
        // The inverse of the index built in locate, taking the last dimension first. With extents
        // 2 and 3, c = 5 gives 5 % 3 = 2, then 1 % 2 = 1, so cell (1, 2).
        for (std::size_t k = d; k-- > 0;) {
            cell[k] = static_cast<long>(rest % static_cast<std::size_t>(extent[k]));
            rest /= static_cast<std::size_t>(extent[k]);
        }
        for (UnitCellEdge const& e : uc.edges) {
            std::size_t sc, tc;
            bool wrapped = false;
            // Both ends share the flag, so an edge counts as wrapped when either end crossed a
            // periodic side. An end beyond an open side drops the edge.
            if (!locate(e.source_offset, sc, wrapped) || !locate(e.target_offset, tc, wrapped)) continue;
            // With 2 vertices per cell, vertex index 1 of cell 3 is 3 * 2 + 1 = 7.
            std::size_t s = sc * nv + e.source, t = tc * nv + e.target;
            if (s == t) continue;
            g.edges.push_back(GraphEdge{s, t, e.type, wrapped});
        }
    }
    return g;
}

}  // namespace alps
