// The nine environment kernels against a naive evaluation of the closed network with the target
// cut out, on random tensors whose legs all have their own dimensions, so that any leg joined to
// the wrong partner changes the shape or the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "closed_network.hpp"
#include "network/disentangler_environments.hpp"
#include "network/isometry_environments.hpp"
#include "reference_contraction.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;
using Kernel = void (*)(Tensor4, Tensor4, Tensor4, Tensor4, Tensor4, Tensor4&);

// Labels of the closed network. The fragment's four lower sites are S0 (iso1.downm), S1, S2
// (det1.downleft, det1.downright) and S3 (iso2.downm); E1 and E2 lead out of the fragment,
// U1 and U2 join the disentangler to the isometries, A and B are the upper sites. A primed
// label (suffix p) is the mirror copy's leg where it is not traced against the fragment.
enum Label { A, Ap, B, Bp, E1, E2, S0, S0p, S1, S1p, S2, S2p, S3, S3p, U1, U1p, U2, U2p };

enum class Target { det1, iso1, iso2 };

struct KernelCase {
    char const* name;
    Kernel kernel;
    Target target;
    char position;  // 'a', 'b' or 'c'
};

void PrintTo(KernelCase const& c, std::ostream* os)
{
    *os << c.name;
}

// Dimensions: every label its own (2 or 3), primed labels those of their partner.
int dim(Label l)
{
    switch (l) {
        case A:
        case Ap:
            return 3;
        case B:
        case Bp:
            return 2;
        case E1:
            return 2;
        case E2:
            return 3;
        case S0:
        case S0p:
            return 2;
        case S1:
        case S1p:
            return 3;
        case S2:
        case S2p:
            return 2;
        case S3:
        case S3p:
            return 3;
        case U1:
        case U1p:
            return 3;
        case U2:
        case U2p:
            return 2;
    }
    return 0;
}

class EnvironmentKernel : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override
    {
        std::mt19937 gen(7);
        char const x = GetParam().position;
        // The operator's pair of lower sites and the labels of its mirror legs.
        Label const pair_left = x == 'a' ? S0 : x == 'b' ? S1 : S2;
        Label const pair_right = x == 'a' ? S1 : x == 'b' ? S2 : S3;
        auto mirror = [&](Label l) {
            if (l == pair_left || l == pair_right) return static_cast<Label>(l + 1);
            return l;  // traced against the fragment
        };
        iso1 = reference::make_tensor<4>({{downm, dim(S0)}, {up, dim(A)}, {downright, dim(U1)}, {downleft, dim(E1)}});
        iso2 = reference::make_tensor<4>({{downleft, dim(U2)}, {downright, dim(E2)}, {up, dim(B)}, {downm, dim(S3)}});
        det1 = reference::make_tensor<4>(
            {{downright, dim(S2)}, {upleft, dim(U1)}, {downleft, dim(S1)}, {upright, dim(U2)}});
        rho = reference::make_tensor<4>({{so2, dim(B)}, {si1, dim(A)}, {so1, dim(A)}, {si2, dim(B)}});
        op = reference::make_tensor<4>(
            {{si2, dim(pair_right)}, {so1, dim(pair_left)}, {si1, dim(pair_left)}, {so2, dim(pair_right)}});
        for (Tensor4* t : {&iso1, &iso2, &det1, &rho, &op}) reference::fill_random(*t, gen);
        d_iso1 = reference::to_dense(iso1);
        d_iso2 = reference::to_dense(iso2);
        d_det1 = reference::to_dense(det1);
        d_rho = reference::to_dense(rho);
        d_op = reference::to_dense(op);

        using closed_network::Factor;
        f_iso1 = {&d_iso1, {{up, A}, {downleft, E1}, {downm, S0}, {downright, U1}}};
        f_iso1p = {&d_iso1, {{up, Ap}, {downleft, E1}, {downm, mirror(S0)}, {downright, U1p}}};
        f_det1 = {&d_det1, {{upleft, U1}, {upright, U2}, {downleft, S1}, {downright, S2}}};
        f_det1p = {&d_det1, {{upleft, U1p}, {upright, U2p}, {downleft, mirror(S1)}, {downright, mirror(S2)}}};
        f_iso2 = {&d_iso2, {{up, B}, {downleft, U2}, {downm, S3}, {downright, E2}}};
        f_iso2p = {&d_iso2, {{up, Bp}, {downleft, U2p}, {downm, mirror(S3)}, {downright, E2}}};
        f_rho = {&d_rho, {{so1, A}, {so2, B}, {si1, Ap}, {si2, Bp}}};
        f_op = {&d_op, {{si1, pair_left}, {si2, pair_right}, {so1, mirror(pair_left)}, {so2, mirror(pair_right)}}};
    }

    // The closed network without the target, open on the target's labels, in the leg order
    // of `result`.
    reference::Dense expected_environment(Tensor4 const& result) const
    {
        std::vector<closed_network::Factor> factors = {f_iso1p, f_det1p, f_iso2p, f_rho, f_op};
        closed_network::Factor const* cut = nullptr;
        switch (GetParam().target) {
            case Target::det1:
                factors.push_back(f_iso1);
                factors.push_back(f_iso2);
                cut = &f_det1;
                break;
            case Target::iso1:
                factors.push_back(f_det1);
                factors.push_back(f_iso2);
                cut = &f_iso1;
                break;
            case Target::iso2:
                factors.push_back(f_iso1);
                factors.push_back(f_det1);
                cut = &f_iso2;
                break;
        }
        std::vector<Index> const names = reference::leg_names(result);
        std::vector<int> open;
        for (Index n : names) {
            int label = -1;
            for (auto const& [leg, l] : cut->labels)
                if (leg == n) label = l;
            open.push_back(label);
        }
        return closed_network::evaluate(factors, open, names);
    }

    Tensor4 iso1, iso2, det1, rho, op;
    reference::Dense d_iso1, d_iso2, d_det1, d_rho, d_op;
    closed_network::Factor f_iso1, f_iso1p, f_det1, f_det1p, f_iso2, f_iso2p, f_rho, f_op;
};

