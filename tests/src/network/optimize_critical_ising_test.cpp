// Variational anchor: a three-layer translation-invariant network with chi = 4 on the critical
// transverse-field Ising chain is a state of the periodic 54-site ring. Its energy per site never
// drops below the exact ground-state energy of that ring (free fermions) and approaches it.
#include <gtest/gtest.h>

#include <string>

#include "network/optimize.hpp"
#include "network_fixtures.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

TEST(OptimizeCriticalIsing, ApproachesTheExact54SiteRingFromAbove)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from("type = TI\nlayers = 3\nchi = 4\nnT = 1\nqone = 10\n");
    TernaryTI net = fixtures::quietly_started<TernaryTI>(conf);

    Tensor4 bond = fixtures::critical_ising_bond();
    double const shift = -fixtures::largest_eigenvalue(bond);
    Tensor4 h = fixtures::shifted(bond, shift);
    double const exact = fixtures::ising_ring_ground_energy(54) / 54;

    int const sweeps = 20;
    double energy = 0;
    for (int s = 0; s < sweeps; ++s) {
        testing::internal::CaptureStdout();
        optimize(net, h, conf);
        testing::internal::GetCapturedStdout();
        net.update_rdms();
        energy = net.op_exp_val(h) - shift;
        EXPECT_GE(energy, exact - 1e-12) << "sweep " << s;
    }
    EXPECT_LT(energy - exact, 5e-3);
}

}  // namespace
