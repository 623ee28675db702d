// The stored layout of tensors, blocks, leg names, sequences and maps, inspected with the
// HDF5 C API: member names, the order in which they are made, datatypes, string sizes,
// length attributes and null dataspaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"
#include "tensor_persistence_support.hpp"

using alps::make_pvp;
using alps::hdf5::iarchive;
using alps::hdf5::oarchive;
using persistence_test::dtensor;

namespace {

// Every object below `root`, as paths.
void collect(h5test::file const& f, std::string const& root, std::vector<std::string>& out)
{
    // Depth first, each group listed ahead of its own members; `root` itself is left out. Datasets
    // have no members, so the recursion stops at them.
    for (std::string const& m : f.members(root)) {
        std::string const p = root + "/" + m;
        out.push_back(p);
        if (f.is_group(p)) collect(f, p, out);
    }
}

// The datasets below `root` in the order their data were written.
std::vector<std::string> datasets_in_write_order(h5test::file const& f, std::string const& root)
{
    std::vector<std::string> paths;
    collect(f, root, paths);
    std::vector<std::pair<haddr_t, std::string>> by_offset;
    // Groups hold no raw data and so have no offset to sort by; they are left out here and checked
    // by name elsewhere.
    for (std::string const& p : paths)
        if (f.is_dataset(p)) by_offset.emplace_back(f.data_offset(p), p);
    // Pairs compare by offset first. This stands for the write order as long as later data lands
    // at higher offsets, as in a file written once from scratch, so do not use it on a file that
    // has been updated.
    std::sort(by_offset.begin(), by_offset.end());
    std::vector<std::string> ordered;
    for (auto const& entry : by_offset) ordered.push_back(entry.second);
    return ordered;
}

// The example tensor: legs left, right, up at positions 0, 1, 2 with dimensions 2, 3, 5.
dtensor<3> example_tensor()
{
    dtensor<3> t((PIndex<NullGroup>(left, 2), PIndex<NullGroup>(right, 3), PIndex<NullGroup>(up, 5)), NullGroup::Plus);
    simple_tensor<double, 3>& block = t(persistence_test::plus_config<3>());
    // Steps of a quarter from -3.0 to 4.25 are exact in binary, so the stored values can be
    // compared with ==. The flat index is row-major: element (1, 2, 4) is 1 * 15 + 2 * 5 + 4 = 29.
    for (int i = 0; i < 30; ++i) block[i] = 0.25 * i - 3.0;
    return t;
}

// For non-empty lists: an empty one is stored with a null dataspace and would fail the H5S_SIMPLE
// check, so the tests look at those separately.
void expect_int_array(h5test::file const& f, std::string const& path, std::vector<int> const& values)
{
    auto const info = f.dataset(path);
    EXPECT_TRUE(info.native_int) << path;
    EXPECT_EQ(info.space, H5S_SIMPLE) << path;
    EXPECT_EQ(info.dims, (std::vector<hsize_t>{values.size()})) << path;
    EXPECT_EQ(f.ints(path), values) << path;
}

// The stored size must equal the text length, with no room for a terminator: "Plus" takes 4 bytes.
// A variable-length string would read back the same but is a different layout, so it is ruled out.
void expect_text(h5test::file const& f, std::string const& path, std::string const& text)
{
    auto const info = f.dataset(path);
    EXPECT_EQ(info.type_class, H5T_STRING) << path;
    EXPECT_FALSE(info.variable_string) << path;
    EXPECT_EQ(info.size, text.size()) << path;
    EXPECT_EQ(info.space, H5S_SCALAR) << path;
    EXPECT_EQ(f.string_bytes(path), text) << path;
}

// Compares the whole list of attribute names, so an additional attribute on the group fails as
// well as a missing length.
void expect_length(h5test::file const& f, std::string const& group, long long n)
{
    EXPECT_EQ(f.attribute_names(group), (std::vector<std::string>{"length"})) << group;
    auto const info = f.attribute(group, "length");
    EXPECT_TRUE(info.native_int) << group;  // signed 32-bit inside a tensor group
    EXPECT_EQ(info.space, H5S_SCALAR) << group;
    EXPECT_EQ(f.attribute_integer(group, "length"), n) << group;
}

// `dir` must stay declared before `name`: members are initialised in order of declaration, and
// `name` is built from `dir`. googletest creates a new fixture object for each test.
class TensorLayout : public testing::Test {
protected:
    support::ScratchDir dir;
    std::string const name = dir.path("tensor.h5");
};

}  // namespace

