/*
 * Turns a site basis descriptor and a parameter set into an explicit table of states, then answers
 * operator applications as table positions. The constructor does all parameter work: it merges
 * defaults, enumerates the states recursively, and stores matrix elements with the parameters
 * already substituted. index() bisects the table, so it depends on the ascending order the
 * enumeration produces, and apply() depends on index() to find its target. Only the quantum
 * numbers of the given state are filled in when an operator is applied.
 */
#include "alps/site_basis.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "alps/evaluator.hpp"

namespace alps {
namespace {

constexpr std::size_t max_local_states = 100000;

// A quantum-number bound: infinite bounds and empty ranges are errors of the basis.
half_integer bound(std::string const& text, Evaluator const& ev, std::string const& qn)
{
    Expression e = ev.partial_evaluate(Expression(text));
    // Tested before evaluate() below, so that an infinite bound gets this message and not the one
    // for an unknown name.
    if ((e.kind() == Expression::Kind::Symbol && e.root().name == "infinity") ||
        (e.is_number() && std::isinf(e.number())))
        throw std::runtime_error("Cannot build infinite set of basis states");
    if (!e.is_number()) ev.evaluate(e);  // throws the message naming what is unknown
    if (std::isnan(e.number()))
        throw std::runtime_error("bound " + text + " of quantum number " + qn + " is not a number");
    return half_integer::from_double(e.number());
}

}  // namespace

SiteBasis::SiteBasis(SiteBasisDescriptor const& d, Parameters const& given)
    : name_(d.name), quantum_numbers_(d.quantum_numbers)
{
    Parameters p = given;
    for (auto const& [k, v] : d.defaults) p.set_default(k, v);
    // Runs after the merge, so a default named like a quantum number is refused too. Otherwise the
    // parameter's value would replace the quantum number when the matrix elements are partially
    // evaluated.
    for (auto const& q : quantum_numbers_)
        if (p.defined(q.name)) throw std::runtime_error(q.name + " exists as quantum number and as parameter");
    ParameterEvaluator parms(p);

    // Enumerate the states, first quantum number slowest, each range evaluated with the values of
    // the earlier quantum numbers.
    std::size_t n = quantum_numbers_.size();
    State current(n);
    ValueEvaluator values(&parms);
    auto enumerate = [&](auto&& self, std::size_t q) -> void {
        // With no quantum numbers this holds at once and the basis has a single empty state.
        if (q == n) {
            if (states_.size() >= max_local_states)
                throw std::runtime_error("site basis " + name_ + " has too many states");
            states_.push_back(current);
            return;
        }
        QuantumNumberDescriptor const& qd = quantum_numbers_[q];
        half_integer lo = bound(qd.min, values, qd.name), hi = bound(qd.max, values, qd.name);
        if (hi < lo) throw std::runtime_error("empty range of quantum number " + qd.name + " in site basis " + name_);
        // Counts steps, one fewer than values: 0 to 99999 gives 99999 steps and 100000 states,
        // which still passes. An oversized range is refused before looping over it.
        if ((hi - lo).twice() / 2 >= static_cast<long>(max_local_states))
            throw std::runtime_error("site basis " + name_ + " has too many states");
        // When the bounds differ by a half-odd amount, max itself is not reached: 0 to 3/2 yields
        // 0 and 1.
        for (half_integer v = lo; v <= hi; v = v + half_integer::from_twice(2)) {
            current[q] = v;
            // Must precede the recursion, whose bounds may refer to this value.
            values.set(qd.name, v.value());
            self(self, q + 1);
        }
    };
    enumerate(enumerate, 0);

    for (State const& s : states_) {
        long odd = 0;
        for (std::size_t q = 0; q < n; ++q)
            if (quantum_numbers_[q].fermionic && s[q].is_odd()) ++odd;
        fermionic_state_.push_back(odd % 2 == 1);
    }

    for (SiteOperatorDescriptor const& od : d.operators) {
        Operator op;
        op.name = od.name;
        op.element = parms.partial_evaluate(Expression(od.matrixelement));
        for (QuantumNumberChange const& c : od.changes) {
            std::size_t q = quantum_number_index(c.quantum_number);
            if (q == n)
                throw std::runtime_error("operator " + od.name + " changes " + c.quantum_number +
                                         ", which is no quantum number of site basis " + name_);
            op.changes.emplace_back(q, c.change);
        }
        operators_.push_back(std::move(op));
    }
}

std::size_t SiteBasis::index(State const& s) const
{
    // lower_bound gives the first state not less than s, which may be a different one, hence the
    // equality test.
    auto it = std::lower_bound(states_.begin(), states_.end(), s);
    return it != states_.end() && *it == s ? static_cast<std::size_t>(it - states_.begin()) : states_.size();
}

std::size_t SiteBasis::quantum_number_index(std::string const& name) const
{
    for (std::size_t q = 0; q < quantum_numbers_.size(); ++q)
        if (quantum_numbers_[q].name == name) return q;
    return quantum_numbers_.size();
}

bool SiteBasis::has_operator(std::string const& name) const
{
    return std::any_of(operators_.begin(), operators_.end(), [&](Operator const& o) { return o.name == name; });
}

std::optional<std::pair<std::size_t, double>> SiteBasis::apply(std::string const& name, std::size_t k) const
{
    auto op = std::find_if(operators_.begin(), operators_.end(), [&](Operator const& o) { return o.name == name; });
    if (op == operators_.end()) throw std::runtime_error("site basis " + name_ + " has no operator " + name);
    State s = states_[k];
    double sign = 1.0;
    for (auto const& [q, change] : op->changes) {
        if (quantum_numbers_[q].fermionic && change.is_odd()) {
            // Counts on the partly changed state. For quantum numbers Nup, Ndown, raising Ndown on
            // 10 finds Nup odd and gives -1; raising Nup on 01 has nothing before it and keeps +1.
            long odd_before = 0;
            for (std::size_t r = 0; r < q; ++r)
                if (quantum_numbers_[r].fermionic && s[r].is_odd()) ++odd_before;
            if (odd_before % 2 == 1) sign = -sign;
        }
        s[q] = s[q] + change;
    }
    // Only the final state is looked up, so intermediate changes may leave the basis.
    std::size_t target = index(s);
    if (target == states_.size()) return std::nullopt;
    ValueEvaluator values;
    for (std::size_t q = 0; q < quantum_numbers_.size(); ++q)
        values.set(quantum_numbers_[q].name, states_[k][q].value());
    double element = values.evaluate(op->element);
    return std::make_pair(target, sign * element);
}

std::ostream& operator<<(std::ostream& os, SiteBasis const& b)
{
    os << "{\n";
    for (std::size_t k = 0; k < b.size(); ++k) {
        os << "  |";
        for (std::size_t q = 0; q < b.quantum_numbers().size(); ++q)
            os << ' ' << b.quantum_numbers()[q].name << '=' << b.state(k)[q];
        os << " >\n";
    }
    return os << "}\n";
}

}  // namespace alps
