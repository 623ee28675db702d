// The initial finite network is the same in every fresh process and draws its random numbers in
// the documented order: one isometry per tensor layer from the bottom, then the top tensor
// element by element. Each network is built in a forked child, whose process-wide generator has
// not drawn yet.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "child_process.hpp"
#include "index_tuple.hpp"
#include "network/initial_tensors.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "tensor/random.hpp"
#include "variants/ternary_finite.hpp"
#include "variants_test_support.hpp"

namespace {

using support::output_of_child;
using variants_test::dump;

TEST(TernaryFiniteInitialState, IsTheSameInEveryFreshProcessAndFollowsTheDrawOrder)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from("type = finite\nlayers = 2\nchi = 3,4\nnT = 2\n");
    auto network = [&] {
        TernaryFinite net(conf);
        std::ostringstream out;
        for (int l = 1; l <= 2; ++l) dump(out, net.get_tensor(vertex(l, 0, iso)));
        dump(out, net.get_top());
        return out.str();
    };
    std::string const first = output_of_child(network);
    EXPECT_EQ(first, output_of_child(network));

    // The same draws made by hand: an isometry per layer, then 4 * 4 * 2 plain draws for the top
    // in storage order (left, right, up; up fastest), not symmetrised.
    std::string const replay = output_of_child([] {
        std::ostringstream out;
        tensor<double, 4, NullGroup> w1 = make_iso(2, 3), w2 = make_iso(3, 4);
        dump(out, w1);
        dump(out, w2);
        tensor<double, 3, NullGroup> t = reference::make_tensor<3>({{left, 4}, {right, 4}, {up, 2}});
        ctarray<NullGroup::charge, 3> const c;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                for (int k = 0; k < 2; ++k) {
                    t(c, support::ints(a, b, k)) = myrand<double>();
                }
        dump(out, t);
        return out.str();
    });
    EXPECT_EQ(first, replay);
}

}  // namespace
