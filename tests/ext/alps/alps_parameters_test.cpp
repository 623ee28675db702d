#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/parameters.hpp"

namespace {

alps::Parameters parse(std::string const& text) {
    std::istringstream is(text);
    alps::Parameters p;
    p.parse(is, true);
    return p;
}

std::string parse_error(std::string const& text) {
    try {
        parse(text);
    } catch (std::runtime_error const& e) {
        return e.what();
    }
    return "no error";
}

TEST(AlpsParameters, QuotedAndUnquotedValues) {
    alps::Parameters p = parse(
        "MODEL = \"spin\"\n"
        "LATTICE=\"open chain lattice\"\n"
        "beta='1/T'\n"
        "local_S=1/2\n"
        "Jxy=J\n"
        "J'=-1\n"
        "W=2*L\n"
        "phi=Pi/2\n"
        "x=1e-3\n"
        "h=sqrt(2)\n"
        "a[test 2]=t''\n"
        "N =\n");
    EXPECT_EQ(p["MODEL"], "spin");
    EXPECT_EQ(p["LATTICE"], "open chain lattice");
    EXPECT_EQ(p["beta"], "1/T");
    EXPECT_EQ(p["local_S"], "1/2");
    EXPECT_EQ(p["Jxy"], "J");
    EXPECT_EQ(p["J'"], "-1");
    EXPECT_EQ(p["W"], "2*L");
    EXPECT_EQ(p["phi"], "Pi/2");
    EXPECT_EQ(p["x"], "1e-3");
    EXPECT_EQ(p["h"], "sqrt(2)");
    EXPECT_EQ(p["a[test 2]"], "t''");
    ASSERT_TRUE(p.defined("N"));
    EXPECT_EQ(p["N"], "");
    EXPECT_EQ(p.size(), 12u);
}

TEST(AlpsParameters, SeparatorsBlankLinesAndComments) {
    alps::Parameters p = parse(
        "\n\n  /* leading comment */\n"
        "A=1; B=2, C=3\r\n"
        "\n"
        "D = 4 // trailing comment keeps the line break\n"
        "E=5 /* block\n comment */ ; F = \"x y\"\n"
        "G=7;\n\n");
    EXPECT_EQ(p.size(), 7u);
    EXPECT_EQ(p["A"], "1");
    EXPECT_EQ(p["C"], "3");
    EXPECT_EQ(p["D"], "4");
    EXPECT_EQ(p["E"], "5");
    EXPECT_EQ(p["F"], "x y");
    EXPECT_EQ(p["G"], "7");
}

TEST(AlpsParameters, RepeatedKeyKeepsFirstPositionAndLastValue) {
    alps::Parameters p = parse("L=2\nJ=1\nL=4\n");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.begin()->first, "L");
    EXPECT_EQ(p.begin()->second, "4");
    EXPECT_EQ(p["J"], "1");
}

TEST(AlpsParameters, EnvironmentReferencesAreKeptAsWritten) {
    alps::Parameters p = parse("DIR=${HOME}/x\nQ=\"${HOME} y\"\n");
    EXPECT_EQ(p["DIR"], "${HOME}/x");
    EXPECT_EQ(p["Q"], "${HOME} y");
}

TEST(AlpsParameters, MalformedFilesNameThePlace) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"LATTICE=chain lattice\n", "parameter parse error at \"lattice\n\""},
        {"A=1\n=3\n", "parameter parse error at \"=3 \""},
        {"A=1\nB 2\n", "parameter parse error at \"B 2 \""},
        {"A=\"unterminated\nB=1", "parameter parse error at \"\"unterminated B=1\""},
        {"{A=1}", "parameter parse error at \"{A=1}\""},
        {"", "parameter parse error at \"\""},
        {"A=1 /* open comment", "parameter parse error at \"/* open comment\""},
        {"A=x<3", "parameter parse error at \"<3\""},
    };
    for (Case const& c : cases) {
        std::string expected = c.message;
        for (char& ch : expected)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(parse_error(c.text), expected) << "input: " << c.text;
    }
    // The context is cut to 32 characters.
    EXPECT_EQ(parse_error("A=1 ?" + std::string(40, 'x')),
              "parameter parse error at \"?" + std::string(31, 'x') + "\"");
}

TEST(AlpsParameters, LookupAndMerge) {
    alps::Parameters p = parse("A=1\nB=2\n");
    EXPECT_THROW(static_cast<alps::Parameters const&>(p)["Z"], std::runtime_error);
    EXPECT_EQ(p.value_or_default("Z", "0"), "0");
    EXPECT_FALSE(p.set_default("A", "9"));
    EXPECT_TRUE(p.set_default("C", "3"));
    alps::Parameters q = parse("B=5\nD=6\n");
    p << q;
    EXPECT_EQ(p["A"], "1");
    EXPECT_EQ(p["B"], "5");
    EXPECT_EQ(p["C"], "3");
    EXPECT_EQ(p["D"], "6");
}

TEST(AlpsParameters, WritesOneAssignmentPerLine) {
    alps::Parameters p = parse("LATTICE=\"open chain lattice\"\nL=2\nEMPTY=\n");
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), "LATTICE = \"open chain lattice\";\nL = 2;\n");
    // What is written reads back to the same parameters.
    alps::Parameters again = parse(os.str());
    EXPECT_EQ(again["LATTICE"], "open chain lattice");
    EXPECT_EQ(again["L"], "2");
}

}  // namespace
