// Naive dense references for tests of tensors with named legs.
//
// Contract:
//  - `reference::Dense` is a plain dense array with named legs: `names` and `dims` in leg
//    order, `values` row-major (last leg fastest). It knows nothing of sectors or views.
//  - `reference::as_list(names)` is a leg-name list (IndexVector) as a std::vector, and
//    `reference::leg_names(t)` that of a tensor's legs in position order.
//  - `reference::to_dense(t)` reads a tensor<double,R,NullGroup> element by element through
//    its public element access (`t(charges, idx)`), with its leg names from `getNames`; it
//    only reads, so it never touches the tensor's matrix-view cache.
//  - `reference::contract(a, b, pairs, result_names)` is the contraction by name: leg
//    `pairs[i].first` of a is summed against leg `pairs[i].second` of b, and the result has
//    exactly the legs `result_names` (every free leg of a and b once), in that order. It loops
//    over every index tuple, so keep the dimensions small.
//  - `reference::full_contract(a, b, pairs)` sums over every leg pair and returns the number.
//  - `reference::agree(got, expected, tol)` is a GoogleTest assertion on two dense tensors: the
//    same legs (names and dimensions, in order), and every element of `got` within
//    tol · max(1, max |expected|) of the one of `expected` (NaN never agrees).
//    `reference::matches(t, expected, tol)` is agree(to_dense(t), expected, tol).
//  - `reference::make_tensor<R>({{name, dim}, ...})` makes a laid-out tensor with those legs;
//    `reference::fill_random(t, gen)` writes uniform values from [-1, 1) into every element, in
//    row-major order; `reference::random_tensor<R>(legs, gen)` is a made tensor so filled.
//    `reference::random_values(n, gen)` are n such values as a plain list.
#ifndef TESTS_SUPPORT_REFERENCE_CONTRACTION_HPP
#define TESTS_SUPPORT_REFERENCE_CONTRACTION_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "index_enum.hpp"
#include "tensor/tensor.hpp"

namespace reference {

struct Dense {
    std::vector<Index> names;
    std::vector<int> dims;
    std::vector<double> values;

    int position(Index name) const
    {
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) throw std::runtime_error("reference: no leg " + IndexName(name));
        return static_cast<int>(it - names.begin());
    }

    std::size_t size() const
    {
        std::size_t n = 1;
        for (int d : dims) n *= static_cast<std::size_t>(d);
        return n;
    }

    // Row-major offset of an index tuple in leg order.
    std::size_t offset(std::vector<int> const& idx) const
    {
        std::size_t off = 0;
        for (std::size_t k = 0; k < dims.size(); ++k) off = off * static_cast<std::size_t>(dims[k]) + idx[k];
        return off;
    }

    double at(std::vector<int> const& idx) const { return values[offset(idx)]; }
};

// Advances a row-major multi-index (last entry fastest); false once every tuple was visited.
inline bool next_index(std::vector<int>& idx, std::vector<int> const& dims)
{
    for (int k = static_cast<int>(dims.size()) - 1; k >= 0; --k) {
        if (++idx[k] < dims[k]) return true;
        idx[k] = 0;
    }
    return false;
}

inline bool any_zero(std::vector<int> const& dims)
{
    return std::any_of(dims.begin(), dims.end(), [](int d) { return d <= 0; });
}

// A leg-name list as a vector, to compare with one written out.
template <int L>
std::vector<Index> as_list(IndexVector<L, Index> const& n)
{
    return std::vector<Index>(n.begin(), n.end());
}

template <int R>
std::vector<Index> leg_names(tensor<double, R, NullGroup> const& t)
{
    return as_list<R>(t.getNames());
}

template <int R>
Dense to_dense(tensor<double, R, NullGroup>& t)
{
    Dense d;
    d.names = leg_names(t);
    d.dims.resize(R);
    for (int k = 0; k < R; ++k) d.dims[k] = t.dimension(k).at(0);
    d.values.assign(d.size(), 0.0);
    if (any_zero(d.dims)) return d;
    ctarray<NullGroup::charge, R> charges;
    std::vector<int> idx(R, 0);
    std::size_t off = 0;
    do {
        ctarray<int, R> i;
        for (int k = 0; k < R; ++k) i[k] = idx[k];
        d.values[off++] = t(charges, i);
    } while (next_index(idx, d.dims));
    return d;
}

