// Expression front end: leg renaming, the named-leg sum, constant and random fills, and the
// dense matrix of a tensor's view, each against naive references read element by element.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "named_matrix_reference.hpp"
#include "reference_contraction.hpp"
#include "tensor/random.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

namespace {

typedef tensor<double, 2, NullGroup> Tensor2;
typedef tensor<double, 3, NullGroup> Tensor3;
typedef tensor<double, 4, NullGroup> Tensor4;
typedef IndexVector<4, Index> Names4;

using reference::as_list;
using reference::at_names;
using reference::Dense;
using reference::to_dense;

// The int constant is converted when it is written, so this one object can fill tensors with
// double elements.
const auto zero_fill = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));

// Legs (si1:2, si2:3, so1:4, so2:5), random values.
Tensor4 random_2345(std::mt19937& gen)
{
    // The four dimensions all differ, so a leg taken for another one shows up as a wrong size or
    // element. The generator is passed by reference and moves on, so two calls in one test give
    // tensors with different values.
    return reference::random_tensor<4>({{si1, 2}, {si2, 3}, {so1, 4}, {so2, 5}}, gen);
}

// ----- Renaming --------------------------------------------------------------------------------

TEST(Rename, ExchangeKeepsPositionsElementsAndTheView)
{
    std::mt19937 gen(1);
    Tensor4 a = random_2345(gen);
    Dense const before = to_dense(a);
    // Builds the cached matrices before the renaming, with so1 and si1 as the row legs. The checks
    // below need a valid cache to show that renaming leaves it in place.
    a.ToMatrix(names(so1, si1), names(so2, si2), Forward, AllCharges(), SortNormal);

    // Both names must change in one step. Renaming si1 to si2 first would leave two legs called
    // si2, and the second half of the exchange could no longer tell them apart.
    a(names(si1, si2, so1, so2)) >> a(names(si2, si1, so1, so2));

    EXPECT_EQ(as_list(a.getNames()), (std::vector<Index>{si2, si1, so1, so2}));
    EXPECT_EQ(to_dense(a).values, before.values);
    EXPECT_EQ(to_dense(a).dims, before.dims);
    EXPECT_TRUE(tensor_inspector::valid_matrix_state(a));
    EXPECT_EQ(tensor_inspector::matrices(a).size(), 1u);
    // The row dimension is still that of the view built above: so1 (4) times si1 (2) gives 8.
    EXPECT_EQ(tensor_inspector::left_charge_dims(a), std::vector<int>{8});
}

TEST(Rename, CycleOfNamesInOneExpression)
{
    std::mt19937 gen(2);
    Tensor4 a = random_2345(gen);
    // Names are paired by list position: si1 becomes si2, si2 becomes so1, so1 becomes si1, and
    // so2 stays. No order of single renamings gets through this cycle without a temporary
    // duplicate.
    a(names(si1, si2, so1, so2)) >> a(names(si2, so1, si1, so2));
    EXPECT_EQ(as_list(a.getNames()), (std::vector<Index>{si2, so1, si1, so2}));
}

TEST(Rename, OneNameChangesOnlyThatLegAndReadsOnlyTheNewNames)
{
    std::mt19937 gen(3);
    Tensor4 a = random_2345(gen);
    Tensor4 other = random_2345(gen);
    Dense const before = to_dense(a);
    Dense const other_before = to_dense(other);

    // The right-hand wrapper names four legs of another tensor; only its first name is used,
    // and that tensor is not touched.
    Tensor4& result = a(so1) >> other(names(up, left, right, downm));
    EXPECT_EQ(&result, &a);
    EXPECT_EQ(as_list(a.getNames()), (std::vector<Index>{si1, si2, up, so2}));
    EXPECT_EQ(to_dense(a).values, before.values);
    EXPECT_EQ(as_list(other.getNames()), (std::vector<Index>{si1, si2, so1, so2}));
    EXPECT_EQ(to_dense(other).values, other_before.values);
}

TEST(Rename, RanksTwoAndThree)
{
    Tensor2 m = reference::make_tensor<2>({{left, 2}, {right, 3}});
    m(names(left, right)) >> m(names(right, left));
    EXPECT_EQ(m.getNames()[0], right);
    EXPECT_EQ(m.getNames()[1], left);

    Tensor3 top = reference::make_tensor<3>({{left, 2}, {right, 2}, {up, 1}});
    // This has to come first, because the next statement already looks the leg up as topp_up.
    // There topp_up is paired with itself, which must not count as a collision.
    top(up) >> top(topp_up);
    top(names(left, right, topp_up)) >> top(names(topp_left, topp_right, topp_up));
    EXPECT_EQ(top.getNames()[0], topp_left);
    EXPECT_EQ(top.getNames()[1], topp_right);
    EXPECT_EQ(top.getNames()[2], topp_up);
}

