// Abelian symmetry groups of tensor legs.
//
// Contract of a group type G (what the tensor templates use):
//  - `G::charge`, `G::charge_v` (a std::vector of charges), `G::map` (charge to its position
//    in a leg's charge list), the constant `G::SingletCharge`;
//  - `G::fuse(a, b)` and `G::fuse(ctarray<charge,K>)`: the fused charge;
//  - `G::get_map(charge_v)`: the map of one leg; `G::default_charges()`: the charge list of a
//    leg described by its dimension alone.
//
// `NullGroup`, the trivial group with the single charge `Plus`, is the only group any tensor of
// the program uses: every leg carries {Plus}, every configuration fuses to Plus, and every
// tensor holds one dense block. `Ztwo` and `U1` are declared to fix the shape of a group type;
// no tensor is instantiated over them, so their fusion rules are not given.
#ifndef TENSOR_SYMMETRY_HPP
#define TENSOR_SYMMETRY_HPP

#include <vector>

#include "tensor/ctarray.hpp"

// The map of the trivial group: every charge sits at position 0 of its leg's list.
template <class charge_type>
class NullMap {
public:
    int operator[](charge_type const&) const { return 0; }
};

template <class key_type>
class ZtwoMap {
public:
    explicit ZtwoMap(bool zero_) : zero(zero_) {}
    bool zero;
};

template <class T>
class U1map {
public:
    explicit U1map(std::vector<int> const& m) : _map(m), offset(0) {}
    std::vector<int> _map;
    int offset;
};

struct NullGroup {
    enum charge { Plus = 0 };
    typedef std::vector<charge> charge_v;
    typedef NullMap<charge> map;
    static constexpr charge SingletCharge = Plus;

    static charge fuse(charge, charge) { return Plus; }
    template <int K>
    static charge fuse(ctarray<charge, K> const&)
    {
        return Plus;
    }
    static map get_map(charge_v const&) { return map(); }
    static charge_v default_charges() { return charge_v(1, Plus); }
};

// Declared only: fixes the shape of a two-element group.
struct Ztwo {
    enum charge { Plus = 0, Minus = 1 };
    typedef std::vector<charge> charge_v;
    typedef ZtwoMap<charge> map;
    static constexpr charge SingletCharge = Plus;
    static charge_v default_charges();  // no definition: no tensor uses this group
};

// Declared only: fixes the shape of an integer-charge group.
struct U1 {
    typedef int charge;
    typedef std::vector<int> charge_v;
    typedef U1map<int> map;
    static constexpr charge SingletCharge = 0;
};

#endif  // TENSOR_SYMMETRY_HPP