inline Dense contract(Dense const& a, Dense const& b, std::vector<std::pair<Index, Index>> const& pairs,
                      std::vector<Index> const& result_names)
{
    // One loop variable per free leg of the result, then one per contracted pair.
    Dense r;
    r.names = result_names;
    std::vector<int> a_slot(a.names.size(), -1), b_slot(b.names.size(), -1);
    const int nfree = static_cast<int>(result_names.size());
    std::vector<int> loop_dims;
    for (int k = 0; k < nfree; ++k) {
        Index n = result_names[k];
        auto ia = std::find(a.names.begin(), a.names.end(), n);
        auto ib = std::find(b.names.begin(), b.names.end(), n);
        bool contracted_a = std::any_of(pairs.begin(), pairs.end(), [&](auto const& p) { return p.first == n; });
        bool contracted_b = std::any_of(pairs.begin(), pairs.end(), [&](auto const& p) { return p.second == n; });
        if (ia != a.names.end() && !contracted_a) {
            a_slot[ia - a.names.begin()] = k;
            loop_dims.push_back(a.dims[ia - a.names.begin()]);
        } else if (ib != b.names.end() && !contracted_b) {
            b_slot[ib - b.names.begin()] = k;
            loop_dims.push_back(b.dims[ib - b.names.begin()]);
        } else {
            throw std::runtime_error("reference: result leg " + IndexName(n) + " is no free leg");
        }
    }
    r.dims = loop_dims;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        int pa = a.position(pairs[p].first), pb = b.position(pairs[p].second);
        if (a.dims[pa] != b.dims[pb]) throw std::runtime_error("reference: paired legs differ in dimension");
        a_slot[pa] = b_slot[pb] = nfree + static_cast<int>(p);
        loop_dims.push_back(a.dims[pa]);
    }
    for (std::size_t k = 0; k < a.names.size(); ++k)
        if (a_slot[k] < 0) throw std::runtime_error("reference: a leg of the first operand is not used");
    for (std::size_t k = 0; k < b.names.size(); ++k)
        if (b_slot[k] < 0) throw std::runtime_error("reference: a leg of the second operand is not used");

    r.values.assign(r.size(), 0.0);
    if (any_zero(loop_dims)) return r;
    std::vector<int> loop(loop_dims.size(), 0), ia(a.names.size()), ib(b.names.size()), ir(nfree);
    do {
        for (std::size_t k = 0; k < ia.size(); ++k) ia[k] = loop[a_slot[k]];
        for (std::size_t k = 0; k < ib.size(); ++k) ib[k] = loop[b_slot[k]];
        for (int k = 0; k < nfree; ++k) ir[k] = loop[k];
        r.values[r.offset(ir)] += a.at(ia) * b.at(ib);
    } while (next_index(loop, loop_dims));
    return r;
}

inline double full_contract(Dense const& a, Dense const& b, std::vector<std::pair<Index, Index>> const& pairs)
{
    return contract(a, b, pairs, {}).values.at(0);
}

// What `matches` and `agree` print of a dense tensor's legs: (name:dim, ...).
inline std::string describe_legs(Dense const& d)
{
    std::ostringstream os;
    os << "(";
    for (std::size_t k = 0; k < d.names.size(); ++k) os << (k ? ", " : "") << IndexName(d.names[k]) << ":" << d.dims[k];
    os << ")";
    return os.str();
}

inline ::testing::AssertionResult agree(Dense const& got, Dense const& expected, double tol)
{
    if (got.names != expected.names || got.dims != expected.dims)
        return ::testing::AssertionFailure()
               << "legs " << describe_legs(got) << ", expected " << describe_legs(expected);
    double scale = 1.0;
    for (double v : expected.values) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < got.values.size(); ++k) {
        if (!(std::fabs(got.values[k] - expected.values[k]) <= tol * scale))
            return ::testing::AssertionFailure() << "element " << k << " is " << got.values[k] << ", expected "
                                                 << expected.values[k] << " (legs " << describe_legs(got) << ")";
    }
    return ::testing::AssertionSuccess();
}

template <int R>
::testing::AssertionResult matches(tensor<double, R, NullGroup>& t, Dense const& expected, double tol = 1e-12)
{
    return agree(to_dense(t), expected, tol);
}

template <int R>
tensor<double, R, NullGroup> make_tensor(std::vector<std::pair<Index, int>> const& legs)
{
    if (legs.size() != static_cast<std::size_t>(R)) throw std::runtime_error("reference: wrong number of legs");
    IndexVector<R, PIndex<NullGroup>> desc;
    for (int k = 0; k < R; ++k) desc[k] = PIndex<NullGroup>(legs[k].first, legs[k].second);
    return tensor<double, R, NullGroup>(desc, NullGroup::Plus);
}

template <int R>
void fill_random(tensor<double, R, NullGroup>& t, std::mt19937& gen)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<int> dims(R);
    for (int k = 0; k < R; ++k) dims[k] = t.dimension(k).at(0);
    if (any_zero(dims)) return;
    ctarray<NullGroup::charge, R> charges;
    std::vector<int> idx(R, 0);
    do {
        ctarray<int, R> i;
        for (int k = 0; k < R; ++k) i[k] = idx[k];
        t(charges, i) = uniform(gen);
    } while (next_index(idx, dims));
}

// n values drawn uniformly from [-1, 1), one after another.
inline std::vector<double> random_values(std::size_t n, std::mt19937& gen)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = uniform(gen);
    return v;
}

// Legs by name and dimension, in position order.
using Legs = std::vector<std::pair<Index, int>>;

template <int R>
tensor<double, R, NullGroup> random_tensor(Legs const& legs, std::mt19937& gen)
{
    tensor<double, R, NullGroup> t = make_tensor<R>(legs);
    fill_random(t, gen);
    return t;
}

}  // namespace reference

#endif  // TESTS_SUPPORT_REFERENCE_CONTRACTION_HPP
