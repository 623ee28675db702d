// Vertex addressing: periodic index reduction and the printed form of a vertex.
#include "network/ternary_structure.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Formats through operator<< alone, so the tests see the exact text, stray blanks or line ends
// included.
std::string printed(vertex const& v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace

TEST(Mymod, ReducesByOnePeriodOnly)
{
    struct Case {
        int a, range, expected;
    };
    // The two sides differ: above the range the full remainder is taken (3 in range 1 gives 0),
    // while -6 + 5 stays at -1.
    Case const cases[] = {
        {-1, 5, 4}, {-6, 5, -1},  // only one period is added below zero
        {7, 5, 2},  {0, 5, 0},   {5, 5, 0}, {4, 5, 4}, {-5, 5, 0}, {-1, 1, 0}, {3, 1, 0},
    };
    for (Case const& c : cases) EXPECT_EQ(mymod(c.a, c.range), c.expected) << "mymod(" << c.a << ", " << c.range << ")";
}

TEST(Mymod, RefusesAnEmptyRange)
{
    // A remainder by 0 is undefined in C++, so the range has to be refused before the reduction,
    // whatever the sign of the index.
    EXPECT_THROW(mymod(3, 0), std::runtime_error);
    EXPECT_THROW(mymod(-1, 0), std::runtime_error);
    EXPECT_THROW(mymod(1, -4), std::runtime_error);
}

TEST(Vertex, PrintedForm)
{
    EXPECT_EQ(printed(vertex(1, 0, det)), "Disentangler 1,0");
    EXPECT_EQ(printed(vertex(3, 12, iso)), "Isometry 3,12");
    EXPECT_EQ(printed(vertex(0, 7, site)), "Site 0,7");
    // The top has no name in front, just its layer and index.
    EXPECT_EQ(printed(vertex(4, 0, top)), "4,0");
    // Printing does not wrap the index.
    EXPECT_EQ(printed(vertex(2, -1, iso)), "Isometry 2,-1");
    // The sweep writes its prefix in front; nothing else is added.
    std::ostringstream os;
    os << "Optimizing " << vertex(2, 5, det) << "|";
    EXPECT_EQ(os.str(), "Optimizing Disentangler 2,5|");
}

TEST(Vertex, FieldsAndEntityValues)
{
    // The numbers are pinned, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(det), 0);
    EXPECT_EQ(static_cast<int>(iso), 1);
    EXPECT_EQ(static_cast<int>(site), 2);
    EXPECT_EQ(static_cast<int>(top), 3);

    vertex v(3, 8, iso);
    EXPECT_EQ(v.layer, 3);
    EXPECT_EQ(v.idx, 8);
    EXPECT_EQ(v.e, iso);
    EXPECT_EQ(v, vertex(3, 8, iso));
    // Each unequal vertex differs in one field, so a comparison that skipped that field would
    // fail.
    EXPECT_NE(v, vertex(3, 8, site));
    EXPECT_NE(v, vertex(3, 7, iso));
    EXPECT_NE(v, vertex(2, 8, iso));
}
