// Cost of one whole sweep of the program, as the run driver makes it, against the machine's own
// matrix-product rate.
//
// Goal: catch slow-downs of the sweep and show how much of the machine it uses, at the small
// bond dimensions where runs spend most of their time as well as at the large ones. A sweep is
// what the driver does between two progress lines: the optimisation (`optimize`, with the top
// tensor made from the top operator), the density-matrix update, the two expectation values
// (the identity and the Hamiltonian) with the measurement lines appended to a file, and the
// checkpoint written (atomically, with its flushes) into a scratch directory: begun on a thread
// of its own once the sweep has made its tensor layers, its top given after the optimisation,
// published after the measurements, as the driver does.
//
// For each case (translation-invariant network of 3 layers, critical Ising bonds shifted as the
// driver shifts them, nT = 1; bonds "8", "8,12", "8,16" and "20", qone 1 and 2) the run
//  - builds the network and its density matrices and makes one whole sweep untimed (a run makes
//    many; the first maps the memory the later ones reuse and leaves what a network keeps for
//    its next sweep), then times the next sweeps of the same network, one after the other as
//    the driver makes them, each time the fastest of three (`--repeats`), on all threads, on
//    one thread and on eight;
//  - prints the seconds of each part: the optimisation without the top, the top, the density
//    matrices with the identity's value (the driver asks for the two together), the energy with
//    the measurement lines, the checkpoint (the copies of the network when the write begins
//    and when its top is given, and the wait for it when it is published, with the rename and
//    the directory's flush);
//  - counts the floating-point operations of the sweep from the shapes of its matrix products:
//    every dgemm_ call made by the program adds 2 m n k (the decompositions inside LAPACK are not
//    counted) and gives the rate and its fraction of the dgemm_ rate on all threads (square
//    products of order 4096, the best of three, measured in the same run);
//  - records the peak resident memory of the process during the all-thread sweeps (the
//    high-water mark is reset before them, so it covers the network and the sweep's temporaries).
//
// Options: --threads=N (all threads = N instead of omp_get_num_procs()), --bonds=A/B/... (other
// cases, each a bond list such as 8,12), --qone=A,B (other update counts), --no-scaling (skip the
// 1- and 8-thread runs), --repeats=N (sweeps per timing instead of three). Other options (those
// scripts/bench passes to every benchmark) are ignored.
#include <dlfcn.h>
#include <fcntl.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/mera_config.hpp"
#include "scratch_dir.hpp"
#include "driver/checkpoint_file.hpp"
#include "network/optimize.hpp"
#include "operators/dof.hpp"
#include "tensor/tensor_vector.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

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

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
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
        auto const start = Clock::now();
        real_dgemm()(&no, &no, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
        best = std::max(best, 2.0 * n * n * double(n) / seconds_since(start) / 1e9);
    }
    return best;
}

using bench::ScratchDir;

MeraConfig sweep_config(ScratchDir const& dir, std::string const& bonds, int qone)
{
    std::string const path = dir.file("params");
    {
        std::ofstream out(path);
        out << "type = TI\nlayers = 3\nchi = " << bonds << "\nnT = 1\nqone = " << qone << "\n";
    }
    std::ifstream in(path);
    return MeraConfig(in);
}

// One bond of the critical Ising chain, -Z Z - (X 1 + 1 X)/2, and the two-site identity.
Tensor4 two_site(double const (&m)[4][4])
{
    Tensor4 t(
        (PIndex<NullGroup>(si1, 2), PIndex<NullGroup>(si2, 2), PIndex<NullGroup>(so1, 2), PIndex<NullGroup>(so2, 2)),
        NullGroup::Plus);
    ctarray<NullGroup::charge, 4> const c;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            ctarray<int, 4> idx;
            idx[0] = row / 2;
            idx[1] = row % 2;
            idx[2] = col / 2;
            idx[3] = col % 2;
            t(c, idx) = m[row][col];
        }
    return t;
}

// The bond and its shift as the driver makes them: minus the largest eigenvalue, added on the
// diagonal, so that the shifted bond has none above zero.
struct Bond {
    Tensor4 hamiltonian;
    double shift;
    Tensor4 identity;
};

