// End-to-end tests of the program `mera`: start-up, restore, sweep numbering, stop rules,
// output files, exit statuses and the refusals of bad input, each in its own scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "hdf5_layout_reader.hpp"
#include "mera_process.hpp"

namespace {

using e2e::lines_of;
using e2e::lines_starting;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::value_after;

// Critical Ising ring of 6 sites (one layer): ground level and first excited level per site.
constexpr double ising6_e0 = -1.2879011017187578;
constexpr double ising6_e1 = -1.2440169358563105;

// One layer with chi 8: the isometry is unitary, so one sweep gives the 6-site ring exactly.
std::string exact_ti_params(std::string const& extra = "")
{
    return "type = TI\nlayers = 1\nchi = 8\nqone = 3\nalps_parm = model.parm\n" + extra;
}

// Two layers with chi 4: a truncating network whose energy still goes down from sweep to sweep.
std::string truncating_params(std::string const& type, std::string const& extra = "")
{
    return "type = " + type + "\nlayers = 2\nchi = 4\nqone = 5\nalps_parm = model.parm\n" + extra;
}

RunResult run_in(ScratchDir const& dir, std::string const& params, std::string const& model = e2e::ising_model())
{
    dir.write("params", params);
    dir.write("model.parm", model);
    return e2e::run_program(dir);
}

int stored_iteration(std::string const& file)
{
    alps::hdf5::iarchive ar(file);
    int iteration = -1;
    ar >> alps::make_pvp("/iteration", iteration);
    return iteration;
}

std::vector<std::string> progress_lines(RunResult const& r)
{
    return lines_starting(r.out, "energy iteration ");
}

// The sweep number of a progress line.
int sweep_of(std::string const& line)
{
    return std::stoi(line.substr(std::string("energy iteration ").size()));
}

// The four numbers after the colon: energy, norm, energy change, tracked change.
std::vector<double> numbers_of(std::string const& line)
{
    return e2e::numbers_in(line.substr(line.find(':') + 1));
}

std::vector<double> energies_in(ScratchDir const& dir)
{
    std::vector<double> energies;
    for (std::string const& line : lines_starting(dir.read("measurements.dat"), "energy "))
        energies.push_back(value_after(line, "energy "));
    return energies;
}

std::string describe(RunResult const& r)
{
    return "status " + std::to_string(r.status) + "\nstderr:\n" + r.err;
}

TEST(MeraProgram, FreshStartWithZeroIterationsMakesOneSweepAndEnds)
{
    ScratchDir dir;
    RunResult const r = run_in(dir, exact_ti_params("max_iterations = 0\n"));
    ASSERT_EQ(r.status, 0) << describe(r);

    EXPECT_EQ(lines_starting(r.out, "Diag is ").size(), 1u);
    EXPECT_EQ(lines_starting(r.out, "Diag is ").at(0), "Diag is -1.41421");
    std::vector<std::string> const progress = progress_lines(r);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], "energy iteration 0: -1.287901102 1 1e+23 1e+23");

    // The five lowest top eigenvalues with the shift removed, then an empty line.
    std::vector<std::string> const out = lines_of(r.out);
    auto at = std::find(out.begin(), out.end(), progress[0]);
    ASSERT_TRUE(at != out.end() && at + 2 < out.end());
    std::vector<double> const eigenvalues = e2e::numbers_in(*(at + 1));
    ASSERT_EQ(eigenvalues.size(), 5u);
    EXPECT_NEAR(eigenvalues[0], ising6_e0, 1e-5);
    EXPECT_NEAR(eigenvalues[1], ising6_e1, 1e-5);
    EXPECT_EQ(*(at + 2), "");

    std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
    ASSERT_EQ(meas.size(), 3u);
    EXPECT_NEAR(value_after(meas[0], "energy "), ising6_e0, 1e-10);
    EXPECT_NEAR(value_after(meas[1], "excited1 "), ising6_e1, 1e-10);
    EXPECT_NEAR(value_after(meas[2], "gap "), ising6_e1 - ising6_e0, 1e-10);
    // Sixteen significant digits.
    EXPECT_EQ(meas[0].size(), std::string("energy -1.287901101718758").size()) << meas[0];

    EXPECT_EQ(dir.read("done"), "done\n");
    EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 0);
    EXPECT_FALSE(dir.exists("checkpoint.h5.tmp"));
}

