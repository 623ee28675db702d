// Cost of a pairwise contraction against the bare matrix product it stands for.
//
// Goal: catch slow-downs of `contraction` on the costliest steps of the network kernels. Each
// case below is one step of a one-layer kernel (ascending, descending and environment kernels),
// with the leg order in storage that its operands really have there. For each case and leg
// dimension d (8, 12, 16) the run times
//  - "ordered": operands whose legs already stand in (free | summed) and (summed | free) order,
//    into a target reused from the previous iteration: the floor of the contraction's overhead;
//  - "fresh": the same operands into a new target every iteration, as the kernels do (every
//    step's result is a new local tensor);
//  - "kernel": the operands in the leg order of the kernel step, into a new target every
//    iteration: what a kernel step really costs;
//  - one bare dgemm_ of the same L x M x N product on pre-arranged, pre-touched arrays.
// At the end it prints, per case and d, the ratio of each contraction variant to the bare
// dgemm_ (medians when --benchmark_repetitions is given). Target: at most 1.3 at d = 16.
// With --ratio_table_only only that table is printed.
//
// Cases (result <- first x second operand over N summed legs; product L x M x N in powers of
// d; the leg order in storage, X free legs of the first operand, C summed, Y free legs of the
// second; the result's legs are X0.. then Y0..):
//   6_44  6<-4x4/1  d^3 x d   x d^3   X0 C0 X2 X1 | Y1 Y0 C0 Y2              (ascending a, step 1)
//   4_64  4<-6x4/3  d^3 x d^3 x d     C0 X1 C1 X0 C2 X2 | Y0 C0 C1 C2        (ascending a, step 4)
//   4_46  4<-4x6/3  d   x d^3 x d^3   X0 C1 C2 C0 | Y0 C0 Y1 C1 Y2 C2        (isometry environment)
//   6_64  6<-6x4/2  d^4 x d^2 x d^2   C0 X1 X2 X3 C1 X0 | Y0 Y1 C0 C1        (ascending a, step 2)
//   6_46  6<-4x6/2  d^2 x d^2 x d^4   X0 C0 C1 X1 | Y0 C0 Y1 Y2 C1 Y3        (disentangler env.)
//   4_66  4<-6x6/4  d^2 x d^4 x d^2   C1 X0 C3 C0 X1 C2 | Y0 C3 Y1 C2 C0 C1  (descending a, step 6)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tensor/fortran_blas_lapack.hpp"
#include "tensor/tensor.hpp"

