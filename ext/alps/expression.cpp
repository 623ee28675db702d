/*
 * Converts between expression text and trees of shared nodes, in both directions. Parser descends
 * from expression() through term() and factor() to primary(), which returns to expression() for
 * parentheses and arguments; each level handles operators that bind tighter than those of the
 * level before. print() goes the other way and uses precedence() to put in the parentheses that
 * the parser needs to rebuild the same grouping. Combining expressions through the factories
 * shares their subtrees instead of copying them.
 */
#include "alps/expression.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace alps {
namespace {

using Kind = ExpressionNode::Kind;

ExpressionNodePtr make_number(double v)
{
    auto n = std::make_shared<ExpressionNode>();
    n->kind = Kind::Number;
    n->number = v;
    return n;
}

ExpressionNodePtr make_node(Kind kind, std::string name, std::vector<ExpressionNodePtr> operands)
{
    auto n = std::make_shared<ExpressionNode>();
    n->kind = kind;
    n->name = std::move(name);
    n->operands = std::move(operands);
    return n;
}

bool is_letter(char c)
{
    // The cast is needed because isalpha is undefined for negative values other than EOF, which a
    // plain char may hold for non-ASCII bytes.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A rule that finds no operand returns nullptr and leaves the decision to its caller, while a
// malformed construct throws through fail(). The text is held by reference and must outlive the
// parser.
class Parser {
public:
    explicit Parser(std::string const& text) : text_(text) {}

    ExpressionNodePtr parse_all()
    {
        ExpressionNodePtr e = expression();
        skip();
        // Leftover text is an error: in "chain lattice" the name chain is read, the second word
        // remains, and the parse fails.
        if (!e || pos_ != text_.size()) fail();
        return e;
    }

    // Reads a name starting at the current position; empty when there is none.
    std::string name()
    {
        std::size_t start = pos_;
        if (pos_ >= text_.size() || !is_letter(text_[pos_])) return {};
        ++pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (is_letter(c) || is_digit(c) || c == '_' || c == ':' || c == '#' || c == '\'') {
                ++pos_;
            } else if (c == '[') {
                // Everything up to the first ']' belongs to the name, blanks included, and the
                // name may go on after it, as in J[a b]x. Without a closing bracket the name ends
                // before the '['.
                std::size_t close = text_.find(']', pos_ + 1);
                if (close == std::string::npos) break;
                pos_ = close + 1;
            } else {
                break;
            }
        }
        return text_.substr(start, pos_ - start);
    }

    bool at_end() const { return pos_ == text_.size(); }

private:
    // Nesting and length are bounded so that hostile input cannot exhaust the stack of the
    // recursive evaluation (a chain a+b+c+... is a tree as deep as it is long).
    static constexpr int max_depth = 200;
    static constexpr int max_nodes = 5000;

    ExpressionNodePtr counted(ExpressionNodePtr n)
    {
        // Numbers, symbols and two-operand arithmetic nodes pass through here: a+b+c counts 5,
        // three symbols and two sums.
        if (++nodes_ > max_nodes) fail();
        return n;
    }

    // Syntax errors and exceeded limits share this exception type, which
    // ParameterEvaluator::lookup() catches to leave a name unknown.
    [[noreturn]] void fail() const { throw std::runtime_error("Did not parse to end of string '" + text_ + "'"); }

    void skip()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    bool accept(char c)
    {
        skip();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    ExpressionNodePtr expression()
    {
        // The outermost call counts as 1, so 199 nested parentheses are accepted and the 200th
        // fails.
        if (++depth_ > max_depth) fail();
        skip();
        bool negate = false;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
            negate = text_[pos_] == '-';
            ++pos_;
        }
        ExpressionNodePtr e = term();
        if (!e) fail();
        // The sign covers the whole first term, so -2^2 is -(2^2) = -4.
        if (negate) e = make_node(Kind::Negate, {}, {e});
        for (;;) {
            skip();
            if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) break;
            Kind op = text_[pos_] == '+' ? Kind::Add : Kind::Subtract;
            ++pos_;
            ExpressionNodePtr right = term();
            if (!right) fail();
            // Making the tree so far the left operand groups from the left: 8-3-2 is (8-3)-2 = 3.
            e = counted(make_node(op, {}, {e, right}));
        }
        --depth_;
        return e;
    }

