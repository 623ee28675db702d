// Tensors written and read back: exact for every rank, for the empty tensor, into tensors
// of other shapes, in sequences as the network checkpoint stores them, and over rewrites.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"
#include "tensor_persistence_support.hpp"

using alps::make_pvp;
using alps::hdf5::iarchive;
using alps::hdf5::oarchive;
using persistence_test::dtensor;
using persistence_test::expect_same_tensor;
using persistence_test::random_tensor;
using I = tensor_inspector;

namespace {

// googletest builds this fixture anew for each test. The archives are locals of the test bodies,
// so they are closed before TearDown counts the HDF5 identifiers still open; one left behind by a
// read or a write fails the test that caused it.
class TensorRoundTrip : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(h5test::open_identifiers(), 0); }

    // Takes the target by value and returns it after the read. By default it is an empty tensor; a
    // test passes a filled one to see what the read replaces. Repeated calls within one test write
    // to the same /State/t.
    template <int R>
    dtensor<R> write_and_read(dtensor<R> const& t, dtensor<R> target = dtensor<R>())
    {
        {
            // The inner scope closes the writing archive before the same file is opened for
            // reading.
            oarchive ar(name);
            ar << make_pvp("/State/t", t);
        }
        iarchive ar(name);
        ar >> make_pvp("/State/t", target);
        // The read must leave the archive's context at the root, or later relative paths would
        // resolve in the wrong place.
        EXPECT_EQ(ar.get_context(), "/");
        return target;
    }

    support::ScratchDir dir;
    // Must stay below dir: members are initialised in declaration order and this one calls
    // dir.path().
    std::string const name = dir.path("roundtrip.h5");
};

}  // namespace

TEST_F(TensorRoundTrip, EveryRankComesBackBitForBit)
{
    dtensor<2> two = random_tensor<2>({sigma_in, sigma_out}, {3, 7}, 1);
    dtensor<3> three = random_tensor<3>({left, right, up}, {2, 3, 5}, 2);
    dtensor<4> four = random_tensor<4>({upleft, upright, downleft, downright}, {2, 5, 3, 4}, 3);
    dtensor<2> two_back = write_and_read(two);
    // Goes over the rank 2 tensor already at /State/t, and the rank 4 one then goes over this one,
    // so remnants of a lower rank must not reach the reader.
    dtensor<3> three_back = write_and_read(three);
    dtensor<4> four_back = write_and_read(four);
    expect_same_tensor(two, two_back);
    expect_same_tensor(three, three_back);
    expect_same_tensor(four, four_back);

    // The result is a working tensor: names, dimensions and element access agree.
    EXPECT_EQ(four_back.getNames(), four.getNames());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(four_back.dimension(k), four.dimension(k));
    // The highest index on each leg of dimensions 2, 5, 3 and 4, hence the last of the 120
    // elements in any packed leg order.
    ctarray<int, 4> const idx = (ctarray<int, 0>(), 1, 4, 2, 3);
    auto const plus = persistence_test::plus_config<4>();
    EXPECT_EQ(four_back(plus, idx), four(plus, idx));
    // Doubling is exact in binary floating point, so equality can be demanded afterwards.
    four_back *= 2.0;
    EXPECT_EQ(four_back(plus, idx), 2.0 * four(plus, idx));
    EXPECT_EQ(I::val_tensors(three_back).size(), 1u);
}

TEST_F(TensorRoundTrip, EmptyTensorComesBackEmpty)
{
    dtensor<3> empty;
    // Starts with names, charges, dimensions and one filled block; had the read left any of these
    // alone, the checks below would find it not empty.
    dtensor<3> target = random_tensor<3>({left, right, up}, {2, 2, 2}, 4);
    dtensor<3> back = write_and_read(empty, target);
    EXPECT_EQ(back.size(), 0);
    EXPECT_TRUE(I::name_map(back).empty());
    EXPECT_TRUE(I::val_tensors(back).empty());
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(I::charges(back)[k].empty());
        EXPECT_TRUE(I::dims(back)[k].empty());
    }
    // The extra parentheses keep the macro from splitting its argument at the commas, which here
    // append the three zeros to the empty ctarray.
    EXPECT_EQ(I::grp_tensor(back).shape(), ((ctarray<int, 0>(), 0, 0, 0)));
    EXPECT_EQ(I::total_charge(back), NullGroup::Plus);
}

