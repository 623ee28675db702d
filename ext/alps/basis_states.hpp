#ifndef ALPS_BASIS_STATES_HPP
#define ALPS_BASIS_STATES_HPP

// The many-site basis of a lattice: product states of the site bases, filtered by constraints.
//
// Contract
// - basis_states_descriptor<I> takes, for each vertex of the graph in vertex order, the site basis
//   of its site type, and the constraints of the Hamiltonian's basis.
// - basis_states<I> lists every product state (one local state index of type I per vertex) with
//   vertex 0 the slowest and the last vertex the fastest index, keeping the states whose sums of the
//   constrained quantum numbers over all sites take their values (a site basis without that quantum
//   number adds 0). The list is therefore sorted; index() finds a state by bisection and returns
//   size() for a state that is not listed. More than 10^7 states throw std::runtime_error.
// - operator<< writes "{\n", then one line per state: "[ ", for each vertex "|" followed by each
//   quantum number value and a blank, then "> ", and finally " ]\n"; then "}" (no line break), so
//   two spin-1/2 sites print "[ |1/2 -1/2 > |1/2 1/2 >  ]" for the state (down, up).

#include <algorithm>
#include <cstddef>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "alps/graph.hpp"
#include "alps/half_integer.hpp"
#include "alps/hamiltonian_descriptor.hpp"
#include "alps/site_basis.hpp"

namespace alps {

template <class I = short>
class basis_states_descriptor {
public:
    basis_states_descriptor(HamiltonianBasis const& basis, Graph const& g) : constraints_(basis.constraints())
    {
        sites_.reserve(g.num_vertices());
        for (int type : g.vertex_types) {
            sites_.push_back(basis.site_basis(type));
            if (sites_.back().size() > static_cast<std::size_t>(std::numeric_limits<I>::max()))
                throw std::runtime_error("site basis " + sites_.back().name() +
                                         " is too large for the state index type");
        }
    }

    std::size_t size() const { return sites_.size(); }
    SiteBasis const& operator[](std::size_t v) const { return sites_[v]; }
    std::vector<std::pair<std::string, half_integer>> const& constraints() const { return constraints_; }

private:
    std::vector<SiteBasis> sites_;
    std::vector<std::pair<std::string, half_integer>> constraints_;
};

template <class I = short>
class basis_states {
public:
    using value_type = std::vector<I>;

    explicit basis_states(basis_states_descriptor<I> const& d) : descriptor_(d)
    {
        std::size_t n = d.size();
        double total = 1.0;
        for (std::size_t v = 0; v < n; ++v) total *= static_cast<double>(d[v].size());
        if (total > 1e7) throw std::runtime_error("the basis has too many states");

        // Position of each constrained quantum number in each site basis.
        std::vector<std::vector<std::size_t>> where(d.constraints().size(), std::vector<std::size_t>(n));
        for (std::size_t c = 0; c < d.constraints().size(); ++c)
            for (std::size_t v = 0; v < n; ++v) where[c][v] = d[v].quantum_number_index(d.constraints()[c].first);

        value_type state(n, 0);
        if (total == 0.0 || n == 0) return;
        for (;;) {
            bool allowed = true;
            for (std::size_t c = 0; c < where.size() && allowed; ++c) {
                half_integer sum;
                for (std::size_t v = 0; v < n; ++v)
                    if (where[c][v] < d[v].quantum_numbers().size())
                        sum = sum + d[v].state(static_cast<std::size_t>(state[v]))[where[c][v]];
                allowed = sum == d.constraints()[c].second;
            }
            if (allowed) states_.push_back(state);
            // next product state, last vertex fastest
            std::size_t v = n;
            while (v > 0) {
                --v;
                if (static_cast<std::size_t>(state[v]) + 1 < d[v].size()) {
                    ++state[v];
                    break;
                }
                state[v] = 0;
                if (v == 0) return;
            }
        }
    }

    std::size_t size() const { return states_.size(); }
    value_type const& operator[](std::size_t i) const { return states_[i]; }
    basis_states_descriptor<I> const& basis() const { return descriptor_; }

    std::size_t index(value_type const& s) const
    {
        auto it = std::lower_bound(states_.begin(), states_.end(), s);
        return it != states_.end() && *it == s ? static_cast<std::size_t>(it - states_.begin()) : states_.size();
    }

private:
    basis_states_descriptor<I> descriptor_;
    std::vector<value_type> states_;
};

template <class I>
std::ostream& operator<<(std::ostream& os, basis_states<I> const& states)
{
    os << "{\n";
    for (std::size_t i = 0; i < states.size(); ++i) {
        os << "[ ";
        for (std::size_t v = 0; v < states[i].size(); ++v) {
            SiteBasis const& b = states.basis()[v];
            os << '|';
            for (half_integer q : b.state(static_cast<std::size_t>(states[i][v]))) os << q << ' ';
            os << "> ";
        }
        os << " ]\n";
    }
    return os << '}';
}

}  // namespace alps

#endif
