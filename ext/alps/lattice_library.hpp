#ifndef ALPS_LATTICE_LIBRARY_HPP
#define ALPS_LATTICE_LIBRARY_HPP

// alps::LatticeLibrary: the lattices of an ALPS lattice library file (root element <LATTICES>).
//
// Supported elements (children of <LATTICES>, in any order; a later one of the same name replaces
// an earlier one, and a ref= must name an element that comes earlier in the file):
//   <LATTICE name dimension>        with <PARAMETER name default/>*; <BASIS> and <RECIPROCALBASIS>
//                                   are read past (this layer needs no coordinates)
//   <UNITCELL name dimension [vertices]>
//       <VERTEX [id] [type]/>*      ids count from 1, type defaults to 0; COORDINATE is ignored
//       <EDGE [type]><SOURCE vertex [offset]/><TARGET vertex [offset]/></EDGE>*
//                                   vertex numbers count from 1, offsets are integer cell shifts
//                                   (default all 0), the type defaults to 0
//   <FINITELATTICE [name]>          <LATTICE ref/> or an inline LATTICE, <PARAMETER name default/>*,
//                                   <EXTENT [dimension] size/>*, <BOUNDARY [dimension] type/>*
//   <LATTICEGRAPH name>             <FINITELATTICE> (inline or ref), <UNITCELL> (inline or ref);
//                                   <INHOMOGENEOUS> or <DEPLETION> mark it as disordered
//   <GRAPH name [vertices]>         <VERTEX id type/>*, <EDGE source target [type]/>* (ids from 1)
// Any other child throws "encountered unknown tag <X> while parsing <LATTICES>". Attributes not
// listed here (vt_skip, vt_name, ...) are ignored.
//
// Numbering of a finite lattice (make_graph):
// - EXTENT without dimension sets every dimension; an unset extent is 1. Extents are expressions,
//   evaluated with the user parameters over the FINITELATTICE and LATTICE defaults and truncated.
// - Cells are all offsets (o1..od) with 0 <= ok < extent k, numbered row-major with the LAST
//   dimension varying fastest. Vertex = cell * (vertices per cell) + (unit-cell vertex - 1).
// - Edges are made cell by cell, and within a cell in the document order of the unit cell's EDGEs,
//   from cell + source offset to cell + target offset, oriented as written.
// - Boundaries: a BOUNDARY type that names a parameter is replaced by its value, repeatedly. Only
//   "periodic" wraps a coordinate around (modulo the extent); any other type is open, and an edge
//   leaving an open side is dropped. An unset boundary is open. Self-loops are dropped (a periodic
//   chain of one cell has no edge); parallel edges are kept (a periodic chain of two cells has the
//   edges 0->1 and 1->0).
// - A GRAPH keeps its vertices and edges as listed; vertices not listed have type 0.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alps/graph.hpp"
#include "alps/parameters.hpp"

namespace alps {

struct LatticeDescriptor {
    std::string name;
    int dimension = 0;
    Parameters defaults;
};

struct UnitCellEdge {
    int type = 0;
    std::size_t source = 0;  // unit-cell vertex, counted from 0
    std::size_t target = 0;
    std::vector<long> source_offset;
    std::vector<long> target_offset;
};

struct UnitCell {
    std::string name;
    int dimension = 0;
    std::vector<int> vertex_types;
    std::vector<UnitCellEdge> edges;
};

struct FiniteLatticeDescriptor {
    std::string name;
    LatticeDescriptor lattice;
    Parameters defaults;
    std::vector<std::string> extents;     // per dimension, an expression
    std::vector<std::string> boundaries;  // per dimension
};

struct LatticeGraphDescriptor {
    std::string name;
    FiniteLatticeDescriptor finite_lattice;
    UnitCell unit_cell;
    bool disordered = false;  // has INHOMOGENEOUS or DEPLETION
};

class LatticeLibrary {
public:
    LatticeLibrary() = default;
    // Reads the library named by LATTICE_LIBRARY, or the shipped one (alps/library_path.hpp).
    explicit LatticeLibrary(Parameters const& p);
    // Reads the file; throws std::runtime_error when it cannot be read or is not a lattice library.
    void read_file(std::string const& path);
    void read_text(std::string const& xml);

    bool has_lattice_graph(std::string const& name) const { return lattice_graphs_.count(name) != 0; }
    bool has_graph(std::string const& name) const { return graphs_.count(name) != 0; }
    bool has_unit_cell(std::string const& name) const { return unit_cells_.count(name) != 0; }
    LatticeGraphDescriptor const& lattice_graph(std::string const& name) const;
    Graph const& graph(std::string const& name) const;
    UnitCell const& unit_cell(std::string const& name) const;

private:
    std::map<std::string, LatticeDescriptor> lattices_;
    std::map<std::string, UnitCell> unit_cells_;
    std::map<std::string, FiniteLatticeDescriptor> finite_lattices_;
    std::map<std::string, LatticeGraphDescriptor> lattice_graphs_;
    std::map<std::string, Graph> graphs_;

    friend class LatticeLibraryReader;
};

// The finite graph of a lattice graph for these parameters (numbering and boundaries as above).
Graph make_graph(LatticeGraphDescriptor const& lg, Parameters const& p);

}  // namespace alps

#endif