    ExpressionNodePtr term()
    {
        ExpressionNodePtr e = factor();
        if (!e) return nullptr;
        for (;;) {
            skip();
            if (pos_ >= text_.size() || (text_[pos_] != '*' && text_[pos_] != '/')) break;
            Kind op = text_[pos_] == '*' ? Kind::Multiply : Kind::Divide;
            ++pos_;
            ExpressionNodePtr right = factor();
            if (!right) fail();
            e = counted(make_node(op, {}, {e, right}));
        }
        return e;
    }

    ExpressionNodePtr factor()
    {
        ExpressionNodePtr base = primary();
        if (!base) return nullptr;
        // Tested once, not in a loop: a^b^c leaves the second '^' unread and the parse fails, so a
        // chain of powers needs parentheses.
        if (accept('^')) {
            ExpressionNodePtr exponent = primary();
            if (!exponent) fail();
            return counted(make_node(Kind::Power, {}, {base, exponent}));
        }
        return base;
    }

    // digits ['.' digits] [exponent] with an optional sign; the text is converted by strtod in
    // the "C" locale's format (only these characters reach it, so hex and "inf" never do).
    ExpressionNodePtr number()
    {
        std::size_t start = pos_;
        std::size_t p = pos_;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
        std::size_t digits = 0;
        while (p < text_.size() && is_digit(text_[p])) ++p, ++digits;
        if (p < text_.size() && text_[p] == '.') {
            ++p;
            while (p < text_.size() && is_digit(text_[p])) ++p, ++digits;
        }
        // pos_ has not moved yet, so a lone sign or point stays unread. Digits on either side of
        // the point count, so both .5 and 5. pass.
        if (digits == 0) return nullptr;
        if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
            // The 'e' joins the number only when an exponent digit follows: 2e3 is 2000, but in 2e
            // the number ends after the 2.
            if (q < text_.size() && is_digit(text_[q])) {
                while (q < text_.size() && is_digit(text_[q])) ++q;
                p = q;
            }
        }
        pos_ = p;
        return counted(make_number(std::strtod(text_.substr(start, p - start).c_str(), nullptr)));
    }

    ExpressionNodePtr primary()
    {
        skip();
        if (pos_ >= text_.size()) return nullptr;
        char c = text_[pos_];
        // A sign here can only belong to a number: 2*-3 parses, 2*-a does not.
        if (is_digit(c) || c == '.' || c == '+' || c == '-') return number();
        if (c == '(') {
            ++pos_;
            ExpressionNodePtr first = expression();
            if (accept(',')) {
                ExpressionNodePtr second = expression();
                if (!accept(')')) fail();
                return make_node(Kind::Complex, {}, {first, second});
            }
            if (!accept(')')) fail();
            return first;
        }
        std::string n = name();
        if (n.empty()) return nullptr;
        if (accept('(')) {
            std::vector<ExpressionNodePtr> args;
            // Testing for ')' first admits empty lists such as random(). After a comma
            // expression() insists on an argument, so f(1,) fails.
            if (!accept(')')) {
                do {
                    args.push_back(expression());
                } while (accept(','));
                if (!accept(')')) fail();
            }
            return make_node(Kind::Call, n, std::move(args));
        }
        return counted(make_node(Kind::Symbol, n, {}));
    }

    std::string const& text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    int nodes_ = 0;
};

