// Inputs the fuzz targets (fuzz/) found or were pointed at, kept so that the faults stay fixed.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "error_text.hpp"
#include "alps/evaluator.hpp"
#include "alps/expression.hpp"
#include "alps/parameters.hpp"

namespace {

alps::Parameters parse(std::string const& text)
{
    std::istringstream is(text);
    return alps::Parameters(is);
}

// A control character inside ${...} was taken into the value, which the writer then put in
// quotes where it cannot be read back.
TEST(AlpsFuzzRegression, ControlCharacterInsideEnvironmentReference)
{
    EXPECT_THROW(parse(std::string("DIR=${\bX, Y}/x\n")), std::runtime_error);
    alps::Parameters p = parse("DIR=${X, Y}/x\n");
    std::ostringstream os;
    os << p;
    EXPECT_EQ(parse(os.str())["DIR"], "${X, Y}/x");
}

// A bare value starting with // was written without quotes and read back as a comment, leaving
// the parameter empty. Each line is parsed, written and read back.
TEST(AlpsFuzzRegression, WrittenValuesThatLookLikeCommentsReadBack)
{
    const char* files[] = {"L=\"//sp(\"\n", "L='/*'\n", "L=\"/*x\"\n", "L=\"//\";M=1//2\n", "L=\"'a'\"\n"};
    for (const char* t : files) {
        alps::Parameters p = parse(t);
        std::ostringstream os;
        os << p;
        alps::Parameters again = parse(os.str());
        ASSERT_EQ(again.size(), p.size()) << t;
        for (auto const& [key, value] : p) EXPECT_EQ(again.value_or_default(key, "(undefined)"), value) << t;
    }
}

// An open /* right after '=' was read as the start of a bare value, which then could not be
// written when it also held both quote characters; it is an open comment as everywhere else.
TEST(AlpsFuzzRegression, OpenCommentAfterEqualsIsRefused)
{
    const char* files[] = {"aae'L=\"//sp)\"\nM=/*x${\"'} // c2e", "a=/*x", "a= /*x\nb=1", "a=/**x"};
    for (const char* t : files) EXPECT_THROW(parse(t), std::runtime_error) << t;
    EXPECT_EQ(support::error_text([] { parse("a=/*x"); }, "no error"), "parameter parse error at \"/*x\"");
    // A closed comment there is skipped, and /* inside a value is a value character.
    EXPECT_EQ(parse("a=/*c*/x/*y")["a"], "x/*y");
}

// Deep nesting and long chains are refused as parse errors instead of overflowing the stack of
// the recursive parser, printer and evaluator.
TEST(AlpsFuzzRegression, DeepAndLongExpressionsAreRefused)
{
    EXPECT_THROW(alps::Expression(std::string(5000, '(') + "1" + std::string(5000, ')')), std::runtime_error);
    std::string chain = "1";
    for (int k = 0; k < 20000; ++k) chain += "+1";
    EXPECT_THROW(alps::Expression{chain}, std::runtime_error);
    std::string fine = "1";
    for (int k = 0; k < 1000; ++k) fine += "+1";
    EXPECT_DOUBLE_EQ(alps::evaluate(fine, alps::Parameters()), 1001.0);
}

// Each name is expanded once per evaluation: a definition that doubles at every level used to
// take 2^depth steps.
TEST(AlpsFuzzRegression, SharedDefinitionsAreExpandedOnce)
{
    std::string text = "a0=1\n";
    for (int k = 1; k <= 60; ++k)
        text += "a" + std::to_string(k) + "=a" + std::to_string(k - 1) + "+a" + std::to_string(k - 1) + "\n";
    EXPECT_DOUBLE_EQ(alps::evaluate("a60", parse(text)), 1152921504606846976.0);
}

// Odd corners of the syntax: they fail cleanly, or parse to something that prints and reads back.
TEST(AlpsFuzzRegression, MalformedCornersFailCleanly)
{
    const char* parameters[] = {"a[=1", "a=\"x", "a=${x", "a=1 /*", "/*", "=", "a==1", "a=1,,b=2"};
    for (const char* t : parameters) EXPECT_THROW(parse(t), std::runtime_error) << t;
    EXPECT_THROW(parse(std::string("a\0=1", 4)), std::runtime_error);
    EXPECT_EQ(parse("a='x")["a"], "'x");  // an open quote is an ordinary value character

    const char* expressions[] = {"f(", "f(1,", "(1,2", ".", "+", "1 2", "x^", "(,)", "2*-x", "1e", "1e+", "a["};
    for (const char* t : expressions) EXPECT_THROW(alps::Expression{t}, std::runtime_error) << t;
    for (const char* t : {"1e5", "--1", "a[1 2]", "x'#:"}) {
        alps::Expression e{t};
        EXPECT_EQ(alps::Expression(e.to_string()).to_string(), e.to_string()) << t;
    }
    EXPECT_DOUBLE_EQ(alps::evaluate("--1", alps::Parameters()), 1.0);
    // Random draws with arguments out of range: clamped, or refused as not evaluable.
    EXPECT_DOUBLE_EQ(alps::evaluate("integer_random(1e300)*0+1", alps::Parameters()), 1.0);
    EXPECT_THROW(alps::evaluate("gaussian_random(0,-1)", alps::Parameters()), std::runtime_error);
}

}  // namespace
