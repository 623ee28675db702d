// Leg operations: positions by name, renaming through a map (exchanges, cycles, collisions),
// prefixing (all or nothing), conjugation, block transposition, adjoints and symmetrisation.
#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "index_tuple.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

namespace {

using support::ints;

// The tests build small tensors, apply a leg operation and compare the names by position and the
// elements with values noted beforehand. Renaming and prefixing may touch names alone, whereas
// symmetrisation changes elements in place, so a snapshot or copy has to be taken before the call.
typedef PIndex<NullGroup> Leg;
typedef tensor<double, 3, NullGroup> Tensor3;
typedef tensor<double, 4, NullGroup> Tensor4;
typedef ctarray<NullGroup::charge, 3> Charges3;
typedef ctarray<NullGroup::charge, 4> Charges4;
typedef IndexVector<1, Index> Names1;

const NullGroup::charge Plus = NullGroup::Plus;

// The positions are si1 0, si2 1, so1 2 and so2 3, which the expected values below rely on. The
// extents all differ, so exchanged legs cannot pass unnoticed.
Tensor4 operator_legs()
{
    return Tensor4((Leg(si1, 2), Leg(si2, 3), Leg(so1, 4), Leg(so2, 5)), Plus);
}

// Distinct values everywhere, so a moved element shows.
template <class T>
void fill_distinct(T& t)
{
    // Fills block 0 alone, which is the whole tensor for the single-charge NullGroup legs used
    // here. The values run 0.5, 1.75, 3.0 and so on, without repeats.
    auto& b = tensor_inspector::val_tensors(t)[0];
    for (int i = 0; i < b.size(); ++i) b[i] = 0.5 + i * 1.25;
}

// Copies the elements of all blocks, in block order, into one vector. The result is independent of
// the tensor, so it remains a valid snapshot after an operation in place.
template <class T>
std::vector<double> values(T& t)
{
    std::vector<double> v;
    for (auto& b : tensor_inspector::val_tensors(t))
        for (int i = 0; i < b.size(); ++i) v.push_back(b[i]);
    return v;
}

// A two-charge group whose legs carry both charges: several blocks per tensor.
struct Z2 {
    typedef int charge;
    typedef std::vector<int> charge_v;
    struct map {
        // The identity is enough because in the list {0, 1} each charge equals its own position;
        // another charge list would need a real lookup.
        int operator[](int c) const { return c; }
    };
    static constexpr charge SingletCharge = 0;
    template <int K>
    static charge fuse(ctarray<charge, K> const& cs)
    {
        // Charges add modulo 2: (1, 1, 0) sums to 2 and fuses to 0, while (1, 0, 0) fuses to 1.
        int s = 0;
        for (int c : cs) s += c;
        return s % 2;
    }
    static map get_map(charge_v const&) { return map(); }
    static charge_v default_charges() { return charge_v{0, 1}; }
};

}  // namespace

TEST(LegOperations, StencilGivesPositionsInTheOrderAsked)
{
    Tensor4 t = operator_legs();
    // The result follows the order of the request, not of the tensor: so2 is at position 3 and si1
    // at 0, giving (3, 0).
    ctarray<int, 2> p = t.stencil((Names1(so2), si1));
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 0);
    ctarray<int, 3> q = t.stencil((Names1(so1), so2, si2));
    EXPECT_EQ(q, ints(2, 3, 1));
    ctarray<int, 1> r = t.stencil(Names1(si2));
    EXPECT_EQ(r[0], 1);
}

TEST(LegOperations, StencilRefusesANameThatIsNoLeg)
{
    Tensor4 t = operator_legs();
    // The valid si1 comes first, so one good name must not hide the unknown one after it. The size
    // check below would notice a lookup that adds the missing key to the name map.
    EXPECT_THROW(t.stencil((Names1(si1), up)), std::runtime_error);
    EXPECT_EQ(tensor_inspector::name_map(t).size(), 4u);  // nothing was inserted
}

