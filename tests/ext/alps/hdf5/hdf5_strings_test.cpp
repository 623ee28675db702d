// Texts written by other HDF5 writers (the C API directly), in every fixed-length padding,
// of exactly the text's length and one byte longer, read back without losing or adding a
// character.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "alps/hdf5/archive.hpp"
#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"

using alps::hdf5::iarchive;

namespace {

// `size` is the length of the stored type, which may exceed bytes.size(); `expected` is what must
// come back, and `what` only labels a failure.
struct StringCase {
    char const* what;
    std::string bytes;  // what is stored, zero-padded to `size`
    std::size_t size;
    H5T_str_t pad;
    std::string expected;
};

}  // namespace

TEST(Hdf5Strings, ForeignFixedLengthStringsReadBackExactly)
{
    // "downleft" has 8 characters, so at size 8 no terminator fits even under NULLTERM: a reader
    // that reserves the last byte for one would return "downlef". At size 9 the extra zero byte
    // must not end up in the text.
    StringCase const cases[] = {
        {"NULLTERM, exact length (the archive's own form)", "downleft", 8, H5T_STR_NULLTERM, "downleft"},
        {"NULLTERM, one byte longer", "downleft", 9, H5T_STR_NULLTERM, "downleft"},
        {"NULLPAD, exact length", "downleft", 8, H5T_STR_NULLPAD, "downleft"},
        {"NULLPAD, one byte longer", "downleft", 9, H5T_STR_NULLPAD, "downleft"},
        {"NULLPAD, padded far", "up", 16, H5T_STR_NULLPAD, "up"},
        {"SPACEPAD drops its padding", "Plus    ", 8, H5T_STR_SPACEPAD, "Plus"},
        {"trailing blank of a NULLTERM text stays", "downleft ", 9, H5T_STR_NULLTERM, "downleft "},
        {"trailing blank, one byte longer", "downleft ", 10, H5T_STR_NULLTERM, "downleft "},
        {"one character", "x", 1, H5T_STR_NULLTERM, "x"},
        {"a zero byte ends the text", std::string("ab\0cd", 5), 5, H5T_STR_NULLPAD, "ab"},
    };
    support::ScratchDir dir;
    std::string const name = dir.path("strings.h5");
    {
        // The writer goes out of scope at the end of this block, before the archive opens the same
        // path.
        h5test::file f = h5test::file::create(name);
        int i = 0;
        for (StringCase const& c : cases) {
            // Names follow the position in `cases` (/s0, /s1, ...), and the reading loop counts
            // the same way, so both must walk the array in the same order.
            std::string const path = "/s" + std::to_string(i++);
            f.write_string(path, c.bytes, c.size, c.pad);
            f.write_string_attribute(path, "a", c.bytes, c.size, c.pad);
        }
    }
    {
        iarchive ar(name);
        int i = 0;
        for (StringCase const& c : cases) {
            std::string const path = "/s" + std::to_string(i++);
            // A non-empty start value shows up a read that appends to its target or leaves it
            // alone.
            std::string text = "previous", attribute;
            ar.read(path, text);
            ar.read(path + "/@a", attribute);
            EXPECT_EQ(text, c.expected) << c.what;
            EXPECT_EQ(attribute, c.expected) << c.what << " (attribute)";
        }
    }
    // Writer and archive are both gone by now, so an identifier that either left open makes this
    // count non-zero.
    EXPECT_EQ(h5test::open_identifiers(), 0);
}

TEST(Hdf5Strings, VariableLengthStringsAreReadToo)
{
    support::ScratchDir dir;
    std::string const name = dir.path("vlen.h5");
    {
        h5test::file f = h5test::file::create(name);
        f.write_variable_string("/v", "This is a dummy.");
        f.write_variable_string("/empty", "");
    }
    iarchive ar(name);
    // Starting from "x" tells a zero-length text that was read from a read that did nothing.
    std::string v, empty = "x";
    ar.read("/v", v);
    ar.read("/empty", empty);
    EXPECT_EQ(v, "This is a dummy.");
    EXPECT_EQ(empty, "");
}
