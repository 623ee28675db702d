// Pairwise contraction (member `contraction` and the front end `A(n1, n2, B)`) against the
// naive contraction by name, on both roads: the general sector path and the single-block
// shortcut.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "contraction_test_support.hpp"
#include "reference_contraction.hpp"
#include "tensor_internals.hpp"
#include "tensor/tensor.hpp"
#include "thread_count.hpp"

using contraction_options::ForceGeneralContraction;
using contraction_test::instance;
using contraction_test::name_list;
using reference::agree;
using reference::Dense;
using reference::Legs;
using reference::random_tensor;

namespace {

// Legs of `names` (with their dimensions) placed in the position order `order`.
Legs placed(std::vector<Index> const& names, std::vector<int> const& dims, std::vector<int> const& order)
{
    // order holds indices into names: (2, 0, 1) puts names[2] first. Each leg takes its dimension
    // along, so a reordering changes the layout but not the contraction.
    Legs legs;
    for (int k : order) legs.emplace_back(names[k], dims[k]);
    return legs;
}

// One `contraction` instance: R <- A x B. Free legs get pairwise different dimensions (2 to
// 5, then 6 and 7 for the sixth and seventh free leg), summed pairs 2 or 3. Every operand leg
// order below is tried: as listed, the transposed split, reversed and two shuffles, so that
// the shortcut meets each of its three cases.
template <int R, int A, int B>
void check_instance(std::mt19937& gen)
{
    // Each summed pair uses up one leg of either operand, so R = A + B - 2N. For R=6, A=4, B=4 one
    // pair is summed; for R=4, A=6, B=6 there are four.
    constexpr int N = (A + B - R) / 2;
    // names1 lists the free legs first and the summed ones last, while names2 starts with the
    // summed ones. The index arithmetic for the transposed split below depends on this.
    auto const [names1, names2, dims1, dims2, pairs, result_names] =
        instance<R, A, B>({2, 3, 4, 5, 6, 7}, {3, 2, 3, 2});

    std::vector<std::vector<int>> orders1, orders2;
    std::vector<int> id1(A), id2(B);
    std::iota(id1.begin(), id1.end(), 0);
    std::iota(id2.begin(), id2.end(), 0);
    orders1.push_back(id1);
    orders2.push_back(id2);
    std::vector<int> tr1, tr2;  // (summed, free) for t1, (free, summed) for t2
    // With A = 4 and N = 2 this gives (2, 3, 0, 1): the summed legs move to the front of the first
    // operand. For the second operand the next two loops move them to the back.
    for (int i = 0; i < N; ++i) tr1.push_back(A - N + i);
    for (int k = 0; k < A - N; ++k) tr1.push_back(k);
    for (int k = N; k < B; ++k) tr2.push_back(k);
    for (int i = 0; i < N; ++i) tr2.push_back(i);
    orders1.push_back(tr1);
    orders2.push_back(tr2);
    // The reversed orders have to be built before the shuffles, which rearrange id1 and id2 in
    // place. The second shuffle starts from the result of the first.
    orders1.emplace_back(id1.rbegin(), id1.rend());
    orders2.emplace_back(id2.rbegin(), id2.rend());
    for (int s = 0; s < 2; ++s) {
        std::shuffle(id1.begin(), id1.end(), gen);
        std::shuffle(id2.begin(), id2.end(), gen);
        orders1.push_back(id1);
        orders2.push_back(id2);
    }

    // Five orders on each side make 25 pairs per instance. A failed ASSERT returns from this
    // helper and drops the remaining pairs of the instance.
    for (std::size_t v = 0; v < orders1.size(); ++v) {
        for (std::size_t w = 0; w < orders2.size(); ++w) {
            SCOPED_TRACE(::testing::Message() << "R=" << R << " A=" << A << " B=" << B << " orders " << v << "," << w);
            auto t1 = random_tensor<A>(placed(names1, dims1, orders1[v]), gen);
            auto t2 = random_tensor<B>(placed(names2, dims2, orders2[w]), gen);
            // The dense copies are taken before either contraction runs. They feed the naive
            // result and later serve as the record of what the operands held.
            Dense const d1 = reference::to_dense(t1), d2 = reference::to_dense(t2);
            Dense const expected = reference::contract(d1, d2, pairs, result_names);

            tensor<double, R, NullGroup> fast, general;
            // The name lists keep their listed order while the legs lie in the order v or w, so
            // contraction() has to find each leg by name. The roles come from the lists: the last
            // N names of the first are summed with the first N of the second.
            fast.contraction(name_list<A>(names1), t1, name_list<B>(names2), t2);
            {
                // The guard selects the general road for as long as it lives. The inner braces end
                // it here, so the next pass takes the shortcut again.
                ForceGeneralContraction force;
                general.contraction(name_list<A>(names1), t1, name_list<B>(names2), t2);
            }
            // Each road is checked against the naive result and then against the other. The
            // tolerance is needed because the roads may add the products in a different order,
            // which changes the last bits.
            ASSERT_TRUE(reference::matches(general, expected, 1e-12));
            ASSERT_TRUE(reference::matches(fast, expected, 1e-12));
            ASSERT_TRUE(agree(reference::to_dense(fast), reference::to_dense(general), 1e-12));
            // The operands' blocks are exactly as before.
            ASSERT_EQ(reference::to_dense(t1).values, d1.values);
            ASSERT_EQ(reference::to_dense(t2).values, d2.values);
        }
    }
}

}  // namespace