TEST(Rename, CollisionRaisesAndKeepsTheNames)
{
    std::mt19937 gen(4);
    Tensor4 a = random_2345(gen);
    // The new name si2 is still held by a leg that this expression does not rename. In the next
    // expression the clash lies within the new names, as two legs would both become up.
    EXPECT_THROW(a(si1) >> a(si2), std::runtime_error);
    EXPECT_THROW(a(names(si1, si2, so1, so2)) >> a(names(up, up, so1, so2)), std::runtime_error);
    EXPECT_EQ(as_list(a.getNames()), (std::vector<Index>{si1, si2, so1, so2}));
}

// ----- Named-leg sum ---------------------------------------------------------------------------

// B has other names and another leg order: (up:4, left:2, right:5, downm:3), so a leg that is
// matched by position instead of by the lists reads the wrong dimension or element.
Tensor4 random_other_order(std::mt19937& gen)
{
    // The sizes are those of random_2345 in another order, so a full match exists: left with si1,
    // downm with si2, up with so1 and right with so2.
    return reference::random_tensor<4>({{up, 4}, {left, 2}, {right, 5}, {downm, 3}}, gen);
}

struct SumCase {
    const char* what;
    Names4 a, b;  // b[k] is matched with a[k]
};

class NamedSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(NamedSum, MatchesLegsThroughTheListsAndKeepsTheFirstOperandsLegs)
{
    std::mt19937 gen(5);
    Tensor4 A = random_2345(gen);
    Tensor4 B = random_other_order(gen);
    Dense const da = to_dense(A), db = to_dense(B);
    SumCase const& c = GetParam();

    // The target starts without legs, so the names and dimensions checked below must come from the
    // assignment.
    Tensor4 T;
    T = A(c.a) + B(c.b);

    Dense const dt = to_dense(T);
    ASSERT_EQ(dt.names, da.names);
    ASSERT_EQ(dt.dims, da.dims);
    std::vector<int> idx(4, 0);
    do {
        // idx runs over A's legs in position order; find the same index values on c.a's legs.
        std::vector<int> on_a(4);
        // Turns a position tuple of A into values ordered like c.a. For the list (so2, si1, so1,
        // si2), idx = (1, 2, 3, 4) gives on_a = (4, 1, 3, 2), and B is then read at right = 4,
        // left = 1, up = 3, downm = 2.
        for (int k = 0; k < 4; ++k) on_a[k] = idx[da.position(c.a[k])];
        double const expected = da.at(idx) + at_names(db, as_list(c.b), on_a);
        EXPECT_EQ(dt.at(idx), expected);  // one addition per element, as here
    } while (reference::next_index(idx, da.dims));

    EXPECT_EQ(to_dense(A).values, da.values);
    EXPECT_EQ(to_dense(B).values, db.values);
}

// Both cases pair the same legs and differ only in the order in which the lists name them, so the
// sum may not depend on that order.
INSTANTIATE_TEST_SUITE_P(
    Lists, NamedSum,
    ::testing::Values(SumCase{"a in position order", names(si1, si2, so1, so2), names(left, downm, up, right)},
                      SumCase{"a permuted", names(so2, si1, so1, si2), names(right, left, up, downm)}));

// The sum of two tensors, with every combination of one object in several roles.
TEST(NamedSumAliasing, TargetOrOperandsSharedGiveTheSameSumAsDistinctCopies)
{
    std::mt19937 gen(6);
    // Legs 0 and 1 of equal dimension, so A can be added to itself with those legs exchanged.
    Tensor4 base = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 2}, {so2, 4}}, gen);
    Tensor4 other = reference::random_tensor<4>({{si1, 3}, {si2, 3}, {so1, 2}, {so2, 4}}, gen);
    Names4 const a = names(si1, si2, so1, so2);
    // With this list on the second operand, element (i, j, k, l) of the sum is first(i, j, k, l) +
    // second(j, i, k, l). That needs legs 0 and 1 to have equal dimensions, here 3.
    Names4 const swapped = names(si2, si1, so1, so2);

    auto expect_same = [](Tensor4& got, Tensor4& want, const char* what) {
        EXPECT_TRUE(reference::matches(got, to_dense(want), 0.0)) << what;
    };

    {  // E = E + O
        // The expected sum is computed from separate copies, taken before x is overwritten.
        Tensor4 x(base), y(other), xc(base), yc(other), want;
        want = xc(a) + yc(swapped);
        x = x(a) + y(swapped);
        expect_same(x, want, "target is the first operand");
    }
    {  // E = O + E
        Tensor4 x(base), y(other), xc(base), yc(other), want;
        want = xc(a) + yc(swapped);
        // The hardest case for the target: element (0, 1) of the result needs the old y(1, 0), and
        // element (1, 0) needs the old y(0, 1). Writing into y while still reading it would use
        // values already replaced.
        y = x(a) + y(swapped);
        expect_same(y, want, "target is the second operand");
    }
    {  // T = E + E with exchanged legs
        Tensor4 x(base), xc(base), xc2(base), want, got;
        want = xc(a) + xc2(swapped);
        // One tensor has to be read in two leg orders within the same expression, so a layout
        // prepared for one operand must not disturb the other.
        got = x(a) + x(swapped);
        expect_same(got, want, "both operands are one tensor");
        EXPECT_TRUE(reference::matches(x, to_dense(xc), 0.0)) << "the operand keeps its elements";
    }
    {  // E = E + E
        Tensor4 x(base), xc(base), xc2(base), want;
        want = xc(a) + xc2(swapped);
        x = x(a) + x(swapped);
        expect_same(x, want, "target and both operands are one tensor");
    }
}

