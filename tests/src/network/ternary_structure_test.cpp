// The interface's own operations: the tensors above a vertex and the interface's
// scale-invariant ascent.
#include "error_text.hpp"
#include "network/ternary_structure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using tensor4 = tensor<double, 4, NullGroup>;

// A periodic network with a chosen number of isometries (and as many disentanglers) per
// tensor layer; site layer 0 has three sites per isometry of tensor layer 1. Only `wrap`
// matters for `above`; the other operations are never called.
class RingStub : public TernaryStructure {
public:
    explicit RingStub(std::vector<int> isos_per_layer) : isos_(std::move(isos_per_layer)) {}

    int n_tensors() const override { return 0; }
    int inequiv_det_on_layer(int layer) const override { return isos_.at(layer); }
    int inequiv_iso_on_layer(int layer) const override { return isos_.at(layer); }
    int get_layers() const override { return static_cast<int>(isos_.size()) - 1; }
    int top_chi() const override { return 1; }
    int chi(int) const override { return 1; }
    vertex wrap(vertex v) const override
    {
        if (v.e == top) return v;
        int range = v.e == site && v.layer == 0 ? 3 * isos_.at(1) : isos_.at(v.layer);
        return vertex(v.layer, mymod(v.idx, range), v.e);
    }
    tensor4& get_tensor(const vertex&) override { throw std::logic_error("not used"); }
    tensor<double, 3, NullGroup>& get_top() override { throw std::logic_error("not used"); }
    double op_exp_val(tensor4, int) override { return 0; }
    double op_exp_val(tensor4) override { return 0; }
    void update_rdms() override {}
    tensor4 twosite_rdm(vertex) override { return tensor4(); }
    void serialize(alps::hdf5::iarchive&) override {}
    void serialize(alps::hdf5::oarchive&) const override {}

private:
    std::vector<int> isos_;  // entry l: isometries of tensor layer l (entry 0 unused)
};

vertex D(int l, int k)
{
    return vertex(l, k, det);
}
vertex I(int l, int k)
{
    return vertex(l, k, iso);
}
vertex S(int l, int k)
{
    return vertex(l, k, site);
}

}  // namespace

TEST(TernaryStructureAbove, DisentanglerFeedsTwoIsometries)
{
    RingStub net({0, 4, 4});
    EXPECT_EQ(net.above(D(1, 3)), (std::vector<vertex>{I(1, 2), I(1, 3)}));
    EXPECT_EQ(net.above(D(2, 1)), (std::vector<vertex>{I(2, 0), I(2, 1)}));
    // The first disentangler's left isometry is the last one of the layer.
    EXPECT_EQ(net.above(D(1, 0)), (std::vector<vertex>{I(1, 3), I(1, 0)}));
    // Neither entry is wrapped further: a disentangler past the end gives unwrapped
    // isometries.
    EXPECT_EQ(net.above(D(1, 5)), (std::vector<vertex>{I(1, 4), I(1, 5)}));

    RingStub single({0, 1});
    EXPECT_EQ(single.above(D(1, 0)), (std::vector<vertex>{I(1, 0), I(1, 0)}));
}

TEST(TernaryStructureAbove, SiteLiesUnderOneTensor)
{
    RingStub net({0, 2, 4, 2});
    struct Case {
        vertex below, expected;
    };
    Case const cases[] = {
        {S(1, 0), D(2, 0)},
        {S(1, 1), D(2, 0)},
        {S(1, 2), I(2, 0)},
        {S(1, 3), D(2, 1)},
        {S(1, 4), D(2, 1)},
        {S(1, 5), I(2, 1)},
        {S(1, 11), I(2, 3)},
        // iso and site with the same address lie under the same tensor
        {I(1, 5), I(2, 1)},
        {I(1, 0), D(2, 0)},
        // the tensor above is wrapped into its layer
        {S(2, 6), D(3, 0)},
        {S(2, 8), I(3, 0)},
        {S(2, -1), I(3, 1)},
        // site layer 0 under tensor layer 1
        {S(0, 4), D(1, 1)},
        {S(0, 5), I(1, 1)},
    };
    for (Case const& c : cases) {
        std::vector<vertex> up = net.above(c.below);
        ASSERT_EQ(up.size(), 1u) << c.below;
        EXPECT_EQ(up[0], c.expected) << c.below << " gave " << up[0];
    }
}

TEST(TernaryStructureAbove, TopHasNothingAbove)
{
    RingStub net({0, 2});
    EXPECT_TRUE(net.above(vertex(1, 0, top)).empty());
}

TEST(TernaryStructure, ScaleInvariantAscentNeedsARepeatedLayer)
{
    RingStub net({0, 1});
    EXPECT_EQ(support::error_text([&] { net.scale_inv_ascent(tensor4()); }, "no exception"),
              "Not well-defined unless scale-invariant.");
}
