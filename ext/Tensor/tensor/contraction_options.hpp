// Which road a pairwise contraction takes, and what it did.
//
// Contract:
//  - A contraction of two single-block operands (every run: the trivial group gives every
//    tensor one block) normally takes the single-block shortcut of block_contraction.hpp: one
//    BLAS product straight on the blocks, or a sequence of products over chunks of a large
//    operand, with copies only of what cannot be used in place, written straight into the
//    result's block. Its result (leg names, leg order, values up to rounding) is that of the
//    general sector path; it leaves the operands' matrix-view caches as they were instead of
//    holding their views.
//  - `contraction_options::fast_path_enabled()` is a per-thread switch, true by default.
//    `ForceGeneralContraction` turns it off for its lifetime on the current thread, so tests can
//    compare both roads.
//  - `contraction_options::chunk_settings()` are the current thread's sizes that decide when
//    and how the shortcut cuts an operand into chunks (defaults: block_contraction::Settings).
//    `ChunkSettings` replaces them for its lifetime, so tests can reach the chunked road with
//    small tensors.
//  - `contraction_options::statistics()` counts, per thread, the contractions of each road,
//    those that ran in chunks, those whose operand was a product made a chunk at a time
//    (`contraction_through`), and the elements that the shortcut copied whole (operands and
//    results that could not be used in place). Nothing reads them but tests and benchmarks.
#ifndef TENSOR_CONTRACTION_OPTIONS_HPP
#define TENSOR_CONTRACTION_OPTIONS_HPP

#include "tensor/block_contraction.hpp"

namespace contraction_options {

inline bool& fast_path_enabled()
{
    static thread_local bool enabled = true;
    return enabled;
}

class ForceGeneralContraction {
public:
    ForceGeneralContraction() : previous_(fast_path_enabled()) { fast_path_enabled() = false; }
    ~ForceGeneralContraction() { fast_path_enabled() = previous_; }
    ForceGeneralContraction(ForceGeneralContraction const&) = delete;
    ForceGeneralContraction& operator=(ForceGeneralContraction const&) = delete;

private:
    bool previous_;
};

inline block_contraction::Settings& chunk_settings()
{
    static thread_local block_contraction::Settings settings;
    return settings;
}

class ChunkSettings {
public:
    explicit ChunkSettings(block_contraction::Settings const& s) : previous_(chunk_settings()) { chunk_settings() = s; }
    ~ChunkSettings() { chunk_settings() = previous_; }
    ChunkSettings(ChunkSettings const&) = delete;
    ChunkSettings& operator=(ChunkSettings const&) = delete;

private:
    block_contraction::Settings previous_;
};

struct Statistics {
    long long general = 0;          // contractions on the general sector path
    long long single_block = 0;     // contractions on the single-block shortcut
    long long chunked = 0;          // of these, the ones that ran in chunks
    long long copied_elements = 0;  // elements the shortcut copied whole
    long long through_product = 0;  // contractions with an operand made a chunk at a time (two shortcut ones each)
};

inline Statistics& statistics()
{
    static thread_local Statistics counts;
    return counts;
}

}  // namespace contraction_options

#endif  // TENSOR_CONTRACTION_OPTIONS_HPP