TEST(Contraction, EveryInstanceAgreesWithTheNaiveContractionOnBothRoads)
{
    // One generator feeds all instances in turn, so adding or moving a call changes the random
    // data of every call after it.
    std::mt19937 gen(2024);
    check_instance<4, 4, 4>(gen);
    check_instance<6, 6, 4>(gen);
    check_instance<6, 4, 4>(gen);
    check_instance<4, 6, 4>(gen);
    check_instance<4, 6, 6>(gen);
    check_instance<4, 4, 6>(gen);
    check_instance<6, 4, 6>(gen);
    check_instance<3, 3, 2>(gen);
    check_instance<4, 2, 4>(gen);
    check_instance<4, 3, 3>(gen);
    check_instance<2, 4, 4>(gen);
    check_instance<4, 4, 2>(gen);
    check_instance<3, 3, 4>(gen);
    check_instance<5, 4, 3>(gen);
    check_instance<4, 5, 3>(gen);
    check_instance<3, 4, 3>(gen);
}

TEST(Contraction, ReplacesEverythingTheTargetHeld)
{
    std::mt19937 gen(7);
    auto t1 = random_tensor<4>({{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 5}}, gen);
    auto t2 = random_tensor<4>({{si1, 4}, {si2, 5}, {so1, 3}, {so2, 2}}, gen);
    const std::vector<std::pair<Index, Index>> pairs = {{downleft, si1}, {downright, si2}};
    Dense const expected =
        reference::contract(reference::to_dense(t1), reference::to_dense(t2), pairs, {upleft, upright, so1, so2});
    // Targets with other legs, in a view of their own, of another size and of the same size
    // (whose storage the shortcut may take over).
    const std::vector<Legs> old_legs = {{{left, 7}, {right, 2}, {up, 3}, {inner, 2}},
                                        {{left, 5}, {right, 4}, {up, 3}, {inner, 2}}};
    // The four passes combine two choices: road % 2 picks the old legs, and road >= 2 picks the
    // general road.
    for (int road = 0; road < 4; ++road) {
        bool const general_road = road >= 2;
        auto target = random_tensor<4>(old_legs[road % 2], gen);
        // The target enters with a matrix view over its old legs. If any of that view outlived the
        // contraction, the result would be read with the wrong legs or dimensions.
        target.ToMatrix(IndexVector<1, Index>(left), (IndexVector<1, Index>(right), up, inner), Forward, AllCharges(),
                        SortNormal);
        if (general_road) {
            ForceGeneralContraction force;
            target.contraction((IndexVector<1, Index>(upleft), upright, downleft, downright), t1,
                               (IndexVector<1, Index>(si1), si2, so1, so2), t2);
        } else {
            target.contraction((IndexVector<1, Index>(upleft), upright, downleft, downright), t1,
                               (IndexVector<1, Index>(si1), si2, so1, so2), t2);
        }
        EXPECT_TRUE(reference::matches(target, expected));
        // The map must hold just the four result names. Old names such as left or inner that were
        // kept beside the new ones would raise the count.
        EXPECT_EQ(tensor_inspector::name_map(target).size(), 4u);
    }
}

// ---------------------------------------------------------------------------------------------
// Front end: the documented result-leg order of every instance, and values by name.

