// The kernels hand the rank-6 products of two rank-4 tensors to the step that reads them
// (`product` in leg_list.hpp), which makes them a piece at a time where its plan copies or
// chunks them. Every kernel must give the bits it gives with those products stored, on any
// number of threads, and the pieces must really be taken.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/disentangler_environments.hpp"
#include "network/isometry_environments.hpp"
#include "reference_contraction.hpp"
#include "same_bits.hpp"
#include "tensor/contraction_options.hpp"
#include "thread_count.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using contraction_options::ChunkSettings;

// Chunks wherever a cut exists in operands of rank 6 (above 200 elements here), none in the
// rank-4 tensors, so that small tensors take the roads of large ones.
block_contraction::Settings chunks_of(long long target, bool products)
{
    block_contraction::Settings s;
    s.chunk_min = 200;
    s.chunk_target = target;
    s.min_run = 1;
    s.prefer_chunks = true;
    s.product_operands = products;
    return s;
}

// One layer's tensors with uneven dimensions: lower sites 3, upper sites 4.
struct Fragment {
    Tensor4 det, iso1, iso2, low, high;  // low: an operator on two lower sites; high: on two upper

    explicit Fragment(std::mt19937& gen)
        : det(reference::random_tensor<4>({{upleft, 3}, {upright, 3}, {downleft, 3}, {downright, 3}}, gen)),
          iso1(reference::random_tensor<4>({{up, 4}, {downleft, 3}, {downm, 3}, {downright, 3}}, gen)),
          iso2(reference::random_tensor<4>({{downm, 3}, {up, 4}, {downright, 3}, {downleft, 3}}, gen)),
          low(reference::random_tensor<4>({{si1, 3}, {so2, 3}, {si2, 3}, {so1, 3}}, gen)),
          high(reference::random_tensor<4>({{so1, 4}, {si1, 4}, {si2, 4}, {so2, 4}}, gen))
    {
    }
};

struct Kernel {
    std::string name;
    bool has_products;
    void (*run)(Fragment const&, Tensor4&);
};

std::vector<Kernel> const kernels = {
    {"ascending a", true,
     [](Fragment const& f, Tensor4& out) { contract::ascending_superoperator_a(f.det, f.iso1, f.iso2, f.low, out); }},
    {"ascending b", false,
     [](Fragment const& f, Tensor4& out) { contract::ascending_superoperator_b(f.det, f.iso1, f.iso2, f.low, out); }},
    {"ascending c", true,
     [](Fragment const& f, Tensor4& out) { contract::ascending_superoperator_c(f.det, f.iso1, f.iso2, f.low, out); }},
    {"descending a", true,
     [](Fragment const& f, Tensor4& out) { contract::descending_superoperator_a(f.iso1, f.iso2, f.det, f.high, out); }},
    {"descending b", true,
     [](Fragment const& f, Tensor4& out) { contract::descending_superoperator_b(f.iso1, f.iso2, f.det, f.high, out); }},
    {"descending c", true,
     [](Fragment const& f, Tensor4& out) { contract::descending_superoperator_c(f.iso1, f.iso2, f.det, f.high, out); }},
    {"disentangler leftop", true,
     [](Fragment const& f, Tensor4& out) { contract::disentangler_leftop(f.high, f.low, f.iso1, f.iso2, f.det, out); }},
    {"disentangler mop", true,
     [](Fragment const& f, Tensor4& out) { contract::disentangler_mop(f.high, f.low, f.iso1, f.iso2, f.det, out); }},
    {"disentangler rightop", true,
     [](Fragment const& f, Tensor4& out) {
         contract::disentangler_rightop(f.high, f.low, f.iso1, f.iso2, f.det, out);
     }},
    {"isometry leftop a", true,
     [](Fragment const& f, Tensor4& out) {
         contract::environment_leftop_a(f.high, f.low, f.iso1, f.iso2, f.det, out);
     }},
    {"isometry mop a", true,
     [](Fragment const& f, Tensor4& out) { contract::environment_mop_a(f.high, f.low, f.iso1, f.iso2, f.det, out); }},
    {"isometry rightop a", true,
     [](Fragment const& f, Tensor4& out) {
         contract::environment_rightop_a(f.high, f.low, f.iso1, f.iso2, f.det, out);
     }},
    {"isometry leftop b", true,
     [](Fragment const& f, Tensor4& out) {
         contract::environment_leftop_b(f.high, f.low, f.iso1, f.iso2, f.det, out);
     }},
    {"isometry mop b", true,
     [](Fragment const& f, Tensor4& out) { contract::environment_mop_b(f.high, f.low, f.iso1, f.iso2, f.det, out); }},
    {"isometry rightop b", true,
     [](Fragment const& f, Tensor4& out) {
         contract::environment_rightop_b(f.high, f.low, f.iso1, f.iso2, f.det, out);
     }},
};

}  // namespace

TEST(KernelProducts, EveryKernelKeepsTheBitsOfItsStoredProducts)
{
    std::mt19937 gen(23);
    Fragment const fragment(gen);
    for (Kernel const& k : kernels) {
        for (long long target : {0LL, 20LL, 200LL}) {
            SCOPED_TRACE(k.name + ", chunk target " + std::to_string(target));
            auto settings = [target](bool products) {
                block_contraction::Settings s =
                    target > 0 ? chunks_of(target, products) : block_contraction::Settings();
                s.product_operands = products;
                return s;
            };
            Tensor4 stored;
            {
                ChunkSettings off(settings(false));
                k.run(fragment, stored);
            }
            long long const before = contraction_options::statistics().through_product;
            for (int threads : {1, 3}) {
                support::ThreadCount team(threads);
                ChunkSettings on(settings(true));
                Tensor4 made;
                k.run(fragment, made);
                EXPECT_TRUE(support::same_bits(made, stored)) << threads << " threads";
            }
            long long const through = contraction_options::statistics().through_product - before;
            if (k.has_products)
                EXPECT_GT(through, 0);
            else
                EXPECT_EQ(through, 0);
        }
    }
}