// With several kept states the progress line's energy is their average, while the measurements
// are the two lowest top levels and their gap, for both network types that record them.
TEST(MeraProgram, MeasurementsHoldTheLowestLevelsWhenSeveralStatesAreKept)
{
    for (char const* type : {"TI", "finite"}) {
        ScratchDir dir;
        std::string const params =
            std::string("type = ") + type +
            "\nlayers = 1\nchi = 8\nqone = 3\nnT = 2\nmax_iterations = 0\nalps_parm = model.parm\n";
        RunResult const r = run_in(dir, params);
        ASSERT_EQ(r.status, 0) << type << " " << describe(r);
        std::vector<std::string> const progress = progress_lines(r);
        ASSERT_EQ(progress.size(), 1u) << type;
        EXPECT_NEAR(numbers_of(progress[0]).at(0), (ising6_e0 + ising6_e1) / 2, 1e-9) << type;

        std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
        ASSERT_EQ(meas.size(), 3u) << type;
        EXPECT_NEAR(value_after(meas[0], "energy "), ising6_e0, 1e-10) << type;
        EXPECT_NEAR(value_after(meas[1], "excited1 "), ising6_e1, 1e-10) << type;
        EXPECT_NEAR(value_after(meas[2], "gap "), ising6_e1 - ising6_e0, 1e-10) << type;
    }
}

TEST(MeraProgram, ZeroSecondBudgetStopsAfterOneSweepWithoutDone)
{
    for (char const* budget : {"0", "-5"}) {
        ScratchDir dir;
        RunResult const r = run_in(dir, truncating_params("TI", std::string("run_seconds = ") + budget + "\n"));
        ASSERT_EQ(r.status, 0) << budget << " " << describe(r);
        EXPECT_EQ(progress_lines(r).size(), 1u) << budget;
        EXPECT_FALSE(dir.exists("done")) << budget;
        EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 0) << budget;
    }
}

TEST(MeraProgram, RestartNumbersItsFirstSweepWithTheStoredNumberAndContinues)
{
    ScratchDir dir;
    RunResult const first = run_in(dir, truncating_params("TI", "max_iterations = 2\n"));
    ASSERT_EQ(first.status, 0) << describe(first);
    ASSERT_EQ(progress_lines(first).size(), 3u);
    EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 2);
    double const last_energy = energies_in(dir).back();
    std::filesystem::remove(dir.path("done"));

    // One sweep on the budget rule: numbered 2 again, stored as 2 again.
    RunResult const second = run_in(dir, truncating_params("TI", "run_seconds = 0\n"));
    ASSERT_EQ(second.status, 0) << describe(second);
    std::vector<std::string> const progress = progress_lines(second);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(sweep_of(progress[0]), 2);
    EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 2);
    EXPECT_FALSE(dir.exists("done"));
    // It went on from the stored network (a fresh one starts far higher), and the first line
    // of a run has no earlier values to compare with.
    double const restored_energy = energies_in(dir).back();
    EXPECT_LE(restored_energy, last_energy + 1e-12);
    std::vector<double> const numbers = numbers_of(progress[0]);
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[3], 1e23);

    // A stored number at the limit: one more sweep with that number, then "done".
    RunResult const third = run_in(dir, truncating_params("TI", "max_iterations = 1\n"));
    ASSERT_EQ(third.status, 0) << describe(third);
    ASSERT_EQ(progress_lines(third).size(), 1u);
    EXPECT_EQ(sweep_of(progress_lines(third)[0]), 2);
    EXPECT_EQ(dir.read("done"), "done\n");
}

