// The maps of TernaryStructure that move two-site quantities through the tensor layers and build
// environments: ascent and descent of a pair (ascend_twosite, ascend_twosite_to,
// descend_twosite_rdm), the averaged ascent and descent of a translation-invariant network, the
// one-site ascent and the environments of disentanglers and isometries. They choose the kernels
// of namespace `contract`, hand them copies of the network's tensors, and combine the results.
//
// The averaged maps and the environments share one shape: every tensor is fetched from the
// network on the calling thread, the kernels run in one parallel loop (parallel_iterations.hpp),
// each into its own result, and the results are added strictly in order after the loop
// (`sum_of_terms`), so nothing depends on the number of threads.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/disentangler_environments.hpp"
#include "network/isometry_environments.hpp"
#include "network/leg_list.hpp"
#include "network/parallel_iterations.hpp"
#include "network/ternary_structure.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using Tensor6 = tensor<double, 6, NullGroup>;

// The weight of each of the three lifted positions, the double nearest to 1/3.
constexpr double one_third = 0.3333333333333333;

// The kernels of positions a, b and c.
contract::AscendingKernel* const ascending_kernels[3] = {
    contract::ascending_superoperator_a, contract::ascending_superoperator_b, contract::ascending_superoperator_c};
contract::DescendingKernel* const descending_kernels[3] = {
    contract::descending_superoperator_a, contract::descending_superoperator_b, contract::descending_superoperator_c};
contract::DescentStepsKernel* const descent_steps[3] = {contract::descent_steps_a, contract::descent_steps_b,
                                                        contract::descent_steps_c};
contract::PreparedDescendingKernel* const prepared_descending_kernels[3] = {
    contract::descending_superoperator_a, contract::descending_superoperator_b, contract::descending_superoperator_c};

// The elements of the prepared steps of the averaged descent through the layer of `det1` and
// `iso1` (two rank-6 products for positions a and c, one for b, descent_steps_x).
double prepared_steps_size(Tensor4 const& det1, Tensor4 const& iso1)
{
    auto const dim = [](Tensor4 const& t, Index name) {
        int const d = leg_dimension(t, name);
        if (d < 0) throw std::logic_error("A network tensor without its leg " + IndexName(name) + ".");
        return double(std::max(d, 1));  // an empty leg empties the steps, and no 0 / 0
    };
    double const d = double(det1.size()), i = double(iso1.size());
    double const a1 = i * i / (dim(iso1, downleft) * dim(iso1, downleft));
    double const c1 = i * i / (dim(iso1, downright) * dim(iso1, downright));
    double const a2 = d * d / (dim(det1, downright) * dim(det1, downright));
    double const c2 = d * d / (dim(det1, downleft) * dim(det1, downleft));
    double const b1 = i * d / (dim(iso1, downright) * dim(det1, upleft));
    return a1 + a2 + b1 + c1 + c2;
}

// The fragment above a pair of neighbouring sites: its disentangler, its two isometries and
// where the pair lies in it (0, 1, 2 for positions a, b, c). Found from the tensors above the
// pair's two sites only.
struct PairFragment {
    int position;
    vertex det;
    vertex iso_left;
    vertex iso_right;
};

PairFragment fragment_above(TernaryStructure const& mera, vertex left_site)
{
    std::vector<vertex> const uplefts = mera.above(left_site);
    vertex right_site = mera.wrap(vertex(left_site.layer, left_site.idx + 1, left_site.e));
    std::vector<vertex> const uprights = mera.above(right_site);
    if (uplefts.empty() || uprights.empty())
        throw std::logic_error("A pair of the top site layer has no fragment above.");
    PairFragment f;
    if (uplefts[0].e == iso && uprights[0].e == det) {
        f.position = 0;
        f.det = uprights[0];
    } else if (uplefts[0].e == det && uprights[0].e == det) {
        f.position = 1;
        f.det = uplefts[0];
    } else if (uplefts[0].e == det && uprights[0].e == iso) {
        f.position = 2;
        f.det = uplefts[0];
    } else {
        throw std::logic_error("Two neighbouring sites under two isometries.");
    }
    std::vector<vertex> const twoups = mera.above(f.det);
    f.iso_left = twoups[0];
    f.iso_right = twoups[1];
    return f;
}

