/*
 * Compares the two-site Hamiltonians of the spin-1 bilinear-biquadratic and the Ising model with
 * entry tables written out by hand. The tensors come either straight from H_blbq and H_ising, with
 * the couplings as arguments, or through hamil, which reads its couplings from a configuration
 * object. FakeConfig plays that object and logs the keys, so the tests can also pin which
 * parameters are read and in what order. Table entries are compared exactly; only the eigenvalues
 * and the diagonal shift get a rounding tolerance.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "operator_test_support.hpp"
#include "operators/s12_null.hpp"
#include "operators/s1_null.hpp"

namespace {

// Stands in for the run configuration: fixed doubles, with every read recorded.
struct FakeConfig {
    std::map<std::string, double> values;
    std::vector<std::string> reads;
    template <class T>
    T get(std::string key)
    {
        reads.push_back(key);
        // at() throws std::out_of_range for a key the test did not supply, so an unexpected read
        // fails the test instead of yielding 0 as operator[] would.
        return values.at(key);
    }
};

// The 19 non-zero entries of the spin-1 table, (row, column) = (si1 + 3 si2, so1 + 3 so2).
std::map<std::pair<int, int>, double> blbq_table(double Jbl, double Jbq, double diag)
{
    // The grouping of the sums matters, because expect_blbq compares without tolerance and another
    // order of additions may round differently. For Jbl = 0.7, Jbq = -0.3, diag = 0.1 the values
    // are about A = 0.5, B = -0.2, D = -1.2, E = 1 and F = -0.5.
    double A = (Jbl + Jbq) + diag, B = Jbq + diag, D = ((Jbq - Jbl) + Jbq) + diag, E = Jbl - Jbq,
           F = (Jbq + Jbq) + diag;
    return {{{0, 0}, A}, {{1, 1}, B}, {{1, 3}, Jbl}, {{2, 2}, D}, {{2, 4}, E}, {{2, 6}, Jbq}, {{3, 1}, Jbl},
            {{3, 3}, B}, {{4, 2}, E}, {{4, 4}, F},   {{4, 6}, E}, {{5, 5}, B}, {{5, 7}, Jbl}, {{6, 2}, Jbq},
            {{6, 4}, E}, {{6, 6}, D}, {{7, 5}, Jbl}, {{7, 7}, B}, {{8, 8}, A}};
}

void expect_blbq(tensor<double, 4, NullGroup> const& h, double Jbl, double Jbq, double diag)
{
    auto table = blbq_table(Jbl, Jbq, diag);
    op_test::Matrix m = op_test::as_matrix(h, 3);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            // A position missing from the table must hold exactly 0, so a stray extra entry fails
            // as surely as a wrong one.
            auto it = table.find({r, c});
            EXPECT_EQ(m[r][c], it == table.end() ? 0.0 : it->second) << "(" << r << ", " << c << ")";
        }
}

TEST(BuiltinSpinModels, BilinearBiquadraticTable)
{
    expect_blbq(operators<NullGroup, Spin1>::H_blbq(0.7, -0.3, 0.1), 0.7, -0.3, 0.1);
    op_test::Matrix m = op_test::as_matrix(operators<NullGroup, Spin1>::H_blbq(0.7, -0.3, 0.1), 3);
    EXPECT_EQ(m, op_test::transpose(m));
}

TEST(BuiltinSpinModels, HeisenbergSpectrumOfSpinOne)
{
    std::vector<double> ev = op_test::eigenvalues(op_test::as_matrix(operators<NullGroup, Spin1>::H_blbq(1, 0, 0), 3));
    // S1·S2 equals (S(S + 1) - 4) / 2 for total spin S, which gives -2 once (S = 0), -1 three
    // times (S = 1) and 1 five times (S = 2).
    std::vector<double> expected = {-2, -1, -1, -1, 1, 1, 1, 1, 1};
    for (std::size_t k = 0; k < ev.size(); ++k) EXPECT_NEAR(ev[k], expected[k], 1e-12);
}

TEST(BuiltinSpinModels, AngleReadTwiceAndTakenInUnitsOfPi)
{
    FakeConfig conf{{{"theta", 0.5}}, {}};
    tensor<double, 4, NullGroup> h = hamil(conf, 0.0, Spin1());
    EXPECT_EQ(conf.reads, (std::vector<std::string>{"theta", "theta"}));
    op_test::Matrix m = op_test::as_matrix(h, 3);
    // An angle of 0.5 π should give Jbl = cos(π/2), which in doubles is this tiny number and not
    // 0, and Jbq = sin(π/2) = 1 at (2, 6).
    for (auto [r, c] : {std::pair{1, 3}, {3, 1}, {5, 7}, {7, 5}}) EXPECT_EQ(m[r][c], 6.123233995736766e-17);
    EXPECT_EQ(m[2][6], 1.0);

    FakeConfig zero{{{"theta", 0.0}}, {}};
    expect_blbq(hamil(zero, 0.25, Spin1()), 1.0, 0.0, 0.25);
}

TEST(BuiltinSpinModels, IsingTable)
{
    tensor<double, 4, NullGroup> h = operators<NullGroup, Spin12>::H_ising(0.8, 0.3, 0.1);
    using E = std::tuple<int, int, int, int>;
    // With h = 0.3 and diag = 0.1 the diagonal is 0.4 for si1 = 0 and 0.1 - 0.3 for si1 = 1. The
    // difference stays an expression because in doubles it is not equal to the literal -0.2.
    std::map<E, double> nonzero = {{E{0, 0, 0, 0}, 0.4}, {E{0, 0, 1, 1}, 0.8},      {E{0, 1, 0, 1}, 0.4},
                                   {E{0, 1, 1, 0}, 0.8}, {E{1, 0, 0, 1}, 0.8},      {E{1, 0, 1, 0}, 0.1 - 0.3},
                                   {E{1, 1, 0, 0}, 0.8}, {E{1, 1, 1, 1}, 0.1 - 0.3}};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                for (int d = 0; d < 2; ++d) {
                    auto it = nonzero.find(E{a, b, c, d});
                    EXPECT_EQ(op_test::element(h, a, b, c, d), it == nonzero.end() ? 0.0 : it->second)
                        << a << b << c << d;
                }
    // The field sits on si1 only, whatever si2 is.
    tensor<double, 4, NullGroup> field = operators<NullGroup, Spin12>::H_ising(0, 1, 0);
    EXPECT_EQ(op_test::element(field, 0, 1, 0, 1), 1.0);
    EXPECT_EQ(op_test::element(field, 1, 0, 1, 0), -1.0);
    EXPECT_EQ(op_test::element(field, 0, 0, 1, 1), 0.0);
}

TEST(BuiltinSpinModels, IsingReadsJThenH)
{
    FakeConfig conf{{{"J", -1.0}, {"h", 0.5}}, {}};
    tensor<double, 4, NullGroup> h = hamil(conf, 0.0, Spin12());
    EXPECT_EQ(conf.reads, (std::vector<std::string>{"J", "h"}));
    EXPECT_EQ(op_test::element(h, 1, 1, 0, 0), -1.0);
    EXPECT_EQ(op_test::element(h, 0, 0, 0, 0), 0.5);
}

TEST(BuiltinSpinModels, ShiftOnTheDiagonalOnly)
{
    op_test::Matrix b0 = op_test::as_matrix(operators<NullGroup, Spin1>::H_blbq(0.7, 0.2, 0), 3);
    op_test::Matrix b1 = op_test::as_matrix(operators<NullGroup, Spin1>::H_blbq(0.7, 0.2, 0.5), 3);
    op_test::Matrix i0 = op_test::as_matrix(operators<NullGroup, Spin12>::H_ising(0.7, 0.2, 0), 2);
    op_test::Matrix i1 = op_test::as_matrix(operators<NullGroup, Spin12>::H_ising(0.7, 0.2, 0.5), 2);
    // Off the diagonal the tolerance is 0, so the shift may not change a single entry there; on
    // it, adding and subtracting 0.5 may round.
    for (std::size_t r = 0; r < 9; ++r)
        for (std::size_t c = 0; c < 9; ++c)
            EXPECT_NEAR(b1[r][c] - b0[r][c], r == c ? 0.5 : 0.0, r == c ? 1e-15 : 0.0) << r << c;
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(i1[r][c] - i0[r][c], r == c ? 0.5 : 0.0, r == c ? 1e-15 : 0.0) << r << c;
}

TEST(BuiltinSpinModels, LeaveTheLocalBasisSizeAlone)
{
    // No basis can have size -1, so any write to this static by the two builders below would show.
    // Their results are dropped on purpose.
    symmetry_trait::lbs<NullGroup, AlpsSpin>::value = -1;
    operators<NullGroup, Spin1>::H_blbq(1, 0, 0);
    operators<NullGroup, Spin12>::H_ising(1, 0, 0);
    EXPECT_EQ((symmetry_trait::lbs<NullGroup, AlpsSpin>::value), -1);
}

}  // namespace
