// Cost of the checkpoint that the run driver writes after every sweep, and of the restore at
// start.
//
// Goal: keep the checkpoint a small part of a sweep at small bond dimensions, where a whole
// sweep takes some tens of milliseconds. The network is the translation-invariant one of 3
// layers (nT = 1, local basis size 2) at bond dimensions 8 and 16, as bench/sweep.cpp makes it.
//  - write: one `write_checkpoint` per iteration, into a scratch directory (under TMPDIR, or
//    the system's temporary directory), timed in its two parts: the HDF5 part (the file's content
//    written into "checkpoint.h5.tmp", `write_checkpoint_content`) and the flush part (fsync of
//    the file, rename over "checkpoint.h5", fsync of the directory, `publish_checkpoint`). The
//    counters are the medians over all iterations in milliseconds (hdf5_ms, flush_ms, total_ms;
//    the median of single writes, since a shared machine slows some of them a lot), the medians
//    of the CPU time the writing thread spent in each part (hdf5_cpu_ms, flush_cpu_ms: what is
//    left of the wall time is waiting, mostly for the disk), and the file's size in KiB. The
//    time column is the mean of the totals.
//  - content: the HDF5 part alone, into a file that is never flushed.
//  - driver: the checkpoint as the driver writes it after every sweep: a PendingCheckpoint
//    with the driver's CheckpointImage (so each file is made from the last one's), published
//    at once; the medians of its wall time (total_ms) and of the CPU time of the process while
//    it ran (cpu_ms: the writing thread's, since the calling thread only waits for it).
//  - read: `read_checkpoint` of that checkpoint into a network built from the same
//    configuration, as the driver restores at start (median in read_ms).
// Repeat (--benchmark_repetitions=N) to see how much a busy machine moves the numbers.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/mera_config.hpp"
#include "scratch_dir.hpp"
#include "driver/checkpoint_file.hpp"
#include "operators/dof.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of the whole process.
double process_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU seconds of the calling thread.
double thread_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median_ms(std::vector<double> seconds)
{
    if (seconds.empty()) return 0;
    std::size_t const mid = seconds.size() / 2;
    std::nth_element(seconds.begin(), seconds.begin() + mid, seconds.end());
    return 1e3 * seconds[mid];
}

using bench::ScratchDir;

MeraConfig network_config(ScratchDir const& dir, int chi)
{
    std::string const path = dir.file("params");
    {
        std::ofstream out(path);
        out << "type = TI\nlayers = 3\nchi = " << chi << "\nnT = 1\n";
    }
    std::ifstream in(path);
    return MeraConfig(in);
}

// The network's constructor prints the bond dimension of every disentangler it makes; kept quiet.
TernaryTI make_network(MeraConfig& conf)
{
    std::streambuf* const saved = std::cout.rdbuf(nullptr);
    TernaryTI net(conf);
    std::cout.rdbuf(saved);
    return net;
}

void write(benchmark::State& state)
{
    int const chi = static_cast<int>(state.range(0));
    ScratchDir dir("mera-bench-checkpoint-");
    MeraConfig conf = network_config(dir, chi);
    TernaryTI const net = make_network(conf);
    std::string const path = dir.file("checkpoint.h5");
    std::string const fresh = path + ".tmp";
    write_checkpoint(path, net, 0);  // the first write creates the file the later ones replace
    std::vector<double> hdf5, flush, total, hdf5_cpu, flush_cpu;
    int iteration = 1;
    for (auto _ : state) {
        double const cpu_begin = thread_cpu_seconds();
        auto const begin = Clock::now();
        write_checkpoint_content(fresh, net, iteration++);
        double const cpu_written = thread_cpu_seconds();
        auto const written = Clock::now();
        publish_checkpoint(fresh, path);
        hdf5.push_back(std::chrono::duration<double>(written - begin).count());
        flush.push_back(seconds_since(written));
        total.push_back(seconds_since(begin));
        hdf5_cpu.push_back(cpu_written - cpu_begin);
        flush_cpu.push_back(thread_cpu_seconds() - cpu_written);
        state.SetIterationTime(total.back());
    }
    state.counters["hdf5_ms"] = median_ms(hdf5);
    state.counters["flush_ms"] = median_ms(flush);
    state.counters["total_ms"] = median_ms(total);
    state.counters["hdf5_cpu_ms"] = median_ms(hdf5_cpu);
    state.counters["flush_cpu_ms"] = median_ms(flush_cpu);
    state.counters["KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}

void content(benchmark::State& state)
{
    int const chi = static_cast<int>(state.range(0));
    ScratchDir dir("mera-bench-checkpoint-");
    MeraConfig conf = network_config(dir, chi);
    TernaryTI const net = make_network(conf);
    std::string const file = dir.file("content.h5");
    int iteration = 0;
    for (auto _ : state) write_checkpoint_content(file, net, iteration++);
}

void driver(benchmark::State& state)
{
    int const chi = static_cast<int>(state.range(0));
    ScratchDir dir("mera-bench-checkpoint-");
    MeraConfig conf = network_config(dir, chi);
    TernaryTI const net = make_network(conf);
    std::string const path = dir.file("checkpoint.h5");
    CheckpointImage image;
    write_checkpoint(path, net, 0);
    std::vector<double> total, cpu;
    int iteration = 1;
    for (auto _ : state) {
        double const cpu_begin = process_cpu_seconds();
        auto const begin = Clock::now();
        PendingCheckpoint(path, net, iteration++, &image).publish();
        total.push_back(seconds_since(begin));
        cpu.push_back(process_cpu_seconds() - cpu_begin);
        state.SetIterationTime(total.back());
    }
    state.counters["total_ms"] = median_ms(total);
    state.counters["cpu_ms"] = median_ms(cpu);
}

void read(benchmark::State& state)
{
    int const chi = static_cast<int>(state.range(0));
    ScratchDir dir("mera-bench-checkpoint-");
    MeraConfig conf = network_config(dir, chi);
    std::string const path = dir.file("checkpoint.h5");
    write_checkpoint(path, make_network(conf), 7);
    TernaryTI net = make_network(conf);
    std::vector<double> times;
    for (auto _ : state) {
        auto const begin = Clock::now();
        int iteration = -1;
        read_checkpoint(path, net, iteration);
        times.push_back(seconds_since(begin));
        if (iteration != 7) state.SkipWithError("the checkpoint read back another sweep number");
    }
    state.counters["read_ms"] = median_ms(times);
}

}  // namespace

BENCHMARK(write)->Arg(8)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(content)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(driver)->Arg(8)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(read)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    symmetry_trait::lbs<NullGroup, AlpsSpin>::value = 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