// ((r0 + r1) + r2) + ..., each a named-leg sum over `names`; the sum keeps the leg order of r0.
template <int count>
Tensor4 sum_in_order(Tensor4 (&parts)[count], IndexVector<4, Index> const& names)
{
    static_assert(count >= 2, "a sum of at least two terms");
    Tensor4 sum;
    sum = parts[0](names) + parts[1](names);
    for (int i = 2; i < count; ++i) sum = sum(names) + parts[i](names);
    return sum;
}

// Runs term(i, result i) for i = 0 .. count-1 in one parallel loop (one after the other in the
// order `sequence` gives, when given and the loop runs in sequence) and adds the results after
// it in order (sum_in_order).
template <int count, class Term>
Tensor4 sum_of_terms(double largest_product, IndexVector<4, Index> const& names, Term const& term,
                     int const* sequence = nullptr)
{
    Tensor4 parts[count];
    parallel_iterations(
        count, largest_product, [&](int i) { term(i, parts[i]); }, sequence);
    return sum_in_order(parts, names);
}

// Same leg names in the same order, the same sectors and the same bits in every element.
bool same_bits(Tensor4 const& a, Tensor4 const& b)
{
    IndexVector<4, Index> const na = a.getNames(), nb = b.getNames();
    for (int k = 0; k < 4; ++k)
        if (!(na[k] == nb[k])) return false;
    Tensor4::sector_proxy const sa(a), sb(b);
    if (sa.size() != sb.size()) return false;
    for (std::size_t s = 0; s < sa.size(); ++s) {
        if (!(sa[s] == sb[s])) return false;
        simple_tensor<double, 4> const& x = a(sa[s]);
        simple_tensor<double, 4> const& y = b(sb[s]);
        if (!(x.shape() == y.shape())) return false;
        // A block is one row-major run of its elements.
        if (x.size() > 0 && std::memcmp(x.data(), y.data(), static_cast<std::size_t>(x.size()) * sizeof(double)) != 0)
            return false;
    }
    return true;
}

// The mean ((a + b) + c) * one_third of the kernels of the three positions on `input`, with the
// one disentangler and the one isometry of tensor layer `tensor_layer` (the same isometry stands
// left and right of the disentangler); `kernel(i, det1, iso1, input, result)` runs the kernel of
// position i. `output` may be `input`.
template <class Kernel>
void average_of_positions(TernaryStructure& mera, int tensor_layer, Tensor4& input, Tensor4& output,
                          Kernel const& kernel)
{
    Tensor4 const det1(mera.get_tensor(vertex(tensor_layer, 0, det)));
    Tensor4 const iso1(mera.get_tensor(vertex(tensor_layer, 0, iso)));
    Tensor4 const& in = input;
    output = sum_of_terms<3>(double(det1.size()) * double(iso1.size()), legs(si1, si2, so1, so2),
                             [&](int i, Tensor4& result) { kernel(i, det1, iso1, in, result); });
    output *= one_third;
}

}  // namespace

// ----- Two-site ascent and descent, pair by pair ----------------------------------------------

vertex TernaryStructure::ascend_twosite(Tensor4& op_in, Tensor4& op_out, vertex left_side)
{
    PairFragment const f = fragment_above(*this, left_side);
    Tensor4 const& det1 = get_tensor(f.det);
    Tensor4 const& iso1 = get_tensor(f.iso_left);
    Tensor4 const& iso2 = get_tensor(f.iso_right);
    ascending_kernels[f.position](det1, iso1, iso2, op_in, op_out);
    return vertex(f.iso_left.layer, f.iso_left.idx, site);
}

vertex TernaryStructure::ascend_twosite_to(Tensor4& op_in, Tensor4& op_out, vertex left_side_start,
                                           int destination_layer)
{
    if (destination_layer < left_side_start.layer)
        throw std::runtime_error("Cannot ascend an operator from site layer " + std::to_string(left_side_start.layer) +
                                 " down to site layer " + std::to_string(destination_layer) + ".");
    Tensor4 copy(op_in);
    swap(op_out, copy);
    vertex v = left_side_start;
    while (v.layer != destination_layer) v = ascend_twosite(op_out, op_out, v);
    return v;
}

