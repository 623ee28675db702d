// Physics of whole runs of the program: known ground-state energies of critical and gapless
// chains, and the conformal data of the critical Ising chain from the scale-invariant network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "mera_process.hpp"

namespace {

using e2e::has_value_near;
using e2e::last_value;
using e2e::lines_of;
using e2e::lines_starting;
using e2e::ScratchDir;

double const pi = std::acos(-1.0);

// A run of the program in `dir` with these params on the critical Ising chain (e2e::ising_model).
e2e::RunResult run_on_ising_chain(ScratchDir& dir, std::string const& params)
{
    dir.write("params", params);
    dir.write("model.parm", e2e::ising_model());
    return e2e::run_program(dir);
}

std::string listing(std::vector<double> const& values)
{
    std::ostringstream text;
    for (double v : values) text << v << " ";
    return text.str();
}

// Critical transverse-field Ising chain, H = -sum sz sz - sum sx: energy per site -4/pi, central
// charge 1/2, and the scaling dimensions 1/8 (spin), 1 (energy) and 1 + 1/8 (spin descendants).
TEST(MeraPhysics, ScaleInvariantNetworkFindsTheCriticalIsingPoint)
{
    ScratchDir dir;
    e2e::RunResult const r =
        run_on_ising_chain(dir,
                           "type = SI\nlayers = 1\nchi = 4\nqone = 10\nalps_parm = model.parm\nmax_iterations = 100\n"
                           "do_scaling_fields = 100\nenergy_precision = 1e-12\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.read("done"), "done\n");

    double const exact = -4.0 / pi;
    double const energy = last_value(dir, "energy ");
    EXPECT_NEAR(energy, exact, 1e-3);
    EXPECT_GE(energy, exact - 1e-8) << "below the exact energy of the infinite chain";
    EXPECT_NEAR(last_value(dir, "central_charge "), 0.5, 0.05);

    std::vector<std::string> const analyses = lines_of(dir.read("scaling_dimensions.dat"));
    ASSERT_EQ(analyses.size(), 2u);  // sweeps 0 and 100
    std::vector<double> const dims = e2e::numbers_in(analyses.back());
    EXPECT_TRUE(has_value_near(dims, 0.0, 1e-6)) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 0.125, 0.01)) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 1.0, 0.02)) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 1.125, 0.02)) << listing(dims);
}

// The spin flip of the Ising chain may act on the repeated layer's upper bond alone: the spin
// operator then comes with an eigenvalue near -3^(-1/8), and its dimension is that of the
// magnitude. This network (one transitional layer, chi 5, OpenBLAS's Haswell kernels so that
// every machine makes the same one) has the spin operator's eigenvalue negative.
TEST(MeraPhysics, SpinDimensionIsFoundAlsoWhereItsEigenvalueIsNegative)
{
    support::ScopedEnv kernels("OPENBLAS_CORETYPE", "Haswell");
    ScratchDir dir;
    e2e::RunResult const r =
        run_on_ising_chain(dir,
                           "type = SI\nlayers = 1\nchi = 5\nalps_parm = model.parm\nmax_iterations = 79\n"
                           "energy_precision = 0\ndo_scaling_fields = 79\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(last_value(dir, "central_charge "), 0.5, 0.01);

    // The last analysis's eigenvalue list, "[(re,im), ..., ]".
    std::string const list = r.out.substr(r.out.rfind("\n[(") + 1);
    std::vector<std::complex<double>> eigenvalues;
    std::istringstream in(list);
    char ch;
    in >> ch;
    for (std::complex<double> z; in >> z; in >> ch) eigenvalues.push_back(z);
    ASSERT_EQ(eigenvalues.size(), 40u) << list;
    double const spin = -std::pow(3.0, -0.125);
    ASSERT_TRUE(std::any_of(eigenvalues.begin(), eigenvalues.end(), [&](std::complex<double> z) {
        return std::abs(z - spin) < 0.01;
    })) << list;

    std::vector<std::string> const analyses = lines_of(dir.read("scaling_dimensions.dat"));
    ASSERT_EQ(analyses.size(), 2u);  // sweeps 0 and 79
    std::vector<double> const dims = e2e::numbers_in(analyses.back());
    EXPECT_EQ(dims.size(), 40u);
    EXPECT_TRUE(std::is_sorted(dims.begin(), dims.end())) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 0.0, 1e-6)) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 0.125, 0.01)) << listing(dims);
    EXPECT_TRUE(has_value_near(dims, 1.0, 0.01)) << listing(dims);
}

// The translation-invariant network of 2 layers is a periodic ring of 18 sites. The critical
// Ising ring is solved by free fermions: with mode energies 4|sin(k/2)|, its ground state fills
// the momenta k = (2n + 1) pi / N and the lowest state of odd spin-flip parity k = 2 n pi / N.
// With nT = 2 the top keeps both, and the measurements' two levels and gap are theirs per site.
TEST(MeraPhysics, TranslationInvariantRingGivesTheTwoLowestLevelsOfTheIsingRing)
{
    ScratchDir dir;
    e2e::RunResult const r =
        run_on_ising_chain(dir,
                           "type = TI\nlayers = 2\nchi = 6\nqone = 10\nnT = 2\nalps_parm = model.parm\n"
                           "max_iterations = 100\nenergy_precision = 1e-11\n");
    ASSERT_EQ(r.status, 0) << r.err;

    int const sites = 18;
    auto filled = [&](double offset) {
        double sum = 0;
        for (int n = 0; n < sites; ++n) sum -= 2 * std::fabs(std::sin((2 * n + offset) * pi / sites / 2));
        return sum / sites;
    };
    double const ground = filled(1), odd = filled(0);
    double const energy = last_value(dir, "energy "), excited = last_value(dir, "excited1 ");
    // Each level a little above its exact value (the network is a variational state of each).
    EXPECT_GE(energy, ground - 1e-10);
    EXPECT_LT(energy - ground, 1e-4);
    EXPECT_GE(excited, odd - 1e-10);
    EXPECT_LT(excited - odd, 1e-4);
    EXPECT_NEAR(last_value(dir, "gap "), odd - ground, 2e-5);
}

// Spin-1/2 Heisenberg chain: energy per site 1/4 - ln 2.
TEST(MeraPhysics, TranslationInvariantNetworkApproachesTheHeisenbergEnergy)
{
    ScratchDir dir;
    dir.write("params", "type = TI\nlayers = 3\nchi = 6\nqone = 10\nalps_parm = model.parm\nmax_iterations = 30\n");
    dir.write("model.parm", e2e::heisenberg_model());
    e2e::RunResult const r = e2e::run_program(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "Diag is ").at(0), "Diag is -0.25");
    double const exact = 0.25 - std::log(2.0);
    EXPECT_NEAR(last_value(dir, "energy "), exact, 1e-2);
    // The gap of a finite ring of 54 sites is small but positive.
    EXPECT_GT(last_value(dir, "gap "), 0.0);
    EXPECT_LT(last_value(dir, "gap "), 0.05);
}

}  // namespace