namespace {

// n1[i] is summed with n2[i], so the two lists must have equal length and match in dimension entry
// by entry. Their order matters twice, because it also decides how the free legs come out.
struct FrontEndCase {
    Legs first, second;
    std::vector<Index> n1, n2;
    std::vector<Index> result;  // the documented leg order of the result
};

// The parameters are the rank of the first operand, the number of summed pairs and the rank of the
// second. check_instance starts with the rank of the result instead.
template <int A, int N, int B>
void check_front_end(FrontEndCase const& c, std::mt19937& gen)
{
    auto t1 = random_tensor<A>(c.first, gen);
    auto t2 = random_tensor<B>(c.second, gen);
    Dense const d1 = reference::to_dense(t1), d2 = reference::to_dense(t2);
    std::vector<std::pair<Index, Index>> pairs;
    for (int i = 0; i < N; ++i) pairs.emplace_back(c.n1[i], c.n2[i]);
    Dense const expected = reference::contract(d1, d2, pairs, c.result);
    for (bool general_road : {false, true}) {
        SCOPED_TRACE(general_road ? "general road" : "shortcut");
        // The guard is needed on one pass only but must outlast the if statement. Held by pointer,
        // it lives to the end of the pass and then gives the shortcut back.
        std::unique_ptr<ForceGeneralContraction> force;
        if (general_road) force = std::make_unique<ForceGeneralContraction>();
        auto r = t1(name_list<N>(c.n1), name_list<N>(c.n2), t2);
        EXPECT_TRUE(reference::matches(r, expected, 1e-12));
        EXPECT_EQ(reference::to_dense(t1).values, d1.values);
        EXPECT_EQ(reference::to_dense(t2).values, d2.values);
    }
}

}  // namespace

// Summed leg n1[i] is exchanged with whatever sits in slot A - N + i of the first operand, and
// n2[i] with slot i of the second, one exchange after another. In the first case downleft is
// already in slot 2, and upleft trades slot 0 for slot 3 with downright, leaving downright,
// upright. The free legs of the first operand come before those of the second.
TEST(ContractionFrontEnd, ResultLegsFollowTheSlotExchanges)
{
    std::mt19937 gen(11);
    // The worked example: the first operand's free legs come out opposite to position order.
    check_front_end<4, 2, 4>({{{upleft, 3}, {upright, 4}, {downleft, 2}, {downright, 5}},
                              {{si1, 2}, {si2, 5}, {so1, 2}, {so2, 3}},
                              {downleft, upleft},
                              {so1, so2},
                              {downright, upright, si1, si2}},
                             gen);
    // Trailing summed legs on the first operand, leading on the second: position order stays.
    check_front_end<4, 2, 4>({{{upleft, 2}, {upright, 3}, {downleft, 3}, {downright, 2}},
                              {{si1, 3}, {si2, 2}, {so1, 4}, {so2, 5}},
                              {downleft, downright},
                              {si1, si2},
                              {upleft, upright, so1, so2}},
                             gen);
    // upleft goes from slot 0 to slot 4 and sends up to the front, while downm already sits in
    // slot 5. In the second operand so2 trades with si1, then si1 trades with si2, leaving so1,
    // si2.
    check_front_end<6, 2, 4>({{{upleft, 3}, {upright, 2}, {downleft, 4}, {downright, 5}, {up, 6}, {downm, 3}},
                              {{si1, 3}, {si2, 7}, {so1, 2}, {so2, 3}},
                              {upleft, downm},
                              {so2, si1},
                              {up, upright, downleft, downright, so1, si2}},
                             gen);
    // With one pair there is one exchange on each side: upright with downright in slot 3, and so1
    // with si1 in slot 0. That is why si1 ends up between si2 and so2.
    check_front_end<4, 1, 4>({{{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 5}},
                              {{si1, 6}, {si2, 7}, {so1, 3}, {so2, 2}},
                              {upright},
                              {so1},
                              {upleft, downright, downleft, si2, si1, so2}},
                             gen);
    // The second operand shows that the exchanges build on each other: (si1, si2, so1, so2)
    // becomes (si2, si1, so1, so2), then (si2, so2, so1, si1), then (si2, so2, si1, so1). Only so1
    // stays free.
    check_front_end<6, 3, 4>({{{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 3}, {up, 5}, {downm, 2}},
                              {{si1, 2}, {si2, 3}, {so1, 5}, {so2, 2}},
                              {downright, upleft, downm},
                              {si2, so2, si1},
                              {up, upright, downleft, so1}},
                             gen);
    check_front_end<4, 1, 2>({{{upleft, 3}, {upright, 4}, {downleft, 5}, {downright, 2}},
                              {{sigma_in, 2}, {sigma_out, 3}},
                              {upleft},
                              {sigma_out},
                              {downright, upright, downleft, sigma_in}},
                             gen);
    // The summed legs of the first operand already fill slots 1 to 3 in the right order, so
    // nothing moves there. In the second operand si2 is pushed back at each step until it stands
    // last.
    check_front_end<4, 3, 4>({{{upleft, 5}, {upright, 2}, {downleft, 3}, {downright, 2}},
                              {{si1, 3}, {si2, 4}, {so1, 2}, {so2, 2}},
                              {upright, downleft, downright},
                              {so1, si1, so2},
                              {upleft, si2}},
                             gen);
    // An operand of rank 3 with two summed legs: up trades with right, then left trades with
    // right, which leaves right in slot 0.
    check_front_end<3, 2, 4>({{{left, 4}, {right, 5}, {up, 3}},
                              {{si1, 2}, {si2, 6}, {so1, 3}, {so2, 4}},
                              {up, left},
                              {so1, so2},
                              {right, si1, si2}},
                             gen);
}

