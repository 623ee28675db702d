#ifndef ALPS_GRAPH_HELPER_HPP
#define ALPS_GRAPH_HELPER_HPP

// alps::graph_helper<>: the lattice graph that the parameters ask for.
//
// Contract
// - The lattice library is LATTICE_LIBRARY or the shipped one (alps/library_path.hpp).
// - LATTICE="name" takes the LATTICEGRAPH of that name, else a GRAPH of that name; GRAPH="name" takes
//   a GRAPH only; both given throws "both GRAPH and LATTICE were specified"; UNITCELL="name" alone
//   makes an open chain of L cells of that (one-dimensional) unit cell. Anything else throws
//   "could not find graph/lattice specified in parameters: name was: 'X'".
// - Vertex and edge numbering and boundaries: see alps/lattice_library.hpp.
// - Disordered lattice graphs (INHOMOGENEOUS, DEPLETION) are refused with std::runtime_error: this
//   layer gives every vertex the type of its unit-cell vertex and every edge its unit-cell type, so
//   the inhomogeneous types equal the plain ones.

#include <cstddef>
#include <string>
#include <type_traits>

#include "alps/graph.hpp"
#include "alps/parameters.hpp"

namespace alps {

// Builds the graph described above.
Graph make_graph_from_parameters(Parameters const& p);

template <class G = Graph>
class graph_helper {
    static_assert(std::is_same<G, Graph>::value, "the lattice graph type of this layer is alps::Graph");

public:
    explicit graph_helper(Parameters const& p) : graph_(make_graph_from_parameters(p)) {}

    G const& graph() const { return graph_; }
    std::size_t num_sites() const { return graph_.num_vertices(); }
    std::size_t num_bonds() const { return graph_.num_edges(); }
    int site_type(std::size_t v) const { return graph_.vertex_types[v]; }
    int bond_type(std::size_t e) const { return graph_.edges[e].type; }
    std::size_t source(std::size_t e) const { return graph_.edges[e].source; }
    std::size_t target(std::size_t e) const { return graph_.edges[e].target; }
    int inhomogeneous_vertex_type(std::size_t v) const { return site_type(v); }
    int inhomogeneous_edge_type(std::size_t e) const { return bond_type(e); }
    bool inhomogeneous_vertices() const { return false; }
    bool inhomogeneous_edges() const { return false; }

private:
    G graph_;
};

}  // namespace alps

#endif