TEST(MeraProgram, StartFileGivesTheNetworkButNumbersFromZero)
{
    ScratchDir source;
    ASSERT_EQ(run_in(source, truncating_params("TI", "max_iterations = 3\n")).status, 0);
    double const source_energy = energies_in(source).back();

    ScratchDir dir;
    std::filesystem::copy_file(source.path("checkpoint.h5"), dir.path("start.h5"));
    std::string const start_bytes = dir.read("start.h5");
    RunResult const r = run_in(dir, truncating_params("TI", "max_iterations = 1\n"));
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<std::string> const progress = progress_lines(r);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(sweep_of(progress[0]), 0);
    EXPECT_EQ(sweep_of(progress[1]), 1);
    EXPECT_LE(energies_in(dir).front(), source_energy + 1e-12);
    EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 1);
    EXPECT_EQ(dir.read("start.h5"), start_bytes);
}

TEST(MeraProgram, PrecisionRuleEndsTheRunButNeverAfterItsFirstSweep)
{
    {
        ScratchDir dir;
        RunResult const r = run_in(dir, truncating_params("TI", "energy_precision = 1e-4\n"));
        ASSERT_EQ(r.status, 0) << describe(r);
        std::vector<std::string> const progress = progress_lines(r);
        ASSERT_GE(progress.size(), 3u);
        ASSERT_LT(progress.size(), 1000u);
        // Every sweep but the last changed the two lowest levels by more than the precision.
        for (std::size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_GT(numbers_of(progress[i]).at(3), 1e-4) << i;
        EXPECT_LE(numbers_of(progress.back()).at(3), 1e-4);
        EXPECT_EQ(dir.read("done"), "done\n");
    }
    {
        // Any real change passes a precision of 1e10, yet the first sweep has nothing to compare with.
        ScratchDir dir;
        RunResult const r = run_in(dir, truncating_params("TI", "energy_precision = 1e10\n"));
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(progress_lines(r).size(), 2u);
        EXPECT_EQ(dir.read("done"), "done\n");
    }
}

TEST(MeraProgram, MeasurementsGrowByThreeLinesPerSweepForFiniteAndTranslationInvariant)
{
    for (char const* type : {"TI", "finite"}) {
        ScratchDir dir;
        dir.write("measurements.dat", "energy 1\n");  // appended to, never replaced
        RunResult const r = run_in(dir, truncating_params(type, "max_iterations = 1\n"));
        ASSERT_EQ(r.status, 0) << type << " " << describe(r);
        std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
        ASSERT_EQ(meas.size(), 7u) << type;
        EXPECT_EQ(meas[0], "energy 1");
        for (int sweep = 0; sweep < 2; ++sweep) {
            double const e0 = value_after(meas[1 + 3 * sweep], "energy ");
            double const e1 = value_after(meas[2 + 3 * sweep], "excited1 ");
            double const gap = value_after(meas[3 + 3 * sweep], "gap ");
            EXPECT_NEAR(gap, e1 - e0, 1e-14) << type;
            EXPECT_GE(e1, e0) << type;
        }
    }
}

TEST(MeraProgram, ScaleInvariantRunWritesEnergyAndCentralChargeAndPeriodicScalingDimensions)
{
    ScratchDir dir;
    RunResult const r = run_in(dir,
                               "type = SI\nlayers = 1\nchi = 3\nqone = 3\nalps_parm = model.parm\nmax_iterations = 4\n"
                               "do_scaling_fields = 3\n");
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
    ASSERT_EQ(meas.size(), 10u);
    for (std::size_t i = 0; i < meas.size(); i += 2) {
        double const energy = value_after(meas[i], "energy ");
        // Variational: never below the exact energy per site of the infinite chain (an energy
        // divided by nT instead of the density matrix's trace would be about twice as low).
        EXPECT_GT(energy, -4.0 / 3.141592653589793 - 1e-8) << i;
        EXPECT_TRUE(std::isfinite(value_after(meas[i + 1], "central_charge "))) << i;
    }
    // The tracked value is the energy alone, and the norm is the identity value 2 over nT = 1.
    std::vector<std::string> const progress = progress_lines(r);
    ASSERT_EQ(progress.size(), 5u);
    std::vector<double> const second = numbers_of(progress[1]);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_NEAR(second[1], 2.0, 1e-10);
    EXPECT_NEAR(std::fabs(second[2]), second[3], 1e-6 * std::fabs(second[3]) + 1e-15);
    // Analyses in sweeps 0 and 3, each a line on standard output and in the file.
    EXPECT_EQ(lines_starting(r.out, "Sparse: ").size(), 2u);
    std::vector<std::string> const analyses = lines_of(dir.read("scaling_dimensions.dat"));
    ASSERT_EQ(analyses.size(), 2u);
    for (std::string const& line : analyses) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), ' ');
        EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(dir.read("done"), "done\n");
}

