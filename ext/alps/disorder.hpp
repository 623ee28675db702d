#ifndef ALPS_DISORDER_HPP
#define ALPS_DISORDER_HPP

// alps::Disorder: the one random number generator of the random functions that expressions may
// call (random(), gaussian_random(), normal_random(), integer_random(n)).
//
// Contract: a Mersenne-Twister (mt19937) that starts from seed 0 and is reset by seed(); the same
// seed gives the same sequence of draws. Used only from the single thread that builds models.

#include <random>

namespace alps {

class Disorder {
public:
    static void seed(unsigned int s) { generator() = std::mt19937(s); }
    // Uniform on [0, 1).
    static double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(generator()); }
    static double gaussian(double mean, double sd) { return std::normal_distribution<double>(mean, sd)(generator()); }
    // Uniform on 0 .. n-1 (0 when n < 1).
    static int integer(int n) { return n < 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(generator()); }

private:
    static std::mt19937& generator()
    {
        static std::mt19937 g(0u);
        return g;
    }
};

}  // namespace alps

#endif