TEST(NamedSumErrors, MismatchedLegsOrBadListsRaiseBeforeAnythingChanges)
{
    std::mt19937 gen(7);
    Tensor4 A = random_2345(gen);
    Tensor4 B = random_other_order(gen);
    Tensor4 T = random_2345(gen);
    Dense const target_before = to_dense(T);

    struct Bad {
        const char* what;
        Names4 a, b;
    };
    // Both operands hold 120 elements, so comparing total sizes would accept these pairings; the
    // legs have to be compared pair by pair. The first case, for instance, matches si1 (2) with
    // downm (3) and si2 (3) with left (2).
    std::vector<Bad> const cases = {
        {"dimensions differ (2 against 3)", names(si1, si2, so1, so2), names(downm, left, up, right)},
        {"every leg matched with one of another size", names(si1, si2, so1, so2), names(up, right, downm, left)},
        {"a name that is no leg of the operand", names(si1, si2, so1, so2), names(left, downm, up, inner)},
        {"a leg named twice", names(si1, si1, so1, so2), names(left, downm, up, right)},
    };
    for (Bad const& c : cases) {
        EXPECT_THROW(T = A(c.a) + B(c.b), std::runtime_error) << c.what;
        EXPECT_TRUE(reference::matches(T, target_before, 0.0)) << c.what;
    }
}

// ----- Fills -----------------------------------------------------------------------------------

TEST(ConstantFill, SetsEveryElementAndKeepsLegsForRanksTwoToFour)
{
    std::mt19937 gen(8);
    Tensor2 t2 = reference::make_tensor<2>({{left, 3}, {right, 2}});
    Tensor3 t3 = reference::make_tensor<3>({{left, 2}, {right, 3}, {up, 4}});
    Tensor4 t4 = random_2345(gen);
    // Random contents beforehand make sure that the constants found later were written by the fill
    // and not left over from construction.
    reference::fill_random(t2, gen);
    reference::fill_random(t3, gen);

    t2 = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(1));
    t3 = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(-2));
    t4 = zero_fill;

    Dense const d2 = to_dense(t2), d3 = to_dense(t3), d4 = to_dense(t4);
    EXPECT_EQ(d2.values, std::vector<double>(6, 1.0));
    EXPECT_EQ(d3.values, std::vector<double>(24, -2.0));
    EXPECT_EQ(d4.values, std::vector<double>(120, 0.0));
    EXPECT_EQ(d2.names, (std::vector<Index>{left, right}));
    EXPECT_EQ(d3.dims, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(d4.names, (std::vector<Index>{si1, si2, so1, so2}));
    EXPECT_EQ(d4.dims, (std::vector<int>{2, 3, 4, 5}));
}

// A copy of the process-wide generator: one draw of `myrand` is located in the standard
// MT19937 sequence for seed 10, and the returned engine continues right after it.
std::mt19937 synchronised_oracle()
{
    // A draw is a 32-bit integer divided by 2^32. Multiplying by 2^32 restores that integer
    // exactly, since a double holds 32 bits without rounding and a power of two changes only the
    // exponent. This uses up one draw of the shared generator.
    std::uint32_t const drawn = static_cast<std::uint32_t>(myrand<double>() * 4294967296.0);
    std::mt19937 oracle(10);
    // The search compares after advancing, so on a match the oracle already stands at the draw
    // that myrand will deliver next. The bound turns a different generator or seed into an error
    // instead of an endless loop.
    for (long n = 0; n < 10000000; ++n)
        if (oracle() == drawn) return oracle;
    throw std::runtime_error("myrand is not the MT19937 sequence of seed 10");
}

double next_uniform(std::mt19937& oracle)
{
    // Scales by 2^-32 into [0, 1), the same mapping as myrand, so results can be compared for
    // exact equality.
    return oracle() * 0x1p-32;
}