std::string format_number(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    // Takes the fewest digits that read back as the same double: 0.1 stops at precision 1, and 17
    // digits are enough for any finite double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

int precedence(ExpressionNode const& n)
{
    switch (n.kind) {
        case Kind::Add:
        case Kind::Subtract:
        case Kind::Negate:
            return 1;
        case Kind::Multiply:
        case Kind::Divide:
            return 2;
        case Kind::Power:
            return 3;
        case Kind::Number:
            // A negative number starts with a sign and so binds as loosely as a negation: as a
            // base, -2 is printed as (-2)^2.
            return n.number < 0 ? 1 : 4;
        default:
            return 4;
    }
}

// `min` is the precedence the context needs without parentheses; a negation or a negative number
// is only written bare where an expression may begin.
void print(std::ostream& os, ExpressionNode const& n, int min, bool expression_start)
{
    bool parens = precedence(n) < min ||
                  ((n.kind == Kind::Negate || (n.kind == Kind::Number && n.number < 0)) && !expression_start);
    if (parens) os << '(';
    switch (n.kind) {
        case Kind::Number:
            os << format_number(n.number);
            break;
        case Kind::Symbol:
            os << n.name;
            break;
        case Kind::Call:
            os << n.name << '(';
            for (std::size_t k = 0; k < n.operands.size(); ++k) {
                if (k) os << ',';
                print(os, *n.operands[k], 0, true);
            }
            os << ')';
            break;
        case Kind::Complex:
            os << '(';
            print(os, *n.operands[0], 0, true);
            os << ',';
            print(os, *n.operands[1], 0, true);
            os << ')';
            break;
        case Kind::Negate:
            os << '-';
            // Minimum 2 keeps the parentheses in -(a+b) but writes -a*b bare, which the parser
            // reads as the negated product.
            print(os, *n.operands[0], 2, false);
            break;
        case Kind::Add:
        case Kind::Subtract:
            print(os, *n.operands[0], 1, true);
            os << (n.kind == Kind::Add ? '+' : '-');
            // The right side asks for more than the left because the parser groups from the left:
            // a-(b-c) keeps its parentheses, (a-b)-c is printed a-b-c.
            print(os, *n.operands[1], 2, false);
            break;
        case Kind::Multiply:
        case Kind::Divide:
            // expression_start is false even for a leading factor: (-a)*b without its parentheses
            // would be read as -(a*b).
            print(os, *n.operands[0], 2, false);
            os << (n.kind == Kind::Multiply ? '*' : '/');
            print(os, *n.operands[1], 3, false);
            break;
        case Kind::Power:
            // Both sides ask for 4, so a nested power gets parentheses, as factor() takes a single
            // '^'.
            print(os, *n.operands[0], 4, false);
            os << '^';
            print(os, *n.operands[1], 4, false);
            break;
    }
    if (parens) os << ')';
}

}  // namespace

Expression::Expression() : root_(make_number(0.0)) {}
Expression::Expression(double value) : root_(make_number(value)) {}
Expression::Expression(std::string const& text) : root_(Parser(text).parse_all()) {}
Expression::Expression(ExpressionNodePtr root) : root_(std::move(root))
{
    if (!root_) root_ = make_number(0.0);
}

Expression Expression::symbol(std::string const& name)
{
    return Expression(make_node(Kind::Symbol, name, {}));
}

Expression Expression::call(std::string const& name, std::vector<Expression> const& arguments)
{
    std::vector<ExpressionNodePtr> ops;
    ops.reserve(arguments.size());
    for (auto const& a : arguments) ops.push_back(a.root_ptr());
    return Expression(make_node(Kind::Call, name, std::move(ops)));
}

Expression Expression::unary(Kind kind, Expression const& operand)
{
    return Expression(make_node(kind, {}, {operand.root_ptr()}));
}

Expression Expression::binary(Kind kind, Expression const& left, Expression const& right)
{
    // The kind must be one that takes two operands, since print() and the evaluator read operands
    // 0 and 1 for those.
    return Expression(make_node(kind, {}, {left.root_ptr(), right.root_ptr()}));
}

std::string Expression::to_string() const
{
    std::ostringstream os;
    os << *this;
    return os.str();
}

std::ostream& operator<<(std::ostream& os, Expression const& e)
{
    print(os, e.root(), 0, true);
    return os;
}

bool is_expression_name(std::string const& name)
{
    Parser p(name);
    // Parser::name() skips no blanks, so the whole string must be one name: J' qualifies, while
    // 2J, J x and the empty string do not.
    return !p.name().empty() && p.at_end();
}

}  // namespace alps
