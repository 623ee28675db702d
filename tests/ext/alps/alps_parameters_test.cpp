/*
 * Pins down the text syntax of alps::Parameters in both directions: how assignments are read,
 * which texts are refused and with what message, and how a set is written so that it can be read
 * again. Values stay plain text throughout; no expression is evaluated and no environment
 * reference replaced. The writing tests feed their output back to the reader, so a change to the
 * quoting rules has to be made on both sides.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/parameters.hpp"
#include "error_text.hpp"

namespace {

alps::Parameters parse(std::string const& text)
{
    std::istringstream is(text);
    alps::Parameters p;
    p.parse(is, true);
    return p;
}

// Gives the message of the failed parse, or "no error" if the text was accepted, so that a wrongly
// accepted text shows up as a plain mismatch.
std::string parse_error(std::string const& text)
{
    return support::error_text([&] { parse(text); }, "no error");
}

// Quotes of either kind are stripped when they enclose the whole value, whereas a quote inside a
// name or value, as in J' or t'', is an ordinary character. A key in brackets may hold a blank.
TEST(AlpsParameters, QuotedAndUnquotedValues)
{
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
    // An empty value still defines its key. This is asked before the lookup, because [] on a
    // non-const set can itself create the entry.
    ASSERT_TRUE(p.defined("N"));
    EXPECT_EQ(p["N"], "");
    EXPECT_EQ(p.size(), 12u);
}

// A line break, a semicolon or a comma ends an assignment, and repeated or trailing separators add
// nothing. A block comment may span lines between a value and its separator, as after E=5.
TEST(AlpsParameters, SeparatorsBlankLinesAndComments)
{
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

// L keeps its place before J although its value 4 was read last, so the order of the set is that
// of first appearance.
TEST(AlpsParameters, RepeatedKeyKeepsFirstPositionAndLastValue)
{
    alps::Parameters p = parse("L=2\nJ=1\nL=4\n");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.begin()->first, "L");
    EXPECT_EQ(p.begin()->second, "4");
    EXPECT_EQ(p["J"], "1");
}

// References are kept both bare and inside quotes, where the value may also hold a blank.
TEST(AlpsParameters, EnvironmentReferencesAreKeptAsWritten)
{
    alps::Parameters p = parse("DIR=${HOME}/x\nQ=\"${HOME} y\"\n");
    EXPECT_EQ(p["DIR"], "${HOME}/x");
    EXPECT_EQ(p["Q"], "${HOME} y");
}

TEST(AlpsParameters, MalformedFilesNameThePlace)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The quoted context starts where reading could not go on. In "A=x<3" the value x is accepted
    // and "<3" is left, while "B 2" is reported from its key because the assignment never got its
    // equals sign. An empty text is an error too.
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
        // The message shows line breaks as blanks, so the expected text gets the same replacement.
        for (char& ch : expected)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(parse_error(c.text), expected) << "input: " << c.text;
    }
    // The context is cut to 32 characters.
    EXPECT_EQ(parse_error("A=1 ?" + std::string(40, 'x')),
              "parameter parse error at \"?" + std::string(31, 'x') + "\"");
}

TEST(AlpsParameters, LookupAndMerge)
{
    alps::Parameters p = parse("A=1\nB=2\n");
    // The cast selects the const lookup, which throws for a missing key; the non-const one hands
    // out a reference that can be assigned to.
    EXPECT_THROW(static_cast<alps::Parameters const&>(p)["Z"], std::runtime_error);
    EXPECT_EQ(p.value_or_default("Z", "0"), "0");
    // set_default reports whether it added the key. A exists, so the result is false and its value
    // 1 survives, as checked below.
    EXPECT_FALSE(p.set_default("A", "9"));
    EXPECT_TRUE(p.set_default("C", "3"));
    alps::Parameters q = parse("B=5\nD=6\n");
    // In a merge the right-hand set wins: B changes from 2 to 5, D is added, and keys that only p
    // has stay.
    p << q;
    EXPECT_EQ(p["A"], "1");
    EXPECT_EQ(p["B"], "5");
    EXPECT_EQ(p["C"], "3");
    EXPECT_EQ(p["D"], "6");
}

// Only the value with blanks gets quotes. EMPTY is left out, so a key with an empty value does not
// survive writing and reading.
TEST(AlpsParameters, WritesOneAssignmentPerLine)
{
    alps::Parameters p = parse("LATTICE=\"open chain lattice\"\nL=2\nEMPTY=\n");
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), "LATTICE = \"open chain lattice\";\nL = 2;\n");
    // What is written reads back to the same parameters.
    alps::Parameters again = parse(os.str());
    EXPECT_EQ(again["LATTICE"], "open chain lattice");
    EXPECT_EQ(again["L"], "2");
}

// Every value is written in a form that reads back as it was: bare where the reader takes it as one
// unquoted value, otherwise quoted with a quote character the value does not hold.
TEST(AlpsParameters, WrittenValuesReadBack)
{
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"2", "2"},
        {"-1/2*J'", "-1/2*J'"},
        {"open chain lattice", "\"open chain lattice\""},
        {"//sp(", "\"//sp(\""},  // bare, the reader would skip it as a comment
        {"/*x", "\"/*x\""},
        {"1//2", "1//2"},  // comments start only between tokens
        {"a/*b*/", "a/*b*/"},
        {"'x", "'x"},        // an open quote is an ordinary value character
        {"'x'", "\"'x'\""},  // bare, it would read as the quoted value x
        {"''", "\"''\""},
        {"t''", "t''"},
        {"x;y", "\"x;y\""},
        {"a,b", "\"a,b\""},
        {"x=1", "\"x=1\""},
        {" lead", "\" lead\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"\"", "'\"'"},
        {"$", "\"$\""},
        {"${open", "\"${open\""},
        {"${X, Y}/x", "${X, Y}/x"},  // a ${...} piece may hold blanks and quotes
        {"${\"'}", "${\"'}"},
        {"'${\"}", "'${\"}"},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
    };
    for (Case const& c : cases) {
        alps::Parameters p;
        p.set("K", c.value);
        std::ostringstream os;
        os << p;
        EXPECT_EQ(os.str(), "K = " + c.written + ";\n") << "value: " << c.value;
        alps::Parameters again = parse(os.str());
        // A single entry shows that the value did not spill into further assignments, as a bare
        // "x;y" could.
        EXPECT_EQ(again.size(), 1u) << "value: " << c.value;
        // The fallback text makes a lost key visible as a mismatch.
        EXPECT_EQ(again.value_or_default("K", "(undefined)"), c.value) << "value: " << c.value;
    }
}

