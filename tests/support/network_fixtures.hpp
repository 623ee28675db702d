// Shared pieces of the network tests: run configurations, hand-built bond Hamiltonians of
// spin-1/2 chains, and exact references for small rings.
//
// Contract:
//  - `network_params(type, layers, chi, nT)` is the "params" text of a network of that type,
//    number of layers, bond dimensions (a list such as "3,4") and kept states.
//  - `quietly_built<Net>(conf)` is the network built from conf with its printed lines left out
//    of the test log; `quietly_started<Net>(conf)` also has its density matrices computed.
//  - `config_from(text)` writes `text` to a "params" file in a fresh scratch directory and
//    returns the configuration read from it (MeraConfig).
//  - `heisenberg_bond()` is S.S of two spins 1/2; `critical_ising_bond()` is
//    -Z Z - (X 1 + 1 X)/2, one bond of the critical transverse-field Ising chain
//    H = -sum_i (Z_i Z_i+1 + X_i). Both as two-site operators with legs si1, si2, so1, so2,
//    element (a, b, c, d) = <a b| h |c d> (legs ending in 1 on the left site).
//  - `largest_eigenvalue(h)` of a two-site operator; `shifted(h, s)` is h + s times the
//    two-site identity.
//  - `ring_spectrum(h, n)` is the ascending spectrum of sum_i h(i, i+1 mod n) on a periodic
//    ring of n spins 1/2, from the dense Jacobi diagonalisation of symmetric_eigenvalues.hpp
//    (independent of the library's LAPACK code); keep n <= 8.
//  - `ising_ring_ground_energy(n)` is the exact ground-state energy of the critical Ising ring
//    of n sites, -sum_k 2 |sin(k/2)| over k = (2m+1) pi / n, m = 0 .. n-1 (free fermions).
//  - `LocalBasisSize scope(d)` sets the process-wide local basis size (the dimension of one
//    site, which the model builder sets in a run) to d for its lifetime.
//  - `random_orthogonal_det(chi, gen)` is a random orthogonal disentangler (legs upleft,
//    upright, downleft, downright); `random_top(chi, n, gen)` a top tensor (legs left, right,
//    up) whose n states are orthonormal.
//  - `two_site_identity(d)` is the identity on two sites of dimension d.
//  - `pair_value(op, rho)` joins an operator with a density matrix: op's si1, si2, so1, so2
//    against rho's so1, so2, si1, si2, the trace of op times rho.
#ifndef TESTS_SUPPORT_NETWORK_FIXTURES_HPP
#define TESTS_SUPPORT_NETWORK_FIXTURES_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "config/mera_config.hpp"
#include "index_tuple.hpp"
#include "operators/dof.hpp"
#include "orthonormal_rows.hpp"
#include "reference_contraction.hpp"
#include "scoped_value.hpp"
#include "captured_output.hpp"
#include "scratch_dir.hpp"
#include "symmetric_eigenvalues.hpp"
#include "tensor/tensor.hpp"

namespace fixtures {

using Tensor4 = tensor<double, 4, NullGroup>;

class LocalBasisSize : public support::ScopedValue<int> {
public:
    explicit LocalBasisSize(int d) : ScopedValue(symmetry_trait::lbs<NullGroup, AlpsSpin>::value, d) {}
};

// The "params" text of a network of the given type, layers, bond dimensions and kept states.
inline std::string network_params(std::string const& type, int layers, std::string const& chi, int nT)
{
    return "type = " + type + "\nlayers = " + std::to_string(layers) + "\nchi = " + chi +
           "\nnT = " + std::to_string(nT) + "\n";
}

// A network built without its output (the disentanglers print their bond dimensions).
template <class Network>
Network quietly_built(MeraConfig& conf)
{
    std::optional<Network> net;
    support::stdout_of([&] { net.emplace(conf); });
    return std::move(*net);
}

// The same with its density matrices computed (update_rdms), as a run starts.
template <class Network>
Network quietly_started(MeraConfig& conf)
{
    std::optional<Network> net;
    support::stdout_of([&] {
        net.emplace(conf);
        net->update_rdms();
    });
    return std::move(*net);
}

inline MeraConfig config_from(std::string const& text)
{
    support::ScratchDir dir("mera-params-");
    dir.write("params", text);
    std::ifstream in(dir.path("params"));
    return MeraConfig(in);
}

// A two-site operator of spins 1/2 from its 4 x 4 matrix, rows (a, b), columns (c, d).
inline Tensor4 two_site(double const (&m)[4][4])
{
    Tensor4 h = reference::make_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}});
    ctarray<NullGroup::charge, 4> const c;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int cc = 0; cc < 2; ++cc)
                for (int d = 0; d < 2; ++d) {
                    h(c, support::ints(a, b, cc, d)) = m[2 * a + b][2 * cc + d];
                }
    return h;
}

inline Tensor4 heisenberg_bond()
{
    // Basis |up up>, |up down>, |down up>, |down down>.
    double const m[4][4] = {{0.25, 0, 0, 0}, {0, -0.25, 0.5, 0}, {0, 0.5, -0.25, 0}, {0, 0, 0, 0.25}};
    return two_site(m);
}

