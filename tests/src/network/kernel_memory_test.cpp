// How much memory the one-layer kernels hold at once. A kernel discards each intermediate as
// soon as the steps after it no longer read it, so however many rank-6 steps it has, its large
// arrays (rank-6 intermediates and the contractions' scratch, counted by the large-array cache)
// never hold more than its costliest step needs; and the isometry environment, in sequence,
// keeps a shared step only while the two kernels that read it run. At chi = 8 a rank-6 tensor
// holds 2 MiB, above the cache's threshold, so every one of them is counted. (Keeping every
// intermediate to the end, disentangler_leftop held five, and the isometry environment kept two
// shared steps beside each kernel.)
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>

#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/disentangler_environments.hpp"
#include "network/isometry_environments.hpp"
#include "network/parallel_iterations.hpp"
#include "loop_mode.hpp"
#include "network_fixtures.hpp"
#include "tensor/large_array_cache.hpp"
#include "toy_network.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

constexpr int chi = 8;
constexpr double rank6_bytes = double(chi) * chi * chi * chi * chi * chi * sizeof(double);

// One thread, so that the chunk buffers of the contractions (one per thread) stay small, and
// the iterations of the isometry environment one after the other.
struct OneThread : support::LoopMode {
    OneThread() : LoopMode(0.0, 1) {}
};

// The most bytes of large arrays that `run` had in use at once beyond those in use before it,
// in rank-6 tensors of bond dimension chi.
double most_in_use_during(std::function<void()> const& run)
{
    large_arrays::clear();
    std::size_t const before = large_arrays::statistics().in_use_bytes;
    run();
    return double(large_arrays::statistics().most_in_use_bytes - before) / rank6_bytes;
}

struct Fragment {
    Tensor4 det, iso1, iso2, op, rho;
};

Fragment random_fragment(std::mt19937& gen)
{
    auto iso = [&] {
        return reference::random_tensor<4>({{up, chi}, {downleft, chi}, {downm, chi}, {downright, chi}}, gen);
    };
    auto pair = [&] { return reference::random_tensor<4>({{si1, chi}, {si2, chi}, {so1, chi}, {so2, chi}}, gen); };
    Fragment f{reference::random_tensor<4>({{upleft, chi}, {upright, chi}, {downleft, chi}, {downright, chi}}, gen),
               iso(), iso(), pair(), pair()};
    return f;
}

TEST(KernelMemory, EveryKernelHoldsOnlyWhatItsCostliestStepNeeds)
{
    OneThread one;
    std::mt19937 gen(43);
    Fragment f = random_fragment(gen);
    using Run = void (*)(Fragment&, Tensor4&);
    // The bound of each kernel: the rank-6 tensors its costliest step needs at once (operands,
    // result and the copies its contraction makes at chi = 8), mirror images alike.
    struct Case {
        char const* kernel;
        double bound;
        Run run;
    };
    Case const cases[] = {
        {"ascending a", 3,
         [](Fragment& f, Tensor4& r) { contract::ascending_superoperator_a(f.det, f.iso1, f.iso2, f.op, r); }},
        {"ascending b", 0,
         [](Fragment& f, Tensor4& r) { contract::ascending_superoperator_b(f.det, f.iso1, f.iso2, f.op, r); }},
        {"ascending c", 3,
         [](Fragment& f, Tensor4& r) { contract::ascending_superoperator_c(f.det, f.iso1, f.iso2, f.op, r); }},
        {"descending a", 4,
         [](Fragment& f, Tensor4& r) { contract::descending_superoperator_a(f.iso1, f.iso2, f.det, f.rho, r); }},
        {"descending b", 2,
         [](Fragment& f, Tensor4& r) { contract::descending_superoperator_b(f.iso1, f.iso2, f.det, f.rho, r); }},
        {"descending c", 4,
         [](Fragment& f, Tensor4& r) { contract::descending_superoperator_c(f.iso1, f.iso2, f.det, f.rho, r); }},
        {"disentangler leftop", 2,
         [](Fragment& f, Tensor4& r) { contract::disentangler_leftop(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"disentangler mop", 2,
         [](Fragment& f, Tensor4& r) { contract::disentangler_mop(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"disentangler rightop", 2,
         [](Fragment& f, Tensor4& r) { contract::disentangler_rightop(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry leftop_a", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_leftop_a(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry mop_a", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_mop_a(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry rightop_a", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_rightop_a(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry leftop_b", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_leftop_b(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry mop_b", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_mop_b(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
        {"isometry rightop_b", 2,
         [](Fragment& f, Tensor4& r) { contract::environment_rightop_b(f.rho, f.op, f.iso1, f.iso2, f.det, r); }},
    };
    for (Case const& c : cases) {
        Tensor4 result;
        double const most = most_in_use_during([&] { c.run(f, result); });
        EXPECT_LE(most, c.bound) << c.kernel;
        EXPECT_EQ(large_arrays::statistics().in_use_bytes, 0u) << c.kernel << ": every intermediate is freed";
    }
}

// In sequence the isometry environment makes each shared step just before the first of its two
// kernels and frees it in the second: beside a kernel's own tensors at most one shared step is
// alive, where keeping both for the whole loop would add two. The same holds when the shared
// steps go on to the isometry step (one isometry in the layer).
TEST(KernelMemory, IsometryEnvironmentInSequenceKeepsOneSharedStepAtATime)
{
    for (bool same_isometries : {false, true}) {
        SCOPED_TRACE(same_isometries ? "one isometry" : "two isometries");
        std::mt19937 gen(47);
        ToyNetwork net(1, {chi, chi}, gen);
        net.get_tensor(vertex(1, 1, det)) = Tensor4(net.get_tensor(vertex(1, 0, det)));
        if (same_isometries) net.get_tensor(vertex(1, 1, iso)) = Tensor4(net.get_tensor(vertex(1, 0, iso)));
        Tensor4 op = reference::random_tensor<4>({{si1, chi}, {si2, chi}, {so1, chi}, {so2, chi}}, gen);
        Tensor4 other = reference::random_tensor<4>({{si1, chi}, {si2, chi}, {so1, chi}, {so2, chi}}, gen);
        // The six operators: position a and c shared by both fragments.
        OneThread one;
        Tensor4 env;
        double const most = most_in_use_during(
            [&] { env = net.isometry_environment(vertex(1, 0, iso), op, other, op, op, other, op); });
        EXPECT_LE(most, 3.0);
        EXPECT_EQ(large_arrays::statistics().in_use_bytes, 0u);
    }
}

}  // namespace