// What the syntax cannot carry is refused by name, and nothing is written.
TEST(AlpsParameters, UnwritableParametersThrowBeforeWriting)
{
    struct Case {
        std::string key;
        std::string value;
        std::string message;
    };
    const std::string lines = ": its value holds a line break or control character";
    const std::string quotes = ": its value needs quotes and holds both \" and '";
    const std::string key = ": not a key of the parameter syntax";
    // Line breaks and control characters are refused even inside a ${...} piece, and a value that
    // needs quotes must lack at least one of the two quote characters. The value with a zero byte
    // is built with its length, since the bare literal would end at that byte.
    const Case cases[] = {
        {"K", "a\nb", "parameter K cannot be written" + lines},
        {"K", "a\rb", "parameter K cannot be written" + lines},
        {"K", "a\x7f", "parameter K cannot be written" + lines},
        {"K", std::string("a\0b", 3), "parameter K cannot be written" + lines},
        {"K", "${a\nb}", "parameter K cannot be written" + lines},
        {"K", "\"'", "parameter K cannot be written" + quotes},
        {"K", "say \"it's\"", "parameter K cannot be written" + quotes},
        {"", "1", "parameter  cannot be written" + key},
        {"1a", "1", "parameter 1a cannot be written" + key},
        {"a b", "1", "parameter a b cannot be written" + key},
        {"a[b", "1", "parameter a[b cannot be written" + key},
        {"a=b", "1", "parameter a=b cannot be written" + key},
    };
    for (Case const& c : cases) {
        alps::Parameters p;
        // L is valid and was set first, so the empty output checked below proves that the whole
        // set is examined before the first character is written.
        p.set("L", "2");
        p.set(c.key, c.value);
        std::ostringstream os;
        EXPECT_EQ(support::error_text([&] { os << p; }, "no error"), c.message) << "key: " << c.key;
        EXPECT_EQ(os.str(), "") << "key: " << c.key;
    }
    // An empty value is left out, whatever its key.
    alps::Parameters p;
    p.set("a b", "");
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), "");
}

}  // namespace
