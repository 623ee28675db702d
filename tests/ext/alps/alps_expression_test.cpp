/*
 * Checks how expression texts are parsed, evaluated, simplified and printed, and how half-integers
 * are read and written. Most tests build a parameter set from "name=value" lines, evaluate a text
 * against it and compare the number or the exact error message. Partial evaluation and printing
 * are compared as text, so a change of spacing, parentheses or number format fails here too. The
 * random functions draw from a generator shared through alps::Disorder, so their test seeds it
 * before each series of draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "alps/disorder.hpp"
#include "alps/evaluator.hpp"
#include "alps/expression.hpp"
#include "alps/half_integer.hpp"
#include "alps/parameters.hpp"
#include "error_text.hpp"

namespace {

alps::Parameters parameters(std::string const& text)
{
    std::istringstream is(text);
    return alps::Parameters(is);
}

// Gives the message of the exception, or "no error" when the text evaluates, so a missing
// exception shows up as a failed comparison of texts.
std::string error_of(std::string const& text, alps::Parameters const& p = {})
{
    return support::error_text([&] { alps::evaluate(text, p); }, "no error");
}

TEST(AlpsExpression, ArithmeticFollowsPrecedence)
{
    alps::Parameters none;
    struct Case {
        const char* text;
        double value;
    };
    // Division is real, and equal operators group from the left: 8/2/2 is 2 and 2-3-4 is -5. A
    // power binds tighter than a leading minus, so -2^2 is -4, and its exponent ends at the next
    // operator, so 2^3*2 is 16 and not 64.
    const Case cases[] = {
        {"1+2*3", 7.0},  {"(1+2)*3", 9.0},     {"1/2", 0.5},  {"8/2/2", 2.0},
        {"2-3-4", -5.0}, {"-2^2", -4.0},       {"2^-1", 0.5}, {"(3+1)^-1", 0.25},
        {"2*-3", -6.0},  {".5e1 + 1E-1", 5.1}, {"+4", 4.0},   {" 2 * ( 3 + 4 ) ", 14.0},
        {"2^3*2", 16.0},
    };
    for (Case const& c : cases) {
        EXPECT_DOUBLE_EQ(alps::evaluate(c.text, none), c.value) << c.text;
    }
}

TEST(AlpsExpression, FunctionsAndConstants)
{
    alps::Parameters p = parameters("pi=3\nx=0.3\n");
    const double pi = std::acos(-1.0);
    EXPECT_DOUBLE_EQ(alps::evaluate("sqrt(2)", p), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(alps::evaluate("abs(-2)", p), 2.0);
    EXPECT_DOUBLE_EQ(alps::evaluate("sin(x)+cos(x)+tan(x)", p), std::sin(0.3) + std::cos(0.3) + std::tan(0.3));
    EXPECT_DOUBLE_EQ(alps::evaluate("asin(x)+acos(x)+atan(x)", p), std::asin(0.3) + std::acos(0.3) + std::atan(0.3));
    EXPECT_DOUBLE_EQ(alps::evaluate("log(exp(2))", p), 2.0);
    EXPECT_DOUBLE_EQ(alps::evaluate("atan2(1,-1)", p), std::atan2(1.0, -1.0));
    // The constants come before parameters, so pi=3 does not hide them.
    EXPECT_DOUBLE_EQ(alps::evaluate("pi", p), pi);
    // The constant is known under the spellings pi, Pi and PI.
    EXPECT_DOUBLE_EQ(alps::evaluate("Pi/2+PI/2", p), pi);
    // A complex pair is a real number when its imaginary part is zero.
    EXPECT_DOUBLE_EQ(alps::evaluate("(2,0)*3", p), 6.0);
    // A nonzero imaginary part is refused rather than dropped.
    EXPECT_EQ(error_of("(2,1)"), "Cannot evaluate (2,1)");
}

TEST(AlpsExpression, RandomFunctionsFollowTheDisorderSeed)
{
    alps::Parameters none;
    alps::Disorder::seed(7);
    double a = alps::evaluate("random()", none);
    double b = alps::evaluate("gaussian_random(1,0.5)", none);
    double n = alps::evaluate("integer_random(10)", none);
    // The same seed repeats the values only if the draws follow in the same order as above,
    // because each draw advances the shared generator.
    alps::Disorder::seed(7);
    EXPECT_EQ(alps::evaluate("random()", none), a);
    EXPECT_EQ(alps::evaluate("gaussian_random(1,0.5)", none), b);
    EXPECT_EQ(alps::evaluate("integer_random(10)", none), n);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0);
    EXPECT_EQ(n, std::floor(n));
    EXPECT_GE(n, 0.0);
    EXPECT_LT(n, 10.0);
}

TEST(AlpsExpression, ParametersAreLookedUpRecursively)
{
    // Jxy reaches its value through J and J0. Primes are part of a name, so t'' is J'/2 = 1.5, and
    // local_S*(local_S+1) is 0.5*1.5 = 0.75.
    alps::Parameters p = parameters("J0=-1\nJ=J0\nJxy=J\nJz=2*J\nJ'=3\nt''=J'/2\nlocal_S=1/2\n");
    EXPECT_DOUBLE_EQ(alps::evaluate("Jxy", p), -1.0);
    EXPECT_DOUBLE_EQ(alps::evaluate("Jz", p), -2.0);
    EXPECT_DOUBLE_EQ(alps::evaluate("t''", p), 1.5);
    EXPECT_DOUBLE_EQ(alps::evaluate("local_S*(local_S+1)", p), 0.75);
}

TEST(AlpsExpression, ClearErrors)
{
    alps::Parameters p = parameters("a=b\nb=a\nLATTICE=\"chain lattice\"\nc=2*d\n");
    // The cycle is reported under the name that was asked for, whereas an undefined name inside a
    // definition, d in c=2*d, is reported itself.
    EXPECT_EQ(error_of("a", p), "Infinite recursion when evaluating a");
    EXPECT_EQ(error_of("LATTICE", p), "Cannot evaluate LATTICE");
    EXPECT_EQ(error_of("c+1", p), "Cannot evaluate d");
    EXPECT_EQ(error_of("foo(2)", p), "Cannot evaluate foo(2)");
    // A minus after an operator is accepted before a number, as in 2*-3 above, but not before a
    // name. Chained powers need parentheses.
    EXPECT_EQ(error_of("2*-x"), "Did not parse to end of string '2*-x'");
    EXPECT_EQ(error_of("a^b^c"), "Did not parse to end of string 'a^b^c'");
    EXPECT_EQ(error_of("1+"), "Did not parse to end of string '1+'");
    EXPECT_EQ(error_of("(1"), "Did not parse to end of string '(1'");
    EXPECT_EQ(error_of(""), "Did not parse to end of string ''");
    EXPECT_EQ(error_of("0x10"), "Did not parse to end of string '0x10'");
    // Nesting this deep is refused although the parentheses balance. The prefix compared is 30
    // characters long, which leaves out the quoted text.
    EXPECT_EQ(error_of(std::string(300, '(') + "1" + std::string(300, ')')).substr(0, 30),
              "Did not parse to end of string");
}

TEST(AlpsExpression, StaysSymbolicUntilANumberIsNeeded)
{
    alps::Parameters p = parameters("Jxy=J\nJ=2\n");
    alps::ParameterEvaluator ev(p);
    // Jxy leads to J = 2, so Jxy/2 becomes 1. The factor 1 stays in the printed product.
    EXPECT_EQ(ev.partial_evaluate(alps::Expression("Jxy/2*Sz(i)")).to_string(), "1*Sz(i)");
    EXPECT_EQ(alps::ParameterEvaluator(alps::Parameters()).partial_evaluate(alps::Expression("1/2*Jxy0")).to_string(),
              "0.5*Jxy0");
    EXPECT_FALSE(ev.can_evaluate(alps::Expression("K*2")));
    EXPECT_TRUE(ev.can_evaluate(alps::Expression("J*2")));
    // Known values fill in around an unknown name.
    EXPECT_EQ(ev.partial_evaluate(alps::Expression("(J+1)*x-sqrt(J*2)")).to_string(), "3*x-2");
}

TEST(AlpsExpression, PrintsTextThatParsesBack)
{
    const char* texts[] = {"a-(b-c)",     "a/(b*c)", "-(a+b)*c", "a*(-b)",  "2*(-3)",   "(a^b)^c",
                           "f(x,-y)+g()", "(1,x)",   "-a+b",     "J'*t''#", "a[2 1]^2", "0.1+1e-50"};
    for (const char* t : texts) {
        alps::Expression e(t);
        std::string printed = e.to_string();
        // The first printout is compared with the second, not with the source text, since spaces
        // may go.
        EXPECT_EQ(alps::Expression(printed).to_string(), printed) << t;
    }
    // The round trip alone would accept a printer that loses these parentheses, because a-b-c also
    // reads back unchanged.
    EXPECT_EQ(alps::Expression("a - (b - c)").to_string(), "a-(b-c)");
    EXPECT_EQ(alps::Expression("0.1").to_string(), "0.1");
    EXPECT_EQ(alps::Expression("1e-50").to_string(), "1e-50");
}

TEST(AlpsHalfInteger, ParsesRoundsAndPrints)
{
    EXPECT_EQ(alps::half_integer::parse("1/2").twice(), 1);
    EXPECT_EQ(alps::half_integer::parse("-1/2").twice(), -1);
    EXPECT_EQ(alps::half_integer::parse("+1").twice(), 2);
    EXPECT_EQ(alps::half_integer::parse("-1").twice(), -2);
    EXPECT_THROW(alps::half_integer::parse("1/3"), std::runtime_error);
    EXPECT_THROW(alps::half_integer::parse("x"), std::runtime_error);
    // Twice 0.4999999 is 0.9999998, which rounds to 1, so small numerical errors are absorbed.
    EXPECT_EQ(alps::half_integer::from_double(0.4999999).twice(), 1);
    EXPECT_EQ(alps::half_integer::from_double(-1.5).twice(), -3);
    std::ostringstream os;
    os << alps::half_integer::from_twice(1) << ' ' << alps::half_integer::from_twice(-3) << ' '
       << alps::half_integer::from_twice(4) << ' ' << alps::half_integer::from_twice(-2);
    EXPECT_EQ(os.str(), "1/2 -3/2 2 -1");
    // The argument is twice the value, and odd refers to the value: 2 stands for 1 and -2 for -1,
    // both odd, while 4 stands for 2 and 1 for 1/2.
    EXPECT_TRUE(alps::half_integer::from_twice(2).is_odd());
    EXPECT_TRUE(alps::half_integer::from_twice(-2).is_odd());
    EXPECT_FALSE(alps::half_integer::from_twice(4).is_odd());
    EXPECT_FALSE(alps::half_integer::from_twice(1).is_odd());
}

}  // namespace
