// Leg names: the 69 texts and values belong to the checkpoint format, so they are pinned here
// one by one, together with the two conversion failures and their exact messages.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "error_text.hpp"
#include "index_enum.hpp"

namespace {

// Pins the conversion between leg names and their texts against a table that spells out the number
// and text of each name. The first test walks the table in both directions, and the next two check
// the exact messages for a text or a value that matches no name. The last two fix what follows
// from the numbers themselves: which name a default-initialised variable holds and the order in
// which a map keyed by names is walked. Renumbering or respelling a name therefore fails here even
// if the two conversions still agree with each other.
struct NameCase {
    Index name;
    int value;
    const char* text;
};

// Written out from the name list of the format, independently of the header's table.
const NameCase kAllNames[] = {
    {iso1_up, 0, "iso1_up"},
    {right, 1, "right"},
    {ext3a, 2, "ext3a"},
    {ext3b, 3, "ext3b"},
    {downrightp, 4, "downrightp"},
    {iso1_downm, 5, "iso1_downm"},
    {det1_upright, 6, "det1_upright"},
    {det1_downleft, 7, "det1_downleft"},
    {Bout, 8, "Bout"},
    {topp_right, 9, "topp_right"},
    {internal, 10, "internal"},
    {det1p_upright, 11, "det1p_upright"},
    {Bin, 12, "Bin"},
    {ext3dead, 13, "ext3dead"},
    {Aout, 14, "Aout"},
    {det1p_downright, 15, "det1p_downright"},
    {rho_si1, 16, "rho_si1"},
    {iso2p_downleft, 17, "iso2p_downleft"},
    {iso1p_downleft, 18, "iso1p_downleft"},
    {det1_upleft, 19, "det1_upleft"},
    {upleft, 20, "upleft"},
    {iso2p_downright, 21, "iso2p_downright"},
    {iso2p_downm, 22, "iso2p_downm"},
    {iso1_downleft, 23, "iso1_downleft"},
    {det1p_upleft, 24, "det1p_upleft"},
    {rho_so1, 25, "rho_so1"},
    {inner, 26, "inner"},
    {rho_so2, 27, "rho_so2"},
    {sigma_in, 28, "sigma_in"},
    {rho_si2, 29, "rho_si2"},
    {iso2_downleft, 30, "iso2_downleft"},
    {iso1_downright, 31, "iso1_downright"},
    {Din, 32, "Din"},
    {topp_up, 33, "topp_up"},
    {downleftp, 34, "downleftp"},
    {downmp, 35, "downmp"},
    {iso2_up, 36, "iso2_up"},
    {iso1p_downright, 37, "iso1p_downright"},
    {Cin, 38, "Cin"},
    {so1, 39, "so1"},
    {si1, 40, "si1"},
    {so3, 41, "so3"},
    {Ain, 42, "Ain"},
    {downm, 43, "downm"},
    {so4, 44, "so4"},
    {iso1p_downm, 45, "iso1p_downm"},
    {upright, 46, "upright"},
    {iso2_downright, 47, "iso2_downright"},
    {downright, 48, "downright"},
    {topp_left, 49, "topp_left"},
    {op_so1, 50, "op_so1"},
    {op_so2, 51, "op_so2"},
    {si3, 52, "si3"},
    {si2, 53, "si2"},
    {det1p_downleft, 54, "det1p_downleft"},
    {Dout, 55, "Dout"},
    {Cout, 56, "Cout"},
    {si4, 57, "si4"},
    {iso2p_up, 58, "iso2p_up"},
    {op_si2, 59, "op_si2"},
    {up, 60, "up"},
    {op_si1, 61, "op_si1"},
    {so2, 62, "so2"},
    {iso1p_up, 63, "iso1p_up"},
    {downleft, 64, "downleft"},
    {iso2_downm, 65, "iso2_downm"},
    {sigma_out, 66, "sigma_out"},
    {det1_downright, 67, "det1_downright"},
    {left, 68, "left"},
};

}  // namespace