void TernaryStructure::descend_twosite_rdm(Tensor4& rho_out, vertex target)
{
    PairFragment const f = fragment_above(*this, target);
    Tensor4 const rho_in = twosite_rdm(vertex(f.iso_left.layer, f.iso_left.idx, site));
    Tensor4 const& iso1 = get_tensor(f.iso_left);
    Tensor4 const& iso2 = get_tensor(f.iso_right);
    Tensor4 const& det1 = get_tensor(f.det);
    descending_kernels[f.position](iso1, iso2, det1, rho_in, rho_out);
}

vertex TernaryStructure::ascend_special_1site(Tensor2& op_in, Tensor2& op_out, vertex start)
{
    // Only a site on the middle leg of an isometry is lifted by that isometry alone.
    if (start.idx < 0 || start.idx % 3 != 2)
        throw std::runtime_error("Site " + std::to_string(start.layer) + "," + std::to_string(start.idx) +
                                 " is not the middle leg of an isometry.");
    vertex const viso(start.layer + 1, (start.idx + 1) / 3 - 1, iso);
    Tensor4 iso_copy(get_tensor(viso));
    Tensor4 isop = mirror_copy(iso_copy);
    rename_legs(isop, {{up, iso1p_up}});
    Tensor4 lifted;
    join(lifted, iso_copy, op_in, {{downm, sigma_in}}, stored_order);
    Tensor2 result;
    join(result, lifted, isop, {{downleft, downleft}, {downright, downright}, {sigma_out, downm}}, stored_order);
    swap(op_out, result);
    rename_legs(op_out, {{up, sigma_in}, {iso1p_up, sigma_out}});
    return vertex(viso.layer, viso.idx, site);
}

// ----- Averaged ascent and descent ------------------------------------------------------------
//
// `starting_layer` is the site layer the input lives on, for both: the ascent lifts it through
// tensor layer starting_layer+1 to site layer starting_layer+1, the descent lowers it through
// tensor layer starting_layer to site layer starting_layer-1.

void TernaryStructure::average_ascend_twosite(Tensor4& op_in, Tensor4& op_out, int starting_layer)
{
    int const tensor_layer = starting_layer + 1;
    auto const lift = [](int i, Tensor4 const& det1, Tensor4 const& iso1, Tensor4 const& input, Tensor4& lifted) {
        ascending_kernels[i](det1, iso1, iso1, input, lifted);
    };
    // Above the network's own layers (the repeated scale-invariant layer, lifted for its operator
    // and by the analysis) an operator never comes back through the same tensors: nothing kept.
    if (tensor_layer > get_layers()) {
        average_of_positions(*this, tensor_layer, op_in, op_out, lift);
        return;
    }
    Tensor4 const& det1 = get_tensor(vertex(tensor_layer, 0, det));
    Tensor4 const& iso1 = get_tensor(vertex(tensor_layer, 0, iso));
    std::size_t const slot = static_cast<std::size_t>(std::max(tensor_layer, 0));
    std::vector<std::vector<StoredAscent>>& layers = stored_ascents_.layers;
    if (layers.size() <= slot) layers.resize(slot + 1);
    std::vector<StoredAscent>& stored = layers[slot];
    for (StoredAscent const& s : stored) {
        if (same_bits(s.op_in, op_in) && same_bits(s.det, det1) && same_bits(s.iso, iso1)) {
            op_out = s.lifted;
            return;
        }
    }
    StoredAscent entry{op_in, det1, iso1, Tensor4()};
    average_of_positions(*this, tensor_layer, op_in, op_out, lift);
    entry.lifted = op_out;
    // The two most recent ascents of the layer, the newer one first.
    if (stored.size() == 2) stored.pop_back();
    stored.insert(stored.begin(), std::move(entry));
}

PreparedDescentLimits& prepared_descent_limits()
{
    // Kept: 1.5 Mi doubles a layer (12 MB; bond dimension 8 takes 10 MB) and 4 Mi in all
    // (32 MB). For the next descent only: 16 Mi (128 MB), which takes bond dimension 12
    // (15 Mi) but not 16 (84 Mi).
    static PreparedDescentLimits limits{1.5 * 1024 * 1024, 4.0 * 1024 * 1024, 16.0 * 1024 * 1024};
    return limits;
}

struct TernaryStructure::PreparedDescent {
    Tensor4 det, iso;
    contract::DescentSteps steps[3];
    double elements = 0;            // counted against the kept limits
    bool for_next_descent = false;  // dropped by the descent that takes it
};

