#include "network/optimize.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/leg_list.hpp"
#include "tensor/thread_team.hpp"
#include "tensor/tensor_arithmetics.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

constexpr double start_change = 1e23;
constexpr double converged_change = 1e-10;
constexpr double update_sign = -1.0;
constexpr double lift_weight = 0.3333333333333333;
constexpr double top_weight = 0.5;

bool all_finite(Tensor4 const& t)
{
    Tensor4::sector_proxy configurations(t);
    for (auto const& c : configurations) {
        simple_tensor<double, 4> const& block = t(c);
        for (auto const& idx : enumerate<4>(block.shape()))
            if (!std::isfinite(t(c, idx))) return false;
    }
    return true;
}

void require_finite_environment(Tensor4 const& env, vertex const& v)
{
    if (!all_finite(env)) {
        std::ostringstream text;
        text << "The environment of " << v << " is not finite.";
        throw std::runtime_error(text.str());
    }
}

void require_finite_change(double change, vertex const& v)
{
    if (!std::isfinite(change)) {
        std::ostringstream text;
        text << "The update of " << v << " is not finite.";
        throw std::runtime_error(text.str());
    }
}

// The change of one update: the Frobenius norm of new - old over the number of elements.
double change_of(Tensor4& negated_old, Tensor4& updated, IndexVector<4, Index> const& names)
{
    Tensor4 cmp;
    cmp = negated_old(names) + updated(names);
    return norm2(cmp) / static_cast<double>(static_cast<int>(cmp.size()));
}

// Whether a decomposition with SV_TO_NONE has set a pair of singular vectors to zero: those of
// the singular values it takes for zero.
bool has_dropped_directions(Tensor2 const& singular_values)
{
    Tensor2::sector_proxy configurations(singular_values);
    for (auto const& c : configurations) {
        simple_tensor<double, 2> const& block = singular_values(c);
        int const n = std::min(block.shape()[0], block.shape()[1]);
        for (int j = 0; j < n; ++j)
            if (!(std::abs(singular_values(c, ctarray<int, 2>(j, j))) > 1e-14)) return true;
    }
    return false;
}

// The disentangler or isometry that maximises the overlap with -env: -U.V of env = U.S.V.
// Where env is rank-deficient, SV_TO_NONE drops the singular vectors of its zero singular
// values, and U.V would have zero rows: no isometry, and directions that no later update
// could bring back into use (a bond grown from a checkpoint has no weight in its new
// directions yet, so their environment is zero). There U and V are taken unscaled from the
// decompositions that scale only the other factor, which keeps every singular vector: the same
// LAPACK call on the same matrix, so these are the vectors of the first decomposition
// completed, and U.V is a complete isometry. A full-rank environment takes the first
// decomposition as it is.
template <int lrank, int rrank>
void polar_factor(Tensor4& env, IndexVector<lrank, Index> const& rows, IndexVector<rrank, Index> const& cols,
                  tensor<double, lrank + 1, NullGroup>& u, tensor<double, rrank + 1, NullGroup>& v)
{
    SequentialBlas sequential;
    Tensor2 singular_values;
    env.SVD<lrank, rrank>(rows, cols, SV_TO_NONE, inner, -1, AllCharges(), u, v, &singular_values);
    if (!has_dropped_directions(singular_values)) return;
    tensor<double, lrank + 1, NullGroup> scaled_u;
    tensor<double, rrank + 1, NullGroup> scaled_v;
    env.SVD<lrank, rrank>(rows, cols, SV_TO_RIGHT, inner, -1, AllCharges(), u, scaled_v, nullptr);
    env.SVD<lrank, rrank>(rows, cols, SV_TO_LEFT, inner, -1, AllCharges(), scaled_u, v, nullptr);
}

void update_disentangler(Tensor4& env, Tensor4& det)
{
    Tensor3 u, v;
    polar_factor(env, legs(upleft, upright), legs(downleft, downright), u, v);
    u.conj();
    u.tp();
    v.conj();
    v.tp();
    det.contraction(legs(upleft, upright, inner), u, legs(inner, downleft, downright), v);
    det *= update_sign;
}

void update_isometry(Tensor4& env, Tensor4& iso)
{
    Tensor2 u;
    Tensor4 v;
    polar_factor(env, legs(up), legs(downleft, downm, downright), u, v);
    u.conj();
    u.tp();
    v.conj();
    v.tp();
    iso.contraction(legs(up, inner), u, legs(inner, downleft, downm, downright), v);
    iso *= update_sign;
}

