// Helpers shared by the tests of the block-matrix view and of contractions: leg-name lists
// taken from vectors, two pools of distinct leg names for the operands, the legs of one
// instance of a contraction drawn from them, and chunk settings that cut small operands.
// Random tensors with given legs (Legs, random_tensor) and the agreement of two results
// (agree) are in reference_contraction.hpp.
#ifndef TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP
#define TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP

#include <cstddef>
#include <utility>
#include <vector>

#include "reference_contraction.hpp"
#include "tensor/block_contraction.hpp"
#include "tensor/tensor.hpp"

namespace contraction_test {

// The L names of `names` from position `from` on, as a leg-name list.
template <int L>
IndexVector<L, Index> name_list(std::vector<Index> const& names, int from = 0)
{
    IndexVector<L, Index> v;
    for (int k = 0; k < L; ++k) v[k] = names.at(from + k);
    return v;
}

// Leg names for the first and the second operand; no name is in both pools.
inline const std::vector<Index> first_pool = {upleft, upright, downleft, downright, up, downm};
inline const std::vector<Index> second_pool = {si1, si2, so1, so2, sigma_in, sigma_out};

// The legs of one instance R <- A x B over N = (A + B - R) / 2 summed pairs, named from the
// pools: the first operand lists its A - N free legs, then its summed legs; the second its
// summed legs, then its B - N free legs. The free legs take `free_dims` in turn (the first
// operand's first), the summed pairs `summed_dims`; the result has all free legs in that order.
struct Instance {
    std::vector<Index> names1, names2;
    std::vector<int> dims1, dims2;
    std::vector<std::pair<Index, Index>> pairs;  // (leg of the first, leg of the second), summed
    std::vector<Index> result_names;
};

template <int R, int A, int B>
Instance instance(std::vector<int> const& free_dims, std::vector<int> const& summed_dims)
{
    constexpr int N = (A + B - R) / 2;
    Instance in;
    in.names1.assign(first_pool.begin(), first_pool.begin() + A);
    in.names2.assign(second_pool.begin(), second_pool.begin() + B);
    in.dims1.resize(A);
    in.dims2.resize(B);
    for (int k = 0; k < A - N; ++k) in.dims1[k] = free_dims[k];
    for (int k = 0; k < B - N; ++k) in.dims2[N + k] = free_dims[A - N + k];
    for (int i = 0; i < N; ++i) in.dims1[A - N + i] = in.dims2[i] = summed_dims[i];
    for (int i = 0; i < N; ++i) in.pairs.emplace_back(in.names1[A - N + i], in.names2[i]);
    in.result_names.assign(in.names1.begin(), in.names1.begin() + (A - N));
    in.result_names.insert(in.result_names.end(), in.names2.begin() + N, in.names2.end());
    return in;
}

// Chunks at any size: every operand that is copied is cut when a cut exists, into chunks of
// at most `target` elements.
inline block_contraction::Settings tiny_chunks(long long target)
{
    block_contraction::Settings s;
    s.chunk_min = 1;
    s.chunk_target = target;
    s.min_run = 1;
    s.prefer_chunks = true;
    return s;
}

}  // namespace contraction_test

#endif  // TESTS_EXT_TENSOR_TENSOR_CONTRACTION_TEST_SUPPORT_HPP
