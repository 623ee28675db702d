/*
 * Picks the finite graph named by LATTICE, GRAPH or UNITCELL, trying the library's lattice graphs
 * first, then its plain graphs, then a chain assembled on the spot. Each successful branch
 * returns, so the final throw is reached only when nothing matched.
 */
#include "alps/graph_helper.hpp"

#include <stdexcept>

#include "alps/evaluator.hpp"
#include "alps/lattice_library.hpp"

namespace alps {

Graph make_graph_from_parameters(Parameters const& p)
{
    bool lattice = p.defined("LATTICE"), graph = p.defined("GRAPH");
    if (lattice && graph) throw std::runtime_error("both GRAPH and LATTICE were specified");
    LatticeLibrary lib(p);
    std::string name = lattice ? p["LATTICE"] : graph ? p["GRAPH"] : std::string();
    if (lattice && lib.has_lattice_graph(name)) {
        LatticeGraphDescriptor const& lg = lib.lattice_graph(name);
        if (lg.disordered)
            throw std::runtime_error("the lattice '" + name +
                                     "' is inhomogeneous or depleted; such lattices are not supported");
        return make_graph(lg, p);
    }
    // A LATTICE name that is no lattice graph falls through to here. If this lookup fails too, a
    // UNITCELL given beside it is not tried.
    if ((lattice || graph) && lib.has_graph(name)) return lib.graph(name);
    if (!lattice && !graph && p.defined("UNITCELL")) {
        name = p["UNITCELL"];
        if (!lib.has_unit_cell(name)) throw std::runtime_error("unknown unit cell: " + name);
        LatticeGraphDescriptor chain;
        chain.name = "chain of " + name;
        chain.unit_cell = lib.unit_cell(name);
        if (chain.unit_cell.dimension != 1)
            throw std::runtime_error("UNITCELL without LATTICE needs a one-dimensional unit cell, and " + name +
                                     " is not");
        chain.finite_lattice.lattice.dimension = 1;
        // The extent is the text L, not a number, so the chain's length has to come from p.
        chain.finite_lattice.extents = {"L"};
        chain.finite_lattice.boundaries = {"open"};
        return make_graph(chain, p);
    }
    throw std::runtime_error("could not find graph/lattice specified in parameters: name was: '" + name + "'");
}

}  // namespace alps
