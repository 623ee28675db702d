// The process-wide random numbers: the exact MT19937(10) sequence, one engine output per
// uniform double. Every test here depends on the draws made before it in this process, so the
// whole sequence is checked in one test, in order.
#include "tensor/random.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>

TEST(Random, DrawsAreTheMersenneTwisterSeededWithTenOverTwoToThe32)
{
    // std::mt19937 is the same engine; the scaling is one output y per draw, y / 2^32.
    std::mt19937 reference(10u);
    auto next = [&] { return static_cast<double>(reference()) / 4294967296.0; };

    // The first value of the seed-10 sequence, written out, so a wrong seed cannot hide.
    const std::uint32_t first_output = std::mt19937(10u)();
    EXPECT_EQ(first_output, 3312796937u);

    for (int i = 0; i < 1000; ++i) {
        const double r = (i % 2 == 0) ? myrand<double>() : mydoublerand();
        ASSERT_EQ(r, next()) << "draw " << i;
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }

    // A complex value takes two draws: the real part first.
    const double re = next(), im = next();
    const std::complex<double> z = myrand<std::complex<double>>();
    EXPECT_EQ(z.real(), re);
    EXPECT_EQ(z.imag(), im);
    EXPECT_EQ(myrand<double>(), next());

    // Far into the sequence (past the first regeneration of the 624-word state) it still agrees.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(mydoublerand(), next()) << "draw " << 1003 + i;
}