TernaryStructure::PreparedDescent* TernaryStructure::prepared_descent(int tensor_layer, bool descent_follows)
{
    if (tensor_layer < 1 || inequiv_iso_on_layer(0) != 1) return nullptr;
    Tensor4 const& det1 = get_tensor(vertex(tensor_layer, 0, det));
    Tensor4 const& iso1 = get_tensor(vertex(tensor_layer, 0, iso));
    std::size_t const slot = static_cast<std::size_t>(tensor_layer);
    std::vector<std::shared_ptr<PreparedDescent>>& layers = prepared_descents_.layers;
    if (layers.size() <= slot) layers.resize(slot + 1);
    std::shared_ptr<PreparedDescent>& prepared = layers[slot];
    if (prepared && same_bits(prepared->det, det1) && same_bits(prepared->iso, iso1)) return prepared.get();
    prepared.reset();
    PreparedDescentLimits const& limits = prepared_descent_limits();
    double const elements = prepared_steps_size(det1, iso1);
    double kept = 0;
    for (std::shared_ptr<PreparedDescent> const& other : layers)
        if (other) kept += other->elements;
    bool const keep = elements <= limits.kept_layer && kept + elements <= limits.kept_total;
    if (!keep && !(descent_follows && elements <= limits.for_next_descent)) return nullptr;
    auto made = std::make_shared<PreparedDescent>();
    made->det = det1;
    made->iso = iso1;
    made->elements = keep ? elements : 0;
    made->for_next_descent = !keep;
    parallel_iterations(3, double(det1.size()) * double(iso1.size()),
                        [&](int i) { descent_steps[i](iso1, iso1, det1, made->steps[i]); });
    prepared = std::move(made);
    return prepared.get();
}

void TernaryStructure::prepare_average_descent(int tensor_layer, bool descent_follows)
{
    prepared_descent(tensor_layer, descent_follows);
}

void TernaryStructure::average_descend_twosite(Tensor4& op_in, Tensor4& op_out, int starting_layer)
{
    int const tensor_layer = starting_layer;
    // Above the network's own layers no environment asks for position b's steps.
    bool const keep = tensor_layer >= 1 && tensor_layer <= get_layers();
    DescentAtDisentangler made;
    if (keep) made.rho = op_in;  // op_out may be op_in
    PreparedDescent* const prepared = prepared_descent(tensor_layer, false);
    average_of_positions(*this, tensor_layer, op_in, op_out,
                         [&](int i, Tensor4 const& det1, Tensor4 const& iso1, Tensor4 const& input, Tensor4& lowered) {
                             if (i == 1) {
                                 if (prepared)
                                     contract::descend_to_disentangler_b(iso1, iso1, det1, input, prepared->steps[1],
                                                                         made.at_det);
                                 else
                                     contract::descend_to_disentangler_b(iso1, iso1, det1, input, made.at_det);
                                 contract::close_descent_b(det1, made.at_det, lowered);
                             } else if (prepared) {
                                 prepared_descending_kernels[i](iso1, iso1, det1, input, prepared->steps[i], lowered);
                             } else {
                                 descending_kernels[i](iso1, iso1, det1, input, lowered);
                             }
                         });
    // Steps too large to keep between sweeps have served their descent.
    if (prepared && prepared->for_next_descent)
        prepared_descents_.layers[static_cast<std::size_t>(tensor_layer)].reset();
    if (!keep) return;
    made.det = get_tensor(vertex(tensor_layer, 0, det));
    made.iso = get_tensor(vertex(tensor_layer, 0, iso));
    made.made = true;
    std::vector<DescentAtDisentangler>& layers = descents_at_disentangler_.layers;
    std::size_t const slot = static_cast<std::size_t>(tensor_layer);
    if (layers.size() <= slot) layers.resize(slot + 1);
    layers[slot] = std::move(made);
}

// ----- Environments -------------------------------------------------------------------------------

