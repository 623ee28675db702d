// Work shared over the threads as tasks of one team (share_work), and what runs on it after a
// sweep: the density-matrix update and the expectation values give the same bits on any number
// of threads; the averaged ascent gives a stored result again only for bitwise the same operator
// and tensors.
#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "index_tuple.hpp"
#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/optimize.hpp"
#include "network/ternary_structure.hpp"
#include "network_fixtures.hpp"
#include "same_bits.hpp"
#include "tensor/large_array_cache.hpp"
#include "tensor/thread_team.hpp"
#include "thread_count.hpp"
#include "toy_network.hpp"
#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using support::ints;

using support::same_bits;

using support::ThreadCount;

TEST(ShareWork, RunsEveryCallOnceAlsoWhenSharedWorkSharesWorkOnAnyThreadCount)
{
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ThreadCount t(threads);
        std::vector<std::atomic<int>> runs(3 * 16);
        share_work(3, [&](int i) { share_work(16, [&](int j) { ++runs[16 * i + j]; }); });
        for (auto const& r : runs) EXPECT_EQ(r.load(), 1);
        // From inside a region that someone else started, too.
        std::vector<std::atomic<int>> inner(40);
#pragma omp parallel
#pragma omp single
        share_work(40, [&](int i) { ++inner[i]; });
        for (auto const& r : inner) EXPECT_EQ(r.load(), 1);
    }
}

// The size of the team that runs `count` calls, from inside them; 1 when they run in turn.
int team_of_shared_work(int count)
{
    std::atomic<int> largest{0};
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    share_work(count, [&](int i) {
        ++runs[static_cast<std::size_t>(i)];
        int const team = omp_in_parallel() ? omp_get_num_threads() : 1;
        int seen = largest.load();
        while (team > seen && !largest.compare_exchange_weak(seen, team)) {
        }
    });
    for (auto const& r : runs) EXPECT_EQ(r.load(), 1);
    return largest.load();
}

// A core lent to work outside the team (the checkpoint writer) is left to it by every team
// started while the loan lasts; with none left, the calls run in turn on the calling thread.
TEST(ShareWork, StartsTeamsWithoutTheCoresLentWhileTheLoansLast)
{
    ThreadCount t(4);
    EXPECT_EQ(team_of_shared_work(32), 4);
    {
        CoreLoan loan;
        EXPECT_EQ(team_size(), 4) << "still the bound for per-thread scratch";
        EXPECT_EQ(team_of_shared_work(32), 3);
        {
            CoreLoan second, third, fourth;
            EXPECT_EQ(team_of_shared_work(32), 1);
        }
        EXPECT_EQ(team_of_shared_work(32), 3);
    }
    EXPECT_EQ(cores_lent().load(), 0);
    EXPECT_EQ(team_of_shared_work(32), 4);
}

