// The process-wide random numbers of the tensor library.
//
// One 32-bit Mersenne Twister (MT19937) seeded with 10 on the first draw of the process and
// never reseeded, so every run draws the same sequence and starts from the same random
// initial tensors. Each uniform double uses exactly one engine output y and equals y / 2^32,
// a multiple of 2^-32 in [0, 1). (A standard-library uniform distribution would consume two
// outputs per double and change every initial network.)
//
// The first draw creates the generator under the usual guard for function-local statics;
// drawing itself takes no lock, so all draws must come from one thread at a time.
#pragma once

#include <complex>

// The next uniform double in [0, 1).
double mydoublerand();

// The next random value of type T, drawn from the same generator.
template <class T>
T myrand();

// One draw: the value of mydoublerand().
template <>
double myrand<double>();

// Two draws: real part the first, imaginary part the second.
template <>
std::complex<double> myrand<std::complex<double>>();
