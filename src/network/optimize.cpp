#include "network/optimize.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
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

// The tensor that replaces `t`: -U.V of env = U.S.V over (row legs | column legs), written into
// `t`, whose legs become the row legs and then the column legs.
template <int rows, int cols>
void replace_by_polar_factor(Tensor4& env, IndexVector<rows, Index> const& row_legs,
                             IndexVector<cols, Index> const& col_legs, Tensor4& t)
{
    tensor<double, rows + 1, NullGroup> u;
    tensor<double, cols + 1, NullGroup> v;
    polar_factor(env, row_legs, col_legs, u, v);
    u.conj();
    u.tp();
    v.conj();
    v.tp();
    IndexVector<rows + 1, Index> u_legs;
    IndexVector<cols + 1, Index> v_legs;
    for (int k = 0; k < rows; ++k) u_legs[k] = row_legs[k];
    u_legs[rows] = inner;
    v_legs[0] = inner;
    for (int k = 0; k < cols; ++k) v_legs[k + 1] = col_legs[k];
    t.contraction(u_legs, u, v_legs, v);
    t *= update_sign;
}

// The operators of the six neighbouring pairs from a tensor's leftmost pair on; a disentangler's
// environment uses the first three.
using Operators = std::array<Tensor4*, 6>;

// What the update loop needs to know of one kind of tensor: disentanglers or isometries.
struct TensorKind {
    Entity entity;
    int (TernaryStructure::*inequivalent_on_layer)(int) const;
    Tensor4 (*environment)(TernaryStructure& mera, vertex v, Operators const& o);
    void (*replace)(Tensor4& env, Tensor4& t);
    IndexVector<4, Index> legs;
    char const* converged_text;
};

TensorKind const disentanglers = {
    det,
    &TernaryStructure::inequiv_det_on_layer,
    [](TernaryStructure& mera, vertex v, Operators const& o) {
        return mera.disentangler_environment(v, *o[0], *o[1], *o[2]);
    },
    [](Tensor4& env, Tensor4& t) { replace_by_polar_factor(env, legs(upleft, upright), legs(downleft, downright), t); },
    legs(upleft, upright, downleft, downright),
    "DET optim conv to ",
};

TensorKind const isometries = {
    iso,
    &TernaryStructure::inequiv_iso_on_layer,
    [](TernaryStructure& mera, vertex v, Operators const& o) {
        return mera.isometry_environment(v, *o[0], *o[1], *o[2], *o[3], *o[4], *o[5]);
    },
    [](Tensor4& env, Tensor4& t) { replace_by_polar_factor(env, legs(up), legs(downleft, downm, downright), t); },
    legs(up, downleft, downm, downright),
    "ISO optim conv to ",
};

// The two-site operators that the environments of tensor layer `layer` see: the bond
// Hamiltonian on the first layer; on the repeated scale-invariant layer the operator that
// scale_inv_ascent makes from the top site layer's operator, made anew for every tensor (it
// ascends through the layer's tensors, which the sweep changes); otherwise the operators of
// the site layer below, indexed by the left site of their pair, periodically.
class LayerOperators {
public:
    LayerOperators(TernaryStructure& mera, Tensor4& op, std::vector<Tensor4>& below, int layer, bool repeated_layer)
        : mera_(mera), op_(op), below_(below), layer_(layer), repeated_layer_(repeated_layer)
    {
    }

    // The operators of the pairs leftmost, leftmost+1, ... of the site layer below.
    Operators from(int leftmost)
    {
        // The first layer has no operators below to make the scale-invariant one from.
        if (repeated_layer_ && layer_ != 1) si_op_ = mera_.scale_inv_ascent(Tensor4(below_[0]));
        Operators o;
        int const n = static_cast<int>(below_.size());
        for (int m = 0; m < 6; ++m) o[m] = layer_ == 1 ? &op_ : repeated_layer_ ? &si_op_ : &below_[(leftmost + m) % n];
        return o;
    }

private:
    TernaryStructure& mera_;
    Tensor4& op_;
    std::vector<Tensor4>& below_;
    int layer_;
    bool repeated_layer_;
    Tensor4 si_op_;
};

// Runs `decomposition` and, while it runs (LAPACK, on one thread), `alongside` on the other
// threads, if there is such work: it is taken, and left empty. The two must not touch the same
// tensors.
void decompose_alongside(std::function<void()> const& decomposition, std::function<void()>& alongside)
{
    if (!alongside) {
        decomposition();
        return;
    }
    std::function<void()> const work = std::move(alongside);
    alongside = nullptr;
    share_work(2, [&](int i) { i == 0 ? decomposition() : work(); });
}