TEST_F(TensorRoundTrip, ReadingReplacesEveryStoredMemberOfTheTarget)
{
    dtensor<3> stored = random_tensor<3>({left, right, up}, {2, 3, 5}, 5);
    // Differs from stored in names, dimensions and element count (16 against 30). Both have a leg
    // up in the same place, but with dimension 1 here and 5 there.
    dtensor<3> other = random_tensor<3>({sigma_in, sigma_out, up}, {4, 4, 1}, 6);
    dtensor<3> back = write_and_read(stored, other);
    EXPECT_EQ(back.getNames(), ((IndexVector<1, Index>(left), right, up)));
    EXPECT_EQ(back.dimension(0), std::vector<int>{2});
    EXPECT_EQ(back.dimension(1), std::vector<int>{3});
    EXPECT_EQ(back.dimension(2), std::vector<int>{5});
    expect_same_tensor(stored, back);
    // The blocks read own their storage: the one-array layout of a tensor made from legs is
    // not restored, and a block can be given a new shape.
    EXPECT_NO_THROW(I::val_tensors(back)[0].resize((ctarray<int, 0>(), 1, 1, 1)));
}

TEST_F(TensorRoundTrip, StoredTotalChargeIsNotRead)
{
    dtensor<3> t = random_tensor<3>({left, right, up}, {2, 3, 5}, 7);
    {
        oarchive ar(name);
        ar << make_pvp("/a", t) << make_pvp("/b", t);
    }
    {
        h5test::file f(name, true);
        // One copy loses its total charge and the other gets a contradicting text. Both must still
        // equal t, whose charge is Plus, because expect_same_tensor compares that member too.
        f.remove("/a/TotalCharge");
        f.write_string("/b/TotalCharge", "Minus", 5, H5T_STR_NULLTERM);
    }
    iarchive ar(name);
    dtensor<3> a, b;
    ar >> make_pvp("/a", a) >> make_pvp("/b", b);
    expect_same_tensor(t, a);
    expect_same_tensor(t, b);
}

TEST_F(TensorRoundTrip, RewritingAPathWithAnotherShape)
{
    // The same three names in another order and 30 elements against 60, so the rewrite has to
    // replace leg names, dimensions and the size of the stored block together.
    dtensor<3> first = random_tensor<3>({left, right, up}, {2, 3, 5}, 8);
    dtensor<3> second = random_tensor<3>({up, left, right}, {4, 3, 5}, 9);
    {
        oarchive ar(name);
        ar << make_pvp("/State/top", first);
    }
    {
        oarchive ar(name);
        ar << make_pvp("/State/top", second);
    }
    iarchive ar(name);
    dtensor<3> back;
    ar >> make_pvp("/State/top", back);
    expect_same_tensor(second, back);
}

TEST_F(TensorRoundTrip, SequencesOfTensorsAsTheCheckpointStoresThem)
{
    std::vector<dtensor<4>> isos = {random_tensor<4>({up, downleft, downm, downright}, {3, 2, 2, 2}, 10),
                                    random_tensor<4>({up, downleft, downm, downright}, {4, 3, 3, 3}, 11)};
    // The inner lists have lengths 1 and 2, so a reader that assumed equal lengths would fail.
    std::vector<std::vector<dtensor<4>>> per_layer = {
        {isos[0]}, {isos[1], random_tensor<4>({upleft, upright, downleft, downright}, {2, 3, 2, 3}, 12)}};
    {
        oarchive ar(name);
        // Makes the relative names below resolve under /State. It is declared after the archive
        // and so destroyed before it.
        alps::hdf5::context_guard state(ar, "/State");
        ar << make_pvp("layers", 2) << make_pvp("chi_", std::vector<int>{3, 4}) << make_pvp("isos", isos)
           << make_pvp("dets", std::vector<dtensor<4>>()) << make_pvp("finite", per_layer);
    }
    {
        h5test::file f(name);
        EXPECT_TRUE(f.attribute("/State/isos", "length").native_ulong);              // the archive's sequences
        EXPECT_TRUE(f.attribute("/State/isos/1/val_tensors", "length").native_int);  // inside a tensor
        EXPECT_EQ(f.dataset("/State/dets").space, H5S_NULL);
        EXPECT_TRUE(f.attribute("/State/finite/1", "length").native_ulong);
    }
    iarchive ar(name);
    // Wrong sizes on purpose: the reads must shrink 5 elements to 2, and 1 to none.
    std::vector<dtensor<4>> isos_back(5), dets_back(1);
    std::vector<std::vector<dtensor<4>>> per_layer_back;
    ar >> make_pvp("/State/isos", isos_back) >> make_pvp("/State/dets", dets_back) >>
        make_pvp("/State/finite", per_layer_back);
    // ASSERT instead of EXPECT, since the lines below index into the vector.
    ASSERT_EQ(isos_back.size(), 2u);
    expect_same_tensor(isos[0], isos_back[0]);
    expect_same_tensor(isos[1], isos_back[1]);
    EXPECT_TRUE(dets_back.empty());
    ASSERT_EQ(per_layer_back.size(), 2u);
    ASSERT_EQ(per_layer_back[1].size(), 2u);
    expect_same_tensor(per_layer[1][1], per_layer_back[1][1]);
}
