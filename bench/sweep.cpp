// Cost of one optimisation sweep of a three-layer translation-invariant network, against the
// machine's own matrix-product rate.
//
// Goal: catch slow-downs of the sweep and show how much of the machine it uses. For chi = 8, 12
// and 16 (spin-1/2 sites, Heisenberg bonds, qone = 2 updates per tensor, nT = 1) the run
//  - builds the network and its density matrices (not timed), makes one untimed sweep (a run
//    makes many; the first one maps the memory the later ones reuse), then times a sweep
//    (`optimize`) on all threads, on one thread and on eight, each from the same start and each
//    the fastest of three runs (as the dgemm_ rate below is the best of three);
//  - counts the floating-point operations of that sweep from the shapes of its matrix products:
//    every dgemm_ call made by the program adds 2 m n k (the contractions of the kernels, the
//    products of the updates and of the top; the decompositions inside LAPACK are not counted);
//  - measures dgemm_ itself on all threads, square products of order 4096, in the same run;
//  - records the peak resident memory of the process during the all-thread sweep (the high-water
//    mark is reset before it, so it covers the network and the sweep's temporaries).
// It prints one line per chi: seconds, GFlop, GFlop/s and the fraction of the dgemm_ rate on all
// threads, the seconds on 1 and 8 threads and their ratio, and the peak memory in MiB.
//
// Options: --threads=N (all threads = N instead of omp_get_num_procs()), --chi=A,B,... (other
// bond dimensions, e.g. --chi=20 for the memory check), --no-scaling (skip the 1- and 8-thread
// runs), --loop-threshold=X (the product size from which the kernel loops run their iterations
// in turn, see parallel_iterations.hpp), --repeats=N (runs per timing instead of three). Other
// options (those scripts/bench passes to every benchmark) are ignored.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/mera_config.hpp"
#include "network/optimize.hpp"
#include "network/parallel_iterations.hpp"
#include "operators/dof.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

std::atomic<long long> flops_counted{0};

using dgemm_t = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                         const int*, const double*, const int*, const double*, double*, const int*, std::size_t,
                         std::size_t);

dgemm_t real_dgemm()
{
    static dgemm_t const f = reinterpret_cast<dgemm_t>(dlsym(RTLD_NEXT, "dgemm_"));
    if (!f) {
        std::fprintf(stderr, "sweep bench: dgemm_ not found\n");
        std::abort();
    }
    return f;
}

}  // namespace

// Every product of the program passes here on its way to the BLAS library, and is counted.
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                       const double* beta, double* c, const int* ldc, std::size_t la, std::size_t lb)
{
    flops_counted += 2LL * *m * *n * *k;
    real_dgemm()(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, la, lb);
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The dgemm_ rate on the current number of threads, GFlop/s: the best of a few runs.
double dgemm_rate()
{
    int const n = 4096;
    std::vector<double> a(static_cast<std::size_t>(n) * n), b(a.size()), c(a.size(), 0.0);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = u(gen);
        b[i] = u(gen);
    }
    double const one = 1, zero = 0;
    char const no = 'N';
    real_dgemm()(&no, &no, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);  // warm up
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        auto const start = std::chrono::steady_clock::now();
        real_dgemm()(&no, &no, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
        double const t = seconds_since(start);
        best = std::max(best, 2.0 * n * n * double(n) / t / 1e9);
    }
    return best;
}

MeraConfig sweep_config(int chi)
{
    std::string const path = "/tmp/mera_bench_sweep_params_" + std::to_string(chi);
    {
        std::ofstream out(path);
        out << "type = TI\nlayers = 3\nchi = " << chi << "\nnT = 1\nqone = 2\n";
    }
    std::ifstream in(path);
    MeraConfig conf(in);
    std::remove(path.c_str());
    return conf;
}

// S.S of two spins 1/2, shifted by -1/4 so that it has no positive eigenvalue.
tensor<double, 4, NullGroup> heisenberg_bond()
{
    tensor<double, 4, NullGroup> h(
        (PIndex<NullGroup>(si1, 2), PIndex<NullGroup>(si2, 2), PIndex<NullGroup>(so1, 2), PIndex<NullGroup>(so2, 2)),
        NullGroup::Plus);
    double const m[4][4] = {{0.25, 0, 0, 0}, {0, -0.25, 0.5, 0}, {0, 0.5, -0.25, 0}, {0, 0, 0, 0.25}};
    ctarray<NullGroup::charge, 4> const c;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            ctarray<int, 4> idx;
            idx[0] = row / 2;
            idx[1] = row % 2;
            idx[2] = col / 2;
            idx[3] = col % 2;
            h(c, idx) = m[row][col] - (row == col ? 0.25 : 0.0);
        }
    return h;
}