TEST(MeraProgram, ShortEigenvalueListIsPrintedAsFarAsItGoes)
{
    ScratchDir dir;
    RunResult const r = run_in(dir,
                               "type = TI\nlayers = 1\nchi = 2\nqone = 2\nalps_parm = model.parm\n"
                               "max_iterations = 0\n");
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<std::string> const out = lines_of(r.out);
    auto at = std::find(out.begin(), out.end(), progress_lines(r).at(0));
    ASSERT_TRUE(at + 1 < out.end());
    std::vector<double> const eigenvalues = e2e::numbers_in(*(at + 1));
    EXPECT_EQ(eigenvalues.size(), 4u) << *(at + 1);
    EXPECT_TRUE(std::is_sorted(eigenvalues.begin(), eigenvalues.end()));
}

TEST(MeraProgram, UnknownTypeIsAnErrorWithItsTextAndNoDone)
{
    for (char const* type : {"ti", "si", "Finite"}) {
        ScratchDir dir;
        RunResult const r = run_in(dir, truncating_params(type));
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_NE(r.err.find("Unknown MERA type."), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("done"));
        EXPECT_FALSE(dir.exists("checkpoint.h5"));
    }
}

TEST(MeraProgram, MissingModelFileEndsWithStatus255)
{
    ScratchDir dir;
    dir.write("params", "type = TI\nlayers = 1\nchi = 4\nalps_parm = nowhere.parm\n");
    RunResult const r = e2e::run_program(dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(lines_starting(r.out, "Cannot open ALPS param file.").size(), 1u) << r.out;
    EXPECT_FALSE(dir.exists("done"));
}

TEST(MeraProgram, MissingParamsFailsOnTheModelFileSetting)
{
    ScratchDir dir;
    RunResult const r = e2e::run_program(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Exception raised reading parameter alps_parm to type Ss\n"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("done"));
}

TEST(MeraProgram, BadSettingsAreRefusedBeforeAnyWorkNamingTheSetting)
{
    struct Case {
        std::string params;
        std::string message;
    };
    std::string const model = "alps_parm = model.parm\n";
    std::vector<Case> const cases = {
        {"type = TI\nlayers = 0\nchi = 4\n" + model, "Setting layers: must be at least 1"},
        {"type = SI\nlayers = -1\nchi = 4\n" + model, "Setting layers: must be at least 1"},
        {"type = TI\nchi = 4\n" + model, "Setting layers: missing"},
        // 2*3^19 sites do not fit an int; beyond 19 the counts overflowed into nonsense.
        {"type = TI\nlayers = 19\nchi = 4\n" + model, "Setting layers: must be at most 18, not 19"},
        {"type = SI\nlayers = 40\nchi = 4\n" + model, "Setting layers: must be at most 18, not 40"},
        {"type = finite\nlayers = 21\nchi = 4\n" + model, "Setting layers: must be at most 18, not 21"},
        {"type = TI\nlayers = 1\nchi =\n" + model, "Setting chi: needs at least one"},
        {"type = TI\nlayers = 1\n" + model, "Setting chi: missing"},
        {"type = TI\nlayers = 1\nchi = 8, 12\n" + model, "Setting chi: missing or not a list"},
        {"type = TI\nlayers = 2\nchi = 4,0\n" + model, "Setting chi: bond dimensions must be positive"},
        {"type = TI\nlayers = 1\nchi = 4\nnT = 0\n" + model, "Setting nT: must lie between 1 and 16"},
        {"type = TI\nlayers = 2\nchi = 3,2\nnT = 5\n" + model, "Setting nT: must lie between 1 and 4"},
        // The square of a top bond dimension beyond 46340 does not fit an int.
        {"type = TI\nlayers = 1\nchi = 65536\nnT = 0\n" + model, "Setting nT: must lie between 1 and 4294967296 "},
        {"type = TI\nlayers = 1\nchi = 4\nqone = 0\n" + model, "Setting qone: must be at least 1"},
        // NaN compares false, so the first sweep's change would count as converged.
        {"type = TI\nlayers = 1\nchi = 4\nenergy_precision = nan\n" + model,
         "Setting energy_precision: must be a number, not nan."},
        {"type = finite\nlayers = 2\nchi = 4,1\n" + model, "Setting chi: the top bond dimension is 1"},
    };
    for (Case const& c : cases) {
        ScratchDir dir;
        RunResult const r = run_in(dir, c.params);
        EXPECT_EQ(r.status, 1) << c.params;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.params << "\n" << r.err;
        EXPECT_EQ(r.out.find("Diag is"), std::string::npos) << c.params;
        EXPECT_FALSE(dir.exists("measurements.dat")) << c.params;
    }
}

// Sweep numbers stay ints that a resume takes: with no sweep limit to speak of, the sweep
// numbered INT_MAX - 1 is the last, and its checkpoint resumes.
TEST(MeraProgram, TheLastSweepNumberIsOneBelowTheLargestInt)
{
    int const last = std::numeric_limits<int>::max() - 1;
    ScratchDir dir;
    ASSERT_EQ(run_in(dir, exact_ti_params("max_iterations = 0\n")).status, 0);
    h5test::file(dir.path("checkpoint.h5"), true).write_scalar("/iteration", H5T_NATIVE_INT, last);
    for (int run = 0; run < 2; ++run) {
        std::filesystem::remove(dir.path("done"));
        RunResult const r = run_in(dir, exact_ti_params("max_iterations = 2147483647\n"));
        ASSERT_EQ(r.status, 0) << run << " " << describe(r);
        std::vector<std::string> const progress = progress_lines(r);
        ASSERT_EQ(progress.size(), 1u) << run << " " << r.out;
        EXPECT_EQ(progress[0].rfind("energy iteration 2147483646: ", 0), 0u) << progress[0];
        EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), last) << run;
        EXPECT_EQ(dir.read("done"), "done\n") << run;
    }
}