TEST_F(TensorLayout, ExampleTensorGroupIsExactlyTheDocumentedOne)
{
    dtensor<3> t = example_tensor();
    {
        // The archive must be gone before the file is inspected, hence the scope.
        oarchive ar(name);
        ar << make_pvp("/P", t);
    }
    h5test::file f(name);
    // The order is part of the expectation: shape before data, key before value, and the leg names
    // after everything else.
    std::vector<std::string> const datasets = {"/P/grp_tensor/shape/data",
                                               "/P/grp_tensor/data",
                                               "/P/val_tensors/0/shape/data",
                                               "/P/val_tensors/0/data",
                                               "/P/charges/0/0",
                                               "/P/charges/1/0",
                                               "/P/charges/2/0",
                                               "/P/charge_maps/0/dummy",
                                               "/P/charge_maps/1/dummy",
                                               "/P/charge_maps/2/dummy",
                                               "/P/dims/0",
                                               "/P/dims/1",
                                               "/P/dims/2",
                                               "/P/TotalCharge",
                                               "/P/name_map/pair0/key",
                                               "/P/name_map/pair0/value",
                                               "/P/name_map/pair1/key",
                                               "/P/name_map/pair1/value",
                                               "/P/name_map/pair2/key",
                                               "/P/name_map/pair2/value"};
    EXPECT_EQ(datasets_in_write_order(f, "/P"), datasets);
    // Groups are added here and both lists sorted, because for this check only the set of paths
    // counts; the write order was compared above.
    std::vector<std::string> everything = datasets;
    for (char const* group : {"/P/grp_tensor", "/P/grp_tensor/shape", "/P/val_tensors", "/P/val_tensors/0",
                              "/P/val_tensors/0/shape", "/P/charges", "/P/charges/0", "/P/charges/1", "/P/charges/2",
                              "/P/charge_maps", "/P/charge_maps/0", "/P/charge_maps/1", "/P/charge_maps/2", "/P/dims",
                              "/P/name_map", "/P/name_map/pair0", "/P/name_map/pair1", "/P/name_map/pair2"})
        everything.push_back(group);
    std::sort(everything.begin(), everything.end());
    std::vector<std::string> stored;
    collect(f, "/P", stored);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, everything);                                                  // nothing more, nothing less
    EXPECT_EQ(f.members("/P/charges"), (std::vector<std::string>{"0", "1", "2"}));  // and nothing else

    // One charge per leg gives a 1 x 1 x 1 sector table, and its single entry is the number of the
    // block, 0.
    expect_int_array(f, "/P/grp_tensor/shape/data", {1, 1, 1});
    expect_int_array(f, "/P/grp_tensor/data", {0});

    expect_int_array(f, "/P/val_tensors/0/shape/data", {2, 3, 5});
    auto const data = f.dataset("/P/val_tensors/0/data");
    EXPECT_TRUE(data.native_double);
    EXPECT_EQ(data.dims, (std::vector<hsize_t>{30}));
    std::vector<double> values;
    for (int i = 0; i < 30; ++i) values.push_back(0.25 * i - 3.0);
    EXPECT_EQ(f.doubles("/P/val_tensors/0/data"), values);  // row-major, the last leg fastest
    expect_length(f, "/P/val_tensors", 1);

    // A std::string loop variable is needed, since "+" cannot join two character literals.
    for (std::string k : {"0", "1", "2"}) {
        expect_text(f, "/P/charges/" + k + "/0", "Plus");
        expect_length(f, "/P/charges/" + k, 1);
        expect_text(f, "/P/charge_maps/" + k + "/dummy", "This is a dummy.");
    }
    expect_length(f, "/P/charge_maps", 3);
    expect_int_array(f, "/P/dims/0", {2});
    expect_int_array(f, "/P/dims/1", {3});
    expect_int_array(f, "/P/dims/2", {5});
    expect_length(f, "/P/dims", 3);
    expect_text(f, "/P/TotalCharge", "Plus");

    // Keys in enumerator order: right = 1, up = 60, left = 68.
    expect_text(f, "/P/name_map/pair0/key", "right");
    expect_text(f, "/P/name_map/pair1/key", "up");
    expect_text(f, "/P/name_map/pair2/key", "left");
    // The pair number says nothing about the leg position: left is the last pair but sits at
    // position 0 of the tensor.
    for (auto const& [pair, position] :
         std::vector<std::pair<std::string, int>>{{"pair0", 1}, {"pair1", 2}, {"pair2", 0}}) {
        auto const value = f.dataset("/P/name_map/" + pair + "/value");
        EXPECT_TRUE(value.native_int);
        EXPECT_EQ(value.space, H5S_SCALAR);
        EXPECT_EQ(f.ints("/P/name_map/" + pair + "/value"), (std::vector<int>{position}));
    }
    expect_length(f, "/P/name_map", 3);
    // The tensor's own group has no length or other attribute; those belong to the sequences and
    // the map inside it.
    EXPECT_TRUE(f.attribute_names("/P").empty());
}