// The operator that acts on pair (leftmost + m) of the layer below, periodically.
Tensor4& operator_at(std::vector<Tensor4>& ops, int leftmost, int m)
{
    int const n = static_cast<int>(ops.size());
    return ops[(leftmost + m) % n];
}

// The nT lowest eigenvectors of the symmetrised top operator become the top tensor.
tensorvector<double> rebuild_top(TernaryStructure& mera, std::vector<Tensor4>& ops_above, MeraConfig& conf)
{
    auto const pair = legs(si1, si2, so1, so2);
    auto const exchanged = legs(si2, si1, so2, so1);
    Tensor4 topop;
    if (ops_above.size() == 2) {
        topop = ops_above[0](pair) + ops_above[1](exchanged);
    } else if (ops_above.size() == 1) {
        Tensor4 second(ops_above[0]);
        topop = ops_above[0](pair) + second(exchanged);
    } else {
        throw std::runtime_error("Crap.");
    }
    topop *= top_weight;

    tensorvector<double> energies;
    {
        SequentialBlas sequential;
        int const n = topop.DiagonalizationSize<2, 2>(legs(si1, si2), legs(so1, so2));
        energies.resize(n, 0.0);
        topop.Diagonalize<HERMITIAN, 2, 2>(legs(si1, si2), legs(so1, so2), energies.data(), true);
    }
    for (double e : energies)
        if (!std::isfinite(e)) throw std::runtime_error("The eigenvalues of the top operator are not finite.");

    Tensor3 raw = topop.fuse(so1, so2, so1, AllCharges());
    int const top_chi = mera.top_chi();
    Tensor2 reduction(
        (PIndex<NullGroup>(sigma_in, 1 * top_chi * top_chi), PIndex<NullGroup>(sigma_out, conf.get<int>("nT"))),
        NullGroup::Plus);
    Tensor2::sector_proxy configurations(reduction);
    for (auto const& c : configurations) {
        for (auto const& idx : enumerate<2>(reduction(c).shape())) reduction(c, idx) = 0.0;
        for (int j = 0; j < conf.get<int>("nT"); ++j) reduction(c, ctarray<int, 2>(j, j)) = 1.0;
    }
    Tensor3 newtop;
    newtop.contraction(legs(si1, si2, so1), raw, legs(sigma_in, sigma_out), reduction);
    rename_legs(newtop, {{si1, left}, {si2, right}, {sigma_out, up}});
    mera.get_top() = newtop;
    return energies;
}

void check_kept_states(TernaryStructure& mera, MeraConfig& conf)
{
    int const nT = conf.get<int>("nT");
    int const states = mera.top_chi() * mera.top_chi();
    if (nT < 1 || nT > states)
        throw std::runtime_error("nT = " + std::to_string(nT) +
                                 " top states cannot be kept: it must lie between 1 and " + std::to_string(states) +
                                 ", the number of eigenvectors of the top operator.");
}

}  // namespace