namespace {

// Leg names by role: X free legs of the first operand, C summed legs, Y free legs of the second.
const Index x_names[] = {Ain, Bin, Cin, Din};
const Index c_names[] = {si1, si2, si3, si4};
const Index y_names[] = {Aout, Bout, Cout, Dout};

Index leg_name(std::string const& label)
{
    int const k = label[1] - '0';
    switch (label[0]) {
        case 'X':
            return x_names[k];
        case 'C':
            return c_names[k];
        default:
            return y_names[k];
    }
}

std::vector<Index> leg_names(std::string const& layout)
{
    std::istringstream in(layout);
    std::vector<Index> names;
    for (std::string label; in >> label;) names.push_back(leg_name(label));
    return names;
}

template <int R>
tensor<double, R, NullGroup> random_tensor(std::vector<Index> const& names, int d)
{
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
IndexVector<L, Index> names_of(std::vector<Index> const& v)
{
    IndexVector<L, Index> r;
    for (int k = 0; k < L; ++k) r[k] = v[k];
    return r;
}

long long power(int d, int e)
{
    long long p = 1;
    for (int k = 0; k < e; ++k) p *= d;
    return p;
}

// One bare row-major product C = A B (A: L x M, B: M x N) through the column-major routine.
void bare_dgemm(benchmark::State& state, int le, int me, int ne)
{
    int const d = static_cast<int>(state.range(0));
    int const L = static_cast<int>(power(d, le)), M = static_cast<int>(power(d, me)),
              N = static_cast<int>(power(d, ne));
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

enum Variant { Ordered = 0, Fresh = 1, Kernel = 2 };
char const* const variant_names[] = {"ordered", "fresh", "kernel"};

// The contraction of one case. `layout1` and `layout2` are the operands' legs in storage order
// in the kernel step; the ordered variants store them as (X.. C..) and (C.. Y..).
template <int R, int A, int B>
void contract(benchmark::State& state, char const* layout1, char const* layout2)
{
    constexpr int N = (A + B - R) / 2;
    int const d = static_cast<int>(state.range(0));
    auto const variant = static_cast<Variant>(state.range(1));
    std::vector<Index> names1, names2;
    for (int k = 0; k < A - N; ++k) names1.push_back(x_names[k]);
    for (int i = 0; i < N; ++i) names1.push_back(c_names[i]), names2.push_back(c_names[i]);
    for (int k = 0; k < B - N; ++k) names2.push_back(y_names[k]);
    auto t1 = random_tensor<A>(variant == Kernel ? leg_names(layout1) : names1, d);
    auto t2 = random_tensor<B>(variant == Kernel ? leg_names(layout2) : names2, d);
    auto const n1 = names_of<A>(names1);
    auto const n2 = names_of<B>(names2);
    tensor<double, R, NullGroup> target;
    target.contraction(n1, t1, n2, t2);  // lays out the reused target and warms any scratch
    for (auto _ : state) {
        if (variant == Ordered) {
            target.contraction(n1, t1, n2, t2);
            benchmark::DoNotOptimize(&target);
        } else {
            tensor<double, R, NullGroup> fresh;
            fresh.contraction(n1, t1, n2, t2);
            benchmark::DoNotOptimize(&fresh);
        }
        benchmark::ClobberMemory();
    }
}

// One case: its name, the product's sizes as powers of d, and its contraction (the leg orders of
// the kernel step). Registered as dgemm_<name> and contract_<name>, in this order.
struct Case {
    char const* name;
    int l, m, n;
    void (*contract)(benchmark::State&);
};
const Case cases[] = {
    {"6_44", 3, 1, 3, [](benchmark::State& s) { contract<6, 4, 4>(s, "X0 C0 X2 X1", "Y1 Y0 C0 Y2"); }},
    {"4_64", 3, 3, 1, [](benchmark::State& s) { contract<4, 6, 4>(s, "C0 X1 C1 X0 C2 X2", "Y0 C0 C1 C2"); }},
    {"4_46", 1, 3, 3, [](benchmark::State& s) { contract<4, 4, 6>(s, "X0 C1 C2 C0", "Y0 C0 Y1 C1 Y2 C2"); }},
    {"6_64", 4, 2, 2, [](benchmark::State& s) { contract<6, 6, 4>(s, "C0 X1 X2 X3 C1 X0", "Y0 Y1 C0 C1"); }},
    {"6_46", 2, 2, 4, [](benchmark::State& s) { contract<6, 4, 6>(s, "X0 C0 C1 X1", "Y0 C0 Y1 Y2 C1 Y3"); }},
    {"4_66", 2, 4, 2, [](benchmark::State& s) { contract<4, 6, 6>(s, "C1 X0 C3 C0 X1 C2", "Y0 C3 Y1 C2 C0 C1"); }},
};

// Console output as usual (or nothing but the table), plus the ratio table at the end. With
// repetitions the table uses the medians, otherwise the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool table_only) : table_only_(table_only) {}

    bool ReportContext(Context const& context) override
    {
        return table_only_ ? true : ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (Run const& r : runs) {
            if (r.error_occurred) continue;
            std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                times_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times_[name] = r.GetAdjustedRealTime();
        }
        if (!table_only_) ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        if (!table_only_) ConsoleReporter::Finalize();
        std::printf("\nratio contraction / bare dgemm_ (real time)\n%-6s %3s %9s %9s %9s %11s\n", "case", "d",
                    variant_names[0], variant_names[1], variant_names[2], "dgemm_ ms");
        for (Case const& c : cases)
            for (int d : {8, 12, 16}) {
                auto const base = times_.find("dgemm_" + std::string(c.name) + "/" + std::to_string(d) + "/real_time");
                if (base == times_.end()) continue;
                std::printf("%-6s %3d", c.name, d);
                for (int v = 0; v < 3; ++v) {
                    auto const t = times_.find("contract_" + std::string(c.name) + "/" + std::to_string(d) + "/" +
                                               std::to_string(v) + "/real_time");
                    if (t == times_.end())
                        std::printf(" %9s", "-");
                    else
                        std::printf(" %9.2f", t->second / base->second);
                }
                std::printf(" %11.2f\n", base->second);
            }
        std::fflush(stdout);
    }

private:
    bool table_only_;
    std::map<std::string, double> times_;
};

void contraction_args(benchmark::internal::Benchmark* b)
{
    for (int d : {8, 12, 16})
        for (int v : {Ordered, Fresh, Kernel}) b->Args({d, v});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void dgemm_args(benchmark::internal::Benchmark* b)
{
    for (int d : {8, 12, 16}) b->Arg(d);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    // Our own option first: Google Benchmark refuses arguments it does not know.
    bool table_only = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ratio_table_only") == 0)
            table_only = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (Case const& c : cases) {
        benchmark::RegisterBenchmark(("dgemm_" + std::string(c.name)).c_str(), [&c](benchmark::State& s) {
            bare_dgemm(s, c.l, c.m, c.n);
        })->Apply(dgemm_args);
        benchmark::RegisterBenchmark(("contract_" + std::string(c.name)).c_str(), c.contract)->Apply(contraction_args);
    }
    RatioReporter reporter(table_only);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
