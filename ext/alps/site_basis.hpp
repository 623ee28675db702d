#ifndef ALPS_SITE_BASIS_HPP
#define ALPS_SITE_BASIS_HPP

// The local Hilbert space of one site: its quantum numbers, its states and its operators.
//
// Contract
// - SiteBasisDescriptor is a <SITEBASIS> as written: PARAMETER defaults, QUANTUMNUMBERs (name, min,
//   max as expressions, optionally type="fermionic") and OPERATORs (matrixelement expression and
//   CHANGEs of quantum numbers by half-integers).
// - SiteBasis is that descriptor evaluated with the parameters in force. Its states are all
//   assignments of the quantum numbers, enumerated with the FIRST declared quantum number slowest,
//   each running upwards from min to max in steps of 1; min and max may use the parameters and the
//   earlier quantum numbers (Sz from -S to S). So a spin S has index 0 = (Sz = -S), and the site
//   basis "fermion" (Nup, Ndown) has the states 00, 01, 10, 11.
// - Bounds are rounded to half-integers (2x to the nearest integer). An empty range (min > max), a
//   bound of "infinity" ("Cannot build infinite set of basis states"), more than 100000 states, or
//   a parameter named like a quantum number ("X exists as quantum number and as parameter") throw
//   std::runtime_error.
// - apply(op, k): the matrix element is evaluated with the quantum numbers of state k (before the
//   change) and the parameters; the CHANGEs are made in document order, and a change of a fermionic
//   quantum number by an odd amount multiplies by -1 when an odd number of the fermionic quantum
//   numbers declared before it are odd at that moment. A result outside the basis is no state.
// - A state is fermionic when the sum of its fermionic quantum numbers is odd.
// - operator<< prints "{\n", one "  | S=1/2 Sz=-1/2 >\n" line per state, "}\n".

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alps/expression.hpp"
#include "alps/half_integer.hpp"
#include "alps/parameters.hpp"

namespace alps {

struct QuantumNumberDescriptor {
    std::string name;
    std::string min;
    std::string max;
    bool fermionic = false;
};

struct QuantumNumberChange {
    std::string quantum_number;
    half_integer change;
};

struct SiteOperatorDescriptor {
    std::string name;
    std::string matrixelement;
    std::vector<QuantumNumberChange> changes;
};

struct SiteBasisDescriptor {
    std::string name;
    Parameters defaults;
    std::vector<QuantumNumberDescriptor> quantum_numbers;
    std::vector<SiteOperatorDescriptor> operators;
};

class SiteBasis {
public:
    using State = std::vector<half_integer>;  // one value per quantum number, in declaration order

    SiteBasis() = default;
    // `p` are the parameters in force; the descriptor's own defaults fill in what they lack.
    SiteBasis(SiteBasisDescriptor const& d, Parameters const& p);

    std::string const& name() const { return name_; }
    std::size_t size() const { return states_.size(); }
    State const& state(std::size_t k) const { return states_[k]; }
    // The position of a state, or size() when it is not in the basis.
    std::size_t index(State const& s) const;

    std::vector<QuantumNumberDescriptor> const& quantum_numbers() const { return quantum_numbers_; }
    // The position of a quantum number, or its count when there is none of that name.
    std::size_t quantum_number_index(std::string const& name) const;
    bool is_fermionic(std::size_t k) const { return fermionic_state_[k]; }

    bool has_operator(std::string const& name) const;
    // The state and matrix element of `op` applied to state k; nothing when the result is not in
    // the basis. Throws std::runtime_error for an unknown operator.
    std::optional<std::pair<std::size_t, double>> apply(std::string const& op, std::size_t k) const;

private:
    struct Operator {
        std::string name;
        Expression element;  // with the parameters already put in
        std::vector<std::pair<std::size_t, half_integer>> changes;
    };

    std::string name_;
    std::vector<QuantumNumberDescriptor> quantum_numbers_;
    std::vector<State> states_;  // in lexicographic order, so index() can bisect
    std::vector<bool> fermionic_state_;
    std::vector<Operator> operators_;
};

std::ostream& operator<<(std::ostream& os, SiteBasis const& b);

inline bool is_fermionic(SiteBasis const& b, std::size_t k)
{
    return b.is_fermionic(k);
}

}  // namespace alps

#endif
