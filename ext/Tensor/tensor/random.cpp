// The process-wide random numbers (contract in random.hpp).

#include "tensor/random.hpp"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>

double mydoublerand()
{
    // One engine output per draw: uniform_real scales y by 1 / (max + 1) = 2^-32.
    static boost::mt19937 rng(10u);
    static boost::variate_generator<boost::mt19937&, boost::uniform_real<double>> die(
        rng, boost::uniform_real<double>(0.0, 1.0));
    return die();
}

template <>
double myrand<double>()
{
    return mydoublerand();
}

template <>
std::complex<double> myrand<std::complex<double>>()
{
    const double re = mydoublerand();  // drawn first
    const double im = mydoublerand();
    return {re, im};
}