TEST(IndexName, EveryNameHasItsValueAndTextBothWays)
{
    // Ties the table to the full count, so a dropped row cannot silently leave a name unchecked.
    // The assertion ends the test at once if the count is off.
    ASSERT_EQ(sizeof(kAllNames) / sizeof(kAllNames[0]), 69u);
    std::set<std::string> texts;
    for (NameCase const& c : kAllNames) {
        EXPECT_EQ(static_cast<int>(c.name), c.value) << c.text;
        EXPECT_EQ(IndexName(c.name), c.text);
        EXPECT_EQ(IndexName(std::string(c.text)), c.name);
        // A round trip starting from the bare number: 20 becomes "upleft", which must convert back
        // to 20.
        EXPECT_EQ(IndexName(IndexName(static_cast<Index>(c.value))), static_cast<Index>(c.value));
        texts.insert(c.text);
    }
    // A set keeps one copy of equal texts, so a size of 69 proves that no two rows share a text.
    EXPECT_EQ(texts.size(), 69u);
}

TEST(IndexName, UnknownTextFailsWithTheTextInTheMessage)
{
    struct Bad {
        std::string text;
        std::string message;
    };
    // Near misses of real names, each of which must be refused and repeated unchanged in the
    // message. For " left" the two blanks after the colon are the message's own and the one
    // belonging to the text.
    const Bad cases[] = {
        {"Left", "Unknown index: Left"},                                     // case-sensitive
        {"left ", "Unknown index: left "},                                   // no trimming
        {" left", "Unknown index:  left"},         {"", "Unknown index: "},  // the blank after the colon stays
        {"topp_si1", "Unknown index: topp_si1"},                             // composed names exist only when listed
        {"iso1_up\n", "Unknown index: iso1_up\n"},
    };
    for (Bad const& c : cases) {
        // The second argument stands in for the message when nothing is thrown. It equals none of
        // the expected messages, so a conversion that wrongly succeeds fails the comparison.
        EXPECT_EQ(support::error_text([&] { IndexName(c.text); }, "<no exception>"), c.message)
            << "for '" << c.text << "'";
    }
}

// Valid values run from 0 to 68. The test takes the first value past the end, one below the start
// and one far outside; unlike the message for an unknown text, this one does not repeat the input.
TEST(IndexName, ValueOutsideTheEnumerationFails)
{
    EXPECT_EQ(support::error_text([] { IndexName(static_cast<Index>(69)); }, "<no exception>"), "Unknown index.");
    EXPECT_EQ(support::error_text([] { IndexName(static_cast<Index>(-1)); }, "<no exception>"), "Unknown index.");
    EXPECT_EQ(support::error_text([] { IndexName(static_cast<Index>(1000)); }, "<no exception>"), "Unknown index.");
    // The last valid value still converts, which catches an upper bound set one too low.
    EXPECT_EQ(IndexName(static_cast<Index>(68)), "left");
}

TEST(IndexName, DefaultNameIsTheFirstEnumerator)
{
    // Empty braces set the variable to zero, and zero is the value of iso1_up. Giving that number
    // to another name would change what default-initialised legs mean.
    Index defaulted{};
    EXPECT_EQ(defaulted, iso1_up);
}

TEST(IndexName, MapsIterateInEnumerationOrder)
{
    // The map compares keys by their numeric values, so neither the insertion order nor the
    // spelling matters: right (1), up (60), left (68). Code that walks such a map takes its order
    // from the numbering.
    std::map<Index, int> legs{{left, 0}, {right, 1}, {up, 2}};
    auto it = legs.begin();
    EXPECT_EQ(it->first, right);
    ++it;
    EXPECT_EQ(it->first, up);
    ++it;
    EXPECT_EQ(it->first, left);
    // so1 (39) before si1 (40): the order is not alphabetical.
    std::map<Index, int> ops{{si1, 0}, {so1, 1}};
    EXPECT_EQ(ops.begin()->first, so1);
}
