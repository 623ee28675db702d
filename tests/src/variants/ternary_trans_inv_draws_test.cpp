// The initial network is the same in every fresh process and follows the documented order of
// random draws: for each tensor layer from the bottom its isometry, then the top tensor.
// This file holds one test on purpose: it needs the process-wide generator untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "child_process.hpp"
#include "index_tuple.hpp"
#include "network/initial_tensors.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "variants/ternary_trans_inv.hpp"
#include "variants_test_support.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

using variants_test::dump;

std::string dump_network(TernaryTI& net)
{
    std::ostringstream out;
    for (int l = 1; l <= net.get_layers(); ++l) {
        dump(out, net.get_tensor(vertex(l, 0, iso)));
        dump(out, net.get_tensor(vertex(l, 0, det)));
    }
    dump(out, net.get_top());
    return out.str();
}

// Builds the network in a child process (a fresh copy of this process, whose generator has
// not drawn yet) and returns its dump.
std::string build_in_child(MeraConfig& conf)
{
    return support::output_of_child([&conf] {
        TernaryTI net(conf);
        return dump_network(net);
    });
}

TEST(TernaryTIInitialState, IsTheSameInEveryFreshProcessAndFollowsTheDrawOrder)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from("type = TI\nlayers = 2\nchi = 12,5\nnT = 2\n");
    std::string const first = build_in_child(conf);
    std::string const second = build_in_child(conf);
    EXPECT_EQ(first, second);

    // The same network from a private generator: mt19937 seeded with 10, one output / 2^32 per
    // draw. Layer 1 draws 2^3 * 12 numbers (only 8 of its 12 columns can be orthonormal, the
    // others are zero), layer 2 12^3 * 12, the top 5 * 5 * 2.
    std::mt19937 mt(10);
    auto draw = [&] { return mt() / 4294967296.0; };
    ctarray<NullGroup::charge, 4> const c4;
    int const below[] = {2, 12}, above[] = {12, 5};
    std::ostringstream expected;
    for (int l = 0; l < 2; ++l) {
        int const b = below[l], columns = std::max(below[l], above[l]);
        Tensor4 random = reference::make_tensor<4>({{downm, b}, {downleft, b}, {downright, b}, {downmp, columns}});
        std::vector<int> idx(4, 0), dims = {b, b, b, columns};
        do {
            ctarray<int, 4> i;
            for (int k = 0; k < 4; ++k) i[k] = idx[k];
            random(c4, i) = 0.1 * draw();
        } while (reference::next_index(idx, dims));
        Tensor4 vectors;
        Tensor2 rest;
        int const kept = std::min(above[l], b * b * b);
        random.SVD<3, 1>((IndexVector<1, Index>(downm), downleft, downright), IndexVector<1, Index>(downmp), SV_TO_NONE,
                         up, std::vector<int>{kept}, AllCharges(), vectors, rest, nullptr);
        Tensor4 iso = reference::make_tensor<4>({{downm, b}, {downleft, b}, {downright, b}, {up, above[l]}});
        std::vector<int> j(4, 0), vdims = {b, b, b, kept};
        do {
            ctarray<int, 4> i;
            for (int k = 0; k < 4; ++k) i[k] = j[k];
            iso(c4, i) = vectors(c4, i);
        } while (reference::next_index(j, vdims));
        dump(expected, iso);
        testing::internal::CaptureStdout();
        Tensor4 det = make_det(b);
        testing::internal::GetCapturedStdout();
        dump(expected, det);
    }
    Tensor3 top = reference::make_tensor<3>({{left, 5}, {right, 5}, {up, 2}});
    std::vector<double> raw;
    for (int k = 0; k < 5 * 5 * 2; ++k) raw.push_back(draw());
    ctarray<NullGroup::charge, 3> const c3;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 2; ++k) {
                // Of every mirrored pair the element met first keeps its value.
                int const lo = std::min(a, b), hi = std::max(a, b);
                top(c3, support::ints(a, b, k)) = raw[(lo * 5 + hi) * 2 + k];
            }
    dump(expected, top);
    EXPECT_EQ(first, expected.str());
}

}  // namespace
