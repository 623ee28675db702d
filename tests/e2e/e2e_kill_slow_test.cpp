// A job killed at any moment, also while it writes its checkpoint, resumes from a readable
// checkpoint when started again, and ends with the results of a run that was never killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "child_process.hpp"
#include "mera_process.hpp"

namespace {

using e2e::lines_starting;
using e2e::ScratchDir;

constexpr int kills = 50;
constexpr int sweep_limit = 200;

std::string params(int max_iterations)
{
    return "type = TI\nlayers = 2\nchi = 6\nqone = 5\nalps_parm = model.parm\nenergy_precision = 0\n"
           "max_iterations = " +
           std::to_string(max_iterations) + "\n";
}

void prepare(ScratchDir const& dir, int max_iterations)
{
    dir.write("params", params(max_iterations));
    dir.write("model.parm", e2e::ising_model());
}

// The sweep number stored in the checkpoint; reading the network's entries too shows that the
// file is a complete checkpoint, not just an HDF5 file.
int readable_iteration(std::string const& file)
{
    alps::hdf5::iarchive ar(file);
    int iteration = -1;
    int layers = -1;
    std::vector<int> chi;
    ar >> alps::make_pvp("/iteration", iteration);
    ar >> alps::make_pvp("/State/layers", layers);
    ar >> alps::make_pvp("/State/chi_", chi);
    EXPECT_EQ(layers, 2);
    EXPECT_EQ(chi, std::vector<int>({6}));
    EXPECT_TRUE(ar.is_group("/State/top"));
    return iteration;
}

// The energies of measurements.dat with the repeat of a sweep that was killed after its
// measurements but before its checkpoint removed: the distinct steps of the optimisation.
std::vector<double> energy_steps(ScratchDir const& dir)
{
    std::vector<double> steps;
    for (std::string const& line : lines_starting(dir.read("measurements.dat"), "energy ")) {
        double const e = e2e::value_after(line, "energy ");
        if (steps.empty() || steps.back() != e) steps.push_back(e);
    }
    return steps;
}

// When the file was last written; none when there is no file.
std::optional<std::filesystem::file_time_type> written_at(std::string const& file)
{
    std::error_code missing;
    auto const time = std::filesystem::last_write_time(file, missing);
    if (missing) return std::nullopt;
    return time;
}

TEST(MeraKilled, ResumesFromAReadableCheckpointAndMatchesAnUninterruptedRun)
{
    ScratchDir dir;
    prepare(dir, sweep_limit);
    std::mt19937 random(20240601);
    std::string const fresh = dir.path("checkpoint.h5.tmp");
    std::string const checkpoint = dir.path("checkpoint.h5");

    int kills_done = 0;
    int kills_while_writing = 0;
    int last_stored = -1;
    while (kills_done < kills) {
        int const stored = std::filesystem::exists(checkpoint) ? readable_iteration(checkpoint) : -1;
        ASSERT_GE(stored, last_stored) << "the checkpoint went back";
        last_stored = stored;
        ASSERT_FALSE(dir.exists("done")) << "the run ended after " << kills_done << " kills";

        // A partial write that an earlier kill left: the program truncates and rewrites it.
        auto const leftover = written_at(fresh);
        pid_t const pid = e2e::start_program(dir.dir());
        bool const during_write = kills_done % 2 == 1;
        int status = 0;
        bool ended = false;
        if (during_write) {
            // Kill within the n-th checkpoint write of this start, a little after it began. The
            // file appears once the checkpoint is ready in memory; its write, the flushes and the
            // rename then take about a millisecond, so the file is watched closely and the kill
            // comes within half of that.
            int const wanted = std::uniform_int_distribution<int>(1, 4)(random);
            int seen = 0;
            bool in_write = leftover.has_value();
            while (!(ended = support::has_finished(pid, status))) {
                bool const now = std::filesystem::exists(fresh);
                if (now && !in_write && ++seen == wanted) {
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 500)(random)));
                    break;
                }
                in_write = now;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
            ended = support::has_finished(pid, status);
        }
        ASSERT_FALSE(ended) << "the run ended by itself with status " << status << "\n" << dir.read("stderr.txt");
        kill(pid, SIGKILL);
        EXPECT_EQ(e2e::wait_program(pid), 128 + SIGKILL);
        ++kills_done;
        // What the kill left: a file that this start wrote and did not rename yet.
        auto const left = written_at(fresh);
        if (left && left != leftover) ++kills_while_writing;

        // A restart that got as far as a sweep numbered it with the stored number.
        std::vector<std::string> const progress = lines_starting(dir.read("stdout.txt"), "energy iteration ");
        if (!progress.empty() && stored >= 0) {
            EXPECT_EQ(progress[0].rfind("energy iteration " + std::to_string(stored) + ":", 0), 0u) << progress[0];
        }
    }
    EXPECT_GE(kills_while_writing, kills / 4) << "too few kills hit a checkpoint write";

    e2e::RunResult const last = e2e::run_program(dir);
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(dir.read("done"), "done\n");
    std::vector<double> const interrupted = energy_steps(dir);
    std::cout << kills_done << " kills, " << kills_while_writing << " during a checkpoint write, " << interrupted.size()
              << " optimisation steps\n";

    // The same number of optimisation steps in one go gives the same energies.
    ScratchDir reference;
    prepare(reference, static_cast<int>(interrupted.size()) - 1);
    ASSERT_EQ(e2e::run_program(reference).status, 0);
    std::vector<double> const uninterrupted = energy_steps(reference);
    ASSERT_EQ(uninterrupted.size(), interrupted.size());
    for (std::size_t i = 0; i < interrupted.size(); ++i)
        ASSERT_NEAR(interrupted[i], uninterrupted[i], 1e-12) << "step " << i;
}

}  // namespace
