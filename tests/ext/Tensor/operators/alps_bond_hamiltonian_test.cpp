/*
 * Checks the two-site matrix that alps_bond_hamiltonian makes from a parameter file against
 * matrices assembled by hand from local operators. Most tests write the expected operator with
 * kron, site 0 as the first factor, and pass it with the parameters to expect_model, which builds
 * the model twice through build and compares. Each build call writes the same file name again and
 * leaves the local dimension in the static symmetry_trait::lbs value, which the tests of printed
 * output and identities rely on. Failing parameters end the process, so they run only inside death
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "operator_test_support.hpp"
#include "operators/alps_null.hpp"
#include "operators/alps_operators.hpp"
#include "operators/s1_null.hpp"

namespace {

using op_test::kron;
using op_test::Matrix;
using op_test::transpose;
using op_test::operator+;
using op_test::operator*;

// Local operators in the ALPS state order (index 0 = lowest quantum number).
struct SpinOperators {
    // Square matrices indexed [state after][state before], so splus[k + 1][k] raises state k to
    // state k + 1.
    Matrix sz, splus, sminus, sx, one;
};

// Fills the matrices from the angular momentum formulas, with state k carrying m = -s + k. For s =
// 1 that is d = 3 and m = -1, 0, 1; both raising elements are sqrt(2 - 0) = sqrt(2). For s = 1/2
// the single one is sqrt(0.75 + 0.25) = 1.
SpinOperators spin(double s)
{
    std::size_t d = static_cast<std::size_t>(std::lround(2 * s + 1));
    SpinOperators o{op_test::zeros(d), op_test::zeros(d), op_test::zeros(d), op_test::zeros(d), op_test::identity(d)};
    for (std::size_t k = 0; k < d; ++k) {
        double m = -s + static_cast<double>(k);
        o.sz[k][k] = m;
        // The highest state has nothing above it, so its column stays zero; the bound also keeps
        // the row index inside the matrix.
        if (k + 1 < d) o.splus[k + 1][k] = std::sqrt(s * (s + 1) - m * (m + 1));
    }
    // The elements are real, so the transpose is already the adjoint.
    o.sminus = transpose(o.splus);
    o.sx = 0.5 * (o.splus + o.sminus);
    return o;
}

// S.S with the x and y parts written as (S+S- + S-S+)/2, which avoids the imaginary elements of Sy
// and keeps the matrix real.
Matrix heisenberg(SpinOperators const& o)
{
    return kron(o.sz, o.sz) + 0.5 * (kron(o.splus, o.sminus) + kron(o.sminus, o.splus));
}

// Fermion operators of a two-site system in the Jordan-Wigner order of the site bases: modes
// (site 0 up, site 0 down, site 1 up, site 1 down), mode 0 the most significant bit of the state.
Matrix fermion_creator(std::size_t mode, std::size_t modes)
{
    // One bit per mode: the four modes of the Hubbard test give 16 states, the two of the spinless
    // one give 4.
    std::size_t n = std::size_t{1} << modes;
    Matrix c = op_test::zeros(n);
    for (std::size_t s = 0; s < n; ++s) {
        auto occupied = [&](std::size_t k) { return (s >> (modes - 1 - k)) & 1u; };
        // An occupied mode cannot be filled again, so the column of such a state stays zero.
        if (occupied(mode)) continue;
        // The sign flips once for each occupied mode in front of the new one. Creating mode 2 of 4
        // in state 8 (binary 1000, mode 0 filled) passes one fermion, so c[10][8] = -1.
        int sign = 1;
        for (std::size_t k = 0; k < mode; ++k)
            if (occupied(k)) sign = -sign;
        c[s | (std::size_t{1} << (modes - 1 - mode))][s] = sign;
    }
    return c;
}

// The bond Hamiltonian of a parameter file, built quietly.
tensor<double, 4, NullGroup> build(std::string const& parameters, double diag = 0.0)
{
    // The name is fixed, so the file holds the parameters of the latest call only. GoogleTest
    // allows one capture per stream at a time, so this function must not be called while a test is
    // capturing output itself.
    std::string path = op_test::write_file("model.par", parameters);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    tensor<double, 4, NullGroup> h = alps_bond_hamiltonian(path, diag);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return h;
}

// Both matrices are taken to be square. The size check comes first because the loops index
// expected with the size of actual; when it fails, only this helper returns and the calling test
// goes on.
void expect_matrix(Matrix const& actual, Matrix const& expected, std::string const& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        for (std::size_t j = 0; j < actual.size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], 1e-14) << what << " at (" << i << ", " << j << ")";
}

// The shipped libraries and the ALPS fixtures give the same matrix, element by element, and it is
// the one written by hand. The builder's rows are the states before the term and its columns the
// states after it, so it holds the transpose of <row|H|column>.
void expect_model(std::string const& parameters, Matrix const& h, int d)
{
    Matrix shipped = op_test::as_matrix(build(parameters), d);
    // The line break keeps the last assignment of the parameters apart from the first one of the
    // fixture text, since the callers' strings end without one.
    Matrix alps = op_test::as_matrix(build(parameters + "\n" + op_test::fixture_libraries()), d);
    for (std::size_t i = 0; i < shipped.size(); ++i)
        for (std::size_t j = 0; j < shipped.size(); ++j)
            EXPECT_EQ(shipped[i][j], alps[i][j]) << parameters << " at (" << i << ", " << j << ")";
    expect_matrix(shipped, transpose(h), parameters);
}

// Values are compared position by position, so the expected list must follow the order of
// op_test::eigenvalues and name a degenerate level as often as it occurs. The tolerance is wider
// than for matrix elements to leave room for the rounding of the diagonalisation.
void expect_spectrum(Matrix const& m, std::vector<double> const& expected)
{
    std::vector<double> ev = op_test::eigenvalues(m);
    ASSERT_EQ(ev.size(), expected.size());
    for (std::size_t k = 0; k < ev.size(); ++k) EXPECT_NEAR(ev[k], expected[k], 1e-12) << k;
}

// Two spins 1/2 form a singlet at -3/4 and a triplet at 1/4, hence the one low and three equal
// levels.
TEST(AlpsBondHamiltonian, SpinHalfHeisenberg)
{
    SpinOperators s = spin(0.5);
    expect_model("MODEL=spin\nLATTICE=\"dimer\"\nJ=1", heisenberg(s), 2);
    expect_spectrum(op_test::as_matrix(build("MODEL=spin\nLATTICE=\"dimer\"\nJ=1"), 2), {-0.75, 0.25, 0.25, 0.25});
}

// The second parameter set reaches the same operator indirectly: J0=-2*2 supplies the coupling -4
// with no Jz given, and Gamma=g/2 becomes 1 although g is defined after it.
TEST(AlpsBondHamiltonian, TransverseFieldIsing)
{
    SpinOperators s = spin(0.5);
    const char* p = "MODEL=spin\nLATTICE=\"open chain lattice\"\nL=2\nJz=-4\nJxy=0\nGamma=1";
    expect_model(p, -4.0 * kron(s.sz, s.sz) + -1.0 * (kron(s.sx, s.one) + kron(s.one, s.sx)), 2);
    // In the spin-flip even sector the matrix is ((-1, -1), (-1, 1)), with eigenvalues -sqrt(2)
    // and sqrt(2). The two odd states do not feel the field and stay at -1 and 1.
    double r = std::sqrt(2.0);
    expect_spectrum(op_test::as_matrix(build(p), 2), {-r, -1.0, 1.0, r});
    // Expressions and defaults in the parameters give the same operator.
    expect_matrix(op_test::as_matrix(build("MODEL=spin\nLATTICE=\"dimer\"\nJ0=-2*2\nJxy=0\nGamma=g/2\ng=2"), 2),
                  op_test::as_matrix(build(p), 2), "expressions");
}

TEST(AlpsBondHamiltonian, SpinOneWithBiquadraticAndAnisotropy)
{
    SpinOperators s = spin(1.0);
    Matrix ss = heisenberg(s);
    // The biquadratic coupling of bond type 0 is K0: the model's plain K is declared but unused.
    const char* p = "MODEL=spin\nLATTICE=\"dimer\"\nlocal_S=1\nJ=1\nK0=0.3\nD=0.2";
    // The square is the matrix product of the whole two-site operator, not a product of squared
    // local ones; the anisotropy acts on each site once.
    Matrix h = ss + 0.3 * (ss * ss) + 0.2 * (kron(s.sz * s.sz, s.one) + kron(s.one, s.sz * s.sz));
    expect_model(p, h, 3);
    // The built-in bilinear-biquadratic model is the same operator with the local order reversed
    // (it counts Sz from +1 down).
    tensor<double, 4, NullGroup> blbq = operators<NullGroup, Spin1>::H_blbq(1.0, 0.3, 0.0);
    // D is left out here because the built-in model it is compared with has only the two exchange
    // couplings.
    tensor<double, 4, NullGroup> alps = build("MODEL=spin\nLATTICE=\"dimer\"\nlocal_S=1\nJ=1\nK0=0.3");
    expect_matrix(op_test::as_matrix(build("MODEL=spin\nLATTICE=\"dimer\"\nlocal_S=1\nJ=1\nK=0.3"), 3), ss, "plain K");
    // Reversing the local order maps index a to 2 - a on all four legs: index 0 is Sz = -1 here
    // and index 2 there.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                for (int e = 0; e < 3; ++e)
                    EXPECT_NEAR(op_test::element(alps, a, b, c, e), op_test::element(blbq, 2 - a, 2 - b, 2 - c, 2 - e),
                                1e-14);
}

TEST(AlpsBondHamiltonian, XxzInAField)
{
    SpinOperators s = spin(0.5);
    // The factor 0.35 is Jxy/2, from writing the x and y exchange with raising and lowering
    // operators. The field enters with a minus sign, so a positive h favours spin up.
    Matrix h = 1.5 * kron(s.sz, s.sz) + 0.35 * (kron(s.splus, s.sminus) + kron(s.sminus, s.splus)) +
               -0.3 * (kron(s.sz, s.one) + kron(s.one, s.sz));
    expect_model("MODEL=spin\nLATTICE=\"dimer\"\nJz=1.5\nJxy=0.7\nh=0.3", h, 2);
    // The same numbers as expressions: 3/2 is 1.5, Jxy takes 0.7 from a name defined after it, and
    // 0.6/2 is 0.3.
    expect_model("MODEL=spin\nLATTICE=\"dimer\"\nJz=3/2\nJxy=Jq\nJq=0.7\nh=0.6/2", h, 2);
}

TEST(AlpsBondHamiltonian, BoseHubbardWithTwoBosonsPerSite)
{
    Matrix bdag = op_test::zeros(3), n = op_test::zeros(3), one = op_test::identity(3);
    // The local space stops at two bosons, so creation on the state with two gives zero and bdag
    // has just the elements 1 and sqrt(2).
    for (std::size_t k = 0; k < 3; ++k) n[k][k] = static_cast<double>(k);
    bdag[1][0] = 1.0;
    bdag[2][1] = std::sqrt(2.0);
    Matrix b = transpose(bdag);
    // On 0, 1 and 2 bosons this gives 0, -0.5 and -1 + 2 = 1.
    Matrix onsite = -0.5 * n + 1.0 * (n * (n + -1.0 * one));  // -mu n + U/2 n(n-1), U = 2
    Matrix h = -1.0 * (kron(bdag, b) + kron(b, bdag)) + 0.3 * kron(n, n) + kron(onsite, one) + kron(one, onsite);
    expect_model("MODEL=\"boson Hubbard\"\nLATTICE=\"dimer\"\nNmax=2\nt=1\nU=2\nmu=0.5\nV=0.3", h, 3);
}

TEST(AlpsBondHamiltonian, HardcoreBosons)
{
    Matrix bdag = op_test::zeros(2), n = op_test::zeros(2), one = op_test::identity(2);
    bdag[1][0] = 1.0;
    n[1][1] = 1.0;
    Matrix b = transpose(bdag);
    Matrix h = -0.8 * (kron(bdag, b) + kron(b, bdag)) + 0.3 * kron(n, n) + -0.2 * (kron(n, one) + kron(one, n));
    expect_model("MODEL=\"hardcore boson\"\nLATTICE=\"dimer\"\nt=0.8\nV=0.3\nmu=0.2", h, 2);
}

TEST(AlpsBondHamiltonian, FermionHubbardCarriesTheFermionSigns)
{
    std::vector<Matrix> cdag, c;
    for (std::size_t m = 0; m < 4; ++m) {
        cdag.push_back(fermion_creator(m, 4));
        c.push_back(transpose(cdag.back()));
    }
    Matrix hop = op_test::zeros(16), interaction = op_test::zeros(16), number = op_test::zeros(16);
    // Up is mode 0 on site 0 and mode 2 on site 1, down is 1 and 3, so adding 2 to a mode changes
    // the site and keeps the spin. An up fermion that hops to site 0 passes a down fermion there:
    // from state 6 (binary 0110) to state 12 (1100) hop has the element -1.
    for (std::size_t spin_mode = 0; spin_mode < 2; ++spin_mode)
        hop = hop + (cdag[spin_mode] * c[2 + spin_mode]) + (cdag[2 + spin_mode] * c[spin_mode]);
    for (std::size_t site = 0; site < 2; ++site) {
        interaction = interaction + (cdag[2 * site] * c[2 * site]) * (cdag[2 * site + 1] * c[2 * site + 1]);
        number = number + cdag[2 * site] * c[2 * site] + cdag[2 * site + 1] * c[2 * site + 1];
    }
    Matrix h = -1.0 * hop + 4.0 * interaction + -0.3 * number;
    expect_model("MODEL=\"fermion Hubbard\"\nLATTICE=\"dimer\"\nt=1\nU=4\nmu=0.3", h, 4);
    // The periodic two-site chain has the bond 1->0 as well: the hopping twice, with the same signs.
    expect_model("MODEL=\"fermion Hubbard\"\nLATTICE=\"chain lattice\"\nL=2\nt=1\nU=4\nmu=0.3",
                 -2.0 * hop + 4.0 * interaction + -0.3 * number, 4);
}

TEST(AlpsBondHamiltonian, SpinlessFermionHopping)
{
    Matrix cdag0 = fermion_creator(0, 2), cdag1 = fermion_creator(1, 2);
    Matrix c0 = transpose(cdag0), c1 = transpose(cdag1);
    Matrix h = -1.0 * (cdag0 * c1 + cdag1 * c0) + 0.5 * ((cdag0 * c0) * (cdag1 * c1));
    // <10| H |01> = -t: moving the fermion from site 1 to site 0 passes no other fermion.
    EXPECT_EQ(h[2][1], -1.0);
    expect_model("MODEL=\"spinless fermions\"\nLATTICE=\"dimer\"\nt=1\nV=0.5", h, 2);
}

TEST(AlpsBondHamiltonian, TJOnTwoSites)
{
    // Local states: empty, down, up. Projected fermions; the string counts fermions on site 0.
    const std::size_t d = 3;
    // The same numbering as kron with site 0 first, so hop can be added to the kron terms below.
    // Index (1, 0) is 3 and (0, 1) is 1.
    auto index = [](std::size_t s0, std::size_t s1) { return s0 * d + s1; };
    // c+_{0 sigma} c_{1 sigma} |0, sigma> = |sigma, 0>: the fermion passes no other one.
    Matrix hop = op_test::zeros(9);
    // Hopping connects only states with one empty site, because the local space has no doubly
    // occupied state to move into.
    for (std::size_t sigma = 1; sigma <= 2; ++sigma) {
        hop[index(sigma, 0)][index(0, sigma)] = 1.0;
        hop[index(0, sigma)][index(sigma, 0)] = 1.0;
    }
    Matrix sz = op_test::zeros(3), splus = op_test::zeros(3), n = op_test::zeros(3), one = op_test::identity(3);
    sz[1][1] = -0.5;
    sz[2][2] = 0.5;
    splus[2][1] = 1.0;
    n[1][1] = n[2][2] = 1.0;
    Matrix exchange = kron(sz, sz) + 0.5 * (kron(splus, transpose(splus)) + kron(transpose(splus), splus));
    double t = 1.0, J = 0.4, V = 0.1;
    // With these values the density coefficient is 0.1 - 0.4/4 = 0, so the V term and the density
    // part of the exchange have to cancel in the built matrix.
    Matrix h = -t * hop + J * exchange + (V - J / 4) * kron(n, n);
    expect_model("MODEL=\"t-J\"\nLATTICE=\"dimer\"\nt=1\nJ=0.4\nV=0.1", h, 3);
}

TEST(AlpsBondHamiltonian, TwoSiteLatticesAgree)
{
    const char* model = "MODEL=spin\nJ=1\nh=0.2\n";
    Matrix dimer = op_test::as_matrix(build(std::string(model) + "LATTICE=\"dimer\""), 2);
    Matrix open = op_test::as_matrix(build(std::string(model) + "LATTICE=\"open chain lattice\"\nL=2"), 2);
    expect_matrix(open, dimer, "open chain lattice");
    // The periodic chain of two sites has the bond twice, the sites once.
    SpinOperators s = spin(0.5);
    Matrix ring = op_test::as_matrix(build(std::string(model) + "LATTICE=\"chain lattice\"\nL=2"), 2);
    // The exchange belongs to the bonds and counts twice, the field belongs to the sites and
    // counts once.
    expect_matrix(ring, 2.0 * heisenberg(s) + -0.2 * (kron(s.sz, s.one) + kron(s.one, s.sz)), "chain lattice");
}

TEST(AlpsBondHamiltonian, PrintsDimensionsBasisAndLocalSize)
{
    std::string path = op_test::write_file("heisenberg.par", "MODEL=spin\nLATTICE=\"dimer\"\nJ=1\n");
    // An impossible value, so that the 2 found afterwards must have been written by this call and
    // not left by an earlier test.
    symmetry_trait::lbs<NullGroup, AlpsSpin>::value = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    alps_bond_hamiltonian(path, 0.0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "{\n"
              "[ |1/2 -1/2 > |1/2 -1/2 >  ]\n"
              "[ |1/2 -1/2 > |1/2 1/2 >  ]\n"
              "[ |1/2 1/2 > |1/2 -1/2 >  ]\n"
              "[ |1/2 1/2 > |1/2 1/2 >  ]\n"
              "}\n"
              "4 4\n"
              "Local basis size = 2\n");
    EXPECT_EQ(err, "Creating basis set\n");
    EXPECT_EQ((symmetry_trait::lbs<NullGroup, AlpsSpin>::value), 2);

    std::string spin1 = op_test::write_file("spin1.par", "MODEL=spin\nLATTICE=\"dimer\"\nlocal_S=1\nJ=1\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    alps_bond_hamiltonian(spin1, 0.0);
    out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Only the end of the output is matched: the nine basis states are skipped, and the sizes that
    // follow are 3 * 3 = 9 and 3. The stored local dimension moves from 2 to 3, so a later build
    // replaces it.
    EXPECT_NE(out.find("}\n9 9\nLocal basis size = 3\n"), std::string::npos) << out;
    EXPECT_EQ((symmetry_trait::lbs<NullGroup, AlpsSpin>::value), 3);
}

// A model whose bond term acts on the source vertex only, with a coupling of chosen size.
std::string source_only_model(double x)
{
    std::string library = op_test::write_file("source_only.xml", R"xml(<MODELS>
      <SITEBASIS name="s"><QUANTUMNUMBER name="Sz" min="-1/2" max="1/2"/>
        <OPERATOR name="Sz" matrixelement="Sz"/></SITEBASIS>
      <BASIS name="s"><SITEBASIS ref="s"/></BASIS>
      <HAMILTONIAN name="source only"><BASIS ref="s"/><BONDTERM source="i" target="j">x*Sz(i)</BONDTERM></HAMILTONIAN>
    </MODELS>)xml");
    // Seventeen significant digits bring a double back unchanged when it is read. Fixed notation
    // with six decimals would turn 2e-51 into zero.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return "MODEL=\"source only\"\nLATTICE=\"dimer\"\nx=" + std::string(buf) + "\nMODEL_LIBRARY=\"" + library + "\"\n";
}

TEST(AlpsBondHamiltonian, VertexZeroIsTheSecondLegOfEachPair)
{
    // hamil(a, b, c, d) = M(a + 2b, c + 2d): si2 and so2 carry vertex 0, the source of the bond.
    tensor<double, 4, NullGroup> h = build(source_only_model(1.0));
    // The term is Sz of the source vertex alone, so the sign shows which leg carries it: the value
    // follows the second index, -1/2 for 0 and 1/2 for 1, whatever the first one is.
    EXPECT_EQ(op_test::element(h, 0, 0, 0, 0), -0.5);
    EXPECT_EQ(op_test::element(h, 1, 0, 1, 0), -0.5);
    EXPECT_EQ(op_test::element(h, 0, 1, 0, 1), 0.5);
    EXPECT_EQ(op_test::element(h, 1, 1, 1, 1), 0.5);
}

TEST(AlpsBondHamiltonian, TinyTermElementsAreDropped)
{
    // The elements are x/2: 1e-51 is below the cut, 1e-50 is not.
    EXPECT_EQ(op_test::element(build(source_only_model(2e-51)), 0, 1, 0, 1), 0.0);
    // Exact equality holds because multiplying by 1/2 only changes the binary exponent of the
    // coupling.
    EXPECT_EQ(op_test::element(build(source_only_model(2e-50)), 0, 1, 0, 1), 1e-50);
}

TEST(AlpsBondHamiltonian, ShiftAddsToTheTwoSiteIdentityOnly)
{
    const char* p = "MODEL=spin\nLATTICE=\"dimer\"\nJz=1.5\nJxy=0.7\nh=0.3\nGamma=0.4";
    tensor<double, 4, NullGroup> h0 = build(p, 0.0), h1 = build(p, -0.625);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                for (int e = 0; e < 2; ++e) {
                    // Only elements that leave both sites unchanged get the shift: (0, 1, 0, 1)
                    // does, the exchange element (0, 1, 1, 0) does not. The comparison is exact,
                    // so the shift has to be added to the finished element; mixed in among the
                    // terms it could round differently.
                    double shift = (a == c && b == e) ? -0.625 : 0.0;
                    EXPECT_EQ(op_test::element(h1, a, b, c, e), op_test::element(h0, a, b, c, e) + shift);
                }
}

TEST(AlpsBondHamiltonian, Identities)
{
    // Called for its side effect, the result is dropped. The identities take no size argument and
    // follow the local dimension 3 that this spin-1 build leaves behind.
    build("MODEL=spin\nLATTICE=\"dimer\"\nlocal_S=1");
    tensor<double, 4, NullGroup> id2 = operators<NullGroup, AlpsSpin>::identity2();
    tensor<double, 2, NullGroup> id = operators<NullGroup, AlpsSpin>::identity();
    expect_matrix(op_test::as_matrix(id2, 3), op_test::identity(9), "identity2");
    EXPECT_EQ(id2.size(), 81);
    EXPECT_EQ(id.size(), 9);
    double trace = 0.0, total = 0.0;
    // The comma operator appends one entry at a time to an empty array, so the outer parentheses
    // are needed. The index array in the loop is made the same way.
    ctarray<NullGroup::charge, 2> block = (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double x = id(block, (ctarray<int, 0>(), i, j));
            total += x;
            if (i == j) trace += x;
        }
    // Trace and total are both 3, so the off-diagonal elements add up to zero.
    EXPECT_EQ(trace, 3.0);
    EXPECT_EQ(total, 3.0);
}

// Runs the build in a child process with standard output joined to standard error, so that the
// death test can match the message the program prints.
void build_reporting_on_stderr(std::string const& parameters)
{
    // Meant for the child process of a death test: failing parameters end the process inside the
    // build, and if the build returned instead, the death test would fail.
    std::string path = op_test::write_file("failing.par", parameters);
    ::dup2(2, 1);
    alps_bond_hamiltonian(path, 0.0);
}

TEST(AlpsBondHamiltonianDeathTest, FailuresReportAndExitWith255)
{
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            alps_bond_hamiltonian(op_test::scratch_dir() + "/no-such-file.par", 0.0);
        },
        testing::ExitedWithCode(255), "^Cannot open ALPS param file.\n$");
    // The message is a regular expression that may match anywhere in the child's standard error,
    // which is why literal parentheses are escaped.
    struct Case {
        const char* parameters;
        const char* message;
    };
    // Each entry breaks one step, from parsing and looking up names to the shape of the lattice
    // and the basis. For example, Sz_total=0 keeps only the two states with opposite spins out of
    // four, and bosons without Nmax have no highest occupation.
    const Case cases[] = {
        {"MODEL=\"no model\"\nLATTICE=\"dimer\"", "unknown Hamiltonian: no model"},
        {"MODEL=spin\nLATTICE=\"nowhere\"",
         "could not find graph/lattice specified in parameters: name was: 'nowhere'"},
        {"MODEL=spin\nLATTICE=\"dimer\"\nJ=2*foo", "Cannot evaluate foo in the term"},
        {"MODEL=spin\nLATTICE=chain lattice", "parameter parse error at \"lattice\""},
        {"MODEL=spin\nLATTICE=\"open chain lattice\"\nL=3", "The lattice has 3 sites, but the bond Hamiltonian needs"},
        {"MODEL=spin\nLATTICE=\"2 band open chain lattice\"\nL=1", "different site types \\(0 and 1\\)"},
        {"MODEL=spin\nLATTICE=\"dimer\"\nJ=1\nSz_total=0", "The basis has 2 states, not the full product of two sites"},
        {"MODEL=\"boson Hubbard\"\nLATTICE=\"dimer\"", "Cannot build infinite set of basis states"},
        {"MODEL=spin\nLATTICE=\"dimer\"\nDISORDER_SEED=-1", "DISORDER_SEED must be a non-negative integer"},
    };
    // Every case gets a child process of its own, so the exit does not end the loop; the
    // parameters are printed to tell which case failed.
    for (Case const& c : cases)
        EXPECT_EXIT(build_reporting_on_stderr(c.parameters), testing::ExitedWithCode(255), c.message) << c.parameters;
}

}  // namespace