// ---------------------------------------------------------------------------------------------
// Guards

TEST(ContractionGuards, MismatchedUnknownOrRepeatedLegsRaise)
{
    std::mt19937 gen(3);
    auto t1 = random_tensor<4>({{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 5}}, gen);
    auto t2 = random_tensor<4>({{si1, 4}, {si2, 3}, {so1, 2}, {so2, 2}}, gen);
    Dense const d1 = reference::to_dense(t1), d2 = reference::to_dense(t2);
    // Makes a list of one name, to which the comma operator appends more: (n(downleft), downright)
    // is a list of two.
    auto const n = [](Index a) { return IndexVector<1, Index>(a); };
    // The refusals must not depend on the road taken, so every case runs on both.
    for (bool general_road : {false, true}) {
        std::unique_ptr<ForceGeneralContraction> force;
        if (general_road) force = std::make_unique<ForceGeneralContraction>();
        // downright (5) against si2 (3): different dimensions.
        EXPECT_THROW(t1((n(downleft), downright), (n(si1), si2), t2), std::runtime_error);
        // A mismatch in the only pair: upleft has dimension 2 and si1 has 4.
        EXPECT_THROW(t1(n(upleft), n(si1), t2), std::runtime_error);
        // Legs that are not there, on either side, and a leg named twice.
        EXPECT_THROW(t1(n(so1), n(si1), t2), std::runtime_error);
        EXPECT_THROW(t1(n(downleft), n(sigma_in), t2), std::runtime_error);
        EXPECT_THROW(t1((n(downleft), downleft), (n(si1), si2), t2), std::runtime_error);
        tensor<double, 4, NullGroup> c;
        // Here the full name lists are at fault rather than the summed pairs: sigma_in is not a
        // leg of t2, and in the next call upright appears twice while downright is missing.
        EXPECT_THROW(c.contraction((n(upleft), upright, downright, downleft), t1, (n(si1), si2, so1, sigma_in), t2),
                     std::runtime_error);
        EXPECT_THROW(c.contraction((n(upleft), upright, upright, downleft), t1, (n(si1), si2, so1, so2), t2),
                     std::runtime_error);
        // Free legs of both operands with one name would give a tensor with two equal names.
        auto t3 = random_tensor<4>({{si1, 4}, {upleft, 3}, {so1, 2}, {so2, 2}}, gen);
        // The summed pair itself fits, 4 against 4, so the only reason to refuse is that upleft
        // would remain free on both sides.
        EXPECT_THROW(t1(n(downleft), n(si1), t3), std::runtime_error);
    }
    // Checked once after both passes: no refused call may have altered an operand, for example by
    // reordering its legs halfway.
    EXPECT_EQ(reference::to_dense(t1).values, d1.values);
    EXPECT_EQ(reference::to_dense(t2).values, d2.values);
}