TEST(LegOperations, RenameKeepsPositionsAndElements)
{
    Tensor4 t = operator_legs();
    fill_distinct(t);
    std::vector<double> before = values(t);

    std::map<Index, Index> nothing;
    t.rename(nothing);
    EXPECT_EQ(t.getNames(), (Names1(si1), si2, so1, so2));
    // Keys that name no leg are ignored, even though their target names are valid.
    std::map<Index, Index> not_legs{{up, left}, {downm, right}};
    t.rename(not_legs);
    EXPECT_EQ(t.getNames(), (Names1(si1), si2, so1, so2));

    // An exchange and a three-cycle, each in one call.
    std::map<Index, Index> exchange{{si1, so1}, {so1, si1}};
    // All names must be replaced from the old state. Applied one after the other, si1 to so1 and
    // then so1 to si1 would leave two legs wanting the same name.
    t.rename(exchange);
    EXPECT_EQ(t.getNames(), (Names1(so1), si2, si1, so2));
    // From so1, si2, si1, so2 the cycle changes positions 0, 1 and 3 and leaves si1 at 2, giving
    // si2, so2, si1, so1.
    std::map<Index, Index> cycle{{so1, si2}, {si2, so2}, {so2, so1}};
    t.rename(cycle);
    EXPECT_EQ(t.getNames(), (Names1(si2), so2, si1, so1));
    EXPECT_EQ(values(t), before);
    EXPECT_EQ(exchange.size(), 2u);  // the map is not changed
}

TEST(LegOperations, RenameCollisionKeepsTheEntryVisitedLast)
{
    // Entries are visited in Index order (si1 = 40 before si2 = 53); a later key overwrites.
    Tensor4 t = operator_legs();
    // The leg at position 0 writes si2 first, then the original si2 at position 1 overwrites it.
    // Three entries remain, and position 0, now without a name, reads as the default iso1_up.
    std::map<Index, Index> onto_si2{{si1, si2}};
    t.rename(onto_si2);
    EXPECT_EQ(tensor_inspector::name_map(t).size(), 3u);
    EXPECT_EQ(tensor_inspector::name_map(t).at(si2), 1);
    EXPECT_EQ(t.getNames(), (Names1(iso1_up), si2, so1, so2));

    Tensor4 u = operator_legs();
    // In the other direction si1 stores position 0 first and the renamed si2 then replaces it with
    // 1, so position 1 wins again.
    std::map<Index, Index> onto_si1{{si2, si1}};
    u.rename(onto_si1);
    EXPECT_EQ(tensor_inspector::name_map(u).at(si1), 1);
    EXPECT_EQ(u.getNames(), (Names1(iso1_up), si1, so1, so2));
}

TEST(LegOperations, PrefixComposesNamesAtTheSamePositions)
{
    Tensor3 top((Leg(left, 2), Leg(right, 3), Leg(up, 4)), Plus);
    fill_distinct(top);
    std::vector<double> before = values(top);
    top.prefix("topp");
    EXPECT_EQ(top.getNames(), (Names1(topp_left), topp_right, topp_up));
    EXPECT_EQ(values(top), before);
}

TEST(LegOperations, PrefixWithAMissingNameChangesNothing)
{
    Tensor3 t((Leg(left, 2), Leg(si1, 3), Leg(up, 4)), Plus);
    // Names exist for topp_left and topp_up but not for topp_si1, so every composed name has to be
    // found before the tensor's own names are replaced.
    EXPECT_EQ(support::error_text([&] { t.prefix("topp"); }, "topp_si1 is not a leg name"), "Unknown index: topp_si1");
    EXPECT_EQ(t.getNames(), (Names1(left), si1, up));  // left was already composable
}

TEST(LegOperations, AdjointOfRealDataMovesNoElement)
{
    Tensor4 t = operator_legs();
    fill_distinct(t);
    std::vector<double> before = values(t);
    double* storage = t(Charges4()).data();
    // The flag is set by hand, without building a matrix, so that the checks below show which call
    // clears it.
    tensor_inspector::valid_matrix_state(t) = true;

    t.conj();
    EXPECT_TRUE(tensor_inspector::valid_matrix_state(t));  // conj leaves the cache alone
    t.tp();
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(t));
    t.hc();
    EXPECT_EQ(values(t), before);
    EXPECT_EQ(t(Charges4()).data(), storage);
    EXPECT_EQ(t.getNames(), (Names1(si1), si2, so1, so2));

    Tensor4 adjoint = t.get_hc();
    EXPECT_EQ(values(adjoint), before);
    EXPECT_EQ(adjoint.getNames(), t.getNames());
    EXPECT_NE(adjoint(Charges4()).data(), storage);  // a deep copy
    adjoint(Charges4())[0] = -7.0;
    EXPECT_EQ(t(Charges4())[0], before[0]);
}