// The sum of the three kernels of the pairs that reach the disentangler det(L, k), with the
// density matrix of the pair above it and the isometries its upper legs feed.
Tensor4 TernaryStructure::disentangler_environment(vertex target, Tensor4& op1, Tensor4& op2, Tensor4& op3)
{
    int const L = target.layer;
    int const k = target.idx;
    Tensor4 const rho = twosite_rdm(wrap(vertex(L, k - 1, site)));
    Tensor4 const iso1(get_tensor(wrap(vertex(L, k - 1, iso))));
    Tensor4 const iso2(get_tensor(wrap(vertex(L, k, iso))));
    Tensor4 const det1(get_tensor(target));
    Tensor4 const* const ops[3] = {&op1, &op2, &op3};
    static contract::EnvironmentKernel* const kernels[3] = {contract::disentangler_leftop, contract::disentangler_mop,
                                                            contract::disentangler_rightop};
    // Position b from the last averaged descent through this layer, when it lowered this rho
    // through these very tensors (the same steps, so the same bits).
    DescentAtDisentangler const* kept = nullptr;
    std::vector<DescentAtDisentangler> const& layers = descents_at_disentangler_.layers;
    if (L >= 0 && static_cast<std::size_t>(L) < layers.size()) {
        DescentAtDisentangler const& d = layers[static_cast<std::size_t>(L)];
        if (d.made && same_bits(d.det, det1) && same_bits(d.iso, iso1) && same_bits(d.iso, iso2) &&
            same_bits(d.rho, rho))
            kept = &d;
    }
    return sum_of_terms<3>(double(det1.size()) * double(iso1.size()), legs(upleft, upright, downleft, downright),
                           [&](int i, Tensor4& part) {
                               if (i == 1 && kept)
                                   contract::disentangler_mop(*ops[i], kept->at_det, part);
                               else
                                   kernels[i](rho, *ops[i], iso1, iso2, det1, part);
                           });
}