TEST(ShareWork, GivesTheFailureOfTheLowestCallAfterEveryCallHasRun)
{
    ThreadCount t(4);
    std::vector<std::atomic<int>> runs(12);
    try {
        share_work(12, [&](int i) {
            ++runs[i];
            if (i == 9 || i == 5) throw std::runtime_error("call " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "call 5");
    }
    for (auto const& r : runs) EXPECT_EQ(r.load(), 1);
}

// ((a + b) + c) * 0.3333333333333333, summed here in the documented order.
Tensor4 average_in_order(Tensor4& a, Tensor4& b, Tensor4& c)
{
    auto const names = (IndexVector<1, Index>(si1), si2, so1, so2);
    Tensor4 sum, out;
    sum = a(names) + b(names);
    out = sum(names) + c(names);
    out *= 0.3333333333333333;
    return out;
}

// The average of the ascending kernels of the three positions, made here.
Tensor4 averaged_lift(ToyNetwork& net, Tensor4 const& op)
{
    Tensor4& det1 = net.get_tensor(vertex(1, 0, det));
    Tensor4& iso1 = net.get_tensor(vertex(1, 0, iso));
    Tensor4 a, b, c;
    contract::ascending_superoperator_a(det1, iso1, iso1, op, a);
    contract::ascending_superoperator_b(det1, iso1, iso1, op, b);
    contract::ascending_superoperator_c(det1, iso1, iso1, op, c);
    return average_in_order(a, b, c);
}

// The ascent keeps its last results; a stale one would hide a changed tensor or operator.
TEST(StoredAscents, AreGivenAgainOnlyForTheSameOperatorAndTensors)
{
    std::mt19937 gen(23);
    ToyNetwork net(2, {2, 3, 4}, gen);
    std::vector<Tensor4> ops;
    for (int k = 0; k < 3; ++k)
        ops.push_back(reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen));

    // Three operators in turn (more than are kept), each twice: every result is the lift's.
    for (int round = 0; round < 2; ++round)
        for (Tensor4& op : ops) {
            Tensor4 lifted;
            net.average_ascend_twosite(op, lifted, 0);
            Tensor4 expected = averaged_lift(net, op);
            EXPECT_TRUE(same_bits(lifted, expected));
            Tensor4 again;
            net.average_ascend_twosite(op, again, 0);
            EXPECT_TRUE(same_bits(again, lifted));
        }

    // A changed operator, and then a changed isometry, give a new lift.
    Tensor4 before;
    net.average_ascend_twosite(ops[0], before, 0);
    Tensor4 changed(ops[0]);
    changed(ctarray<NullGroup::charge, 4>(), ints(0, 1, 1, 0)) += 1e-13;
    Tensor4 after_op;
    net.average_ascend_twosite(changed, after_op, 0);
    EXPECT_FALSE(same_bits(after_op, before));
    Tensor4 expected_op = averaged_lift(net, changed);
    EXPECT_TRUE(same_bits(after_op, expected_op));

    net.get_tensor(vertex(1, 0, iso))(ctarray<NullGroup::charge, 4>(), ints(0, 0, 0, 0)) *= 1.5;
    Tensor4 after_iso;
    net.average_ascend_twosite(ops[0], after_iso, 0);
    EXPECT_FALSE(same_bits(after_iso, before));
    Tensor4 expected_iso = averaged_lift(net, ops[0]);
    EXPECT_TRUE(same_bits(after_iso, expected_iso));
}

// The average of the whole descending kernels of the three positions through tensor layer
// `layer` of `net`, made here.
Tensor4 averaged_descent(TernaryTI& net, int layer, Tensor4 const& rho)
{
    Tensor4& det1 = net.get_tensor(vertex(layer, 0, det));
    Tensor4& iso1 = net.get_tensor(vertex(layer, 0, iso));
    Tensor4 a, b, c;
    contract::descending_superoperator_a(iso1, iso1, det1, rho, a);
    contract::descending_superoperator_b(iso1, iso1, det1, rho, b);
    contract::descending_superoperator_c(iso1, iso1, det1, rho, c);
    return average_in_order(a, b, c);
}

// A translation-invariant network of two layers with bond dimension `chi` (local basis size 2),
// made without its lines.
TernaryTI two_layer_network(int chi = 4)
{
    MeraConfig conf =
        fixtures::config_from("type = TI\nlayers = 2\nchi = " + std::to_string(chi) + "\nnT = 1\nqone = 1\n");
    testing::internal::CaptureStdout();
    TernaryTI net(conf);
    testing::internal::GetCapturedStdout();
    return net;
}

// A random two-site tensor with every leg of dimension chi.
Tensor4 random_pair(int chi, std::mt19937& gen)
{
    return reference::random_tensor<4>({{si1, chi}, {si2, chi}, {so1, chi}, {so2, chi}}, gen);
}

// The averaged descent keeps the steps that read no density matrix; kept steps of tensors that
// have changed since would give a wrong density matrix.
TEST(PreparedDescents, GiveTheWholeKernelsBitsAndAreMadeAnewForChangedTensors)
{
    fixtures::LocalBasisSize lbs(2);
    TernaryTI net = two_layer_network();
    std::mt19937 gen(29);
    auto random_rho = [&] { return random_pair(net.chi(2), gen); };
    auto expect_kernels_bits = [&](Tensor4 const& rho, char const* when) {
        Tensor4 lowered;
        Tensor4 input(rho);
        net.average_descend_twosite(input, lowered, 2);
        Tensor4 expected = averaged_descent(net, 2, rho);
        EXPECT_TRUE(same_bits(lowered, expected)) << when;
        return lowered;
    };

    // Made by the first descent, taken by the next, made ahead by prepare_average_descent.
    Tensor4 const rho = random_rho();
    Tensor4 before = expect_kernels_bits(rho, "first descent");
    expect_kernels_bits(random_rho(), "second descent");
    net.prepare_average_descent(2);
    expect_kernels_bits(rho, "after preparing");

    // A changed isometry, then a changed disentangler: the steps are made anew.
    net.get_tensor(vertex(2, 0, iso))(ctarray<NullGroup::charge, 4>(), ints(0, 0, 0, 0)) *= 1.5;
    Tensor4 after = expect_kernels_bits(rho, "changed isometry");
    EXPECT_FALSE(same_bits(after, before));
    net.prepare_average_descent(2);
    net.get_tensor(vertex(2, 0, det))(ctarray<NullGroup::charge, 4>(), ints(0, 1, 1, 0)) += 1e-13;
    expect_kernels_bits(rho, "changed disentangler");

    // A copy starts without them and gives the same bits.
    TernaryTI copy(net);
    Tensor4 input(rho), from_copy, from_net;
    copy.average_descend_twosite(input, from_copy, 2);
    net.average_descend_twosite(input, from_net, 2);
    EXPECT_TRUE(same_bits(from_copy, from_net));
}

// Steps too large to keep between sweeps are made only right before a descent through the
// layer (the sweep's top) and held until it has taken them: a sweep at bond dimension 12 would
// otherwise hold 120 MB of them while its environments run.
TEST(PreparedDescents, TooLargeToKeepAreMadeOnlyAheadAndDroppedByTheDescentThatTakesThem)
{
    fixtures::LocalBasisSize lbs(2);
    TernaryTI net = two_layer_network(8);
    struct Limits {  // bond dimension 8 within the limit for the next descent, but not kept
        PreparedDescentLimits const saved = prepared_descent_limits();
        Limits() { prepared_descent_limits().kept_layer = 0; }
        ~Limits() { prepared_descent_limits() = saved; }
    } limits;
    std::mt19937 gen(31);
    Tensor4 const rho = random_pair(8, gen);
    Tensor4 expected = averaged_descent(net, 2, rho);
    auto descent_has_the_kernels_bits = [&] {
        Tensor4 input(rho), lowered;
        net.average_descend_twosite(input, lowered, 2);
        return same_bits(lowered, expected);
    };
    auto in_use = [] { return large_arrays::statistics().in_use_bytes; };
    std::size_t const step_bytes = 8 * 8 * 8 * 8 * 8 * 8 * sizeof(double);  // each of the five
    std::size_t const idle = in_use();

    EXPECT_TRUE(descent_has_the_kernels_bits());
    EXPECT_EQ(in_use(), idle) << "a descent alone keeps none";
    net.prepare_average_descent(2);
    EXPECT_EQ(in_use(), idle) << "none made ahead unless the descent follows";
    for (int round = 0; round < 2; ++round) {
        net.prepare_average_descent(2, true);
        EXPECT_GE(in_use(), idle + 5 * step_bytes) << "made ahead, round " << round;
        EXPECT_TRUE(descent_has_the_kernels_bits()) << "taken, round " << round;
        EXPECT_EQ(in_use(), idle) << "dropped by the descent that took them, round " << round;
    }
    prepared_descent_limits().for_next_descent = 0;
    net.prepare_average_descent(2, true);
    EXPECT_EQ(in_use(), idle) << "beyond the limit for the next descent, nothing is made";
    EXPECT_TRUE(descent_has_the_kernels_bits());
}

// The averaged descent keeps the first half of position b for the environment of the layer's
// disentangler in the next sweep. Taken for another density matrix, or after a tensor of the
// layer changed, it would give a wrong environment; a copy of the network, which starts
// without it, makes the environment whole.
TEST(DescentsAtTheDisentangler, GiveTheEnvironmentItsOwnBitsAndAreTakenOnlyForTheSameRhoAndTensors)
{
    fixtures::LocalBasisSize lbs(2);
    TernaryTI net = two_layer_network();
    std::mt19937 gen(31);
    int const below = net.chi(1);
    Tensor4 ops[3] = {random_pair(below, gen), random_pair(below, gen), random_pair(below, gen)};
    auto expect_own_bits = [&](char const* when) {
        TernaryTI fresh(net);
        Tensor4 from_net = net.disentangler_environment(vertex(2, 0, det), ops[0], ops[1], ops[2]);
        Tensor4 made = fresh.disentangler_environment(vertex(2, 0, det), ops[0], ops[1], ops[2]);
        EXPECT_TRUE(same_bits(from_net, made)) << when;
    };
    auto change = [&](vertex v) { net.get_tensor(v)(ctarray<NullGroup::charge, 4>(), ints(0, 1, 1, 0)) += 1e-3; };

    net.update_rdms();
    expect_own_bits("after the density matrices");
    Tensor4 other = random_pair(net.chi(2), gen), lowered;
    net.average_descend_twosite(other, lowered, 2);
    expect_own_bits("after lowering another density matrix through the layer");
    net.update_rdms();
    change(vertex(2, 0, iso));
    expect_own_bits("changed isometry");
    net.update_rdms();
    change(vertex(2, 0, det));
    expect_own_bits("changed disentangler");
}

// What the driver does after a sweep, for each network on 1, 2, 3 and 8 threads: the density
// matrices of every site layer and the two expectation values, bit for bit. The density
// matrices and the Hamiltonian's value are those of update_rdms() and op_exp_val on one thread;
// the identity's value, which a network may take from its density matrices of the sites,
// agrees with op_exp_val to rounding.
struct AfterSweep {
    std::vector<Tensor4> rdms;
    std::vector<double> values;
};

enum class Steps { one_after_the_other, as_the_driver };

template <class Net>
AfterSweep after_sweep(Net const& start, int site_layers, Tensor4& h, Tensor4& identity, int threads, Steps steps)
{
    ThreadCount t(threads);
    Net net(start);
    AfterSweep r;
    testing::internal::CaptureStdout();
    if (steps == Steps::as_the_driver) {
        r.values.push_back(net.update_rdms_and_exp_val(identity));
    } else {
        net.update_rdms();
        r.values.push_back(net.op_exp_val(identity));
    }
    r.values.push_back(net.op_exp_val(h));
    testing::internal::GetCapturedStdout();
    for (int l = 0; l <= site_layers; ++l) r.rdms.push_back(net.twosite_rdm(vertex(l, 0, site)));
    return r;
}

template <class Net>
void expect_same_bits_on_any_thread_count(std::string const& settings, int site_layers)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from(settings);
    Tensor4 h = fixtures::shifted(fixtures::critical_ising_bond(), -1.7);
    Tensor4 identity = fixtures::two_site_identity(2);
    testing::internal::CaptureStdout();
    Net start(conf);
    start.update_rdms();
    optimize(start, h, conf);
    testing::internal::GetCapturedStdout();
    AfterSweep const one = after_sweep(start, site_layers, h, identity, 1, Steps::one_after_the_other);
    AfterSweep const driver_one = after_sweep(start, site_layers, h, identity, 1, Steps::as_the_driver);
    ASSERT_EQ(driver_one.values.size(), one.values.size());
    EXPECT_NEAR(driver_one.values[0], one.values[0], 1e-13 * std::abs(one.values[0]));
    EXPECT_TRUE(same_bits(driver_one.values[1], one.values[1]));
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        AfterSweep r = after_sweep(start, site_layers, h, identity, threads, Steps::as_the_driver);
        EXPECT_TRUE(same_bits(r.values, driver_one.values));
        for (std::size_t l = 0; l < one.rdms.size(); ++l) {
            Tensor4 expected = one.rdms[l];
            EXPECT_TRUE(same_bits(r.rdms[l], expected)) << "site layer " << l;
        }
    }
}

TEST(AfterSweepThreads, DensityMatricesAndValuesKeepTheirBitsOnAnyThreadCount)
{
    {
        SCOPED_TRACE("TI");
        expect_same_bits_on_any_thread_count<TernaryTI>("type = TI\nlayers = 2\nchi = 8\nnT = 1\nqone = 1\n", 2);
    }
    {
        SCOPED_TRACE("finite");
        expect_same_bits_on_any_thread_count<TernaryFinite>("type = finite\nlayers = 2\nchi = 5\nnT = 1\nqone = 1\n",
                                                            2);
    }
    {
        SCOPED_TRACE("SI");
        expect_same_bits_on_any_thread_count<TernarySI>("type = SI\nlayers = 1\nchi = 6\nqone = 1\n", 2);
    }
}

}  // namespace
