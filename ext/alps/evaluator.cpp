/*
 * Turns expression trees into numbers as far as the names in them can be resolved.
 * Evaluator::evaluate() asks partial_evaluate() for a folded tree; that creates one
 * PartialEvaluation, which folds operands before the node above them and calls the virtual
 * lookup() for names it has not yet resolved. The expression lookup() returns is walked in the
 * same way, so definitions may refer to one another. What stays unresolved is rebuilt around its
 * folded parts, and only evaluate() treats such a remainder as an error.
 */
#include "alps/evaluator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "alps/disorder.hpp"

namespace alps {
namespace {

using Kind = ExpressionNode::Kind;

constexpr double pi_value = 3.14159265358979323846;

bool is_pi(std::string const& name)
{
    return name == "Pi" || name == "PI" || name == "pi";
}

}  // namespace

// The argument count picks the group before the name is compared, so atan2 with one argument is as
// unknown as a misspelt name. Results follow floating-point rules: sqrt(-1) yields NaN, which is
// still a value and not an empty result.
std::optional<double> evaluate_function(std::string const& f, std::vector<double> const& a)
{
    if (a.size() == 1) {
        double x = a[0];
        if (f == "sqrt") return std::sqrt(x);
        if (f == "abs") return std::fabs(x);
        if (f == "sin") return std::sin(x);
        if (f == "cos") return std::cos(x);
        if (f == "tan") return std::tan(x);
        if (f == "asin") return std::asin(x);
        if (f == "acos") return std::acos(x);
        if (f == "atan") return std::atan(x);
        if (f == "log") return std::log(x);
        if (f == "exp") return std::exp(x);
        if (f == "integer_random") {
            // Out-of-range counts are clamped rather than converted with undefined behaviour.
            double n = std::clamp(x, 0.0, 2147483647.0);
            // The cast drops the fraction: integer_random(2.7) becomes integer(2) and draws 0 or
            // 1.
            return static_cast<double>(Disorder::integer(static_cast<int>(n)));
        }
    } else if (a.size() == 2) {
        if (f == "atan2") return std::atan2(a[0], a[1]);
        if (f == "gaussian_random" || f == "normal_random") {
            // normal_distribution requires a positive deviation, and the form !(x > 0) also turns
            // away NaN. With nullopt the call stays symbolic and nothing is drawn.
            if (!(a[1] > 0.0) || !std::isfinite(a[0]) || !std::isfinite(a[1])) return std::nullopt;
            return Disorder::gaussian(a[0], a[1]);
        }
    } else if (a.empty()) {
        if (f == "random") return Disorder::uniform();
        if (f == "gaussian_random" || f == "normal_random") return Disorder::gaussian(0.0, 1.0);
    }
    return std::nullopt;
}

namespace {

std::optional<double> fold(Kind kind, double x, double y)
{
    switch (kind) {
        case Kind::Add:
            return x + y;
        case Kind::Subtract:
            return x - y;
        case Kind::Multiply:
            return x * y;
        case Kind::Divide:
            return x / y;
        case Kind::Power:
            return std::pow(x, y);
        default:
            return std::nullopt;
    }
}

class PartialEvaluation {
public:
    explicit PartialEvaluation(Evaluator const& ev) : ev_(ev) {}