TEST(RandomFill, IsTheFactorTimesTheGeneratorSequenceInStorageOrder)
{
    Tensor4 iso = reference::make_tensor<4>({{downm, 2}, {downleft, 3}, {downright, 2}, {downmp, 4}});
    Tensor3 top = reference::make_tensor<3>({{left, 3}, {right, 2}, {up, 2}});

    // Synchronise directly before the fills: any other use of myrand in between would shift every
    // expected value.
    std::mt19937 oracle = synchronised_oracle();
    iso = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(0.1));
    top = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(1.0));

    Dense const di = to_dense(iso), dt = to_dense(top);
    // The checks must follow the order of the fills, iso before top, because each call advances
    // the oracle. They consume 48 and then 12 draws, so the final comparison looks at the 61st.
    for (double v : di.values) EXPECT_EQ(v, 0.1 * next_uniform(oracle));
    for (double v : dt.values) EXPECT_EQ(v, 1.0 * next_uniform(oracle));
    EXPECT_EQ(myrand<double>(), next_uniform(oracle)) << "one draw per element, no more";
    EXPECT_EQ(di.names, (std::vector<Index>{downm, downleft, downright, downmp}));
}

TEST(RandomFill, TensorsWithoutElementsDrawNothing)
{
    Tensor4 empty;
    // One leg of dimension 0 makes the element count 2·0·3·1 = 0 although the tensor has legs,
    // unlike the default-constructed one above.
    Tensor4 no_elements = reference::make_tensor<4>({{si1, 2}, {si2, 0}, {so1, 3}, {so2, 1}});
    std::mt19937 oracle = synchronised_oracle();
    empty = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(1.0));
    no_elements = TETNoOperatorAssignable<double, TETNO_Rand<double>>(TETNO_Rand<double>(1.0));
    // Had either fill taken a draw, myrand would now be ahead of the oracle.
    EXPECT_EQ(myrand<double>(), next_uniform(oracle));
    EXPECT_EQ(empty.size(), 0);
}

// ----- Dense matrix of a view ------------------------------------------------------------------

struct MatrixCase {
    const char* what;
    IndexVector<2, Index> rows, cols;
};

class DenseMatrixOfView : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(DenseMatrixOfView, RowsAndColumnsAreTheNamedMultiIndices)
{
    std::mt19937 gen(9);
    Tensor4 T = random_2345(gen);
    Dense const dt = to_dense(T);
    MatrixCase const& c = GetParam();

    tensormatrix<double> M(1, 1);  // a former shape is replaced
    M = T(c.rows, c.cols);

    // The first name of each pair varies slowest. For rows (so1, si1) the row is so1·2 + si1, and
    // for columns (so2, si2) the column is so2·3 + si2, which gives 8 x 15.
    reference::Matrix const expected = reference::as_matrix(dt, {c.rows[0], c.rows[1]}, {c.cols[0], c.cols[1]});
    // The shape is asserted first because the loops below index both matrices with the bounds of
    // M.
    ASSERT_EQ(M.rows(), expected.rows);
    ASSERT_EQ(M.cols(), expected.cols);
    for (int i = 0; i < M.rows(); ++i)
        for (int j = 0; j < M.cols(); ++j) EXPECT_EQ(M(i, j), expected(i, j)) << i << "," << j;

    // Built on the wrapper's copy: the tensor and its (never built) cache are untouched.
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(T));
    EXPECT_TRUE(tensor_inspector::matrices(T).empty());
    EXPECT_EQ(to_dense(T).values, dt.values);
}

INSTANTIATE_TEST_SUITE_P(Splits, DenseMatrixOfView,
                         ::testing::Values(MatrixCase{"6 x 20 in leg order", names(si1, si2), names(so1, so2)},
                                           MatrixCase{"8 x 15 with permuted legs", names(so1, si1), names(so2, si2)}));

// Writes the index formula out by hand, so the layout is also checked without the as_matrix
// helper.
TEST(DenseMatrixOfView, TheSixByTwentyExampleByIndexFormula)
{
    std::mt19937 gen(10);
    Tensor4 T = random_2345(gen);
    tensormatrix<double> M;
    M = T(names(si1, si2), names(so1, so2));
    ctarray<NullGroup::charge, 4> const plus;
    // The factors are the dimensions of the faster legs, si2 (3) and so2 (5). Element (1, 2, 3, 4)
    // lands in row 1·3 + 2 = 5 and column 3·5 + 4 = 19, the last entry of the 6 x 20 matrix.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 5; ++l)
                    EXPECT_EQ(M(i * 3 + j, k * 5 + l), T(plus, (ctarray<int, 0>(), i, j, k, l)));
}

}  // namespace