TEST_P(EnvironmentKernel, EqualsTheClosedNetworkWithTheTargetCutOut)
{
    Tensor4 result = reference::make_tensor<4>({{si1, 1}, {si2, 1}, {so1, 1}, {so2, 1}});  // replaced whole
    GetParam().kernel(rho, op, iso1, iso2, det1, result);

    std::vector<Index> names = reference::leg_names(result);
    std::sort(names.begin(), names.end());
    std::vector<Index> expected_names = GetParam().target == Target::det1
                                            ? std::vector<Index>{upleft, upright, downleft, downright}
                                            : std::vector<Index>{up, downleft, downm, downright};
    std::sort(expected_names.begin(), expected_names.end());
    ASSERT_EQ(names, expected_names);
    EXPECT_TRUE(reference::matches(result, expected_environment(result), 1e-12));
}

TEST_P(EnvironmentKernel, LeavesTheCallersTensorsAlone)
{
    Tensor4 result;
    GetParam().kernel(rho, op, iso1, iso2, det1, result);
    EXPECT_TRUE(reference::matches(iso1, d_iso1, 0.0));
    EXPECT_TRUE(reference::matches(iso2, d_iso2, 0.0));
    EXPECT_TRUE(reference::matches(det1, d_det1, 0.0));
    EXPECT_TRUE(reference::matches(rho, d_rho, 0.0));
    EXPECT_TRUE(reference::matches(op, d_op, 0.0));
}

INSTANTIATE_TEST_SUITE_P(
    AllNine, EnvironmentKernel,
    ::testing::Values(KernelCase{"disentangler_leftop", contract::disentangler_leftop, Target::det1, 'a'},
                      KernelCase{"disentangler_mop", contract::disentangler_mop, Target::det1, 'b'},
                      KernelCase{"disentangler_rightop", contract::disentangler_rightop, Target::det1, 'c'},
                      KernelCase{"environment_leftop_a", contract::environment_leftop_a, Target::iso1, 'a'},
                      KernelCase{"environment_mop_a", contract::environment_mop_a, Target::iso1, 'b'},
                      KernelCase{"environment_rightop_a", contract::environment_rightop_a, Target::iso1, 'c'},
                      KernelCase{"environment_leftop_b", contract::environment_leftop_b, Target::iso2, 'a'},
                      KernelCase{"environment_mop_b", contract::environment_mop_b, Target::iso2, 'b'},
                      KernelCase{"environment_rightop_b", contract::environment_rightop_b, Target::iso2, 'c'}),
    [](::testing::TestParamInfo<KernelCase> const& info) { return std::string(info.param.name); });

}  // namespace
