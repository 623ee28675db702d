#ifndef ALPS_EVALUATOR_HPP
#define ALPS_EVALUATOR_HPP

// Evaluation of ALPS expressions: names are looked up, known functions of numbers are computed,
// and whatever cannot be known stays symbolic until a number is asked for.
//
// Contract
// - Names: the constants Pi, PI and pi (checked first, so no parameter can hide them), then
//   lookup(), which a derived evaluator answers with the expression the name stands for; that
//   expression is evaluated in turn (so `Jxy=J`, `J=J0`, `J0=1` gives 1). A name met again while
//   it is being expanded throws std::runtime_error "Infinite recursion when evaluating NAME".
// - Functions of numbers: sqrt abs sin cos tan asin acos atan log (natural) exp, atan2(y,x),
//   random() (uniform on [0,1)), gaussian_random() and normal_random() (standard normal),
//   gaussian_random(mean,sd), integer_random(n) (0 .. n-1); the random ones draw from
//   alps::Disorder each time they are evaluated. x^y is pow(x, y).
// - (re, im) is a number only when im is 0; this layer computes in real numbers.
// - partial_evaluate() folds what is known and keeps unknown names and functions as they are;
//   evaluate() throws std::runtime_error "Cannot evaluate NAME" (the first unknown name) or
//   "Cannot evaluate EXPRESSION" when the result is not a number.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alps/expression.hpp"
#include "alps/parameters.hpp"

namespace alps {

class Evaluator {
public:
    virtual ~Evaluator() = default;

    // The expression a name stands for, or nothing when this evaluator does not know it.
    virtual std::optional<Expression> lookup(std::string const& name) const;

    Expression partial_evaluate(Expression const& e) const;
    double evaluate(Expression const& e) const;
    double evaluate(std::string const& text) const { return evaluate(Expression(text)); }
    bool can_evaluate(Expression const& e) const { return partial_evaluate(e).is_number(); }
};

// Names are parameters; their text values are parsed as expressions (a value that does not parse,
// such as "chain lattice", leaves the name unknown). The parameters must outlive the evaluator.
class ParameterEvaluator : public Evaluator {
public:
    explicit ParameterEvaluator(Parameters const& p) : parms_(p) {}
    std::optional<Expression> lookup(std::string const& name) const override;

private:
    Parameters const& parms_;
    mutable std::map<std::string, std::optional<Expression>> parsed_;
};

// Names with fixed numeric values (quantum numbers of a state, say), falling back to another
// evaluator (which must outlive this one) for every other name.
class ValueEvaluator : public Evaluator {
public:
    explicit ValueEvaluator(Evaluator const* fallback = nullptr) : fallback_(fallback) {}
    void set(std::string const& name, double value) { values_[name] = value; }
    std::optional<Expression> lookup(std::string const& name) const override;

private:
    std::map<std::string, double> values_;
    Evaluator const* fallback_;
};

// The value of a known function (see above) at numeric arguments, or nothing.
std::optional<double> evaluate_function(std::string const& name, std::vector<double> const& arguments);

// Convenience: the value of `text` with names taken from `p`.
double evaluate(std::string const& text, Parameters const& p);

}  // namespace alps

#endif
