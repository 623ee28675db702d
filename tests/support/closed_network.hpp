// A naive evaluation of a whole tensor network, for tests of the network kernels.
//
// Contract:
//  - A network is a list of `closed_network::Factor`s: a dense tensor (reference::Dense, see
//    reference_contraction.hpp) and, for each of its legs by name, an integer label. Legs
//    with the same label are summed against each other; a label may appear on any number of
//    legs (all take the same index), and all of them must have the same dimension.
//  - `closed_network::evaluate(factors, open)` is the sum over every label not in `open` of
//    the product of all factors, as a Dense tensor whose legs are named `open_names` and
//    indexed by the labels `open`, in this order (row-major, last fastest). With no open
//    labels the result has one value. It loops over every index tuple of every label, so keep
//    the product of the dimensions small (a few million).
#ifndef TESTS_SUPPORT_CLOSED_NETWORK_HPP
#define TESTS_SUPPORT_CLOSED_NETWORK_HPP

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "reference_contraction.hpp"

namespace closed_network {

struct Factor {
    reference::Dense const* tensor;
    std::vector<std::pair<Index, int>> labels;  // leg name -> label, one entry per leg
};

inline reference::Dense evaluate(std::vector<Factor> const& factors, std::vector<int> const& open,
                                 std::vector<Index> const& open_names)
{
    std::map<int, int> dim_of;
    for (Factor const& f : factors) {
        if (f.labels.size() != f.tensor->names.size())
            throw std::runtime_error("closed_network: every leg needs a label");
        for (auto const& [name, label] : f.labels) {
            int const d = f.tensor->dims[f.tensor->position(name)];
            auto const found = dim_of.find(label);
            if (found != dim_of.end() && found->second != d)
                throw std::runtime_error("closed_network: label " + std::to_string(label) +
                                         " joins legs of different dimensions");
            dim_of[label] = d;
        }
    }
    // Loop order: the open labels first (they index the result), then the summed ones.
    std::vector<int> labels(open);
    for (auto const& entry : dim_of)
        if (std::find(open.begin(), open.end(), entry.first) == open.end()) labels.push_back(entry.first);
    std::map<int, int> slot;
    std::vector<int> dims;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        if (!dim_of.count(labels[k])) throw std::runtime_error("closed_network: open label on no leg");
        slot[labels[k]] = static_cast<int>(k);
        dims.push_back(dim_of[labels[k]]);
    }
    // For each factor, the loop slot of each of its legs in the factor's own leg order.
    std::vector<std::vector<int>> slots_of(factors.size());
    for (std::size_t i = 0; i < factors.size(); ++i) {
        reference::Dense const& t = *factors[i].tensor;
        slots_of[i].assign(t.names.size(), -1);
        for (auto const& [name, label] : factors[i].labels) slots_of[i][t.position(name)] = slot[label];
    }

    reference::Dense result;
    result.names = open_names;
    for (int label : open) result.dims.push_back(dim_of[label]);
    result.values.assign(result.size(), 0.0);
    std::vector<int> loop(labels.size(), 0);
    std::vector<int> leg_index, out_index(open.size());
    do {
        double product = 1.0;
        for (std::size_t i = 0; i < factors.size() && product != 0.0; ++i) {
            leg_index.resize(slots_of[i].size());
            for (std::size_t k = 0; k < leg_index.size(); ++k) leg_index[k] = loop[slots_of[i][k]];
            product *= factors[i].tensor->at(leg_index);
        }
        for (std::size_t k = 0; k < open.size(); ++k) out_index[k] = loop[k];
        result.values[result.offset(out_index)] += product;
    } while (reference::next_index(loop, dims));
    return result;
}

}  // namespace closed_network

#endif  // TESTS_SUPPORT_CLOSED_NETWORK_HPP
