// Two-site ascent and descent through the layers of a network (members of TernaryStructure).
#include <stdexcept>
#include <string>
#include <vector>

#include "network/ascending_superoperator.hpp"
#include "network/descending_superoperator.hpp"
#include "network/leg_list.hpp"
#include "network/parallel_iterations.hpp"
#include "network/ternary_structure.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;

// The weight of each of the three lifted positions, the double nearest to 1/3.
constexpr double one_third = 0.3333333333333333;

// The letter follows from what stands directly above the two sites: a has an isometry over the
// left site and a disentangler over the right one, b has disentanglers over both, c is the mirror
// image of a. By the index rule of ascend_special_1site, sites 2, 5 and 8 hang from middle legs,
// so the pair 2,3 is a, the pair 3,4 is b and the pair 4,5 is c.
enum class Position { a, b, c };

// The fragment above a pair of neighbouring sites: its disentangler, its two isometries and
// where the pair lies in it. Found from the tensors above the pair's two sites only.
struct PairFragment {
    Position position;
    vertex det;
    vertex iso_left;
    vertex iso_right;
};

// Classifies the pair by the first tensor above each site, then climbs one more step from the
// disentangler to the two isometries. It throws when no position fits, so the callers' switches
// see one of the three values.
PairFragment fragment_above(TernaryStructure const& mera, vertex left_site)
{
    std::vector<vertex> const uplefts = mera.above(left_site);
    // Wrapping lets the pair that starts at the last site of a layer continue at site 0.
    vertex right_site = mera.wrap(vertex(left_site.layer, left_site.idx + 1, left_site.e));
    std::vector<vertex> const uprights = mera.above(right_site);
    if (uplefts.empty() || uprights.empty())
        throw std::logic_error("A pair of the top site layer has no fragment above.");
    PairFragment f;
    if (uplefts[0].e == iso && uprights[0].e == det) {
        f.position = Position::a;
        f.det = uprights[0];
    } else if (uplefts[0].e == det && uprights[0].e == det) {
        f.position = Position::b;
        f.det = uplefts[0];
    } else if (uplefts[0].e == det && uprights[0].e == iso) {
        f.position = Position::c;
        f.det = uplefts[0];
    } else {
        throw std::logic_error("Two neighbouring sites under two isometries.");
    }
    // The isometries are looked up from the disentangler and not from the sites, because in
    // position b neither site has an isometry directly above it. The order counts: entry 0 is
    // taken as the left one, and its index becomes that of the lifted pair.
    std::vector<vertex> const twoups = mera.above(f.det);
    f.iso_left = twoups[0];
    f.iso_right = twoups[1];
    return f;
}

// ((a + b) + c) * 1/3, in this order whatever order the partial results were made in.
void average_of_three(Tensor4& first, Tensor4& second, Tensor4& third, Tensor4& out)
{
    Tensor4 sum;
    sum = first(legs(si1, si2, so1, so2)) + second(legs(si1, si2, so1, so2));
    out = sum(legs(si1, si2, so1, so2)) + third(legs(si1, si2, so1, so2));
    out *= one_third;
}

}  // namespace

// Lifts the operator by one layer and returns the left site of the pair it then acts on.
// ascend_twosite_to passes one tensor as both op_in and op_out, so the contractions must cope with
// an output that is also their input.
vertex TernaryStructure::ascend_twosite(Tensor4& op_in, Tensor4& op_out, vertex left_side)
{
    PairFragment const f = fragment_above(*this, left_side);
    Tensor4 const& det1 = get_tensor(f.det);
    Tensor4 const& iso1 = get_tensor(f.iso_left);
    Tensor4 const& iso2 = get_tensor(f.iso_right);
    switch (f.position) {
        case Position::a:
            contract::ascending_superoperator_a(det1, iso1, iso2, op_in, op_out);
            break;
        case Position::b:
            contract::ascending_superoperator_b(det1, iso1, iso2, op_in, op_out);
            break;
        case Position::c:
            contract::ascending_superoperator_c(det1, iso1, iso2, op_in, op_out);
            break;
    }
    return vertex(f.iso_left.layer, f.iso_left.idx, site);
}

vertex TernaryStructure::ascend_twosite_to(Tensor4& op_in, Tensor4& op_out, vertex left_side_start,
                                           int destination_layer)
{
    // The loop below stops only on equality and climbs with each step, so a destination under the
    // start would never be met.
    if (destination_layer < left_side_start.layer)
        throw std::runtime_error("Cannot ascend an operator from site layer " + std::to_string(left_side_start.layer) +
                                 " down to site layer " + std::to_string(destination_layer) + ".");
    // Copying before the swap keeps op_in unchanged, yet also allows op_in and op_out to be the
    // same tensor. With equal layers no lift happens: op_out is the plain copy and the start
    // vertex is returned.
    Tensor4 copy(op_in);
    swap(op_out, copy);
    vertex v = left_side_start;
    while (v.layer != destination_layer) v = ascend_twosite(op_out, op_out, v);
    return v;
}