// The largest network that the counts allow, a translation-invariant ring of 2*3^18 sites (one
// tensor per layer), converges towards the Ising chain's energy per site.
TEST(MeraProgram, EighteenLayersAreTheMostAndRun)
{
    ScratchDir dir;
    RunResult const r =
        run_in(dir, "type = TI\nlayers = 18\nchi = 2\nqone = 3\nmax_iterations = 14\nalps_parm = model.parm\n");
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
    ASSERT_EQ(meas.size(), 45u);
    // Above the chain's -4/pi, and below the product states' -1.
    double const energy = value_after(meas[42], "energy ");
    EXPECT_GT(energy, -4 / M_PI) << meas[0];
    EXPECT_LT(energy, -1.0) << meas[0];
}

// A coupling that is not finite, or one so large that the squares of the elements overflow, is
// refused before any sweep, each with its own reason: 1e160 is finite, and the message must not
// say otherwise.
TEST(MeraProgram, NonFiniteOrTooLargeCouplingIsRefusedBeforeAnySweep)
{
    struct Case {
        char const* coupling;
        char const* reason;
    };
    Case const cases[] = {
        {"Gamma = 1/0\n", "The bond Hamiltonian of model.parm is not finite"},
        {"Gamma = 1e400\n", "The bond Hamiltonian of model.parm is not finite"},
        {"Gamma = 1e160\n",
         "The bond Hamiltonian of model.parm is too large: the sum of the squares of its elements (the largest is "},
    };
    for (Case const& c : cases) {
        ScratchDir dir;
        RunResult const r = run_in(dir, exact_ti_params(), e2e::ising_model() + c.coupling);
        EXPECT_EQ(r.status, 1) << c.coupling;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Diag is"), std::string::npos) << c.coupling;
        EXPECT_FALSE(dir.exists("checkpoint.h5")) << c.coupling;
    }
}

