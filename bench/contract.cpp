// Cost of a pairwise contraction against the bare matrix product it stands for.
//
// Goal: catch slow-downs of `contraction` on the network's costliest shapes. For each shape
// and leg dimension d (8, 12, 16) the run times
//  - `contraction` on operands whose legs already stand in (free | summed) and (summed | free)
//    order, into a target reused from the previous iteration ("ordered"), into a new target
//    every iteration ("fresh"), and on a rank-6 operand whose legs need a permuted copy, as the
//    network's intermediates usually do ("permuted");
//  - one bare dgemm_ of the same L x M x N product on pre-arranged, pre-touched arrays.
// At the end it prints the ratio contraction / dgemm for each case. Target: at most 1.3 for
// "ordered" at d = 16.
//
// Shapes (R <- A x B over N summed legs; product sizes L x M x N in powers of d):
//   6<-4x4/1  (d^3 x d x d^3)    rank-6 result from rank-4 operands
//   4<-6x4/3  (d^3 x d^3 x d)    rank-4 result, rank-6 first operand
//   4<-4x6/3  (d x d^3 x d^3)    rank-4 result, rank-6 second operand
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tensor/tensor.hpp"

extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                       const double* beta, double* c, const int* ldc, std::size_t, std::size_t);

namespace {

template <int R>
tensor<double, R, NullGroup> random_tensor(std::vector<Index> const& names, int d) {
  IndexVector<R, PIndex<NullGroup>> desc;
  for (int k = 0; k < R; ++k) desc[k] = PIndex<NullGroup>(names[k], d);
  tensor<double, R, NullGroup> t(desc, NullGroup::Plus);
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double* p = t(ctarray<NullGroup::charge, R>()).data();
  for (int i = 0; i < t.size(); ++i) p[i] = u(gen);
  return t;
}

template <int L>
IndexVector<L, Index> names_of(std::vector<Index> const& v) {
  IndexVector<L, Index> r;
  for (int k = 0; k < L; ++k) r[k] = v[k];
  return r;
}

long long power(int d, int e) {
  long long p = 1;
  for (int k = 0; k < e; ++k) p *= d;
  return p;
}

// One bare row-major product C = A B (A: L x M, B: M x N) through the column-major routine.
void bare_dgemm(benchmark::State& state, int le, int me, int ne) {
  int const d = static_cast<int>(state.range(0));
  int const L = static_cast<int>(power(d, le)), M = static_cast<int>(power(d, me)), N = static_cast<int>(power(d, ne));
  std::vector<double> a(static_cast<std::size_t>(L) * M), b(static_cast<std::size_t>(M) * N),
      c(static_cast<std::size_t>(L) * N, 0.0);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& x : a) x = u(gen);
  for (double& x : b) x = u(gen);
  double const one = 1.0, zero = 0.0;
  char const op = 'N';
  for (auto _ : state) {
    dgemm_(&op, &op, &N, &L, &M, &one, b.data(), &N, a.data(), &M, &zero, c.data(), &N, 1, 1);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
}

enum Variant { Ordered = 0, Fresh = 1, Permuted = 2 };

template <int R, int A, int B>
void contract(benchmark::State& state, std::vector<Index> const& names1, std::vector<Index> const& names2,
              std::vector<Index> const& layout1, std::vector<Index> const& layout2) {
  int const d = static_cast<int>(state.range(0));
  auto const variant = static_cast<Variant>(state.range(1));
  auto t1 = random_tensor<A>(variant == Permuted ? layout1 : names1, d);
  auto t2 = random_tensor<B>(variant == Permuted ? layout2 : names2, d);
  auto const n1 = names_of<A>(names1);
  auto const n2 = names_of<B>(names2);
  tensor<double, R, NullGroup> target;
  target.contraction(n1, t1, n2, t2);  // lays out the reused target and warms the scratch
  for (auto _ : state) {
    if (variant == Fresh) {
      tensor<double, R, NullGroup> fresh;
      fresh.contraction(n1, t1, n2, t2);
      benchmark::DoNotOptimize(&fresh);
    } else {
      target.contraction(n1, t1, n2, t2);
      benchmark::DoNotOptimize(&target);
    }
    benchmark::ClobberMemory();
  }
}

// Leg names: a* free legs of the first operand, c* summed, b* free legs of the second.
const Index a0 = upleft, a1 = upright, a2 = downleft, c0 = si1, c1 = si2, c2 = so1, b0 = sigma_in, b1 = sigma_out,
            b2 = downm;

void contract_6_44(benchmark::State& s) {  // the permuted first operand sums its leg 1
  contract<6, 4, 4>(s, {a0, a1, a2, c0}, {c0, b0, b1, b2}, {a0, c0, a1, a2}, {c0, b0, b1, b2});
}
void contract_4_64(benchmark::State& s) {  // rank-6 legs interleaved, as in the ascending kernels
  contract<4, 6, 4>(s, {a0, a1, a2, c0, c1, c2}, {c0, c1, c2, b0}, {c0, a0, c1, a1, c2, a2}, {c0, c1, c2, b0});
}
void contract_4_46(benchmark::State& s) {
  contract<4, 4, 6>(s, {a0, c0, c1, c2}, {c0, c1, c2, b0, b1, b2}, {a0, c0, c1, c2}, {b0, c0, b1, c1, b2, c2});
}
void dgemm_6_44(benchmark::State& s) { bare_dgemm(s, 3, 1, 3); }
void dgemm_4_64(benchmark::State& s) { bare_dgemm(s, 3, 3, 1); }
void dgemm_4_46(benchmark::State& s) { bare_dgemm(s, 1, 3, 3); }

// Console output as usual, plus the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    for (Run const& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    static char const* const shapes[] = {"6_44", "4_64", "4_46"};
    static char const* const variants[] = {"ordered", "fresh", "permuted"};
    std::printf("\nratio contraction / bare dgemm_ (real time)\n%-10s %4s %9s %9s %9s\n", "shape", "d", variants[0],
                variants[1], variants[2]);
    for (char const* shape : shapes)
      for (int d : {8, 12, 16}) {
        auto const base = times_.find("dgemm_" + std::string(shape) + "/" + std::to_string(d) + "/real_time");
        if (base == times_.end()) continue;
        std::printf("%-10s %4d", shape, d);
        for (int v = 0; v < 3; ++v) {
          auto const t = times_.find("contract_" + std::string(shape) + "/" + std::to_string(d) + "/" +
                                     std::to_string(v) + "/real_time");
          if (t == times_.end())
            std::printf(" %9s", "-");
          else
            std::printf(" %9.3f", t->second / base->second);
        }
        std::printf("\n");
      }
  }

 private:
  std::map<std::string, double> times_;
};

void contraction_args(benchmark::internal::Benchmark* b) {
  for (int d : {8, 12, 16})
    for (int v : {Ordered, Fresh, Permuted}) b->Args({d, v});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void dgemm_args(benchmark::internal::Benchmark* b) {
  for (int d : {8, 12, 16}) b->Arg(d);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(dgemm_6_44)->Apply(dgemm_args);
BENCHMARK(contract_6_44)->Apply(contraction_args);
BENCHMARK(dgemm_4_64)->Apply(dgemm_args);
BENCHMARK(contract_4_64)->Apply(contraction_args);
BENCHMARK(dgemm_4_46)->Apply(dgemm_args);
BENCHMARK(contract_4_46)->Apply(contraction_args);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