TEST(LegOperations, ConjugateOfComplexData)
{
    typedef tensor<std::complex<double>, 2, NullGroup> Complex2;
    Complex2 t((Leg(left, 2), Leg(right, 1)), Plus);
    ctarray<NullGroup::charge, 2> c;
    // The default charge tuple c is all Plus and selects the only block; the second argument gives
    // the position within it.
    t(c, ctarray<int, 2>(0, 0)) = std::complex<double>(1, 2);
    t(c, ctarray<int, 2>(1, 0)) = std::complex<double>(-3, -4);
    Complex2 h = t;
    h.hc();
    // Each element keeps its place and changes just the sign of its imaginary part; left and right
    // are not exchanged.
    EXPECT_EQ(h(c, ctarray<int, 2>(0, 0)), std::complex<double>(1, -2));
    EXPECT_EQ(h(c, ctarray<int, 2>(1, 0)), std::complex<double>(-3, 4));
}

TEST(LegOperations, BlockTranspositionKeepsEveryBlockOfASymmetricTensor)
{
    // Every configuration pairs with itself: nothing moves, also with several blocks.
    tensor<double, 3, Z2> t((PIndex<Z2>(left, 2), PIndex<Z2>(right, 3), PIndex<Z2>(up, 1)), 0);
    auto& blocks = tensor_inspector::val_tensors(t);
    // Three legs with charges 0 and 1 give 8 combinations, of which the 4 with an even sum are
    // stored: 000, 011, 101 and 110.
    ASSERT_EQ(blocks.size(), 4u);
    std::vector<double*> where;
    for (auto& b : blocks) {
        where.push_back(b.data());
        // The address has already been appended, so the blocks are filled with 1, 2, 3 and 4,
        // matching k + 1 below.
        b = static_cast<double>(where.size());
    }
    t.tp();
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        // The address shows whether storage was exchanged, and the value whether contents were
        // copied between blocks.
        EXPECT_EQ(blocks[k].data(), where[k]);
        EXPECT_EQ(blocks[k][0], static_cast<double>(k + 1));
    }
}

TEST(LegOperations, HermitianCopiesTheFirstTriangleOntoTheOther)
{
    // The example of the operation: up of extent 1, elements x00 x01 x10 x11 over (left, right).
    Tensor3 t((Leg(left, 2), Leg(right, 2), Leg(up, 1)), Plus);
    Charges3 c;
    t(c, ints(0, 0, 0)) = 1;
    t(c, ints(0, 1, 0)) = 2;
    t(c, ints(1, 0, 0)) = 3;
    t(c, ints(1, 1, 0)) = 4;
    Tensor3 swapped_args(t);
    // The element 2 at (0, 1) overwrites the 3 at (1, 0). The result is the same for both argument
    // orders, so the leg order in the tensor decides which triangle is kept.
    t.hermitian(left, right);
    swapped_args.hermitian(right, left);
    EXPECT_EQ(values(t), (std::vector<double>{1, 2, 2, 4}));
    EXPECT_EQ(values(swapped_args), (std::vector<double>{1, 2, 2, 4}));
}

TEST(LegOperations, HermitianAgainstADenseReference)
{
    // Legs (left 3, up 2, right 3): the symmetrised pair is not adjacent, and the middle leg
    // has another extent, so a mixed-up leg shows.
    Tensor3 t((Leg(left, 3), Leg(up, 2), Leg(right, 3)), Plus);
    fill_distinct(t);
    Tensor3 original(t);
    t.hermitian(right, left);
    Charges3 c;
    for (int i = 0; i < 3; ++i)
        for (int u = 0; u < 2; ++u)
            for (int j = 0; j < 3; ++j) {
                // Here i belongs to left and j to right, the earlier and later leg. For i = 2, j =
                // 0 the expected value is the original element at (0, u, 2), with u unchanged.
                double expected = i <= j ? original(c, ints(i, u, j)) : original(c, ints(j, u, i));
                EXPECT_EQ(t(c, ints(i, u, j)), expected) << i << u << j;
            }

    // Already symmetric: unchanged. The same leg twice: unchanged.
    Tensor3 again(t);
    again.hermitian(left, right);
    EXPECT_EQ(values(again), values(t));
    Tensor3 same(original);
    // With one leg given twice, each element is its own mirror image, so nothing may change.
    same.hermitian(up, up);
    EXPECT_EQ(values(same), values(original));
}

TEST(LegOperations, HermitianRefusesUnequalExtentsAndUnknownLegs)
{
    Tensor3 t((Leg(left, 3), Leg(up, 2), Leg(right, 3)), Plus);
    fill_distinct(t);
    std::vector<double> before = values(t);
    // With extents 3 and 2 some elements have no mirror position. The final comparison requires
    // that both refusals come before any element is written.
    EXPECT_THROW(t.hermitian(left, up), std::runtime_error);
    EXPECT_THROW(t.hermitian(left, downm), std::runtime_error);
    EXPECT_EQ(values(t), before);
}
