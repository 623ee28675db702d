/*
 * Checks how XML model definitions become site bases, operator matrices and product basis states.
 * The usual path is a parameter text that is parsed, a ModelLibrary that hands out a
 * HamiltonianDescriptor for a two-site graph, and site and bond terms evaluated over the
 * descriptor's site basis, whose elements are compared with values worked out by hand. Named
 * models come from library files, some checked in both the shipped and the fixture copy, while
 * special cases use a small XML text held here. State indices in the later tests rest on the state
 * order that the first test fixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "alps/basis_states.hpp"
#include "alps/graph_helper.hpp"
#include "alps/model_library.hpp"
#include "alps_test_files.hpp"
#include "error_text.hpp"

namespace {

// Two sites of type 0 joined by one edge of type 0 (the third value of GraphEdge), so term and
// basis number 0 are the ones in use.
alps::Graph dimer()
{
    alps::Graph g;
    g.dimension = 1;
    g.vertex_types = {0, 0};
    g.edges.push_back(alps::GraphEdge{0, 1, 0, false});
    return g;
}

// The model named in `text`, bound to a dimer, read from the shipped library or the ALPS fixture.
alps::HamiltonianDescriptor model(std::string const& text, bool fixture = false)
{
    // The parameters serve twice: the library takes its file path from them, and get_hamiltonian
    // takes MODEL and the couplings.
    alps::Parameters p = fixture ? alps_test::with_fixtures(text) : alps_test::parameters(text);
    alps::ModelLibrary lib(p);
    return lib.get_hamiltonian(dimer(), p);
}

// One string per state in index order. Each quantum number is followed by a blank, hence the
// trailing blank in the expected texts, such as "1 -1 ".
std::vector<std::string> states_of(alps::SiteBasis const& b)
{
    std::vector<std::string> out;
    for (std::size_t k = 0; k < b.size(); ++k) {
        std::ostringstream os;
        for (alps::half_integer q : b.state(k)) os << q << ' ';
        out.push_back(os.str());
    }
    return out;
}

// Returns the message of the first failure on the way from the text to the matrices, or "no
// error". The matrices have to be asked for, because a coupling without a value is met only when a
// term is evaluated. The bond term comes before the site term, so it is the one named if both
// would fail.
std::string error_of(std::string const& text, bool fixture = false)
{
    return support::error_text(
        [&] {
            alps::HamiltonianDescriptor h = model(text, fixture);
            h.bond_term(0).matrix(h.basis().site_basis(0), h.basis().site_basis(0), alps_test::parameters(text));
            h.site_term(0).matrix(h.basis().site_basis(0), alps_test::parameters(text));
        },
        "no error");
}

// The last quantum number runs fastest, and the range of a later one can depend on those before
// it. In t-J a leading 0 leaves only 0 for the other two, while a leading 1 gives 1/2 with -1/2 or
// 1/2, so there are three states instead of a full product.
TEST(AlpsSiteBasis, StatesRunThroughQuantumNumbersInDeclarationOrder)
{
    struct Case {
        const char* parameters;
        std::vector<std::string> states;
    };
    // The spin of a type 0 site can be set through local_S or local_S0, and is 1/2 when neither is
    // given.
    const Case cases[] = {
        {"MODEL=spin", {"1/2 -1/2 ", "1/2 1/2 "}},
        {"MODEL=spin\nlocal_S=1", {"1 -1 ", "1 0 ", "1 1 "}},
        {"MODEL=spin\nlocal_S0=3/2", {"3/2 -3/2 ", "3/2 -1/2 ", "3/2 1/2 ", "3/2 3/2 "}},
        {"MODEL=\"fermion Hubbard\"", {"0 0 ", "0 1 ", "1 0 ", "1 1 "}},
        {"MODEL=\"t-J\"", {"0 0 0 ", "1 1/2 -1/2 ", "1 1/2 1/2 "}},
        {"MODEL=\"boson Hubbard\"\nNmax=2", {"0 ", "1 ", "2 "}},
        {"MODEL=\"hardcore boson\"", {"0 ", "1 "}},
        {"MODEL=\"spinless fermions\"", {"0 ", "1 "}},
    };
    for (Case const& c : cases)
        for (bool fixture : {false, true})
            EXPECT_EQ(states_of(model(c.parameters, fixture).basis().site_basis(0)), c.states) << c.parameters;
    std::ostringstream os;
    os << model("MODEL=spin").basis().site_basis(0);
    EXPECT_EQ(os.str(), "{\n  | S=1/2 Sz=-1/2 >\n  | S=1/2 Sz=1/2 >\n}\n");
}

// apply returns the index of the state reached and its factor, or nothing when the operator leads
// out of the basis. For spin 1 the indices 0, 1, 2 are Sz = -1, 0, 1. For the Hubbard site they
// are empty, down, up and both, with the up fermion first in the sign order.
TEST(AlpsSiteBasis, OperatorsAndTheirFermionSigns)
{
    // Held by value, since the descriptor it is taken from is a temporary that ends with this
    // statement.
    alps::SiteBasis spin1 = model("MODEL=spin\nlocal_S=1").basis().site_basis(0);
    auto up = spin1.apply("Splus", 0);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->first, 1u);
    // Raising Sz from -1 to 0 with S=1 gives sqrt(S(S+1) - m(m+1)) = sqrt(2 - 0).
    EXPECT_DOUBLE_EQ(up->second, std::sqrt(2.0));
    EXPECT_FALSE(spin1.apply("Splus", 2));
    EXPECT_DOUBLE_EQ(spin1.apply("Sz", 0)->second, -1.0);

    alps::SiteBasis f = model("MODEL=\"fermion Hubbard\"").basis().site_basis(0);
    // c_down on |up down> passes the up fermion: -1; on |down> alone: +1.
    EXPECT_EQ(*f.apply("c_down", 3), std::make_pair(std::size_t{2}, -1.0));
    EXPECT_EQ(*f.apply("c_down", 1), std::make_pair(std::size_t{0}, 1.0));
    // The up fermion stands first, so removing it passes nothing and the sign stays +1; the down
    // fermion remains as state 1.
    EXPECT_EQ(*f.apply("c_up", 3), std::make_pair(std::size_t{1}, 1.0));
    // Splus moves the down fermion away first: |down> -> |up> with +1.
    EXPECT_EQ(*f.apply("Splus", 1), std::make_pair(std::size_t{2}, 1.0));
    EXPECT_EQ(*f.apply("Sminus", 2), std::make_pair(std::size_t{1}, 1.0));
    // A state is fermionic when it holds an odd number of fermions: states 0 and 3 hold none and
    // two, states 1 and 2 hold one.
    EXPECT_FALSE(f.is_fermionic(0));
    EXPECT_TRUE(f.is_fermionic(1));
    EXPECT_TRUE(f.is_fermionic(2));
    EXPECT_FALSE(f.is_fermionic(3));
    // An unknown operator name throws; it does not give the empty result of an operator that
    // merely has no target state.
    EXPECT_THROW(f.apply("nothing", 0), std::runtime_error);

    // Without the doubly occupied state the indices are 0 empty, 1 down and 2 up.
    alps::SiteBasis tj = model("MODEL=\"t-J\"").basis().site_basis(0);
    EXPECT_EQ(*tj.apply("cdag_up", 0), std::make_pair(std::size_t{2}, 1.0));
    EXPECT_EQ(*tj.apply("c_down", 1), std::make_pair(std::size_t{0}, 1.0));
    EXPECT_FALSE(tj.apply("cdag_up", 1));  // no double occupancy
}

// The first two indices of a bond matrix are the states of i and j before the term acts, the last
// two those after it. With Jz=1 the diagonal is 1/4 for equal spins and -1/4 for opposite ones;
// with Jxy=0.5 the exchange element is Jxy/2 = 0.25.
TEST(AlpsModel, SpinBondFollowsTheDefaultChain)
{
    for (bool fixture : {false, true}) {
        // Jz0 -> Jz -> J; Jxy0 -> Jxy.
        alps::HamiltonianDescriptor h = model("MODEL=spin\nJ=1\nJxy=0.5", fixture);
        alps::SiteBasis const& b = h.basis().site_basis(0);
        alps::BondMatrix m = h.bond_term(0).matrix(b, b, alps_test::parameters("J=1\nJxy=0.5"));
        EXPECT_DOUBLE_EQ(m(0, 0, 0, 0).first, 0.25);
        EXPECT_DOUBLE_EQ(m(0, 1, 0, 1).first, -0.25);
        EXPECT_DOUBLE_EQ(m(0, 1, 1, 0).first, 0.25);
        EXPECT_DOUBLE_EQ(m(1, 0, 0, 1).first, 0.25);
        EXPECT_DOUBLE_EQ(m(0, 0, 1, 1).first, 0.0);
        // The second member marks elements made by fermionic operators; spin exchange has none,
        // while the hopping in the next test has them.
        EXPECT_FALSE(m(0, 1, 1, 0).second);
        // The exchange is 0 unless a J is given.
        alps::HamiltonianDescriptor none = model("MODEL=spin", fixture);
        alps::BondMatrix zero = none.bond_term(0).matrix(b, b, alps::Parameters());
        EXPECT_EQ(zero(0, 0, 0, 0).first, 0.0);
        EXPECT_EQ(zero(0, 1, 1, 0).first, 0.0);
        // The default is kept as text, here the name of the next parameter in the chain, and not
        // as a number.
        EXPECT_EQ(none.parameters()["Jz0"], "Jz");
    }
}

TEST(AlpsModel, FermionHoppingSignsInTheBondMatrix)
{
    for (bool fixture : {false, true}) {
        alps::HamiltonianDescriptor h = model("MODEL=\"spinless fermions\"\nt=1", fixture);
        alps::SiteBasis const& b = h.basis().site_basis(0);
        // No parameters are passed here, so t has to come from those the descriptor keeps.
        alps::BondMatrix m = h.bond_term(0).matrix(b, b, alps::Parameters());
        // cdag(i)*c(j) moves c(j) first, so cdag(i) passes it: the element changes sign.
        EXPECT_EQ(m(0, 1, 1, 0), std::make_pair(1.0, true));
        // The opposite hop has no such sign change, which leaves the plain -t = -1.
        EXPECT_EQ(m(1, 0, 0, 1), std::make_pair(-1.0, true));
        EXPECT_EQ(m(1, 1, 1, 1).first, 0.0);
    }
}

// Each model isolates one rule: the order of factors and the renaming of macro sites, functions of
// operators, a lone fermion operator, and typed terms beside an untyped template. In basis "half"
// index 0 is down and 1 is up, and Splus has the element 1. Basis "b" has the four states 0 to 3
// through its default Nmax. In the template, # is replaced by the site type, so type 1 reads x1.
const char* test_models = R"xml(<MODELS>
  <SITEBASIS name="half"><QUANTUMNUMBER name="Sz" min="-1/2" max="1/2"/>
    <OPERATOR name="Splus" matrixelement="1"><CHANGE quantumnumber="Sz" change="1"/></OPERATOR>
    <OPERATOR name="Sz" matrixelement="Sz"/></SITEBASIS>
  <SITEBASIS name="f"><QUANTUMNUMBER name="N" min="0" max="1" type="fermionic"/>
    <OPERATOR name="cdag" matrixelement="1"><CHANGE quantumnumber="N" change="1"/></OPERATOR>
    <OPERATOR name="n" matrixelement="N"/></SITEBASIS>
  <SITEBASIS name="b"><PARAMETER name="Nmax" default="3"/><QUANTUMNUMBER name="N" min="0" max="Nmax"/>
    <OPERATOR name="n" matrixelement="N"/>
    <OPERATOR name="bdag" matrixelement="sqrt(N+1)"><CHANGE quantumnumber="N" change="1"/></OPERATOR></SITEBASIS>
  <BASIS name="half"><SITEBASIS ref="half"/></BASIS>
  <BASIS name="f"><SITEBASIS ref="f"/></BASIS>
  <BASIS name="b"><SITEBASIS ref="b"/></BASIS>
  <SITEOPERATOR name="twice" site="x">2*Sz(x)</SITEOPERATOR>
  <BONDOPERATOR name="flip" source="x" target="y">Splus(x)*Sz(y)</BONDOPERATOR>
  <HAMILTONIAN name="order"><BASIS ref="half"/><SITETERM>A*Splus(i)*Sz(i)+B*Sz(i)*Splus(i)</SITETERM>
    <BONDTERM>flip(j,i)</BONDTERM></HAMILTONIAN>
  <HAMILTONIAN name="functions"><BASIS ref="b"/><SITETERM>sqrt(n(i))+n(i)^2+bdag(i)^2+n(i)^0.5</SITETERM></HAMILTONIAN>
  <HAMILTONIAN name="offdiagonal"><BASIS ref="b"/><SITETERM>sqrt(bdag(i))</SITETERM></HAMILTONIAN>
  <HAMILTONIAN name="single fermion"><BASIS ref="f"/><BONDTERM>cdag(i)*n(j)</BONDTERM></HAMILTONIAN>
  <HAMILTONIAN name="typed"><BASIS ref="half"/>
    <SITETERM type="0">x0*twice(i)</SITETERM><SITETERM><PARAMETER name="x#" default="7"/>x#*Sz(i)</SITETERM>
    <BONDTERM type="1">Sz(i)*Sz(j)</BONDTERM></HAMILTONIAN>
</MODELS>)xml";

// The quotes around the name keep one with a blank, such as "single fermion", a single value for
// the parameter reader.
alps::HamiltonianDescriptor test_model(std::string const& name, alps::Graph const& g = dimer())
{
    alps::ModelLibrary lib;
    lib.read_text(test_models);
    return lib.get_hamiltonian(g, alps_test::parameters("MODEL=\"" + name + "\""));
}

// Unlike error_of, this evaluates the site term first. A model that lacks one of the two terms
// passes that step without an error, which is how "single fermion" gets as far as its bond term.
std::string test_model_error(std::string const& name, alps::Parameters const& p = {})
{
    return support::error_text(
        [&] {
            alps::HamiltonianDescriptor h = test_model(name);
            alps::SiteBasis const& b = h.basis().site_basis(0);
            h.site_term(0).matrix(b, p);
            h.bond_term(0).matrix(b, b, p);
        },
        "no error");
}

// The model gives A and B no value; the matrix call supplies them and so selects one product at a
// time. In a site matrix the row is the state before and the column the state after, so [0][1] is
// down to up.
TEST(AlpsModel, ProductsActRightToLeft)
{
    alps::HamiltonianDescriptor h = test_model("order");
    alps::SiteBasis const& b = h.basis().site_basis(0);
    // Splus*Sz on |down>: Sz gives -1/2 first; Sz*Splus: Splus first, then Sz gives +1/2.
    EXPECT_DOUBLE_EQ(h.site_term(0).matrix(b, alps_test::parameters("A=1\nB=0"))[0][1], -0.5);
    EXPECT_DOUBLE_EQ(h.site_term(0).matrix(b, alps_test::parameters("A=0\nB=1"))[0][1], 0.5);
    // flip(j,i) = Splus(j)*Sz(i): the macro's sites are renamed, so the target flips.
    alps::BondMatrix m = h.bond_term(0).matrix(b, b, alps_test::parameters("A=0\nB=0"));
    // Site i stays down and contributes -1/2 while j goes up; in the next line i is up and
    // contributes +1/2.
    EXPECT_DOUBLE_EQ(m(0, 0, 0, 1).first, -0.5);
    EXPECT_DOUBLE_EQ(m(1, 0, 1, 1).first, 0.5);
    // This element would flip i instead of j, and must vanish if the sites were renamed correctly.
    EXPECT_DOUBLE_EQ(m(0, 0, 1, 0).first, 0.0);
}

TEST(AlpsModel, DiagonalOperatorsInFunctionsAndPowers)
{
    alps::HamiltonianDescriptor h = test_model("functions");
    alps::SiteBasis const& b = h.basis().site_basis(0);
    alps::SiteMatrix m = alps::get_matrix(double(), h.site_term(0), b, alps::Parameters(), false);
    // sqrt(n) and n^0.5 add the same amount and bdag^2 has no diagonal part, so n=1 gives 2*1 + 1
    // = 3.
    for (std::size_t n = 0; n < 4; ++n) EXPECT_DOUBLE_EQ(m[n][n], 2.0 * std::sqrt(double(n)) + double(n * n)) << n;
    EXPECT_DOUBLE_EQ(m[0][2], std::sqrt(2.0));  // bdag^2 is a product of two bdag
    // Going from 1 through 2 to 3 multiplies sqrt(2) by sqrt(3).
    EXPECT_DOUBLE_EQ(m[1][3], std::sqrt(6.0));
    EXPECT_EQ(test_model_error("offdiagonal"),
              "Cannot apply offdiagonal operator inside function argument or power in the term sqrt(bdag(i))");
}

// The graph has one site of each type and two parallel edges of different type, so typed, template
// and absent terms all occur. With x0=3 and Sz=1/2, type 0 gives 3*(2*1/2) = 3, and type 1 gives
// 7*1/2 = 3.5.
TEST(AlpsModel, TypedTermsWinOverTemplates)
{
    alps::Graph g;
    g.vertex_types = {0, 1};
    g.edges = {alps::GraphEdge{0, 1, 0, false}, alps::GraphEdge{0, 1, 1, false}};
    alps::HamiltonianDescriptor h = test_model("typed", g);
    alps::SiteBasis const& b = h.basis().site_basis(1);
    // type 0: its own term x0*twice(i); type 1: the template with x1 defaulting to 7.
    EXPECT_DOUBLE_EQ(h.site_term(0).matrix(b, alps_test::parameters("x0=3"))[1][1], 3.0);
    EXPECT_DOUBLE_EQ(h.site_term(1).matrix(b, alps::Parameters())[1][1], 3.5);
    EXPECT_EQ(h.parameters()["x1"], "7");
    // Type 0 has its own term, so the template and its default are not used for it and x0 stays
    // without a value. The last check of this test relies on that.
    EXPECT_FALSE(h.parameters().defined("x0"));
    // bond type 0 has no term, type 1 its typed one.
    EXPECT_DOUBLE_EQ(h.bond_term(0).matrix(b, b, alps::Parameters())(1, 1, 1, 1).first, 0.0);
    EXPECT_DOUBLE_EQ(h.bond_term(1).matrix(b, b, alps::Parameters())(1, 1, 1, 1).first, 0.25);
    EXPECT_EQ(test_model_error("typed"), "Cannot evaluate x0 in the term x0*twice(i)");
}

TEST(AlpsModel, ClearErrors)
{
    EXPECT_EQ(error_of("MODEL=\"no such model\""), "unknown Hamiltonian: no such model");
    EXPECT_EQ(error_of("LATTICE=dimer"), "the parameter MODEL is not set");
    // Without Nmax the boson number has no upper limit, so the states cannot be listed.
    EXPECT_EQ(error_of("MODEL=\"boson Hubbard\""), "Cannot build infinite set of basis states");
    EXPECT_EQ(error_of("MODEL=\"boson Hubbard\"", true), "Cannot build infinite set of basis states");
    EXPECT_EQ(error_of("MODEL=spin\nS=1"), "S exists as quantum number and as parameter");
    // The names are followed from Jz0 through Jz and J to foo, and the message gives the name at
    // which this ends, together with the whole text of the term.
    EXPECT_EQ(error_of("MODEL=spin\nJ=foo"),
              "Cannot evaluate foo in the term Jz0*Sz(i)*Sz(j)+Jxy0*exchange_xy(i,j)+K0*biquadratic(i,j)");
    EXPECT_EQ(error_of("MODEL=spin\nlocal_S=x"), "Cannot evaluate x");
    // J and J' refer to each other, so following them would never reach a number.
    EXPECT_EQ(error_of("MODEL=spin\nJ=J'\nJ'=J"), "Infinite recursion when evaluating J");
    EXPECT_EQ(test_model_error("single fermion"), "Bond term contains unphysical single fermion creation operator");

    alps::ModelLibrary lib;
    EXPECT_THROW(lib.read_text("<MODELS><OPERATOR name=\"x\"/></MODELS>"), std::runtime_error);
    EXPECT_EQ(support::error_text([&] { lib.read_text("<MODELS><MODEL/></MODELS>"); }, "no error"),
              "encountered unknown tag <MODEL> while parsing <MODELS>");
    // An unknown basis reference, and below it an unfinished expression, already fail while the
    // text is read, before any Hamiltonian is asked for.
    EXPECT_THROW(lib.read_text("<MODELS><HAMILTONIAN name=\"h\"><BASIS ref=\"none\"/></HAMILTONIAN></MODELS>"),
                 std::runtime_error);
    EXPECT_THROW(lib.read_text("<MODELS><BONDOPERATOR name=\"b\">Sz(x)*</BONDOPERATOR></MODELS>"), std::runtime_error);
    std::string missing = error_of("MODEL=spin\nMODEL_LIBRARY=/nowhere/models.xml");
    EXPECT_EQ(missing, "Cannot find file /nowhere/models.xml, failed to find it at /nowhere/models.xml");
}

// With two states per site, the index is 2 times the state of site 0 plus that of site 1, so {1,
// 0} is 2.
TEST(AlpsBasisStates, ProductStatesWithTheLastSiteFastest)
{
    alps::HamiltonianDescriptor h = model("MODEL=spin");
    alps::basis_states_descriptor<short> d(h.basis(), dimer());
    alps::basis_states<short> states(d);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1], (std::vector<short>{0, 1}));
    EXPECT_EQ(states[2], (std::vector<short>{1, 0}));
    EXPECT_EQ(states.index({1, 1}), 3u);
    // A site has no local state 2. The answer for a state that is not in the list is size(), here
    // 4.
    EXPECT_EQ(states.index({2, 0}), 4u);
    std::ostringstream os;
    os << states;
    EXPECT_EQ(os.str(),
              "{\n"
              "[ |1/2 -1/2 > |1/2 -1/2 >  ]\n"
              "[ |1/2 -1/2 > |1/2 1/2 >  ]\n"
              "[ |1/2 1/2 > |1/2 -1/2 >  ]\n"
              "[ |1/2 1/2 > |1/2 1/2 >  ]\n"
              "}");

    alps::HamiltonianDescriptor fermions = model("MODEL=\"spinless fermions\"");
    std::ostringstream fs;
    fs << alps::basis_states<short>(alps::basis_states_descriptor<short>(fermions.basis(), dimer()));
    EXPECT_EQ(fs.str(), "{\n[ |0 > |0 >  ]\n[ |0 > |1 >  ]\n[ |1 > |0 >  ]\n[ |1 > |1 >  ]\n}");
}

// Sz_total=0 keeps only the two states with opposite spins, and they are numbered anew from 0. The
// state {0, 0} has a total of -1, so index gives size(), now 2.
TEST(AlpsBasisStates, ConstraintsApplyOnlyWhenTheyCanBeEvaluated)
{
    alps::HamiltonianDescriptor h = model("MODEL=spin\nSz_total=0");
    alps::basis_states<short> states(alps::basis_states_descriptor<short>(h.basis(), dimer()));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (std::vector<short>{0, 1}));
    EXPECT_EQ(states[1], (std::vector<short>{1, 0}));
    EXPECT_EQ(states.index({0, 0}), 2u);

    // One particle on two sites has two places and two spin directions, which leaves 4 of the 9
    // product states.
    alps::HamiltonianDescriptor tj = model("MODEL=\"t-J\"\nN_total=1");
    EXPECT_EQ(alps::basis_states<short>(alps::basis_states_descriptor<short>(tj.basis(), dimer())).size(), 4u);
    // "unknown" has no value, so the constraint is dropped and all four states remain; it is not
    // an error.
    alps::HamiltonianDescriptor open = model("MODEL=spin\nSz_total=unknown");
    EXPECT_EQ(alps::basis_states<short>(alps::basis_states_descriptor<short>(open.basis(), dimer())).size(), 4u);
}

}  // namespace