TEST(ContractionGuards, AliasedOperandsGiveTheResultOfDistinctTensors)
{
    std::mt19937 gen(5);
    const IndexVector<2, Index> ab = (IndexVector<1, Index>(left), right);
    for (bool general_road : {false, true}) {
        SCOPED_TRACE(general_road ? "general road" : "shortcut");
        std::unique_ptr<ForceGeneralContraction> force;
        if (general_road) force = std::make_unique<ForceGeneralContraction>();
        // Both legs need the same dimension, because right of one factor is summed with left of
        // the other.
        auto x = random_tensor<2>({{left, 4}, {right, 4}}, gen);
        Dense const dx = reference::to_dense(x);
        // X * X: leg right of the first operand against leg left of the second.
        Dense const square = reference::contract(dx, dx, {{right, left}}, {left, right});

        tensor<double, 2, NullGroup> c;
        // The same list serves both operands: its last name, right, is summed on the first, and
        // its first name, left, on the second. The free legs are left of the first and right of
        // the second, so the result carries two distinct names.
        c.contraction(ab, x, ab, x);  // one tensor as both operands
        EXPECT_TRUE(reference::matches(c, square));
        EXPECT_EQ(reference::to_dense(x).values, dx.values);

        auto y = x;
        // The product must be complete before the target is overwritten, since both factors are
        // read from it. y is a copy, so x and the expected square stay intact for comparison.
        y.contraction(ab, y, ab, y);  // all three roles one object
        EXPECT_TRUE(reference::matches(y, square));

        auto p = random_tensor<4>({{upleft, 2}, {upright, 3}, {downleft, 4}, {downright, 5}}, gen);
        auto q = random_tensor<4>({{si1, 4}, {si2, 5}, {so1, 3}, {so2, 2}}, gen);
        const IndexVector<4, Index> pn = (IndexVector<1, Index>(upleft), upright, downleft, downright);
        const IndexVector<4, Index> qn = (IndexVector<1, Index>(si1), si2, so1, so2);
        Dense const expected = reference::contract(reference::to_dense(p), reference::to_dense(q),
                                                   {{downleft, si1}, {downright, si2}}, {upleft, upright, so1, so2});
        // Writing into an operand works here because p, q and the result all have rank 4. Copies
        // are used so that p and q keep their values for the second case and the expected result
        // stays valid.
        auto p2 = p;
        p2.contraction(pn, p2, qn, q);  // result is the first operand
        EXPECT_TRUE(reference::matches(p2, expected));
        auto q2 = q;
        q2.contraction(pn, p, qn, q2);  // result is the second operand
        EXPECT_TRUE(reference::matches(q2, expected));
    }
}

TEST(ContractionGuards, DimensionZeroLegGivesEmptyOrZeroResults)
{
    std::mt19937 gen(9);
    for (bool general_road : {false, true}) {
        SCOPED_TRACE(general_road ? "general road" : "shortcut");
        std::unique_ptr<ForceGeneralContraction> force;
        if (general_road) force = std::make_unique<ForceGeneralContraction>();
        auto n = [](Index a) { return IndexVector<1, Index>(a); };
        // A free leg of dimension 0: an empty result with the right legs.
        auto t1 = random_tensor<3>({{left, 0}, {right, 3}, {up, 2}}, gen);
        auto t2 = random_tensor<2>({{sigma_in, 2}, {sigma_out, 4}}, gen);
        auto r = t1(n(up), n(sigma_in), t2);
        // The leg left has dimension 0, so the result has 0*3*4 = 0 values, yet its names and
        // dimensions must still be set.
        EXPECT_TRUE(reference::matches(r, Dense{{left, right, sigma_out}, {0, 3, 4}, {}}));
        EXPECT_EQ(r.size(), 0);
        // A summed leg of dimension 0: zeros.
        auto u1 = random_tensor<3>({{left, 2}, {right, 3}, {up, 0}}, gen);
        auto u2 = random_tensor<2>({{sigma_in, 0}, {sigma_out, 4}}, gen);
        auto z = u1(n(up), n(sigma_in), u2);
        // A sum over no terms is 0, so all 2*3*4 = 24 elements must be written as zeros rather
        // than left as the new storage happened to hold them.
        EXPECT_TRUE(reference::matches(z, Dense{{left, right, sigma_out}, {2, 3, 4}, std::vector<double>(24, 0.0)}));
    }
}

TEST(Contraction, ResultDoesNotDependOnTheThreadCount)
{
    // Large enough for the permuted copy and the product to use several threads when allowed.
    std::mt19937 gen(13);
    // 40*24*40*28 = 1075200 elements. Free and summed legs alternate, so they must be regrouped
    // before the operand can be used as a 1600 x 672 matrix.
    auto t1 = random_tensor<4>({{upleft, 40}, {si1, 24}, {upright, 40}, {si2, 28}}, gen);  // > 1M elements
    // The free leg comes first here, although the name list below starts with the summed ones. The
    // product has 1600*22 = 35200 elements.
    auto t2 = random_tensor<3>({{so1, 22}, {si1, 24}, {si2, 28}}, gen);
    auto const n1 = (IndexVector<1, Index>(upleft), upright, si1, si2);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 2, 4}) {
        // Sets the thread count for this pass and must stay alive until the contraction and the
        // dense copy are done.
        support::ThreadCount team(threads);
        tensor<double, 3, NullGroup> c;
        c.contraction(n1, t1, (IndexVector<1, Index>(si1), si2, so1), t2);
        results.push_back(reference::to_dense(c).values);
    }
    // Exact equality, unlike the tolerances used elsewhere: the order in which the terms of one
    // element are added must not depend on the number of threads. A split that regrouped those
    // sums could change the last bits and fail here.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}
