/*
 * Checks the string functions that join and split HDF5 paths, using literal inputs and opening no
 * file. The four tests share no state, so they can run in any order. The expected paths have one
 * normal form: a leading "/", single separators and no trailing "/" except for the root itself.
 */
#include "alps/hdf5/path.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace path = alps::hdf5::path;

TEST(Hdf5Path, CompletesRelativeNamesAgainstTheContext)
{
    struct Case {
        char const* context;
        char const* name;
        char const* expected;
    };
    Case const cases[] = {
        {"/", "layers", "/layers"},              // no doubled "/" at the root
        {"/State", "layers", "/State/layers"},   // joined with one "/"
        {"/State", "/iteration", "/iteration"},  // absolute names ignore the context
        {"/State/isos/0", "val_tensors/0/shape/data", "/State/isos/0/val_tensors/0/shape/data"},
        {"/a/", "b//c/", "/a/b/c"},  // runs of "/" and a trailing "/" collapse
        {"/a", "", "/a"},            // the empty name is the context itself
        {"/", "", "/"},
        {"/P", "val_tensors/@length", "/P/val_tensors/@length"},
        {"/P", "@length", "/P/@length"},
    };
    // The streamed context and name identify the failing row, and EXPECT_EQ lets the remaining
    // rows run after a failure.
    for (Case const& c : cases)
        EXPECT_EQ(path::complete(c.context, c.name), c.expected) << c.context << " + " << c.name;
}

TEST(Hdf5Path, SplitsTheAttributeFromItsObject)
{
    auto const a = path::split_attribute("/P/charges/1/@length");
    EXPECT_EQ(a.object, "/P/charges/1");
    EXPECT_EQ(a.attribute, "length");
    // The only "/" here is both separator and root, so the object must stay "/" and not become
    // empty.
    auto const root = path::split_attribute("/@version");
    EXPECT_EQ(root.object, "/");
    EXPECT_EQ(root.attribute, "version");
    auto const plain = path::split_attribute("/P/da@ta");  // an "@" inside a name is just a character
    EXPECT_EQ(plain.object, "/P/da@ta");
    EXPECT_EQ(plain.attribute, "");

    // An empty attribute already means a plain path, so a bare "@" has to throw to stay
    // distinguishable.
    EXPECT_THROW(path::split_attribute("/P/@"), std::runtime_error);
    EXPECT_THROW(path::split_attribute("/P/@a/b"), std::runtime_error);
}

TEST(Hdf5Path, ListsThePrefixesShortestFirst)
{
    // Each parent comes before its child, and the root is left out, so "/" alone yields an empty
    // list.
    EXPECT_EQ(path::prefixes("/a/b/c"), (std::vector<std::string>{"/a", "/a/b", "/a/b/c"}));
    EXPECT_EQ(path::prefixes("/x"), (std::vector<std::string>{"/x"}));
    EXPECT_TRUE(path::prefixes("/").empty());
}

TEST(Hdf5Path, SplitsTheLastComponentFromItsGroup)
{
    auto const deep = path::split_last("/State/isos/0/val_tensors");
    EXPECT_EQ(deep.parent, "/State/isos/0");
    EXPECT_EQ(deep.member, "val_tensors");
    auto const top = path::split_last("/iteration");
    EXPECT_EQ(top.parent, "/");
    EXPECT_EQ(top.member, "iteration");
    EXPECT_THROW(path::split_last("/"), std::runtime_error);  // the root is in no group
}
