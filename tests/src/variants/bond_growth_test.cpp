// Growing the bond dimension of a stored network: a checkpoint of a network at chi 4 read into
// one configured for chi 6 is embedded with zeros ("Resizing tensors..."), and the next sweep
// must bring the new directions into use. Their environment is zero there, so an update that
// dropped the singular vectors of zero singular values would keep the old network in a larger
// space and leave tensors with zero rows, which are no isometries. After one sweep every
// disentangler and isometry is an isometry again, and the resumed sweep keeps its bits on any
// number of threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "hdf5_layout_reader.hpp"
#include "same_bits.hpp"
#include "scratch_dir.hpp"
#include "network/optimize.hpp"
#include "network_fixtures.hpp"
#include "network_kind.hpp"
#include "reference_contraction.hpp"
#include "thread_count.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;
using fixtures::Kind;
using support::same_bits;

constexpr int layers = 2;

MeraConfig settings(std::string const& type, std::string const& chi)
{
    return config_from(fixtures::network_params(type, layers, chi, 1) + "qone = 3\ntree_only = 0\n");
}

// How far the tensor is from an isometry from its `out` legs into the others: the largest
// deviation of the Gram matrix of the rows (one row per index of the `out` legs, summed over the
// other legs) from the identity.
double isometry_defect(Tensor4& t, std::vector<Index> const& out)
{
    reference::Dense const a = reference::to_dense(t);
    reference::Dense b = a;
    std::vector<Index> const primed = {sigma_in, sigma_out};
    std::vector<Index> result = out;
    std::vector<std::pair<Index, Index>> summed;
    for (Index n : a.names) {
        bool const is_out = std::find(out.begin(), out.end(), n) != out.end();
        if (!is_out) summed.push_back({n, n});
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        b.names[b.position(out[k])] = primed[k];
        result.push_back(primed[k]);
    }
    reference::Dense const gram = reference::contract(a, b, summed, result);
    std::vector<int> idx(gram.dims.size(), 0);
    double defect = 0;
    std::size_t const n = out.size();
    do {
        bool const diagonal = std::equal(idx.begin(), idx.begin() + n, idx.begin() + n);
        defect = std::max(defect, std::fabs(gram.at(idx) - (diagonal ? 1.0 : 0.0)));
    } while (reference::next_index(idx, gram.dims));
    return defect;
}

// The largest isometry defect over every disentangler and isometry of the network.
template <class Net>
double largest_defect(Net& net)
{
    double defect = 0;
    for (int l = 1; l <= layers + Kind<Net>::repeated_layers; ++l) {
        defect = std::max(defect, isometry_defect(net.get_tensor(vertex(l, 0, det)), {upleft, upright}));
        defect = std::max(defect, isometry_defect(net.get_tensor(vertex(l, 0, iso)), {up}));
    }
    return defect;
}

template <class Net>
class BondGrowth : public ::testing::Test {
protected:
    fixtures::LocalBasisSize lbs{2};
    support::ScratchDir dir;
    std::string const file = dir.path("checkpoint.h5");
    Tensor4 h = fixtures::critical_ising_bond();

    void SetUp() override
    {
        h = fixtures::shifted(h, -fixtures::largest_eigenvalue(h));
        // A network optimised for a few sweeps at chi 4, stored.
        MeraConfig conf = settings(Kind<Net>::type, "4");
        testing::internal::CaptureStdout();
        Net net(conf);
        net.update_rdms();
        for (int s = 0; s < 3; ++s) {
            optimize(net, h, conf);
            net.update_rdms();
        }
        {
            alps::hdf5::oarchive ar(file);
            ar.set_context("/State");
            net.serialize(ar);
        }
        testing::internal::GetCapturedStdout();
    }

    // A network configured for chi 6 restored from the stored one, before any sweep.
    Net restored(MeraConfig& conf, std::string& printed)
    {
        Net net = fixtures::quietly_built<Net>(conf);
        testing::internal::CaptureStdout();
        {
            alps::hdf5::iarchive ar(file);
            ar.set_context("/State");
            net.serialize(ar);
        }
        printed = testing::internal::GetCapturedStdout();
        return net;
    }

    // The restored network after one sweep on `threads` threads, and the energy it then has.
    std::pair<Net, double> resumed(int threads)
    {
        support::ThreadCount team(threads);
        MeraConfig conf = settings(Kind<Net>::type, "6");
        std::string printed;
        Net net = restored(conf, printed);
        testing::internal::CaptureStdout();
        net.update_rdms();
        optimize(net, h, conf);
        net.update_rdms();
        double const energy = net.op_exp_val(h);
        testing::internal::GetCapturedStdout();
        return {std::move(net), energy};
    }
};

using Networks = ::testing::Types<TernaryTI, TernarySI>;
TYPED_TEST_SUITE(BondGrowth, Networks);

TYPED_TEST(BondGrowth, OneSweepAfterGrowingLeavesEveryTensorAnIsometry)
{
    MeraConfig conf = settings(Kind<TypeParam>::type, "6");
    std::string printed;
    TypeParam grown = this->restored(conf, printed);
    EXPECT_EQ(printed, "Resizing tensors...\n");
    // The embedded tensors have zero rows in the new directions: no isometries yet.
    EXPECT_GT(largest_defect(grown), 0.5);

    auto [net, energy] = this->resumed(omp_get_max_threads());
    EXPECT_LT(largest_defect(net), 1e-12);
    EXPECT_TRUE(std::isfinite(energy));
}

TYPED_TEST(BondGrowth, ResumedSweepKeepsItsBitsOnOneAndEightThreads)
{
    auto [one, one_energy] = this->resumed(1);
    auto [eight, eight_energy] = this->resumed(8);
    EXPECT_TRUE(same_bits(one_energy, eight_energy));
    for (int l = 1; l <= layers + Kind<TypeParam>::repeated_layers; ++l) {
        SCOPED_TRACE("tensor layer " + std::to_string(l));
        EXPECT_TRUE(same_bits(one.get_tensor(vertex(l, 0, det)), eight.get_tensor(vertex(l, 0, det))));
        EXPECT_TRUE(same_bits(one.get_tensor(vertex(l, 0, iso)), eight.get_tensor(vertex(l, 0, iso))));
    }
    if constexpr (Kind<TypeParam>::repeated_layers == 0) {
        EXPECT_TRUE(same_bits(one.get_top(), eight.get_top()));
    }
}

}  // namespace
