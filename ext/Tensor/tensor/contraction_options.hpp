// Which road a pairwise contraction takes.
//
// Contract:
//  - A contraction of two single-block operands (every run: the trivial group gives every
//    tensor one block) normally takes the single-block shortcut: one BLAS product straight on
//    the blocks, with at most one permuted copy per operand into per-thread scratch storage,
//    written straight into the result's block. Its result (leg names, leg order, values up to
//    rounding) is that of the general sector path; it leaves the operands' matrix-view caches
//    as they were instead of holding their views.
//  - `contraction_options::fast_path_enabled()` is a per-thread switch, true by default.
//    `ForceGeneralContraction` turns it off for its lifetime on the current thread, so tests can
//    compare both roads.
#ifndef TENSOR_CONTRACTION_OPTIONS_HPP
#define TENSOR_CONTRACTION_OPTIONS_HPP

namespace contraction_options {

inline bool& fast_path_enabled() {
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

}  // namespace contraction_options

#endif  // TENSOR_CONTRACTION_OPTIONS_HPP