// The isometry iso(L, k) sits in two fragments: as the right isometry of disentangler k (set 1,
// the operators op1..op3) and as the left isometry of disentangler k+1 (set 2, op4..op6). The
// six kernels are added strictly left to right after the loop.
//
// When both fragments have the same disentangler (one disentangler per layer) and the same
// operator at position a (or c), the steps det1p x op and det1 x that are the same in the
// kernels of set 1 and set 2 for that position, and so is the step after them (the mirror of
// the isometry beside the operator) when that isometry is the same in both fragments too (one
// isometry per layer): they are made once by the same contractions on the same operands, so the
// values are those of the separate kernels. When the iterations may run at once, the steps of a
// and of c are made at the same time as the terms of position b, and each pair of terms runs as
// soon as its steps are there; when they run one after the other, the two terms of a position
// run next to each other (a: 0 and 3, then c: 2 and 5, then 1 and 4): the first makes the steps
// and the second frees them as soon as it has read them, so that at most one such rank-6 tensor
// is alive, and only while its two terms run.
Tensor4 TernaryStructure::isometry_environment(vertex target, Tensor4& op1, Tensor4& op2, Tensor4& op3, Tensor4& op4,
                                               Tensor4& op5, Tensor4& op6)
{
    using contract::SharedStepKernel;
    using contract::SharedSteps;
    struct Fragment {
        Tensor4 const& rho;
        Tensor4 const& iso1;
        Tensor4 const& iso2;
        Tensor4 const& det1;
    };
    int const L = target.layer;
    int const k = target.idx;
    Tensor4 const rho_1 = twosite_rdm(wrap(vertex(L, k - 1, site)));
    Tensor4 const iso1_1(get_tensor(wrap(vertex(L, k - 1, iso))));
    Tensor4 const iso2_1(get_tensor(target));
    Tensor4 const det1_1(get_tensor(vertex(L, k, det)));
    Tensor4 const rho_2 = twosite_rdm(vertex(L, k, site));
    Tensor4 const iso2_2(get_tensor(wrap(vertex(L, k + 1, iso))));
    Tensor4 const det1_2(get_tensor(wrap(vertex(L, k + 1, det))));
    Fragment const set1{rho_1, iso1_1, iso2_1, det1_1};
    Fragment const set2{rho_2, iso2_1, iso2_2, det1_2};
    double const largest_product = double(det1_1.size()) * double(iso2_1.size());

    bool const same_det = same_bits(det1_1, det1_2);
    bool const share_a = same_det && same_bits(op1, op4);
    bool const share_c = same_det && same_bits(op3, op6);
    // At a the isometry beside the operator is each fragment's iso1, at c its iso2.
    SharedSteps const upto_a = same_bits(iso1_1, iso2_1) ? SharedSteps::isometry : SharedSteps::disentangler;
    SharedSteps const upto_c = same_bits(iso2_1, iso2_2) ? SharedSteps::isometry : SharedSteps::disentangler;
    bool const in_sequence = iterations_in_sequence(largest_product);

    // Each term: its kernel, fragment and operator, the kernel whose first steps it starts from
    // when they are shared (it then runs as environment_after_steps), how far they go, and the
    // isometry beside the operator.
    struct Term {
        contract::EnvironmentKernel* kernel;
        Fragment const& in;
        Tensor4 const& op;
        SharedStepKernel split;
        bool shared;
        SharedSteps upto;
        Tensor4 const& beside;
    };
    Term const terms[6] = {
        {contract::environment_leftop_b, set1, op1, SharedStepKernel::leftop_b, share_a, upto_a, set1.iso1},
        {contract::environment_mop_b, set1, op2, SharedStepKernel::leftop_b, false, upto_a, set1.iso1},
        {contract::environment_rightop_b, set1, op3, SharedStepKernel::rightop_b, share_c, upto_c, set1.iso2},
        {contract::environment_leftop_a, set2, op4, SharedStepKernel::leftop_a, share_a, upto_a, set2.iso1},
        {contract::environment_mop_a, set2, op5, SharedStepKernel::leftop_a, false, upto_a, set2.iso1},
        {contract::environment_rightop_a, set2, op6, SharedStepKernel::rightop_a, share_c, upto_c, set2.iso2},
    };
    // The shared steps of a term's position, made as its kernel makes them.
    auto const make_steps = [&](int i) {
        Term const& t = terms[i];
        return t.upto == SharedSteps::isometry ? contract::shared_steps(t.split, t.op, t.in.det1, t.beside)
                                               : contract::disentangler_steps(t.split, t.op, t.in.det1);
    };
    auto const after_steps = [&](int i, Tensor6& steps, Tensor4& part) {
        Term const& t = terms[i];
        contract::environment_after_steps(t.split, t.upto, steps, t.in.rho, t.op, t.in.iso1, t.in.iso2, t.in.det1,
                                          part);
    };
    auto const alone = [&](int i, Tensor4& part) {
        Term const& t = terms[i];
        t.kernel(t.in.rho, t.op, t.in.iso1, t.in.iso2, t.in.det1, part);
    };
    auto const names = legs(up, downleft, downright, downm);

    if (!in_sequence) {
        // All at once: the terms of positions a (0 and 3) and c (2 and 5) make their shared
        // steps first, each pair on its own, while the terms of position b (1 and 4) already
        // run. The second term of a pair reads its own copy of the steps when the two may run
        // side by side (a contraction rewrites the cached matrix view of an operand).
        Tensor4 parts[6];
        bool const own_copies = iterations_overlap(2, largest_product);
        share_work(4, [&](int task) {
            if (task >= 2) {
                int const i = task == 2 ? 1 : 4;
                alone(i, parts[i]);
                return;
            }
            int const first = task == 0 ? 0 : 2, second = first + 3;
            if (!terms[first].shared) {
                share_work(2, [&](int j) { alone(j == 0 ? first : second, parts[j == 0 ? first : second]); });
                return;
            }
            Tensor6 steps = make_steps(first);
            Tensor6 copy;
            if (own_copies) copy = steps;
            share_work(2, [&](int j) {
                if (j == 0)
                    after_steps(first, steps, parts[first]);
                else
                    after_steps(second, own_copies ? copy : steps, parts[second]);
            });
        });
        return sum_in_order(parts, names);
    }

    // One after the other: the two terms of a position next to each other; the first makes
    // the steps, the second takes them over and frees them as soon as it has read them.
    Tensor6 at_a, at_c;
    Tensor6* const steps_of[6] = {&at_a, nullptr, &at_c, &at_a, nullptr, &at_c};
    static int const sequence[6] = {0, 3, 2, 5, 1, 4};
    return sum_of_terms<6>(
        largest_product, names,
        [&](int i, Tensor4& part) {
            Term const& t = terms[i];
            if (!t.shared) {
                alone(i, part);
            } else if (i < 3) {
                *steps_of[i] = make_steps(i);
                after_steps(i, *steps_of[i], part);
            } else {
                contract::environment_after_steps(t.split, t.upto, std::move(*steps_of[i]), t.in.rho, t.op, t.in.iso1,
                                                  t.in.iso2, t.in.det1, part);
            }
        },
        sequence);
}