std::vector<int> int_list(char const* text)
{
    std::vector<int> values;
    while (*text) {
        char* end = nullptr;
        values.push_back(static_cast<int>(std::strtol(text, &end, 10)));
        if (end == text) break;
        text = (*end == ',') ? end + 1 : end;
    }
    return values;
}

// The kernel keeps the resident high-water mark (VmHWM); writing 5 to clear_refs resets it.
void reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_memory_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

struct SweepRun {
    double seconds;
    double flops;
};

// The value of f(), with what it prints on standard output sent to /dev/null.
template <class F>
auto silently(F const& f)
{
    std::cout.flush();
    std::fflush(stdout);
    int const saved_stdout = dup(1);
    int const devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    auto value = f();
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(devnull);
    close(saved_stdout);
    return value;
}

// One sweep of a copy of `start` on `threads` threads.
SweepRun timed_sweep(TernaryTI const& start, tensor<double, 4, NullGroup>& h, MeraConfig& conf, int threads)
{
    TernaryTI net(start);
    omp_set_num_threads(threads);
    return silently([&] {
        flops_counted = 0;
        auto const begin = std::chrono::steady_clock::now();
        optimize(net, h, conf);
        return SweepRun{seconds_since(begin), static_cast<double>(flops_counted.load())};
    });
}

// The fastest of `repeats` sweeps from the same start, like the dgemm_ rate the best of a few:
// on a machine shared with other jobs a single sweep is often slowed by them.
SweepRun best_sweep(TernaryTI const& start, tensor<double, 4, NullGroup>& h, MeraConfig& conf, int threads, int repeats)
{
    SweepRun best = timed_sweep(start, h, conf, threads);
    for (int r = 1; r < repeats; ++r) {
        SweepRun const run = timed_sweep(start, h, conf, threads);
        if (run.seconds < best.seconds) best = run;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = omp_get_num_procs();
    std::vector<int> chis = {8, 12, 16};
    bool scaling = true;
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) threads = std::atoi(argv[i] + 10);
        if (std::strncmp(argv[i], "--chi=", 6) == 0) chis = int_list(argv[i] + 6);
        if (std::strcmp(argv[i], "--no-scaling") == 0) scaling = false;
        if (std::strncmp(argv[i], "--repeats=", 10) == 0) repeats = std::max(1, std::atoi(argv[i] + 10));
        if (std::strncmp(argv[i], "--loop-threshold=", 17) == 0) sequential_loop_threshold() = std::atof(argv[i] + 17);
    }
    omp_set_num_threads(threads);
    symmetry_trait::lbs<NullGroup, AlpsSpin>::value = 2;

    double const peak = dgemm_rate();
    std::printf("threads %d, dgemm_ (n = 4096) %.1f GFlop/s\n", threads, peak);
    std::printf("%5s %9s %9s %9s %9s %9s %9s %9s %9s\n", "chi", "seconds", "GFlop", "GFlop/s", "of dgemm", "s 1 thr",
                "s 8 thr", "1->8", "peak MiB");
    std::fflush(stdout);
    tensor<double, 4, NullGroup> h = heisenberg_bond();
    for (int chi : chis) {
        MeraConfig conf = sweep_config(chi);
        TernaryTI start = silently([&] {
            TernaryTI net(conf);
            net.update_rdms();
            return net;
        });
        // A run makes many sweeps: one untimed sweep first, so that the timed ones find the
        // large arrays already mapped, as every sweep after the first does.
        timed_sweep(start, h, conf, threads);
        reset_peak_memory();
        SweepRun const all = best_sweep(start, h, conf, threads, repeats);
        double const peak_mib = peak_memory_mib();
        double one = 0, eight = 0;
        if (scaling) {
            one = best_sweep(start, h, conf, 1, repeats).seconds;
            eight = best_sweep(start, h, conf, 8, repeats).seconds;
        }
        double const gflop = all.flops / 1e9;
        std::printf("%5d %9.3f %9.1f %9.1f %9.3f %9.3f %9.3f %9.2f %9.0f\n", chi, all.seconds, gflop,
                    gflop / all.seconds, gflop / all.seconds / peak, one, eight, scaling ? one / eight : 0.0, peak_mib);
        std::fflush(stdout);
    }
    return 0;
}
