/*
 * Supplies the index arithmetic, vertex printing and upward neighbour lookup shared by the network
 * variants, plus default virtual methods built on the variants' own overrides.
 */
#include "network/ternary_structure.hpp"

#include <ostream>
#include <stdexcept>
#include <utility>

int mymod(int a, int range)
{
    if (range <= 0) throw std::runtime_error("Index range must be positive.");
    // With range 9, -1 gives 8 and 9 gives 0, so one step past either end lands on the opposite
    // edge.
    return a < 0 ? a + range : a % range;
}

std::ostream& operator<<(std::ostream& os, const vertex& v)
{
    switch (v.e) {
        case det:
            os << "Disentangler ";
            break;
        case iso:
            os << "Isometry ";
            break;
        case site:
            os << "Site ";
            break;
        case top:
            break;
    }
    return os << v.layer << "," << v.idx;
}

std::vector<vertex> TernaryStructure::above(const vertex& v) const
{
    switch (v.e) {
        case det: {
            vertex left = v.idx >= 1 ? vertex(v.layer, v.idx - 1, iso) : wrap(vertex(v.layer, -1, iso));
            return {left, vertex(v.layer, v.idx, iso)};
        }
        case iso:
        case site: {
            // Sites 3m and 3m+1 lie under disentangler m of the next layer, site 3m+2 under
            // isometry m.
            int c = v.idx + 1;
            // Site 4 gives c = 5 and disentangler 1; site 5 gives c = 6 and falls through to
            // isometry 1.
            if (c % 3 != 0) return {wrap(vertex(v.layer + 1, c / 3, det))};
            return {wrap(vertex(v.layer + 1, c / 3 - 1, iso))};
        }
        case top:
            break;
    }
    return {};
}

// The density matrices with one value, one after the other.
double TernaryStructure::update_rdms_and_exp_val(tensor<double, 4, NullGroup> op)
{
    // Refreshing first lets an op_exp_val that reads stored density matrices see the current
    // tensors.
    update_rdms();
    return op_exp_val(std::move(op));
}

// Paired with serialize_rest: a variant that writes layers here must override that too, or its
// layers are written twice.
void TernaryStructure::serialize_layers(alps::hdf5::oarchive&) const {}

void TernaryStructure::serialize_rest(alps::hdf5::oarchive& ar) const
{
    serialize(ar);
}

tensor<double, 4, NullGroup> TernaryStructure::scale_inv_ascent(tensor<double, 4, NullGroup>)
{
    throw std::runtime_error("Not well-defined unless scale-invariant.");
}
