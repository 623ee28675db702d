// Growing the bond dimension between runs, as physicists reach large bond dimensions: converge
// at chi 4, then run the same directory again with a larger chi. The restart embeds the stored
// tensors ("Resizing tensors...") and the new directions must come into use, so that the grown
// network beats the small one run on for as many sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "mera_process.hpp"
#include "network_fixtures.hpp"

namespace {

using e2e::lines_of;
using e2e::lines_starting;
using e2e::ScratchDir;

double const pi = std::acos(-1.0);

// These runs are long; they take more threads than the suite's two per test.
char const* const run_threads = "4";

double last_energy(ScratchDir const& dir)
{
    return e2e::last_value(dir, "energy ");
}

void run_ok(ScratchDir const& dir)
{
    e2e::RunResult const r = e2e::run_program(dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Copies the working directory of a run into `to`: the next run continues from its checkpoint.
void copy_run(ScratchDir const& from, ScratchDir const& to)
{
    for (auto const& entry : std::filesystem::directory_iterator(from.dir()))
        std::filesystem::copy(entry.path(), to.path(entry.path().filename().string()),
                              std::filesystem::copy_options::overwrite_existing);
}

std::string with_chi(std::string params, int chi, int max_iterations)
{
    return params + "chi = " + std::to_string(chi) + "\nmax_iterations = " + std::to_string(max_iterations) + "\n";
}

// Critical Ising ring of 54 sites, translation-invariant network of 3 layers: 60 sweeps at
// chi 4, then 30 more either at chi 4 or grown to chi 8. With 20 updates per tensor the chi-4
// network is close to its own optimum when it grows; from a network still far from it (10
// updates: 2.9e-4) how fast the grown one leaves it depends on the rounding of the first
// updates in the new directions (grown to 0.3 or 0.5 of the chi-4 error, depending on the
// order of the sums).
TEST(BondGrowthRuns, TranslationInvariantNetworkGrownToChi8BeatsTheChi4RunOnTheRing)
{
    support::ScopedEnv threads("OMP_NUM_THREADS", run_threads);
    std::string const params = "type = TI\nlayers = 3\nqone = 20\nalps_parm = model.parm\nenergy_precision = 0\n";
    ScratchDir first;
    first.write("model.parm", e2e::ising_model());
    first.write("params", with_chi(params, 4, 59));  // sweeps 0 .. 59
    run_ok(first);

    ScratchDir same, grown;
    copy_run(first, same);
    copy_run(first, grown);
    same.write("params", with_chi(params, 4, 88));  // sweeps 59 .. 88 again from the checkpoint
    grown.write("params", with_chi(params, 8, 88));
    run_ok(same);
    e2e::RunResult const r = e2e::run_program(grown);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "Resizing tensors...").size(), 1u);

    // Exact ground-state energy per site of the ring: free fermions with antiperiodic momenta.
    int const n = 54;
    double const exact = fixtures::ising_ring_ground_energy(n) / n;
    double const chi4_error = last_energy(same) - exact;
    double const chi8_error = last_energy(grown) - exact;
    EXPECT_GT(chi4_error, 0);
    EXPECT_GT(chi8_error, 0) << "below the exact energy of the ring";
    EXPECT_LE(chi8_error, 0.5 * chi4_error) << "chi 4: " << chi4_error << ", grown to chi 8: " << chi8_error;
    std::cout << "54-site ring, energy error per site after 90 sweeps: chi 4 " << chi4_error
              << ", grown to chi 8 for the last 30 " << chi8_error << std::endl;
}

// Critical Ising chain, scale-invariant network with 2 transitional layers: 150 sweeps at chi 4,
// then 40 at chi 8. The grown network reaches an energy error per site below 1e-5 and the
// scaling dimensions 1/8 (spin) and 1 (energy).
TEST(BondGrowthRuns, ScaleInvariantNetworkGrownToChi8FindsTheIsingEnergyAndDimensions)
{
    support::ScopedEnv threads("OMP_NUM_THREADS", run_threads);
    // The scaling analysis runs in sweeps 0 and 188, the last one.
    std::string const params =
        "type = SI\nlayers = 2\nnT = 2\nalps_parm = model.parm\nenergy_precision = 0\ndo_scaling_fields = 188\n";
    ScratchDir dir;
    dir.write("model.parm", e2e::ising_model());
    dir.write("params", with_chi(params, 4, 149));  // sweeps 0 .. 149
    run_ok(dir);
    double const exact = -4.0 / pi;
    double const chi4_error = last_energy(dir) - exact;

    dir.write("params", with_chi(params, 8, 188));  // sweeps 149 .. 188 from the checkpoint
    e2e::RunResult const r = e2e::run_program(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "Resizing tensors...").size(), 1u);
    double const chi8_error = last_energy(dir) - exact;
    EXPECT_GT(chi8_error, 0) << "below the exact energy of the infinite chain";
    EXPECT_LT(chi8_error, 1e-5) << "chi 4 after 150 sweeps: " << chi4_error;

    std::vector<std::string> const analyses = lines_of(dir.read("scaling_dimensions.dat"));
    ASSERT_EQ(analyses.size(), 2u);
    std::vector<double> const dims = e2e::numbers_in(analyses.back());
    EXPECT_TRUE(e2e::has_value_near(dims, 0.125, 1e-2)) << analyses.back();
    EXPECT_TRUE(e2e::has_value_near(dims, 1.0, 2e-2)) << analyses.back();
    std::cout << "Ising chain, energy error per site: chi 4 after 150 sweeps " << chi4_error
              << ", grown to chi 8 after 40 more " << chi8_error << "; dimensions " << analyses.back() << std::endl;
}

}  // namespace