TEST_F(TensorLayout, WritingAgainGivesTheSameGroup)
{
    dtensor<3> t = example_tensor();
    std::vector<std::string> first;
    std::vector<haddr_t> addresses;
    {
        oarchive ar(name);
        ar << make_pvp("/State/top", t);
    }
    {
        h5test::file f(name);
        collect(f, "/State/top", first);
        // Addresses are kept in the order of `first`, so that entry i of both lists describes the
        // same object later on.
        for (auto const& p : first) addresses.push_back(f.address(p));
    }
    {
        oarchive ar(name);  // the checkpoint's update: every member written anew, in place
        ar << make_pvp("/State/top", t);
    }
    h5test::file f(name);
    std::vector<std::string> second;
    collect(f, "/State/top", second);
    EXPECT_EQ(second, first);
    // An unchanged address means the second write went into the existing object; deleting and
    // creating it anew could give the same names and still move it.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(f.address(first[i]), addresses[i]) << first[i];
}

TEST_F(TensorLayout, EmptyTensorStoresEmptySequences)
{
    dtensor<3> empty;
    {
        oarchive ar(name);
        ar << make_pvp("/E", empty);
    }
    h5test::file f(name);
    // The rank is fixed by the type, so the shape keeps its three entries, all 0, and is an
    // ordinary dataset; it is the sector data that has nothing to store.
    expect_int_array(f, "/E/grp_tensor/shape/data", {0, 0, 0});
    auto const sector_data = f.dataset("/E/grp_tensor/data");
    EXPECT_TRUE(sector_data.native_int);
    EXPECT_EQ(sector_data.space, H5S_NULL);
    EXPECT_TRUE(f.members("/E/val_tensors").empty());
    expect_length(f, "/E/val_tensors", 0);
    expect_length(f, "/E/charges/2", 0);
    // The outer lists for charge maps and dimensions still have one member per leg, 3 in all,
    // while blocks, the charges of a leg and leg names drop to 0.
    expect_length(f, "/E/charge_maps", 3);
    EXPECT_EQ(f.dataset("/E/dims/1").space, H5S_NULL);
    expect_length(f, "/E/dims", 3);
    expect_length(f, "/E/name_map", 0);
}

