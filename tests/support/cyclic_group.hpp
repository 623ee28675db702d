// `support::CyclicGroup<N>`: charges 0 .. N-1 fused by addition modulo N, for tests of tensors
// with several sectors; a leg's map gives a charge's position in that leg's charge list.
#ifndef TESTS_SUPPORT_CYCLIC_GROUP_HPP
#define TESTS_SUPPORT_CYCLIC_GROUP_HPP

#include <vector>

#include "tensor/ctarray.hpp"

namespace support {

template <int N>
struct CyclicGroup {
    typedef int charge;
    typedef std::vector<int> charge_v;
    // The position of a charge in the leg's charge list, -1 for one the leg does not carry.
    struct map {
        charge_v charges;
        int operator[](int c) const
        {
            for (int p = 0; p < static_cast<int>(charges.size()); ++p)
                if (charges[p] == c) return p;
            return -1;
        }
    };
    static constexpr charge SingletCharge = 0;
    static charge fuse(charge a, charge b) { return (a + b) % N; }
    template <int K>
    static charge fuse(ctarray<charge, K> const& cs)
    {
        int s = 0;
        for (int c : cs) s += c;
        return s % N;
    }
    static map get_map(charge_v const& cs) { return map{cs}; }
    // A leg given by its dimension alone carries the singlet charge.
    static charge_v default_charges() { return charge_v(1, 0); }
};

}  // namespace support

#endif  // TESTS_SUPPORT_CYCLIC_GROUP_HPP