// Every inequivalent tensor of one kind on tensor layer `layer`, in index order (the count
// asked again after every tensor), replaced up to qone times in a row (qone read at every
// test) by the polar factor of its environment, until one update changes it by at most
// converged_change. The first decomposition runs beside `alongside` (decompose_alongside).
void update_tensors(TensorKind const& kind, TernaryStructure& mera, int layer, LayerOperators& ops, MeraConfig& conf,
                    std::function<void()>& alongside)
{
    for (int i = 0; i < (mera.*kind.inequivalent_on_layer)(layer); ++i) {
        vertex const v(layer, i, kind.entity);
        int const leftmost_op = mera.wrap(vertex(layer - 1, 3 * i - 1, site)).idx;
        std::cout << "Optimizing " << v << std::endl;
        double err = start_change;
        Operators const o = ops.from(leftmost_op);
        int iteration = 0;
        while (iteration < conf.get<int>("qone") && err > converged_change) {
            Tensor4 env = kind.environment(mera, v, o);
            require_finite_environment(env, v);
            Tensor4& t = mera.get_tensor(v);
            Tensor4 old(t);
            old *= update_sign;
            decompose_alongside([&] { kind.replace(env, t); }, alongside);
            err = change_of(old, t, kind.legs);
            require_finite_change(err, v);
            ++iteration;
        }
        std::cout << kind.converged_text << err << " in iteration " << iteration << std::endl;
    }
}

// The operators of site layer `layer`, lifted from those of the site layer below (`op` for
// layer 1), each lifted position weighted by lift_weight: one averaged operator in a
// translation-invariant network, otherwise the three lifts collected on every pair.
void lift_operators(TernaryStructure& mera, Tensor4& op, int layer, std::vector<Tensor4>& ops_below,
                    std::vector<Tensor4>& ops_above)
{
    ops_above.resize(mera.inequiv_iso_on_layer(layer));
    if (mera.inequiv_iso_on_layer(0) == 1) {
        Tensor4& src = (layer == 1) ? op : ops_below[0];
        mera.average_ascend_twosite(src, ops_above[0], layer - 1);
        return;
    }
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

// The nT lowest eigenvectors of the symmetrised top operator become the top tensor. The
// diagonalisation runs beside `alongside` (decompose_alongside).
tensorvector<double> rebuild_top(TernaryStructure& mera, std::vector<Tensor4>& ops_above, MeraConfig& conf,
                                 std::function<void()>& alongside)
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
    decompose_alongside(
        [&] {
            SequentialBlas sequential;
            int const n = topop.DiagonalizationSize<2, 2>(legs(si1, si2), legs(so1, so2));
            energies.resize(n, 0.0);
            topop.Diagonalize<HERMITIAN, 2, 2>(legs(si1, si2), legs(so1, so2), energies.data(), true);
        },
        alongside);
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
    long long const states = static_cast<long long>(mera.top_chi()) * mera.top_chi();
    if (nT < 1 || nT > states)
        throw std::runtime_error("nT = " + std::to_string(nT) +
                                 " top states cannot be kept: it must lie between 1 and " + std::to_string(states) +
                                 ", the number of eigenvectors of the top operator.");
}

}  // namespace

double& top_rebuild_seconds()
{
    static double seconds = 0;
    return seconds;
}

tensorvector<double> optimize(TernaryStructure& mera, Tensor4& op, MeraConfig& conf)
{
    return optimize(mera, op, conf, [] {});
}

tensorvector<double> optimize(TernaryStructure& mera, Tensor4& op, MeraConfig& conf,
                              std::function<void()> const& layers_made)
{
    int const layers = conf.get<int>("layers");
    std::vector<std::vector<Tensor4>> all_ops(layers + 2);
    bool const scale_inv = conf.get<std::string>("type") == "SI";
    if (!scale_inv && layers >= 1) check_kept_states(mera, conf);
    tensorvector<double> energies;

    int const last_layer = scale_inv ? layers + 1 : layers;
    for (int layer = 1; layer <= last_layer; ++layer) {
        LayerOperators ops(mera, op, all_ops[layer - 1], layer, layer == layers + 1);
        // The layer below is final for this sweep: the descent that follows the sweep can make
        // its steps that read no density matrix while this layer's first decomposition runs.
        std::function<void()> alongside;
        if (layer >= 2) alongside = [&mera, layer] { mera.prepare_average_descent(layer - 1); };
        if (conf.get<int>("tree_only") != 0)
            std::cout << "Not optimizing disentanglers." << std::endl;
        else
            update_tensors(disentanglers, mera, layer, ops, conf, alongside);
        update_tensors(isometries, mera, layer, ops, conf, alongside);
        if (layer == layers && !scale_inv && layers_made) layers_made();
        // Nothing reads lifted operators above the repeated layer.
        if (layer <= layers) lift_operators(mera, op, layer, all_ops[layer - 1], all_ops[layer]);
        if (layer == layers && conf.get<std::string>("type") != "SI") {
            auto const start = std::chrono::steady_clock::now();
            // The density matrices descend through the top layer next: its steps may be made
            // for that descent even where they are too large to keep.
            alongside = [&mera, layer] { mera.prepare_average_descent(layer, true); };
            energies = rebuild_top(mera, all_ops[layer], conf, alongside);
            top_rebuild_seconds() += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    return energies;
}