TEST_F(TensorLayout, BlocksStoreOnlyTheirOwnElements)
{
    // Two blocks carved out of one shared array: each stores its own region.
    BlockAllocator<double> family(12, true);
    // The shapes hold 1 * 2 * 2 = 4 and 2 * 1 * 4 = 8 elements and together use up the 12 of the
    // shared array.
    ctarray<int, 3> small_shape = (ctarray<int, 0>(), 1, 2, 2);
    ctarray<int, 3> large_shape = (ctarray<int, 0>(), 2, 1, 4);
    simple_tensor<double, 3> first(small_shape, family.child(4));
    simple_tensor<double, 3> second(large_shape, family.child(8));
    // The two blocks get separate number ranges, so an element stored from the neighbour's region
    // would stand out.
    for (int i = 0; i < 4; ++i) first[i] = 100 + i;
    for (int i = 0; i < 8; ++i) second[i] = 200 + i;
    simple_tensor<double, 4> zero_extent;
    // One extent of 0 makes the block empty, but the other three must survive the round trip, so
    // the shape is stored even when the data is null.
    zero_extent.resize((ctarray<int, 0>(), 3, 0, 2, 1));
    {
        oarchive ar(name);
        ar << make_pvp("/first", first) << make_pvp("/second", second) << make_pvp("/zero", zero_extent);
    }
    {
        h5test::file f(name);
        expect_int_array(f, "/first/shape/data", {1, 2, 2});
        EXPECT_EQ(f.doubles("/first/data"), (std::vector<double>{100, 101, 102, 103}));
        EXPECT_EQ(f.doubles("/second/data"), (std::vector<double>{200, 201, 202, 203, 204, 205, 206, 207}));
        expect_int_array(f, "/zero/shape/data", {3, 0, 2, 1});
        auto const none = f.dataset("/zero/data");
        EXPECT_TRUE(none.native_double);
        EXPECT_EQ(none.space, H5S_NULL);
        EXPECT_LT(f.data_offset("/second/shape/data"), f.data_offset("/second/data"));  // shape first
    }
    iarchive ar(name);
    simple_tensor<double, 3> back;
    simple_tensor<double, 4> zero_back;
    ar >> make_pvp("/second", back) >> make_pvp("/zero", zero_back);
    EXPECT_EQ(back.shape(), large_shape);
    // Row-major strides for (2, 1, 4): 1 for the last leg, 1 * 4 = 4 for the middle one and 4 * 1
    // = 4 for the first.
    EXPECT_EQ(back.strides(), ((ctarray<int, 0>(), 4, 4, 1)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], 200 + i);
    EXPECT_EQ(zero_back.shape(), ((ctarray<int, 0>(), 3, 0, 2, 1)));
    EXPECT_EQ(zero_back.size(), 0);
    // A block read back owns its storage alone: it can be resized.
    EXPECT_NO_THROW(back.resize((ctarray<int, 0>(), 1, 1, 1)));
}

TEST_F(TensorLayout, LegNamesChargesSequencesAndMaps)
{
    std::vector<NullGroup::charge> three_charges(3, NullGroup::Plus);
    std::map<Index, int> m = {{si1, 0}, {so1, 1}};
    {
        oarchive ar(name);
        ar << make_pvp("/leg", downleft) << make_pvp("/composed", iso1_up);
        // Unlike the NullGroup charge, which is stored as text, these are stored as integers.
        ar << make_pvp("/z/plus", Ztwo::Plus) << make_pvp("/z/minus", Ztwo::Minus);
        // The path has no leading slash, yet the members are looked up below under /charges/1:
        // outside any group it counts from the root.
        serialize_vector(ar, "charges/1", three_charges.begin(), three_charges.end());
        serialize_map(ar, "map", m);
        // Eleven lists are the fewest that give a two-digit member name, and clearing number 3
        // puts an empty list in the middle.
        std::vector<std::vector<int>> lists(11, std::vector<int>{7});
        lists[3].clear();
        serialize_vector(ar, "lists", lists.begin(), lists.end());
    }
    h5test::file f(name);
    expect_text(f, "/leg", "downleft");
    expect_text(f, "/composed", "iso1_up");
    EXPECT_TRUE(f.dataset("/z/plus").native_int);
    EXPECT_EQ(f.ints("/z/plus"), (std::vector<int>{1}));  // the reverse of the enumerator values
    EXPECT_EQ(f.ints("/z/minus"), (std::vector<int>{0}));
    EXPECT_EQ(f.members("/charges/1"), (std::vector<std::string>{"0", "1", "2"}));
    for (std::string k : {"0", "1", "2"}) expect_text(f, "/charges/1/" + k, "Plus");
    expect_length(f, "/charges/1", 3);
    expect_text(f, "/map/pair0/key", "so1");  // so1 = 39 comes before si1 = 40
    EXPECT_EQ(f.ints("/map/pair0/value"), (std::vector<int>{1}));
    expect_text(f, "/map/pair1/key", "si1");
    EXPECT_EQ(f.ints("/map/pair1/value"), (std::vector<int>{0}));
    expect_length(f, "/map", 2);
    EXPECT_TRUE(f.is_dataset("/lists/10"));  // "10", not "010"
    // An empty list is still a member of its own with a null dataspace, so the lists after it keep
    // their numbers and the length stays 11.
    EXPECT_EQ(f.dataset("/lists/3").space, H5S_NULL);
    expect_length(f, "/lists", 11);
}
