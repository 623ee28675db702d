// Every folder of examples/ run for one sweep, so that a bundled example that no longer starts,
// or whose model file no longer builds, is caught. The folders are found when the test runs: a
// new one is a new case. An example may hold stage files "params.2", "params.3", ...: after the
// run of "params" each of them, in numeric order, is copied over "params" and run again in the
// same directory, resuming from the checkpoint of the stage before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "mera_process.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

using e2e::lines_of;
using e2e::lines_starting;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::value_after;

fs::path examples_root()
{
    return fs::path(MERA_SOURCE_DIR) / "examples";
}

std::vector<fs::path> example_folders()
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(examples_root(), error), end; !error && it != end; it.increment(error))
        if (it->is_directory()) folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool all_digits(std::string const& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "params.N" for a decimal N, ordered by N (params.10 after params.9), as scripts/run does.
std::vector<fs::path> stage_files(fs::path const& folder)
{
    std::string const prefix = "params.";
    std::vector<std::pair<unsigned long long, fs::path>> found;
    for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        if (entry.is_regular_file() && name.compare(0, prefix.size(), prefix) == 0 &&
            all_digits(name.substr(prefix.size())))
            found.emplace_back(std::stoull(name.substr(prefix.size())), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> stages;
    for (auto const& stage : found) stages.push_back(stage.second);
    return stages;
}

std::string trimmed(std::string const& text)
{
    std::size_t const first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The key and value of a "key = value" line of a params file; "#" starts a comment.
std::pair<std::string, std::string> setting_of(std::string const& line)
{
    std::string const text = line.substr(0, line.find('#'));
    std::size_t const equals = text.find('=');
    if (equals == std::string::npos) return {"", ""};
    return {trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1))};
}

std::string setting(std::string const& params, std::string const& key, std::string const& fallback)
{
    for (std::string const& line : lines_of(params))
        if (setting_of(line).first == key) return setting_of(line).second;
    return fallback;
}

// The params with the iteration limit set to 0. The limit is tested only after a sweep, against
// that sweep's number, which a restored run takes from the checkpoint: so a fresh run makes the
// one sweep 0, and a resumed run one sweep, numbered and stored with the number it restored
// (never below 0). That is exactly one sweep for every stage too; no larger limit is needed.
std::string with_one_sweep(std::string const& params)
{
    std::string text;
    bool replaced = false;
    for (std::string const& line : lines_of(params)) {
        if (setting_of(line).first == "max_iterations") {
            text += "max_iterations = 0\n";
            replaced = true;
        } else {
            text += line + "\n";
        }
    }
    if (!replaced) text += "max_iterations = 0\n";
    return text;
}

int stored_iteration(std::string const& file)
{
    alps::hdf5::iarchive ar(file);
    int iteration = -1;
    ar >> alps::make_pvp("/iteration", iteration);
    return iteration;
}

std::string describe(RunResult const& r)
{
    return "status " + std::to_string(r.status) + "\nstderr:\n" + r.err + "\nend of stdout:\n" +
           r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
}

// Runs the program once in `dir` with `params` made a one-sweep run and checks what that sweep
// leaves: the progress line numbered `sweep`, its measurement lines appended, a scaling analysis
// where one is due, the checkpoint holding `sweep`, and "done". `energy` gets the sweep's energy.
void run_one_sweep(ScratchDir const& dir, std::string const& params, int sweep, double& energy)
{
    std::string const text = with_one_sweep(params);
    std::string const type = setting(text, "type", "finite");
    dir.write("params", text);
    // Left by the run before; this run must make its own.
    fs::remove(dir.path("done"));
    std::size_t const measured_before = lines_of(dir.read("measurements.dat")).size();
    std::size_t const analysed_before = lines_of(dir.read("scaling_dimensions.dat")).size();

    RunResult const r = e2e::run_program(dir);
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<std::string> const progress = lines_starting(r.out, "energy iteration ");
    ASSERT_EQ(progress.size(), 1u) << r.out;
    EXPECT_EQ(progress[0].rfind("energy iteration " + std::to_string(sweep) + ": ", 0), 0u) << progress[0];
    EXPECT_EQ(dir.read("done"), "done\n");

    std::vector<std::string> const all = lines_of(dir.read("measurements.dat"));
    ASSERT_GE(all.size(), measured_before);
    std::vector<std::string> const measured(all.begin() + static_cast<long>(measured_before), all.end());
    if (type == "SI") {
        ASSERT_EQ(measured.size(), 2u) << dir.read("measurements.dat");
        energy = value_after(measured[0], "energy ");
        EXPECT_TRUE(std::isfinite(value_after(measured[1], "central_charge "))) << measured[1];
        // The analysis runs in the sweeps whose number is a multiple of the period.
        int const period = std::stoi(setting(text, "do_scaling_fields", "0"));
        std::size_t const analyses = period > 0 && sweep % period == 0 ? 1 : 0;
        EXPECT_EQ(lines_of(dir.read("scaling_dimensions.dat")).size(), analysed_before + analyses);
    } else {
        ASSERT_EQ(measured.size(), 3u) << dir.read("measurements.dat");
        energy = value_after(measured[0], "energy ");
        double const excited = value_after(measured[1], "excited1 ");
        double const gap = value_after(measured[2], "gap ");
        EXPECT_GE(excited, energy);
        EXPECT_NEAR(gap, excited - energy, 1e-12);
    }
    EXPECT_TRUE(std::isfinite(energy)) << measured[0];

    EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), sweep);
    EXPECT_FALSE(dir.exists("checkpoint.h5.tmp"));
}

class Example : public testing::TestWithParam<fs::path> {};

TEST_P(Example, MakesOneSweepThenResumesAndRunsItsStages)
{
    fs::path const folder = GetParam();
    ASSERT_TRUE(fs::is_regular_file(folder / "params")) << folder;
    EXPECT_FALSE(support::read_file((folder / "README").string()).empty()) << folder << " has no README line";
    ScratchDir dir;
    fs::copy(folder, dir.dir(), fs::copy_options::recursive);

    double first = 0;
    ASSERT_NO_FATAL_FAILURE(run_one_sweep(dir, support::read_file((folder / "params").string()), 0, first));

    // Started again, it restores the network of that sweep: the sweep repeated from there ends
    // lower than the first one, which began from the fixed initial network, by far more than
    // rounding (a restore that silently started afresh would give the first energy again).
    double previous = first;
    double resumed = 0;
    ASSERT_NO_FATAL_FAILURE(run_one_sweep(dir, dir.read("params"), 0, resumed));
    EXPECT_LT(resumed, previous);
    previous = resumed;

    for (fs::path const& stage : stage_files(folder)) {
        SCOPED_TRACE(stage.filename().string());
        int const stored = stored_iteration(dir.path("checkpoint.h5"));
        double energy = 0;
        ASSERT_NO_FATAL_FAILURE(run_one_sweep(dir, support::read_file(stage.string()), stored, energy));
        // A stage goes on from the stage before it (a larger bond dimension embeds the stored
        // network), and every run here is one sweep, far from converged.
        EXPECT_LT(energy, previous);
        previous = energy;
    }
}

// Test names allow letters, digits and underscores only.
std::string case_name(testing::TestParamInfo<fs::path> const& info)
{
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Folders, Example, testing::ValuesIn(example_folders()), case_name);

TEST(Examples, FolderHoldsSome)
{
    EXPECT_FALSE(example_folders().empty()) << examples_root();
}

}  // namespace