Bond ising_bond()
{
    double m[4][4] = {{-1, -0.5, -0.5, 0}, {-0.5, 1, 0, -0.5}, {-0.5, 0, 1, -0.5}, {0, -0.5, -0.5, -1}};
    Tensor4 h = two_site(m);
    std::vector<double> e(4);
    h.Diagonalize<HERMITIAN, 2, 2>((IndexVector<1, Index>(si1), si2), (IndexVector<1, Index>(so1), so2), e.data(),
                                   false);
    double const shift = -e.back();
    for (int k = 0; k < 4; ++k) m[k][k] += shift;
    double const id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    return {two_site(m), shift, two_site(id)};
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

// The parts of one whole sweep, in seconds, and its counted operations.
struct SweepTimes {
    double optimisation = 0;  // without the top
    double top = 0;
    double rdms = 0;      // with the identity's value
    double energies = 0;  // the Hamiltonian's value with the measurement lines
    double checkpoint = 0;
    double flops = 0;

    double total() const { return optimisation + top + rdms + energies + checkpoint; }
};

// The next whole sweep of `net` on `threads` threads, as the driver makes it.
SweepTimes timed_sweep(TernaryTI& net, Bond& bond, MeraConfig& conf, ScratchDir const& dir, CheckpointImage& image,
                       int threads)
{
    omp_set_num_threads(threads);
    return silently([&] {
        SweepTimes t;
        flops_counted = 0;
        double const top_before = top_rebuild_seconds();
        // The checkpoint as the driver writes it: begun once the tensor layers are made, its
        // rest (the top) given after the sweep, published after the measurements.
        std::optional<PendingCheckpoint> checkpoint;
        double begun = 0;
        auto const begin = Clock::now();
        tensorvector<double> levels = optimize(net, bond.hamiltonian, conf, [&] {
            auto const at = Clock::now();
            checkpoint.emplace(dir.file("checkpoint.h5"), net, 1, PendingCheckpoint::layers_first, &image);
            begun = seconds_since(at);
        });
        t.top = top_rebuild_seconds() - top_before;
        t.optimisation = seconds_since(begin) - t.top - begun;

        auto mark = Clock::now();
        checkpoint->rest_made(net);
        t.checkpoint = begun + seconds_since(mark);

        mark = Clock::now();
        int const nT = conf.get<int>("nT");
        double const norm = net.update_rdms_and_exp_val(bond.identity) / nT;
        t.rdms = seconds_since(mark);

        mark = Clock::now();
        double const energy = net.op_exp_val(bond.hamiltonian) / nT - bond.shift;
        {
            std::ofstream meas(dir.file("measurements.dat"), std::ios::app);
            meas.precision(16);
            meas << "energy " << energy << "\n" << std::flush;
            meas << "excited1 " << levels[1] - bond.shift << "\n" << std::flush;
            meas << "gap " << levels[1] - levels[0] << "\n" << std::flush;
            std::cout << "energy iteration 0: " << energy << " " << norm << "\n";
        }
        t.energies = seconds_since(mark);

        mark = Clock::now();
        checkpoint->publish();
        t.checkpoint += seconds_since(mark);
        t.flops = static_cast<double>(flops_counted.load());
        return t;
    });
}

// The fastest of the next `repeats` sweeps of `net`: on a machine shared with other jobs a
// single sweep is often slowed by them. At fixed bond dimensions every sweep does the same work.
SweepTimes best_sweep(TernaryTI& net, Bond& bond, MeraConfig& conf, ScratchDir const& dir, CheckpointImage& image,
                      int threads, int repeats)
{
    SweepTimes best = timed_sweep(net, bond, conf, dir, image, threads);
    for (int r = 1; r < repeats; ++r) {
        SweepTimes const run = timed_sweep(net, bond, conf, dir, image, threads);
        if (run.total() < best.total()) best = run;
    }
    return best;
}

std::vector<std::string> split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t const at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = omp_get_num_procs();
    std::vector<std::string> bonds = {"8", "8,12", "8,16", "20"};
    std::vector<int> qones = {1, 2};
    bool scaling = true;
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0) threads = std::atoi(arg.c_str() + 10);
        if (arg.rfind("--bonds=", 0) == 0) bonds = split(arg.substr(8), '/');
        if (arg.rfind("--qone=", 0) == 0) {
            qones.clear();
            for (std::string const& q : split(arg.substr(7), ',')) qones.push_back(std::atoi(q.c_str()));
        }
        if (arg == "--no-scaling") scaling = false;
        if (arg.rfind("--repeats=", 0) == 0) repeats = std::max(1, std::atoi(arg.c_str() + 10));
    }
    omp_set_num_threads(threads);
    symmetry_trait::lbs<NullGroup, AlpsSpin>::value = 2;

    double const peak = dgemm_rate();
    std::printf("threads %d, dgemm_ (n = 4096) %.1f GFlop/s\n", threads, peak);
    std::printf("%-6s %4s %8s %8s %7s %7s %7s %8s %7s %8s %7s %8s %8s %6s %6s\n", "bonds", "qone", "s/sweep",
                "optimise", "top", "rdms", "energy", "checkpt", "GFlop", "GFlop/s", "dgemm", "s 1 thr", "s 8 thr",
                "1->8", "MiB");
    std::fflush(stdout);
    Bond bond = ising_bond();
    for (std::string const& chi : bonds) {
        for (int qone : qones) {
            ScratchDir dir("mera-bench-sweep-");
            CheckpointImage image;  // the driver's: kept from sweep to sweep
            MeraConfig conf = sweep_config(dir, chi, qone);
            TernaryTI net = silently([&] {
                TernaryTI made(conf);
                made.update_rdms();
                return made;
            });
            timed_sweep(net, bond, conf, dir, image, threads);
            reset_peak_memory();
            SweepTimes const all = best_sweep(net, bond, conf, dir, image, threads, repeats);
            double const peak_mib = peak_memory_mib();
            double one = 0, eight = 0;
            if (scaling) {
                // One-thread sweeps of the largest bonds take minutes: one of them is enough.
                one = best_sweep(net, bond, conf, dir, image, 1, all.total() * threads > 60 ? 1 : repeats).total();
                eight = best_sweep(net, bond, conf, dir, image, 8, repeats).total();
            }
            double const gflop = all.flops / 1e9;
            std::printf("%-6s %4d %8.4f %8.4f %7.4f %7.4f %7.4f %8.4f %7.1f %8.1f %7.3f %8.3f %8.4f %6.2f %6.0f\n",
                        chi.c_str(), qone, all.total(), all.optimisation, all.top, all.rdms, all.energies,
                        all.checkpoint, gflop, gflop / all.total(), gflop / all.total() / peak, one, eight,
                        scaling ? one / eight : 0.0, peak_mib);
            std::fflush(stdout);
        }
    }
    return 0;
}