// A spin-1/2 library of one model, "bond", whose bond term is `term`.
std::string one_bond_library(std::string const& term)
{
    return R"xml(<MODELS>
  <SITEBASIS name="spin half"><QUANTUMNUMBER name="Sz" min="-1/2" max="1/2"/>
    <OPERATOR name="Splus" matrixelement="1"><CHANGE quantumnumber="Sz" change="1"/></OPERATOR>
    <OPERATOR name="Sminus" matrixelement="1"><CHANGE quantumnumber="Sz" change="-1"/></OPERATOR>
    <OPERATOR name="Sz" matrixelement="Sz"/></SITEBASIS>
  <BASIS name="spin half"><SITEBASIS ref="spin half"/></BASIS>
  <HAMILTONIAN name="bond"><BASIS ref="spin half"/><BONDTERM source="i" target="j">)xml" +
           term + "</BONDTERM></HAMILTONIAN>\n</MODELS>\n";
}

TEST(MeraProgram, BondHamiltonianThatIsNotHermitianIsRefusedBeforeAnySweep)
{
    // A hopping written one way only is no Hamiltonian; a term on one site of the bond alone
    // is one (symmetric as a matrix, not under exchange of the two sites).
    struct Case {
        std::string term;
        bool refused;
    };
    for (Case const& c : {Case{"J*Splus(i)*Sminus(j)", true}, Case{"J*Splus(i)*Sminus(j) + 0.5*Sz(j)", true},
                          Case{"J*(Splus(i)*Sminus(j) + Sminus(i)*Splus(j))/2 + 0.5*Sz(i)", false}}) {
        ScratchDir dir;
        dir.write("bonds.xml", one_bond_library(c.term));
        RunResult const r = run_in(dir, exact_ti_params("max_iterations = 0\n"),
                                   "MODEL = \"bond\"\nLATTICE = \"dimer\"\nJ = 1\nMODEL_LIBRARY = \"bonds.xml\"\n");
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.term;
            EXPECT_NE(r.err.find("The bond Hamiltonian of model.parm is not Hermitian: an element and its mirror "
                                 "across the diagonal differ by 1."),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.out.find("Diag is"), std::string::npos) << c.term;
            EXPECT_FALSE(dir.exists("checkpoint.h5")) << c.term;
        } else {
            EXPECT_EQ(r.status, 0) << c.term << "\n" << r.err;
            EXPECT_TRUE(dir.exists("checkpoint.h5")) << c.term;
        }
    }
}

