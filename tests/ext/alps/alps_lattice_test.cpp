/*
 * Checks the graphs built from lattice libraries: site types, edges with their types and order,
 * boundary flags, and the search for the library files. Most tests go from a parameter text
 * through make_graph_from_parameters to a graph, which is flattened into plain lists and compared
 * with literal ones. Others read small XML texts straight into a LatticeLibrary, to reach boundary
 * rules and malformed input. Sites and edges are numbered from 0 in the graphs, while the XML
 * counts the vertices of a unit cell from 1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "alps/graph_helper.hpp"
#include "alps/lattice_library.hpp"
#include "alps/library_path.hpp"
#include "alps_test_files.hpp"
#include "error_text.hpp"

namespace {

using Edges = std::vector<std::tuple<std::size_t, std::size_t, int>>;

// Keeps the edges in graph order and each edge's direction, so a comparison also fixes the
// numbering of the bonds. The boundary flag is left out and has its own test.
Edges edges_of(alps::Graph const& g)
{
    Edges e;
    for (auto const& x : g.edges) e.emplace_back(x.source, x.target, x.type);
    return e;
}

// Gives the message raised while the graph is built, or "no error" when it is built, so an error
// that fails to appear is seen as a wrong text.
std::string error_of(alps::Parameters const& p)
{
    return support::error_text([&] { alps::make_graph_from_parameters(p); }, "no error");
}

// One parameter text with the graph expected from it. The site types are listed by site number, so
// their count is also the number of sites.
struct LatticeCase {
    const char* parameters;
    std::vector<int> site_types;
    Edges edges;
};

// Two-site graphs of the standard lattices, site and edge numbers counted from 0.
const std::vector<LatticeCase> two_site_cases = {
    {"LATTICE=\"dimer\"", {0, 0}, {{0, 1, 0}}},
    {"LATTICE=\"open chain lattice\"\nL=2", {0, 0}, {{0, 1, 0}}},
    {"LATTICE=\"chain lattice\"\nL=2", {0, 0}, {{0, 1, 0}, {1, 0, 0}}},
    {"LATTICE=\"chain lattice\"\nL=1", {0}, {}},
    {"LATTICE=\"nnn chain lattice\"\nL=2", {0, 0}, {{0, 1, 0}, {1, 0, 0}}},
    {"LATTICE=\"nnn open chain lattice\"\nL=2", {0, 0}, {{0, 1, 0}}},
    {"LATTICE=\"2 band chain lattice\"\nL=1", {0, 1}, {{0, 1, 0}}},
    {"LATTICE=\"2 band open chain lattice\"\nL=1", {0, 1}, {{0, 1, 0}}},
    {"LATTICE=\"ladder\"\nL=1", {0, 0}, {{0, 1, 1}}},
    {"LATTICE=\"open ladder\"\nL=1", {0, 0}, {{0, 1, 1}}},
    {"LATTICE=\"ladder\"\nL=2\nW=1", {0, 0}, {{0, 1, 0}, {1, 0, 0}}},
    {"LATTICE=\"open ladder\"\nL=2\nW=1", {0, 0}, {{0, 1, 0}}},
    {"LATTICE=\"site\"", {0}, {}},
    {"LATTICE=\"chain lattice\"\nL=4", {0, 0, 0, 0}, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 0}}},
    {"LATTICE=\"2 band open chain lattice\"\nL=2", {0, 1, 0, 1}, {{0, 1, 0}, {0, 2, 1}, {1, 3, 2}, {2, 3, 0}}},
    {"LATTICE=\"open ladder\"\nL=2", {0, 0, 0, 0}, {{0, 2, 0}, {0, 1, 1}, {1, 3, 0}, {2, 3, 1}}},
};

TEST(AlpsLattice, ShippedAndAlpsLibrariesGiveTheSameGraphs)
{
    // The small sizes bring out the edge cases of wrapping: a periodic chain with L=2 has both
    // edges 0-1 and 1-0, while L=1 has no edge from the site to itself.
    for (LatticeCase const& c : two_site_cases) {
        for (std::string library : {alps_test::shipped("lattices.xml"), alps_test::fixture("lattices.xml")}) {
            alps::Parameters p = alps_test::parameters(c.parameters);
            // Set after parsing, so that the same parameters are read against each library in
            // turn.
            p["LATTICE_LIBRARY"] = library;
            alps::Graph g = alps::make_graph_from_parameters(p);
            EXPECT_EQ(g.vertex_types, c.site_types) << c.parameters << " from " << library;
            EXPECT_EQ(edges_of(g), c.edges) << c.parameters << " from " << library;
        }
    }
}

TEST(AlpsLattice, ShippedLibraryIsFoundWithoutAnySetting)
{
    // No LATTICE_LIBRARY is given, so the file has to come from the default search.
    alps::graph_helper<> h(alps_test::parameters("LATTICE=\"dimer\""));
    EXPECT_EQ(h.num_sites(), 2u);
    ASSERT_EQ(h.num_bonds(), 1u);
    EXPECT_EQ(h.source(0), 0u);
    EXPECT_EQ(h.target(0), 1u);
    EXPECT_EQ(h.bond_type(0), 0);
    EXPECT_EQ(h.inhomogeneous_vertex_type(1), 0);
    EXPECT_FALSE(h.inhomogeneous_vertices());
}

TEST(AlpsLattice, DefaultLibrariesAreFoundFromTheProgram)
{
    std::vector<std::string> dirs = alps::default_library_directories();
    // Indexes 0 and 1 and the last entry are checked below, so at least three directories are
    // needed for them to be distinct entries.
    ASSERT_GE(dirs.size(), 3u);
    // On Linux this link points to the running program, which makes the expected directories
    // independent of the working directory.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // The order is the search priority: beside the program first, then beside its parent folder,
    // and the source tree last.
    EXPECT_EQ(dirs[0], (exe.parent_path() / "share" / "mera").string());
    EXPECT_EQ(dirs[1], (exe.parent_path().parent_path() / "share" / "mera").string());
    EXPECT_EQ(dirs.back(), std::string(MERA_SOURCE_DIR) + "/ext/alps/xml");
    // The build tree keeps a copy beside the program's own location, which the test programs
    // (one folder deeper) find through the "installed" rule <exe dir>/../share/mera.
    std::string found = alps::lattice_library_path(alps::Parameters());
    EXPECT_TRUE(std::filesystem::is_regular_file(found)) << found;
    EXPECT_TRUE(std::filesystem::is_regular_file(alps::model_library_path(alps::Parameters())));
    // A relative name that is not in the working directory is looked for in the same places.
    alps::Parameters p = alps_test::parameters("LATTICE_LIBRARY=lattices.xml");
    EXPECT_TRUE(std::filesystem::is_regular_file(alps::lattice_library_path(p)));
}

TEST(AlpsLattice, PeriodicWrapIsRecorded)
{
    alps::Graph g = alps::make_graph_from_parameters(alps_test::parameters("LATTICE=\"chain lattice\"\nL=3"));
    ASSERT_EQ(g.num_edges(), 3u);
    // The edges are 0-1, 1-2 and 2-0, so the last one alone closes the ring.
    EXPECT_FALSE(g.edges[0].crosses_boundary);
    EXPECT_FALSE(g.edges[1].crosses_boundary);
    EXPECT_TRUE(g.edges[2].crosses_boundary);
}

TEST(AlpsLattice, MoreLatticesOfTheAlpsLibrary)
{
    // With L=1 the wrapped edge of a cell with two sites can join its two different sites. It is
    // then kept, as a second edge between the same pair: the coupled ladders have 0-1 with type 1
    // and again with type 2.
    const std::vector<LatticeCase> cases = {
        {"LATTICE=\"open coupled ladders\"\nL=1", {0, 0}, {{0, 1, 1}}},
        {"LATTICE=\"coupled ladders\"\nL=1", {0, 0}, {{0, 1, 1}, {0, 1, 2}}},
        {"LATTICE=\"honeycomb lattice\"\nL=1", {0, 0}, {{0, 1, 0}, {1, 0, 1}, {0, 1, 2}}},
        {"LATTICE=\"square lattice\"\nL=2\nW=1", {0, 0}, {{0, 1, 0}, {1, 0, 0}}},
        {"LATTICE=\"open square lattice\"\nL=2\nW=1", {0, 0}, {{0, 1, 0}}},
        {"LATTICE=\"triangle\"", {0, 0, 0}, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}}},
        {"GRAPH=\"4-site mixed\"", {0, 1, 0, 1}, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 0}, {0, 2, 1}, {1, 3, 1}}},
    };
    for (LatticeCase const& c : cases) {
        alps::Graph g = alps::make_graph_from_parameters(alps_test::with_fixtures(c.parameters));
        EXPECT_EQ(g.vertex_types, c.site_types) << c.parameters;
        EXPECT_EQ(edges_of(g), c.edges) << c.parameters;
    }
    // A square lattice numbers its cells with the last dimension fastest.
    alps::Graph sq =
        alps::make_graph_from_parameters(alps_test::with_fixtures("LATTICE=\"open square lattice\"\nL=2\nW=3"));
    // Cell (x, y) has number 3*x + y, so the last cell (1, 2) is site 5. Site 0 is joined to 1
    // along W and to 3 along L.
    EXPECT_EQ(edges_of(sq), (Edges{{0, 1, 0}, {0, 3, 0}, {1, 2, 0}, {1, 4, 0}, {2, 5, 0}, {3, 4, 0}, {4, 5, 0}}));
}

TEST(AlpsLattice, UnitCellAloneMakesAnOpenChain)
{
    alps::Graph g = alps::make_graph_from_parameters(alps_test::with_fixtures("UNITCELL=\"2band1d\"\nL=5"));
    ASSERT_EQ(g.num_vertices(), 10u);
    EXPECT_EQ(g.vertex_types, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    Edges expected;
    // Cell c owns sites 2c and 2c+1. Each of the first four cells has its inner edge of type 0 and
    // two edges to the next cell, of types 1 and 2.
    for (std::size_t c = 0; c < 4; ++c) {
        expected.emplace_back(2 * c, 2 * c + 1, 0);
        expected.emplace_back(2 * c, 2 * c + 2, 1);
        expected.emplace_back(2 * c + 1, 2 * c + 3, 2);
    }
    // The fifth cell has no next cell in an open chain, so only its inner edge remains.
    expected.emplace_back(8, 9, 0);
    EXPECT_EQ(edges_of(g), expected);
}

TEST(AlpsLattice, BoundaryTypeMayNameAParameter)
{
    // The line and the cell stand before the graph that refers to them, because a reference to a
    // name not yet defined is an error, as the last check of ClearErrors shows.
    const char* xml = R"(<LATTICES>
      <LATTICE name="line" dimension="1"/>
      <UNITCELL name="cell" dimension="1"><VERTEX type="3"/>
        <EDGE type="2"><SOURCE vertex="1"/><TARGET vertex="1" offset="1"/></EDGE></UNITCELL>
      <LATTICEGRAPH name="ring" vt_skip="true">
        <FINITELATTICE><LATTICE ref="line"/><PARAMETER name="N" default="2*M"/>
          <EXTENT size="N"/><BOUNDARY type="BC"/></FINITELATTICE>
        <UNITCELL ref="cell"/></LATTICEGRAPH>
    </LATTICES>)";
    alps::LatticeLibrary lib;
    lib.read_text(xml);
    alps::LatticeGraphDescriptor const& ring = lib.lattice_graph("ring");
    // N is not given, so its default 2*M = 3 is the length. BC leads to X and X to periodic, so
    // the name is followed through two steps, and three sites in a ring have three edges.
    EXPECT_EQ(alps::make_graph(ring, alps_test::parameters("M=1.5\nBC=X\nX=periodic")).num_edges(), 3u);
    EXPECT_EQ(alps::make_graph(ring, alps_test::parameters("M=1.5\nBC=periodic")).vertex_types,
              (std::vector<int>{3, 3, 3}));
    // Anything but "periodic" is open.
    EXPECT_EQ(edges_of(alps::make_graph(ring, alps_test::parameters("M=1\nBC=Periodic"))), (Edges{{0, 1, 2}}));
    // A given N replaces the default, so M is not needed. BC is not defined either, which leaves
    // the chain open with a single edge.
    EXPECT_EQ(edges_of(alps::make_graph(ring, alps_test::parameters("N=2"))), (Edges{{0, 1, 2}}));
}

TEST(AlpsLattice, ClearErrors)
{
    EXPECT_EQ(error_of(alps_test::parameters("LATTICE=\"dimer\"\nGRAPH=\"triangle\"")),
              "both GRAPH and LATTICE were specified");
    EXPECT_EQ(error_of(alps_test::parameters("LATTICE=\"no such lattice\"")),
              "could not find graph/lattice specified in parameters: name was: 'no such lattice'");
    // With neither LATTICE nor GRAPH nor a unit cell given, the lookup fails with an empty name in
    // the message.
    EXPECT_EQ(error_of(alps_test::parameters("L=2")),
              "could not find graph/lattice specified in parameters: name was: ''");
    // This lattice has no default length, so the error comes from evaluating its extent.
    EXPECT_EQ(error_of(alps_test::parameters("LATTICE=\"open chain lattice\"")), "Cannot evaluate L");
    EXPECT_EQ(
        error_of(alps_test::with_fixtures("LATTICE=\"inhomogeneous chain lattice\"\nL=2")),
        "the lattice 'inhomogeneous chain lattice' is inhomogeneous or depleted; such lattices are not supported");
    std::string missing = error_of(alps_test::parameters("LATTICE=\"dimer\"\nLATTICE_LIBRARY=nowhere.xml"));
    // A result of 0 from rfind with position 0 means that the message starts with this text. What
    // follows is left unchecked.
    EXPECT_EQ(missing.rfind("Cannot find file nowhere.xml, failed to find it at nowhere.xml", 0), 0u) << missing;

    alps::LatticeLibrary lib;
    EXPECT_THROW(lib.read_text("<LATTICES><LATICE name=\"x\"/></LATTICES>"), std::runtime_error);
    // The same text is read again into the same library, this time to compare the message, which
    // names both the unknown tag and the element around it.
    EXPECT_EQ(support::error_text([&] { lib.read_text("<LATTICES><LATICE name=\"x\"/></LATTICES>"); }, "no error"),
              "encountered unknown tag <LATICE> while parsing <LATTICES>");
    EXPECT_THROW(lib.read_text("<MODELS/>"), std::runtime_error);
    // The edge points to vertex 2, but the cell has only one vertex.
    EXPECT_THROW(lib.read_text("<LATTICES><UNITCELL name=\"u\" dimension=\"1\"><VERTEX/>"
                               "<EDGE><SOURCE vertex=\"1\"/><TARGET vertex=\"2\"/></EDGE></UNITCELL></LATTICES>"),
                 std::runtime_error);
    // No lattice called "later" has been defined, so the reference cannot be resolved when the
    // graph is read.
    EXPECT_THROW(lib.read_text("<LATTICES><LATTICEGRAPH name=\"g\"><FINITELATTICE><LATTICE ref=\"later\"/>"
                               "</FINITELATTICE></LATTICEGRAPH></LATTICES>"),
                 std::runtime_error);
}

}  // namespace
