// Whole runs of the program against recorded results, bit for bit: for each case folder of
// tests/e2e/golden/ (a translation-invariant, a finite and a scale-invariant network at small
// bond dimensions, each run a few sweeps and then resumed from its checkpoint by a second stage,
// with a larger bond dimension where the network grows) the test runs "params" and then
// "params.2" in one scratch directory and compares what the runs printed, "measurements.dat",
// "scaling_dimensions.dat" and the whole content of "checkpoint.h5" with the files in the
// case's "expected" folder. A change that is meant to keep the program's behaviour must keep
// these files.
//
// OpenBLAS picks its kernels by processor, and other kernels give other bits, so the runs use
// its Haswell kernels on every machine (OPENBLAS_CORETYPE, read by the library itself); a
// processor without AVX2 and FMA skips the test.
//
// Recording (only when the behaviour is meant to change, with the reason in the commit):
//   MERA_GOLDEN_RECORD=1 build/tests/e2e_golden_test
// writes the expected files into the source tree instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "hdf5_dump.hpp"
#include "mera_process.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::ScratchDir;

std::string const golden_root = std::string(MERA_SOURCE_DIR) + "/tests/e2e/golden";

// The first line at which two texts differ, for the failure message.
std::string first_difference(std::string const& expected, std::string const& actual)
{
    std::vector<std::string> const a = e2e::lines_of(expected), b = e2e::lines_of(actual);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string const x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ": expected\n  " + x + "\nbut got\n  " + y;
    }
    return "the texts differ only in their line ends";
}

std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(golden_root))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, RunsGiveTheRecordedResultsBitForBit)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the recorded results use OpenBLAS's Haswell kernels, which need AVX2 and FMA";
    support::ScopedEnv kernels("OPENBLAS_CORETYPE", "Haswell");
    support::ScopedEnv threads("OMP_NUM_THREADS", "2");

    fs::path const source = fs::path(golden_root) / GetParam();
    fs::path const expected = source / "expected";
    bool const record = std::getenv("MERA_GOLDEN_RECORD") != nullptr;

    ScratchDir dir;
    fs::copy_file(source / "model.parm", dir.path("model.parm"));
    // What the runs give, under the names of the expected files.
    std::vector<std::pair<std::string, std::string>> results;
    for (std::string const stage : {"params", "params.2"}) {
        if (!fs::exists(source / stage)) continue;
        fs::copy_file(source / stage, dir.path("params"), fs::copy_options::overwrite_existing);
        e2e::RunResult const r = e2e::run_program(dir);
        ASSERT_EQ(r.status, 0) << stage << ": " << r.err;
        std::string const suffix = stage == "params" ? "1" : "2";
        results.push_back({"stdout." + suffix + ".txt", r.out});
        results.push_back({"stderr." + suffix + ".txt", r.err});
    }
    results.push_back({"measurements.dat", dir.read("measurements.dat")});
    if (dir.exists("scaling_dimensions.dat"))
        results.push_back({"scaling_dimensions.dat", dir.read("scaling_dimensions.dat")});
    results.push_back({"checkpoint.txt", h5test::dump(dir.path("checkpoint.h5"))});

    if (record) {
        fs::create_directories(expected);
        for (auto const& [name, text] : results) support::write_file(expected / name, text);
        std::cout << "recorded " << results.size() << " files in " << expected << std::endl;
        return;
    }
    // Every expected file is produced, and no produced file goes unchecked.
    std::size_t expected_files = 0;
    for (auto const& entry : fs::directory_iterator(expected)) expected_files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(expected_files, results.size());
    for (auto const& [name, text] : results) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(expected / name)) << "no recorded " << name;
        std::string const want = support::read_file(expected / name);
        EXPECT_TRUE(want == text) << first_difference(want, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()),
                         [](::testing::TestParamInfo<std::string> const& info) { return info.param; });

}  // namespace