inline Tensor4 critical_ising_bond()
{
    // -Z Z - (X 1 + 1 X) / 2 in the Z basis |00>, |01>, |10>, |11>.
    double const m[4][4] = {{-1, -0.5, -0.5, 0}, {-0.5, 1, 0, -0.5}, {-0.5, 0, 1, -0.5}, {0, -0.5, -0.5, -1}};
    return two_site(m);
}

inline double element(Tensor4& h, int a, int b, int c, int d)
{
    ctarray<int, 4> const idx = support::ints(a, b, c, d);
    // Address the legs by name: si1, si2, so1, so2 may sit at any position.
    IndexVector<4, Index> const names = h.getNames();
    ctarray<int, 4> pos;
    for (int k = 0; k < 4; ++k) {
        Index const n = names[k];
        pos[k] = n == si1 ? idx[0] : n == si2 ? idx[1] : n == so1 ? idx[2] : idx[3];
    }
    return h(ctarray<NullGroup::charge, 4>(), pos);
}

inline double largest_eigenvalue(Tensor4& h)
{
    int const d = h.dimension(0).at(0);
    std::vector<double> m(static_cast<std::size_t>(d * d * d * d));
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b)
            for (int c = 0; c < d; ++c)
                for (int e = 0; e < d; ++e) m[(a * d + b) * d * d + c * d + e] = element(h, a, b, c, e);
    return reference::symmetric_eigenvalues(m, d * d).back();
}

inline Tensor4 shifted(Tensor4 h, double s)
{
    IndexVector<4, Index> const names = h.getNames();
    int const d = h.dimension(0).at(0);
    ctarray<NullGroup::charge, 4> const c;
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b) {
            ctarray<int, 4> idx;
            for (int k = 0; k < 4; ++k) idx[k] = (names[k] == si1 || names[k] == so1) ? a : b;
            h(c, idx) += s;
        }
    return h;
}

inline std::vector<double> ring_spectrum(Tensor4& h, int n)
{
    int const dim = 1 << n;
    std::vector<double> m(static_cast<std::size_t>(dim) * dim, 0.0);
    auto bit = [&](int state, int site) { return (state >> (n - 1 - site)) & 1; };
    for (int i = 0; i < n; ++i) {
        int const j = (i + 1) % n;
        for (int x = 0; x < dim; ++x)
            for (int y = 0; y < dim; ++y) {
                int const others = ~((1 << (n - 1 - i)) | (1 << (n - 1 - j)));
                if ((x & others) != (y & others)) continue;
                m[static_cast<std::size_t>(x) * dim + y] += element(h, bit(x, i), bit(x, j), bit(y, i), bit(y, j));
            }
    }
    return reference::symmetric_eigenvalues(m, dim);
}

inline double ising_ring_ground_energy(int n)
{
    double const pi = std::acos(-1.0);
    double e = 0;
    for (int m = 0; m < n; ++m) e -= 2 * std::fabs(std::sin((2 * m + 1) * pi / n / 2));
    return e;
}

inline Tensor4 random_orthogonal_det(int chi, std::mt19937& gen)
{
    Tensor4 m = reference::random_tensor<4>({{upleft, chi}, {upright, chi}, {downleft, chi}, {downright, chi}}, gen);
    tensor<double, 3, NullGroup> u, v;
    m.SVD<2, 2>((IndexVector<1, Index>(upleft), upright), (IndexVector<1, Index>(downleft), downright), SV_TO_NONE,
                inner, -1, AllCharges(), u, v, nullptr);
    Tensor4 det;
    det.contraction((IndexVector<1, Index>(upleft), upright, inner), u,
                    (IndexVector<1, Index>(inner), downleft, downright), v);
    return det;
}

inline tensor<double, 3, NullGroup> random_top(int chi, int n, std::mt19937& gen)
{
    tensor<double, 3, NullGroup> t = reference::random_tensor<3>({{left, chi}, {right, chi}, {up, n}}, gen);
    ctarray<NullGroup::charge, 3> const c;
    auto at = [&](int a, int b, int k) -> double& { return t(c, support::ints(a, b, k)); };
    std::vector<std::vector<double>> states(n, std::vector<double>(static_cast<std::size_t>(chi) * chi));
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < chi; ++a)
            for (int b = 0; b < chi; ++b) states[k][a * chi + b] = at(a, b, k);
    reference::orthonormalise(states, 1);  // Gram-Schmidt over the states, once
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < chi; ++a)
            for (int b = 0; b < chi; ++b) at(a, b, k) = states[k][a * chi + b];
    return t;
}

inline Tensor4 two_site_identity(int d)
{
    Tensor4 id = reference::make_tensor<4>({{si1, d}, {si2, d}, {so1, d}, {so2, d}});
    ctarray<NullGroup::charge, 4> const c;
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b) {
            id(c, support::ints(a, b, a, b)) = 1.0;
        }
    return id;
}

inline double pair_value(Tensor4& op, Tensor4& rho)
{
    return reference::full_contract(reference::to_dense(op), reference::to_dense(rho),
                                    {{si1, so1}, {si2, so2}, {so1, si1}, {so2, si2}});
}

}  // namespace fixtures

#endif  // TESTS_SUPPORT_NETWORK_FIXTURES_HPP