TEST(MeraProgram, NonFiniteNetworkFailsWithoutCheckpointOrDone)
{
    ScratchDir source;
    ASSERT_EQ(run_in(source, exact_ti_params("max_iterations = 0\n")).status, 0);
    std::string const top_data = "/State/top/val_tensors/0/data";
    std::vector<double> top;
    {
        alps::hdf5::iarchive in(source.path("checkpoint.h5"));
        in >> alps::make_pvp(top_data, top);
    }
    ASSERT_FALSE(top.empty());
    top[0] = std::numeric_limits<double>::quiet_NaN();
    {
        alps::hdf5::oarchive out(source.path("checkpoint.h5"));
        out << alps::make_pvp(top_data, top);
        out.close();
    }
    ScratchDir dir;
    std::filesystem::copy_file(source.path("checkpoint.h5"), dir.path("start.h5"));
    RunResult const r = run_in(dir, exact_ti_params("max_iterations = 5\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not finite"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("done"));
    EXPECT_FALSE(dir.exists("checkpoint.h5"));
    EXPECT_EQ(dir.read("measurements.dat"), "");
}

TEST(MeraProgram, UnreadableCheckpointIsAnErrorAndStaysAsItWas)
{
    ScratchDir dir;
    dir.write("checkpoint.h5", "not an HDF5 file\n");
    RunResult const r = run_in(dir, truncating_params("TI"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HDF5 error"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("checkpoint.h5"), "not an HDF5 file\n");
    EXPECT_TRUE(progress_lines(r).empty());
}

// A checkpoint or start file that is there but does not open (a link whose target is gone, a
// file the job may not read) ends the run: a fresh start would write its first checkpoint over
// the one it could not read.
TEST(MeraProgram, CheckpointThatDoesNotOpenIsAnErrorAndIsNotWrittenOver)
{
    for (std::string const name : {"checkpoint.h5", "start.h5"}) {
        ScratchDir dir;
        std::filesystem::create_symlink(dir.path("elsewhere.h5"), dir.path(name));
        RunResult const r = run_in(dir, truncating_params("TI", "max_iterations = 0\n"));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(name + " is there but cannot be opened"), std::string::npos) << r.err;
        EXPECT_TRUE(progress_lines(r).empty()) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
        EXPECT_FALSE(dir.exists("done")) << name;
    }
    if (::geteuid() != 0) {  // root reads a file of mode 000 all the same
        ScratchDir dir;
        dir.write("checkpoint.h5", "kept\n");
        ::chmod(dir.path("checkpoint.h5").c_str(), 0);
        RunResult const r = run_in(dir, truncating_params("TI", "max_iterations = 0\n"));
        ::chmod(dir.path("checkpoint.h5").c_str(), 0600);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("checkpoint.h5 is there but cannot be opened: Permission denied"), std::string::npos)
            << r.err;
        EXPECT_EQ(dir.read("checkpoint.h5"), "kept\n");
    }
}

TEST(MeraProgram, FailedOutputWritesAreErrors)
{
    {
        // Every write to measurements.dat fails.
        ScratchDir dir;
        std::filesystem::create_symlink("/dev/full", dir.path("measurements.dat"));
        RunResult const r = run_in(dir, exact_ti_params("max_iterations = 0\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot write measurements.dat."), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("done"));
        EXPECT_FALSE(dir.exists("checkpoint.h5"));
    }
    {
        ScratchDir dir;
        std::filesystem::create_directory(dir.path("measurements.dat"));
        RunResult const r = run_in(dir, exact_ti_params("max_iterations = 0\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot open measurements.dat"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("energy iteration"), std::string::npos);
    }
    {
        // A scaling analysis that fails, as a job killed during one: the sweep's measurement
        // lines are whole, its central charge written before the analysis began.
        ScratchDir dir;
        std::filesystem::create_symlink("/dev/full", dir.path("scaling_dimensions.dat"));
        RunResult const r = run_in(dir,
                                   "type = SI\nlayers = 1\nchi = 3\nqone = 2\nalps_parm = model.parm\n"
                                   "max_iterations = 2\ndo_scaling_fields = 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot write scaling_dimensions.dat."), std::string::npos) << r.err;
        std::vector<std::string> const meas = lines_of(dir.read("measurements.dat"));
        ASSERT_EQ(meas.size(), 2u);
        EXPECT_EQ(meas[0].rfind("energy ", 0), 0u) << meas[0];
        EXPECT_EQ(meas[1].rfind("central_charge ", 0), 0u) << meas[1];
        EXPECT_FALSE(dir.exists("checkpoint.h5"));
    }
    {
        // The marker cannot be made: not a normal end, although the checkpoint is complete.
        ScratchDir dir;
        std::filesystem::create_directory(dir.path("done"));
        RunResult const r = run_in(dir, exact_ti_params("max_iterations = 0\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot write done."), std::string::npos) << r.err;
        EXPECT_EQ(stored_iteration(dir.path("checkpoint.h5")), 0);
    }
}

}  // namespace
