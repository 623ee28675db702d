// The reading side of the small pieces: leg names, Ztwo charges, the two forms of the
// sequence reader and the map reader, on files written directly with the C API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"
#include "tensor_persistence_support.hpp"

using alps::make_pvp;
using alps::hdf5::iarchive;
using alps::hdf5::oarchive;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Same life cycle as any googletest fixture: a new object, and so a new file name, for each test.
// Several tests here make reads throw, so the identifier count in TearDown also shows that a read
// abandoned by an exception closed what it had opened.
class PersistenceRoutines : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(h5test::open_identifiers(), 0); }
    support::ScratchDir dir;
    std::string const name = dir.path("routines.h5");
};

}  // namespace

// A leg name is matched as a whole, with case and blanks significant. A text that matches none
// throws an error quoting it and leaves the target as it was.
TEST_F(PersistenceRoutines, LegNamesReadOnlyTheirExactTexts)
{
    {
        h5test::file f = h5test::file::create(name);
        f.write_string("/ok", "downleft", 8, H5T_STR_NULLTERM);
        f.write_string("/capital", "Downleft", 8, H5T_STR_NULLTERM);
        f.write_string("/blank", "downleft ", 9, H5T_STR_NULLTERM);
        // Eight characters in a field of twelve; the blank in the entry above, by contrast, is a
        // stored character and counts.
        f.write_string("/padded", "downleft", 12, H5T_STR_NULLPAD);
    }
    iarchive ar(name);
    Index v = up;
    ar >> make_pvp("/ok", v);
    EXPECT_EQ(v, downleft);
    ar >> make_pvp("/padded", v);  // padding is no part of the text
    EXPECT_EQ(v, downleft);
    // Set back to up, because the reads above left downleft; otherwise a refused read that still
    // assigned downleft would go unnoticed by the last check.
    v = up;
    EXPECT_EQ(support::error_text([&] { ar >> make_pvp("/capital", v); }, ""), "Unknown index: Downleft");
    EXPECT_EQ(support::error_text([&] { ar >> make_pvp("/blank", v); }, ""), "Unknown index: downleft ");
    EXPECT_EQ(v, up);  // unchanged by a refused text
}

TEST_F(PersistenceRoutines, ZtwoChargesReadOneAsPlusAndAnythingElseAsMinus)
{
    {
        h5test::file f = h5test::file::create(name);
        int i = 0;
        // Gives /z0 = 1, /z1 = 0, /z2 = 2 and /z3 = -1. The last two tell a test for exactly one
        // from a test for nonzero, which would turn them into Plus.
        for (int stored : {1, 0, 2, -1}) f.write_scalar("/z" + std::to_string(i++), H5T_NATIVE_INT, stored);
    }
    iarchive ar(name);
    std::vector<Ztwo::charge> read;
    for (int i = 0; i < 4; ++i) {
        // Starts as Plus, so the three Minus results can come from nothing but the read.
        Ztwo::charge c = Ztwo::Plus;
        ar >> make_pvp("/z" + std::to_string(i), c);
        read.push_back(c);
    }
    EXPECT_EQ(read, (std::vector<Ztwo::charge>{Ztwo::Plus, Ztwo::Minus, Ztwo::Minus, Ztwo::Minus}));
}

// An output iterator has no end to compare with, so this form takes its count from the length
// attribute and checks it against the members of the group before appending.
TEST_F(PersistenceRoutines, AppendingReaderTakesTheStoredLength)
{
    {
        h5test::file f = h5test::file::create(name);
        f.write_string("/c/0", "Plus", 4, H5T_STR_NULLTERM);
        f.write_string("/c/1", "whatever", 8, H5T_STR_NULLTERM);  // charges are not opened
        f.write_attribute("/c", "length", H5T_NATIVE_INT, 2);
        // One member is stored but the length says 0: the attribute decides, and nothing is
        // appended.
        f.write_string("/zero/0", "Plus", 4, H5T_STR_NULLTERM);
        f.write_attribute("/zero", "length", H5T_NATIVE_INT, 0);
        f.write_string("/long/0", "Plus", 4, H5T_STR_NULLTERM);
        f.write_attribute("/long", "length", H5T_NATIVE_INT, 1000000);
        f.write_string("/negative/0", "Plus", 4, H5T_STR_NULLTERM);
        f.write_attribute("/negative", "length", H5T_NATIVE_INT, -1);
    }
    iarchive ar(name);
    // One element to begin with, so reading the two of /c gives 3. The element type is spelled out
    // in the calls because the value_type of a back_insert_iterator is void.
    std::vector<NullGroup::charge> charges(1, NullGroup::Plus);
    deserialize_vector<NullGroup::charge>(ar, "/c", std::back_inserter(charges));
    EXPECT_EQ(charges.size(), 3u);  // appended to what was there
    deserialize_vector<NullGroup::charge>(ar, "/zero", std::back_inserter(charges));
    EXPECT_EQ(charges.size(), 3u);
    // A count the group cannot hold is refused before anything is appended.
    EXPECT_THAT(support::error_text(
                    [&] { deserialize_vector<NullGroup::charge>(ar, "/long", std::back_inserter(charges)); }, ""),
                HasSubstr("/long: length 1000000 but only 1 members stored"));
    EXPECT_THAT(support::error_text(
                    [&] { deserialize_vector<NullGroup::charge>(ar, "/negative", std::back_inserter(charges)); }, ""),
                HasSubstr("/negative: negative length -1"));
    EXPECT_THAT(support::error_text(
                    [&] { deserialize_vector<NullGroup::charge>(ar, "/absent", std::back_inserter(charges)); }, ""),
                StartsWith("unknown path: /absent"));
    // Still 3 after the three refused reads, so none of them appended a part of its sequence.
    EXPECT_EQ(charges.size(), 3u);
}