tensorvector<double> optimize(TernaryStructure& mera, Tensor4& op, MeraConfig& conf)
{
    int const layers = conf.get<int>("layers");
    std::vector<std::vector<Tensor4>> all_ops(layers + 2);
    bool const scale_inv = conf.get<std::string>("type") == "SI";
    if (!scale_inv && layers >= 1) check_kept_states(mera, conf);
    tensorvector<double> energies;

    int const last_layer = scale_inv ? layers + 1 : layers;
    for (int layer = 1; layer <= last_layer; ++layer) {
        std::vector<Tensor4>& ops_below = all_ops[layer - 1];
        std::vector<Tensor4>& ops_above = all_ops[layer];
        bool const repeated_layer = (layer == layers + 1);
        Tensor4 si_op;
        // The first layer sees the bond Hamiltonian itself; only a higher repeated layer needs
        // the scale-invariant operator (the first layer has no operators below to make it from).
        auto make_si_op = [&]() {
            if (repeated_layer && layer != 1) si_op = mera.scale_inv_ascent(Tensor4(ops_below[0]));
        };

        // Step 1: disentanglers.
        if (conf.get<int>("tree_only") != 0) {
            std::cout << "Not optimizing disentanglers." << std::endl;
        } else {
            for (int i = 0; i < mera.inequiv_det_on_layer(layer); ++i) {
                vertex const vdet(layer, i, det);
                int const leftmost_op = mera.wrap(vertex(layer - 1, 3 * i - 1, site)).idx;
                std::cout << "Optimizing " << vdet << std::endl;
                double err = start_change;
                make_si_op();
                int iteration = 0;
                while (iteration < conf.get<int>("qone") && err > converged_change) {
                    Tensor4 det_env;
                    if (layer == 1)
                        det_env = mera.disentangler_environment(vdet, op, op, op);
                    else if (repeated_layer)
                        det_env = mera.disentangler_environment(vdet, si_op, si_op, si_op);
                    else
                        det_env = mera.disentangler_environment(vdet, operator_at(ops_below, leftmost_op, 0),
                                                                operator_at(ops_below, leftmost_op, 1),
                                                                operator_at(ops_below, leftmost_op, 2));
                    require_finite_environment(det_env, vdet);
                    Tensor4& det_tensor = mera.get_tensor(vdet);
                    Tensor4 old_det(det_tensor);
                    old_det *= update_sign;
                    update_disentangler(det_env, det_tensor);
                    err = change_of(old_det, det_tensor, legs(upleft, upright, downleft, downright));
                    require_finite_change(err, vdet);
                    ++iteration;
                }
                std::cout << "DET optim conv to " << err << " in iteration " << iteration << std::endl;
            }
        }

        // Step 2: isometries.
        for (int k = 0; k < mera.inequiv_iso_on_layer(layer); ++k) {
            vertex const viso(layer, k, iso);
            int const leftmost_op = mera.wrap(vertex(layer - 1, 3 * k - 1, site)).idx;
            std::cout << "Optimizing " << viso << std::endl;
            double err = start_change;
            make_si_op();
            int iteration = 0;
            while (iteration < conf.get<int>("qone") && err > converged_change) {
                Tensor4 iso_env;
                if (layer == 1) {
                    iso_env = mera.isometry_environment(viso, op, op, op, op, op, op);
                } else if (repeated_layer) {
                    iso_env = mera.isometry_environment(viso, si_op, si_op, si_op, si_op, si_op, si_op);
                } else {
                    iso_env = mera.isometry_environment(
                        viso, operator_at(ops_below, leftmost_op, 0), operator_at(ops_below, leftmost_op, 1),
                        operator_at(ops_below, leftmost_op, 2), operator_at(ops_below, leftmost_op, 3),
                        operator_at(ops_below, leftmost_op, 4), operator_at(ops_below, leftmost_op, 5));
                }
                require_finite_environment(iso_env, viso);
                Tensor4& iso_tensor = mera.get_tensor(viso);
                Tensor4 old_iso(iso_tensor);
                old_iso *= update_sign;
                update_isometry(iso_env, iso_tensor);
                err = change_of(old_iso, iso_tensor, legs(up, downleft, downm, downright));
                require_finite_change(err, viso);
                ++iteration;
            }
            std::cout << "ISO optim conv to " << err << " in iteration " << iteration << std::endl;
        }

        // Step 3: the operators of the next site layer (nothing reads them above the repeated layer).
        if (layer <= layers) {
            ops_above.resize(mera.inequiv_iso_on_layer(layer));
            if (mera.inequiv_iso_on_layer(0) == 1) {
                Tensor4& src = (layer == 1) ? op : ops_below[0];
                mera.average_ascend_twosite(src, ops_above[0], layer - 1);
            } else {
                auto const names = legs(si1, si2, so1, so2);
                for (int j = 0; j < mera.inequiv_iso_on_layer(layer - 1); ++j) {
                    Tensor4& src = (layer == 1) ? op : ops_below[j];
                    Tensor4 tmp;
                    vertex const outv = mera.ascend_twosite_to(src, tmp, vertex(layer - 1, j, site), layer);
                    tmp *= lift_weight;
                    Tensor4& collected = ops_above[outv.idx];
                    if (collected.size() == 0) {
                        collected = tmp;
                    } else {
                        Tensor4 current(collected);
                        collected = current(names) + tmp(names);
                    }
                }
            }
        }

        // Step 4: the top.
        if (layer == layers && conf.get<std::string>("type") != "SI") energies = rebuild_top(mera, ops_above, conf);
    }
    return energies;
}