    Expression run(Expression const& e)
    {
        ExpressionNode const& n = e.root();
        switch (n.kind) {
            case Kind::Number:
                return e;
            case Kind::Symbol:
                return symbol(e, n.name);
            case Kind::Call: {
                std::vector<Expression> args;
                std::vector<double> values;
                // values is filled only while the arguments so far are all numbers, since it is
                // used only if they all are. Later arguments are still folded: f(1,x,2+3) with x
                // unknown becomes f(1,x,5).
                bool numeric = true;
                for (std::size_t k = 0; k < e.operand_count(); ++k) {
                    args.push_back(run(e.operand(k)));
                    numeric = numeric && args.back().is_number();
                    if (numeric) values.push_back(args.back().number());
                }
                if (numeric)
                    if (auto v = evaluate_function(n.name, values)) return Expression(*v);
                return Expression::call(n.name, args);
            }
            case Kind::Complex: {
                Expression re = run(e.operand(0));
                Expression im = run(e.operand(1));
                if (im.is_number() && im.number() == 0.0) return re;
                return Expression::binary(Kind::Complex, re, im);
            }
            case Kind::Negate: {
                Expression x = run(e.operand(0));
                if (x.is_number()) return Expression(-x.number());
                return Expression::unary(Kind::Negate, x);
            }
            default: {
                Expression x = run(e.operand(0));
                Expression y = run(e.operand(1));
                // Only two numbers are folded; there is no algebra on symbols, so 0*x with unknown
                // x stays 0*x.
                if (x.is_number() && y.is_number())
                    if (auto v = fold(n.kind, x.number(), y.number())) return Expression(*v);
                return Expression::binary(n.kind, x, y);
            }
        }
    }

private:
    Expression symbol(Expression const& e, std::string const& name)
    {
        if (is_pi(name)) return Expression(pi_value);
        auto known = done_.find(name);
        if (known != done_.end()) return known->second;
        // expanding_ holds the chain of names being resolved. With J=J0 and J0=J the chain is J,
        // J0 when J turns up again; without this check run() and symbol() would call each other
        // without end.
        if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end())
            throw std::runtime_error("Infinite recursion when evaluating " + name);
        std::optional<Expression> meaning = ev_.lookup(name);
        if (!meaning) return e;
        expanding_.push_back(name);
        Expression value = run(*meaning);
        expanding_.pop_back();
        // Storing the result also fixes random draws: with x=random(), x-x gives 0 within one
        // evaluation, while random()-random() draws twice.
        done_.emplace(name, value);
        return value;
    }

    Evaluator const& ev_;
    std::vector<std::string> expanding_;
    // Each name is expanded once per evaluation, so shared sub-definitions cost nothing extra.
    std::map<std::string, Expression> done_;
};

// The first name left in an expression that could not be evaluated, if any.
std::string first_symbol(ExpressionNode const& n)
{
    if (n.kind == Kind::Symbol) return n.name;
    // Depth first, left to right. A call's own name is not considered, so foo(2) gives no symbol
    // and evaluate() reports the whole expression instead.
    for (auto const& op : n.operands) {
        std::string s = first_symbol(*op);
        if (!s.empty()) return s;
    }
    return {};
}

}  // namespace

std::optional<Expression> Evaluator::lookup(std::string const&) const
{
    return std::nullopt;
}

Expression Evaluator::partial_evaluate(Expression const& e) const
{
    return PartialEvaluation(*this).run(e);
}

double Evaluator::evaluate(Expression const& e) const
{
    Expression r = partial_evaluate(e);
    if (r.is_number()) return r.number();
    std::string unknown = first_symbol(r.root());
    throw std::runtime_error("Cannot evaluate " + (unknown.empty() ? r.to_string() : unknown));
}

std::optional<Expression> ParameterEvaluator::lookup(std::string const& name) const
{
    auto cached = parsed_.find(name);
    if (cached != parsed_.end()) return cached->second;
    std::optional<Expression> meaning;
    if (parms_.defined(name)) {
        try {
            meaning = Expression(parms_[name]);
        } catch (std::runtime_error const&) {
            // A text value (a lattice name, say) is not an expression: the name stays unknown.
        }
    }
    // Names without a usable meaning are cached too, so a text value is parsed once. A parameter
    // that changes after its first lookup keeps its earlier meaning in this evaluator.
    parsed_.emplace(name, meaning);
    return meaning;
}

std::optional<Expression> ValueEvaluator::lookup(std::string const& name) const
{
    // Own values win over the fallback, also for names inside an expression the fallback supplies,
    // because that expression is evaluated through this object: with S set to 2 and a fallback
    // parameter A=S+1, A gives 3.
    auto it = values_.find(name);
    if (it != values_.end()) return Expression(it->second);
    return fallback_ ? fallback_->lookup(name) : std::nullopt;
}

double evaluate(std::string const& text, Parameters const& p)
{
    return ParameterEvaluator(p).evaluate(text);
}

}  // namespace alps