// With a range given, the reader first fills each slot from the element of that number and
// compares the length last. Which error appears therefore depends on whether the range is shorter
// or longer than the stored sequence.
TEST_F(PersistenceRoutines, FixedRangeReaderFillsTheSlotsThenComparesTheLength)
{
    {
        oarchive ar(name);
        std::vector<std::vector<int>> five = {{1}, {2, 3}, {}, {4}, {5}};
        serialize_vector(ar, "/dims", five.begin(), five.end());
        std::vector<std::vector<int>> two = {{1}, {2}};
        serialize_vector(ar, "/short", two.begin(), two.end());
        std::vector<NullMap<NullGroup::charge>> maps(2);
        serialize_vector(ar, "/maps", maps.begin(), maps.end());
    }
    iarchive ar(name);
    // Four slots for five stored lists: elements 0 to 3 are read, and then 4 against 5 raises the
    // error.
    std::vector<int> slots[4];
    EXPECT_EQ(support::error_text([&] { deserialize_vector(ar, "/dims", slots, slots + 4); }, ""),
              "Output vector and stored vector differ in length.");
    EXPECT_EQ(slots[1], (std::vector<int>{2, 3}));  // filled before the test
    EXPECT_TRUE(slots[2].empty());                  // a null dataspace is the empty list
    EXPECT_EQ(slots[3], (std::vector<int>{4}));
    // Three slots for two stored lists: the read of element 2 fails before the lengths are
    // compared, hence the other message.
    std::vector<int> three[3];
    EXPECT_THAT(support::error_text([&] { deserialize_vector(ar, "/short", three, three + 3); }, ""),
                StartsWith("unknown path: /short/2"));
    // With NullMap elements the surplus third slot raises no unknown path; the comparison of 3
    // with the stored 2 is what catches it.
    NullMap<NullGroup::charge> two_maps[2], three_maps[3];
    EXPECT_NO_THROW(deserialize_vector(ar, "/maps", two_maps, two_maps + 2));
    EXPECT_EQ(support::error_text([&] { deserialize_vector(ar, "/maps", three_maps, three_maps + 3); }, ""),
              "Output vector and stored vector differ in length.");
    // Holds although three of the reads above threw, so the context is restored on the error path
    // too.
    EXPECT_EQ(ar.get_context(), "/");
}

TEST_F(PersistenceRoutines, MapReaderLetsTheLaterEntryWin)
{
    {
        h5test::file f = h5test::file::create(name);
        // The key up occurs twice, with 0 in pair0 and 2 in pair2. Entries are taken in the order
        // of their numbers, so up ends as 2.
        std::pair<char const*, int> const entries[] = {{"up", 0}, {"left", 1}, {"up", 2}};
        for (int k = 0; k < 3; ++k) {
            std::string const base = "/m/pair" + std::to_string(k);
            f.write_string(base + "/key", entries[k].first, std::strlen(entries[k].first), H5T_STR_NULLTERM);
            f.write_scalar(base + "/value", H5T_NATIVE_INT, entries[k].second);
        }
        f.write_attribute("/m", "length", H5T_NATIVE_INT, 3);
    }
    iarchive ar(name);
    // A key that is not in the file shows whether the reader merges into the map or empties it.
    std::map<Index, int> m = {{so2, 9}};
    deserialize_map(ar, "/m", m);
    EXPECT_EQ(m, (std::map<Index, int>{{so2, 9}, {up, 2}, {left, 1}}));  // not cleared first
}

// Rewriting a sequence of three with one element sets the length to 1 but leaves /c/1 and /c/2 in
// the group. A reader must go by the length and not by the number of members.
TEST_F(PersistenceRoutines, ShorterRewriteLeavesSurplusElementsThatNoReaderUses)
{
    std::vector<NullGroup::charge> three(3, NullGroup::Plus), one(1, NullGroup::Plus);
    {
        oarchive ar(name);
        serialize_vector(ar, "/c", three.begin(), three.end());
    }
    {
        oarchive ar(name);
        serialize_vector(ar, "/c", one.begin(), one.end());
    }
    {
        h5test::file f(name);
        // Members beyond the length are accepted, unlike a length beyond the members, which the
        // appending reader refuses.
        EXPECT_EQ(f.members("/c").size(), 3u);
        EXPECT_EQ(f.attribute_integer("/c", "length"), 1);
    }
    iarchive ar(name);
    std::vector<NullGroup::charge> back;
    deserialize_vector<NullGroup::charge>(ar, "/c", std::back_inserter(back));
    EXPECT_EQ(back.size(), 1u);
}
