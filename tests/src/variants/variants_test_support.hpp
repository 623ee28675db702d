// What the tests of the network variants share: random isometries and the bit-exact dump of a
// tensor.
#ifndef MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP
#define MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/mera_config.hpp"
#include "network/leg_list.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"

namespace variants_test {

// A random isometry from three legs of dimension `below` to `up` of dimension `above`.
inline tensor<double, 4, NullGroup> random_isometry(int below, int above, std::mt19937& gen)
{
    tensor<double, 4, NullGroup> m =
        reference::random_tensor<4>({{downleft, below}, {downm, below}, {downright, below}, {up, above}}, gen);
    tensor<double, 4, NullGroup> u;
    tensor<double, 2, NullGroup> v;
    m.SVD<3, 1>(legs(downleft, downm, downright), legs(up), SV_TO_NONE, inner, std::vector<int>{-1}, AllCharges(), u, v,
                nullptr);
    tensor<double, 4, NullGroup> w;
    w.contraction(legs(downleft, downm, downright, inner), u, legs(inner, up), v);
    return w;
}

// One line per tensor: its leg names, dimensions and the bits of every value.
template <int R>
void dump(std::ostringstream& out, tensor<double, R, NullGroup>& t)
{
    reference::Dense const d = reference::to_dense(t);
    for (Index n : d.names) out << IndexName(n) << ' ';
    for (int dim : d.dims) out << dim << ' ';
    for (double v : d.values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out << std::hex << bits << std::dec << ' ';
    }
    out << '\n';
}

}  // namespace variants_test

#endif  // MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP
