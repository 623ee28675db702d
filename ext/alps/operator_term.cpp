/*
 * Turns the symbolic expression of a site or bond term into a numeric matrix over the states of
 * one or two site bases. The term first has its macros replaced by their bodies, then its
 * parameters put in, and is then checked for anything left unknown. Only after that is it applied,
 * as an operator, to one product input state at a time. Each application walks the expression tree
 * and carries a sparse map from local state to coefficient, whose final entries become one row of
 * the site matrix or one input block of the bond matrix. The input state is remembered during a
 * run because fermion signs depend on how parities have changed since the start.
 */
#include "alps/operator_term.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "alps/evaluator.hpp"

namespace alps {
namespace {

using Kind = ExpressionNode::Kind;

// A linear search is enough here, since the list holds the one or two site names of a term.
bool contains(std::vector<std::string> const& v, std::string const& x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Rebuilds a node around new operands while its kind, name and number carry over. The change is
// made on a copy, so other expressions that share the original node are not affected.
Expression with_operands(ExpressionNode const& n, std::vector<Expression> const& ops)
{
    auto copy = std::make_shared<ExpressionNode>(n);
    copy->operands.clear();
    for (auto const& o : ops) copy->operands.push_back(o.root_ptr());
    return Expression(copy);
}

// Renames the site names that stand as call arguments (the places where sites appear).
Expression rename_sites(Expression const& e, std::map<std::string, std::string> const& names)
{
    // Each name is looked up once in the original tree and its replacement is not looked up again,
    // so a swap works: with x->j and y->i, A(x)*B(y) becomes A(j)*B(i), and i->j together with
    // j->i does not collapse both into one name.
    ExpressionNode const& n = e.root();
    if (n.operands.empty()) return e;
    std::vector<Expression> ops;
    for (std::size_t k = 0; k < e.operand_count(); ++k) {
        Expression op = e.operand(k);
        auto it = op.kind() == Kind::Symbol ? names.find(op.root().name) : names.end();
        // Only a symbol directly under a call is replaced. A symbol elsewhere, as in x*A(x), falls
        // to the recursive call, which returns it unchanged, so a parameter that shares a formal
        // site name survives.
        ops.push_back(n.kind == Kind::Call && it != names.end() ? Expression::symbol(it->second)
                                                                : rename_sites(op, names));
    }
    return with_operands(n, ops);
}

// Replaces macro calls from the outside in. A macro is matched by name and argument count before
// any site basis is consulted, so it takes precedence over a basis operator of the same name. The
// depth counts nested replacements only, not the nesting of the expression: 32 replacements inside
// each other pass, and the next one throws.
Expression expand(Expression const& e, std::vector<std::string> const& sites, OperatorMacros const& macros, int depth)
{
    if (depth > 32) throw std::runtime_error("operator definitions nest too deeply (is one defined by itself?)");
    ExpressionNode const& n = e.root();
    if (n.kind == Kind::Call) {
        auto m = macros.find({n.name, n.operands.size()});
        // A macro is expanded only when its arguments are plain site names of this term; A(i+1) or
        // A(k) with an unknown k stays a call. all_of is true for an empty list, hence the
        // separate test for operands below.
        bool site_arguments = std::all_of(n.operands.begin(), n.operands.end(), [&](ExpressionNodePtr const& a) {
            return a->kind == Kind::Symbol && contains(sites, a->name);
        });
        if (m != macros.end() && site_arguments && !n.operands.empty()) {
            std::map<std::string, std::string> names;
            // Indexing by k relies on the macro holding as many formal sites as the argument count
            // in its key.
            for (std::size_t k = 0; k < n.operands.size(); ++k) names[m->second.sites[k]] = n.operands[k]->name;
            // The renamed body is expanded again, so the macro calls inside it now carry actual
            // site names and pass the same test.
            return expand(rename_sites(m->second.body, names), sites, macros, depth + 1);
        }
    }
    if (n.operands.empty()) return e;
    std::vector<Expression> ops;
    for (std::size_t k = 0; k < e.operand_count(); ++k) ops.push_back(expand(e.operand(k), sites, macros, depth));
    return with_operands(n, ops);
}

bool is_math_function(std::string const& f, std::size_t arity)
{
    static const char* unary[] = {"sqrt", "abs", "sin", "cos", "tan", "asin", "acos", "atan", "log", "exp"};
    if (arity == 1) return std::any_of(std::begin(unary), std::end(unary), [&](const char* u) { return f == u; });
    return arity == 2 && f == "atan2";
}

// Parameters of the term, with the term's site names hidden (a parameter named i must not turn
// Sz(i) into a number).
class TermParameters : public Evaluator {
public:
    TermParameters(Parameters const& p, std::vector<std::string> const& sites) : parms_(p), sites_(sites) {}
    std::optional<Expression> lookup(std::string const& name) const override
    {
        // Returning nothing keeps the name symbolic, so the argument of an operator call can still
        // be recognised as a site after evaluation.
        if (contains(sites_, name)) return std::nullopt;
        return parms_.lookup(name);
    }

private:
    ParameterEvaluator parms_;
    // Held by reference, so the list of sites must outlive this evaluator.
    std::vector<std::string> const& sites_;
};

using LocalState = std::array<std::size_t, 2>;
using LocalVector = std::map<LocalState, double>;

// Applies a term, already free of parameters, to the product states of one or two sites.
class TermApplication {
public:
    // The three arguments are kept by reference and must outlive the object. The callers therefore
    // hold them in named locals declared before it.
    TermApplication(std::vector<std::string> const& sites, std::vector<SiteBasis const*> const& bases,
                    std::string const& text)
        : sites_(sites), bases_(bases), text_(text)
    {
    }

    // Walks the whole tree before any state is applied, so an unknown name is reported even if no
    // input state would ever reach it. The evaluation in run relies on this having passed.
    void check(ExpressionNode const& n) const
    {
        switch (n.kind) {
            case Kind::Number:
                return;
            case Kind::Symbol:
                if (contains(sites_, n.name)) fail("the site " + n.name + " stands outside an operator");
                fail("Cannot evaluate " + n.name);
            case Kind::Call: {
                // A call on a site is tested first, so its site argument is never visited as a
                // bare symbol, which would be refused above.
                int s = site_of(n);
                if (s >= 0) {
                    if (!bases_[s]->has_operator(n.name))
                        fail("the site basis " + bases_[s]->name() + " has no operator " + n.name);
                    return;
                }
                // A function call is accepted only if an operator stands somewhere in its
                // arguments, as in sqrt(n(i)). One without an operator, such as sqrt(x) with x
                // undefined, is still here because evaluation could not reduce it to a number.
                if (!is_math_function(n.name, n.operands.size()) || !has_operator(n))
                    fail("Cannot evaluate " + Expression(std::make_shared<ExpressionNode>(n)).to_string());
                for (auto const& a : n.operands) check(*a);
                return;
            }
            case Kind::Complex:
                fail("Cannot evaluate the complex number " +
                     Expression(std::make_shared<ExpressionNode>(n)).to_string());
            case Kind::Divide:
                if (has_operator(*n.operands[1])) fail("an operator stands in a denominator");
                [[fallthrough]];
            default:
                for (auto const& a : n.operands) check(*a);
        }
    }

    // Starts from the single state with coefficient 1 and returns the output states with their
    // matrix elements. input_ must be set before apply, since the parity test compares against it.
    LocalVector run(ExpressionNode const& n, LocalState in)
    {
        input_ = in;
        return apply(n, LocalVector{{in, 1.0}});
    }

private:
    [[noreturn]] void fail(std::string const& what) const { throw std::runtime_error(what + " in the term " + text_); }

    // The site an operator call acts on, or -1 when the node is no operator call.
    int site_of(ExpressionNode const& n) const
    {
        if (n.kind != Kind::Call || n.operands.size() != 1 || n.operands[0]->kind != Kind::Symbol) return -1;
        auto it = std::find(sites_.begin(), sites_.end(), n.operands[0]->name);
        return it == sites_.end() ? -1 : static_cast<int>(it - sites_.begin());
    }

    // True when an operator call stands at this node or anywhere below it; it decides whether a
    // part is a plain number or depends on the state.
    bool has_operator(ExpressionNode const& n) const
    {
        if (site_of(n) >= 0) return true;
        return std::any_of(n.operands.begin(), n.operands.end(),
                           [&](ExpressionNodePtr const& a) { return has_operator(*a); });
    }

    // Parity is compared with the input state, not taken by itself: a target that began in a
    // fermionic state and has not been touched counts as unchanged.
    bool parity_changed(std::size_t site, LocalState const& s) const
    {
        return bases_[site]->is_fermionic(s[site]) != bases_[site]->is_fermionic(input_[site]);
    }

    // The eigenvalue of a diagonal operator expression on one state.
    double diagonal_value(ExpressionNode const& n, LocalState const& s)
    {
        double value = 0.0;
        // Off-diagonal entries with coefficient zero are tolerated, so contributions that cancel
        // in a sum do no harm. If the state itself is missing from the result, the eigenvalue is
        // 0.
        for (auto const& [out, c] : apply(n, LocalVector{{s, 1.0}})) {
            if (out == s)
                value = c;
            else if (c != 0.0)
                fail("Cannot apply offdiagonal operator inside function argument or power");
        }
        return value;
    }

    static LocalVector scaled(LocalVector v, double f)
    {
        for (auto& entry : v) entry.second *= f;
        return v;
    }

    LocalVector apply(ExpressionNode const& n, LocalVector const& v)
    {
        switch (n.kind) {
            case Kind::Number:
                return scaled(v, n.number);
            case Kind::Negate:
                return scaled(apply(*n.operands[0], v), -1.0);
            case Kind::Add:
            case Kind::Subtract: {
                LocalVector out = apply(*n.operands[0], v);
                double f = n.kind == Kind::Add ? 1.0 : -1.0;
                // Both operands act on the same input vector. Entries that cancel stay in the map
                // with value 0, which is why later code tests coefficients against zero.
                for (auto const& [s, c] : apply(*n.operands[1], v)) out[s] += f * c;
                return out;
            }
            case Kind::Multiply:
                // The right factor acts first and the left one acts on its result, which matters
                // for operators that do not commute and for the fermion sign.
                return apply(*n.operands[0], apply(*n.operands[1], v));
            case Kind::Divide:
                return scaled(apply(*n.operands[0], v), 1.0 / scalar(*n.operands[1]));
            case Kind::Power: {
                ExpressionNode const& base = *n.operands[0];
                ExpressionNode const& exponent = *n.operands[1];
                if (!has_operator(exponent)) {
                    double k = scalar(exponent);
                    if (!has_operator(base)) return scaled(v, std::pow(scalar(base), k));
                    // Whole exponents from 0 to 64 apply the base repeatedly, so the base may be
                    // off-diagonal; exponent 0 returns the vector unchanged. Other exponents go on
                    // to the loop below, which needs a diagonal base.
                    if (k >= 0.0 && k <= 64.0 && k == std::floor(k)) {
                        LocalVector out = v;
                        for (int r = 0; r < static_cast<int>(k); ++r) out = apply(base, out);
                        return out;
                    }
                }
                LocalVector out;
                // Base and exponent are evaluated separately on each state, and either may be a
                // plain number: 2^n(i) on a state where n(i) gives 3 multiplies its coefficient by
                // 8.
                for (auto const& [s, c] : v)
                    out[s] += c * std::pow(diagonal_value(base, s), diagonal_value(exponent, s));
                return out;
            }
            case Kind::Call: {
                int site = site_of(n);
                if (site >= 0) return apply_operator(n.name, static_cast<std::size_t>(site), v);
                LocalVector out;
                for (auto const& [s, c] : v) {
                    std::vector<double> args;
                    // Each argument is reduced to its eigenvalue on this state, so sqrt(n(i))
                    // scales a state where n(i) gives 4 by 2.
                    for (auto const& a : n.operands) args.push_back(diagonal_value(*a, s));
                    std::optional<double> f = evaluate_function(n.name, args);
                    if (!f) fail("Cannot evaluate " + n.name);
                    out[s] += c * *f;
                }
                return out;
            }
            default:
                fail("Cannot evaluate the term");
        }
    }

    // Expects parameter evaluation to have folded the operand to a single number node; anything
    // else throws.
    double scalar(ExpressionNode const& n) const
    {
        if (n.kind != Kind::Number)
            fail("Cannot evaluate " + Expression(std::make_shared<ExpressionNode>(n)).to_string());
        return n.number;
    }

    // Applies one basis operator to every state of the vector. A state on which the operator gives
    // no result drops out. The sign arises only for source operators: with A and B both changing
    // parity, A(i)*B(j) acts on the target first and so picks up -1 from A, while B(j)*A(i) acts
    // on the source first and gets none.
    LocalVector apply_operator(std::string const& name, std::size_t site, LocalVector const& v)
    {
        LocalVector out;
        for (auto const& [s, c] : v) {
            auto r = bases_[site]->apply(name, s[site]);
            if (!r) continue;
            LocalState t = s;
            t[site] = r->first;
            double value = c * r->second;
            // Moving a fermion operator on the source past an odd number already on the target.
            if (site == 0 && bases_.size() == 2 && bases_[0]->is_fermionic(t[0]) != bases_[0]->is_fermionic(s[0]) &&
                parity_changed(1, s))
                value = -value;
            out[t] += value;
        }
        return out;
    }

    std::vector<std::string> const& sites_;
    std::vector<SiteBasis const*> const& bases_;
    std::string const& text_;
    LocalState input_{};
};

// The term with macros expanded and parameters put in, checked to hold nothing unknown.
Expression prepare(Expression const& term, std::vector<std::string> const& sites, Parameters const& p,
                   OperatorMacros const& macros, TermApplication const& application)
{
    // Macros are expanded before parameters go in because their bodies may hold parameters too,
    // and the check comes last because only then is a remaining name known to be undefined.
    Expression e = TermParameters(p, sites).partial_evaluate(expand(term, sites, macros, 0));
    application.check(e.root());
    return e;
}

}  // namespace

// Leaves parameters symbolic and consults no site basis, so the result is still an expression.
Expression expand_operator_macros(Expression const& e, std::vector<std::string> const& sites,
                                  OperatorMacros const& macros)
{
    return expand(e, sites, macros, 0);
}

SiteMatrix site_term_matrix(Expression const& term, std::string const& site, SiteBasis const& basis,
                            Parameters const& p, OperatorMacros const& macros)
{
    std::vector<std::string> sites{site};
    std::vector<SiteBasis const*> bases{&basis};
    // Taken before expansion, so error messages quote the term as it was passed in, not its
    // expanded form.
    std::string text = term.to_string();
    TermApplication application(sites, bases, text);
    Expression e = prepare(term, sites, p, macros, application);
    SiteMatrix m(basis.size(), std::vector<double>(basis.size(), 0.0));
    // The second slot of the local state is unused for a single site and stays 0.
    for (std::size_t k = 0; k < basis.size(); ++k)
        for (auto const& [out, c] : application.run(e.root(), LocalState{k, 0})) m[k][out[0]] += c;
    return m;
}

BondMatrix bond_term_matrix(Expression const& term, std::string const& source, std::string const& target,
                            SiteBasis const& source_basis, SiteBasis const& target_basis, Parameters const& p,
                            OperatorMacros const& macros)
{
    std::vector<std::string> sites{source, target};
    std::vector<SiteBasis const*> bases{&source_basis, &target_basis};
    std::string text = term.to_string();
    TermApplication application(sites, bases, text);
    Expression e = prepare(term, sites, p, macros, application);
    BondMatrix m(source_basis.size(), target_basis.size());
    for (std::size_t s = 0; s < source_basis.size(); ++s) {
        for (std::size_t t = 0; t < target_basis.size(); ++t) {
            for (auto const& [out, c] : application.run(e.root(), LocalState{s, t})) {
                // Must come before the parity test: a term switched off by a zero parameter still
                // yields entries with coefficient 0, and these must neither throw nor set the
                // fermionic flag.
                if (c == 0.0) continue;
                bool source_odd = source_basis.is_fermionic(out[0]) != source_basis.is_fermionic(s);
                bool target_odd = target_basis.is_fermionic(out[1]) != target_basis.is_fermionic(t);
                if (source_odd != target_odd)
                    throw std::runtime_error("Bond term contains unphysical single fermion creation operator");
                BondMatrix::Element& el = m(s, t, out[0], out[1]);
                el.first += c;
                // Both parities agree at this point, so the source alone decides. The flag depends
                // only on the input and output states, so it is the same for every contribution to
                // this element.
                el.second = source_odd;
            }
        }
    }
    return m;
}

}  // namespace alps