// The reverse step of ascend_twosite: the pair above is the one that ascending from target would
// return. Its density matrix must already exist, so layers have to be filled from the top down.
void TernaryStructure::descend_twosite_rdm(Tensor4& rho_out, vertex target)
{
    PairFragment const f = fragment_above(*this, target);
    Tensor4 const rho_in = twosite_rdm(vertex(f.iso_left.layer, f.iso_left.idx, site));
    Tensor4 const& iso1 = get_tensor(f.iso_left);
    Tensor4 const& iso2 = get_tensor(f.iso_right);
    Tensor4 const& det1 = get_tensor(f.det);
    // These calls take the isometries first and the disentangler last, unlike the ascending ones.
    // All three have the same type, so a wrong order would still compile.
    switch (f.position) {
        case Position::a:
            contract::descending_superoperator_a(iso1, iso2, det1, rho_in, rho_out);
            break;
        case Position::b:
            contract::descending_superoperator_b(iso1, iso2, det1, rho_in, rho_out);
            break;
        case Position::c:
            contract::descending_superoperator_c(iso1, iso2, det1, rho_in, rho_out);
            break;
    }
}

vertex TernaryStructure::ascend_special_1site(Tensor2& op_in, Tensor2& op_out, vertex start)
{
    // Only a site on the middle leg of an isometry is lifted by that isometry alone.
    if (start.idx < 0 || start.idx % 3 != 2)
        throw std::runtime_error("Site " + std::to_string(start.layer) + "," + std::to_string(start.idx) +
                                 " is not the middle leg of an isometry.");
    // Site 8 hangs from isometry (8 + 1) / 3 - 1 = 2 and so becomes site 2 one layer up, which in
    // turn hangs from isometry 0.
    vertex const viso(start.layer + 1, (start.idx + 1) / 3 - 1, iso);
    Tensor4 iso_copy(get_tensor(viso));
    Tensor4 isop = mirror_copy(iso_copy);
    // Both copies carry a leg up that stays open; without the new name the two could not be told
    // apart in the result.
    rename_legs(isop, {{up, iso1p_up}});
    tensor<double, 4, NullGroup> lifted;
    join(lifted, iso_copy, op_in, {{downm, sigma_in}}, stored_order);
    Tensor2 result;
    // Closing the three lower legs leaves just up and iso1p_up. The result is built apart from
    // op_out, so a caller may lift an operator in place, as TernaryFinite::correlator does.
    join(result, lifted, isop, {{downleft, downleft}, {downright, downright}, {sigma_out, downm}}, stored_order);
    swap(op_out, result);
    rename_legs(op_out, {{up, sigma_in}, {iso1p_up, sigma_out}});
    return vertex(viso.layer, viso.idx, site);
}

void TernaryStructure::average_ascend_twosite(Tensor4& op_in, Tensor4& op_out, int starting_layer)
{
    // Tensor layer l links site layer l - 1 to site layer l, so an ascent from starting_layer
    // needs the tensors of the next layer.
    Tensor4 const det1(get_tensor(vertex(starting_layer + 1, 0, det)));
    Tensor4 const iso1(get_tensor(vertex(starting_layer + 1, 0, iso)));
    Tensor4 const& iso2 = iso1;  // one isometry per layer: the same tensor left and right
    Tensor4 const& input = op_in;
    Tensor4 lifted[3];
    // Each iteration writes its own element and only reads the shared tensors, so they can run at
    // once. op_out is first written after all three are done.
    parallel_iterations(3, double(det1.size()) * double(iso1.size()), [&](int i) {
        switch (i) {
            case 0:
                contract::ascending_superoperator_a(det1, iso1, iso2, input, lifted[0]);
                break;
            case 1:
                contract::ascending_superoperator_b(det1, iso1, iso2, input, lifted[1]);
                break;
            case 2:
                contract::ascending_superoperator_c(det1, iso1, iso2, input, lifted[2]);
                break;
        }
    });
    average_of_three(lifted[0], lifted[1], lifted[2], op_out);
}

void TernaryStructure::average_descend_twosite(Tensor4& op_in, Tensor4& op_out, int starting_layer)
{
    // A descent from starting_layer passes through the tensors of that same layer and ends on site
    // layer starting_layer - 1.
    Tensor4 const det1(get_tensor(vertex(starting_layer, 0, det)));
    Tensor4 const iso1(get_tensor(vertex(starting_layer, 0, iso)));
    Tensor4 const& iso2 = iso1;
    Tensor4 const& input = op_in;
    Tensor4 lowered[3];
    parallel_iterations(3, double(det1.size()) * double(iso1.size()), [&](int i) {
        switch (i) {
            case 0:
                contract::descending_superoperator_a(iso1, iso2, det1, input, lowered[0]);
                break;
            case 1:
                contract::descending_superoperator_b(iso1, iso2, det1, input, lowered[1]);
                break;
            case 2:
                contract::descending_superoperator_c(iso1, iso2, det1, input, lowered[2]);
                break;
        }
    });
    average_of_three(lowered[0], lowered[1], lowered[2], op_out);
}
