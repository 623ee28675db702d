#ifndef ALPS_GRAPH_HPP
#define ALPS_GRAPH_HPP

// alps::Graph: the finite lattice graph the model is built on.
//
// Contract: vertices are numbered 0 .. num_vertices()-1 and edges 0 .. num_edges()-1, both in the
// order of alps/lattice_library.hpp; an edge keeps its orientation (source first), parallel edges
// are kept, and there are no self-loops.

#include <cstddef>
#include <vector>

namespace alps {

struct GraphEdge {
    std::size_t source = 0;
    std::size_t target = 0;
    int type = 0;
    bool crosses_boundary = false;  // made by wrapping around a periodic boundary
};

struct Graph {
    int dimension = 0;
    std::vector<int> vertex_types;  // one per vertex
    std::vector<GraphEdge> edges;

    std::size_t num_vertices() const { return vertex_types.size(); }
    std::size_t num_edges() const { return edges.size(); }
};

}  // namespace alps

#endif
