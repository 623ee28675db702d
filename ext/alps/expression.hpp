#ifndef ALPS_EXPRESSION_HPP
#define ALPS_EXPRESSION_HPP

// alps::Expression: the syntax tree of an ALPS expression, its parser and its printer.
//
// Grammar (blanks are ignored between tokens):
//   expression := ['+' | '-'] term {('+' | '-') term}
//   term       := factor {('*' | '/') factor}
//   factor     := primary ['^' primary]              (one '^' only: a^b^c is rejected)
//   primary    := number | name '(' [expression {',' expression}] ')' | name
//               | '(' expression ')' | '(' expression ',' expression ')'   (the last: re + im*I)
//   number     := ['+' | '-'] digits ['.' digits] [('e' | 'E') ['+' | '-'] digits]   (or '.' digits ...)
//   name       := letter {letter | digit | '_' | ':' | '#' | '\'' | '[' ... ']'}
// A sign inside a term belongs to a number only: `2*-3` and `(L+1)^-1` parse, `2*-x` does not.
// Text that does not parse to its end throws std::runtime_error
//   Did not parse to end of string '<text>'
//
// Expressions are immutable values sharing their nodes; evaluation lives in alps/evaluator.hpp.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace alps {

struct ExpressionNode;
using ExpressionNodePtr = std::shared_ptr<ExpressionNode const>;

struct ExpressionNode {
    enum class Kind { Number, Symbol, Call, Negate, Add, Subtract, Multiply, Divide, Power, Complex };

    Kind kind = Kind::Number;
    double number = 0.0;                      // Kind::Number
    std::string name;                         // Kind::Symbol and Kind::Call
    std::vector<ExpressionNodePtr> operands;  // call arguments, or the one or two operands
};

class Expression {
public:
    using Kind = ExpressionNode::Kind;

    // The number 0.
    Expression();
    explicit Expression(double value);
    // Parses the text (see the grammar above).
    explicit Expression(std::string const& text);
    explicit Expression(ExpressionNodePtr root);

    static Expression symbol(std::string const& name);
    static Expression call(std::string const& name, std::vector<Expression> const& arguments);
    static Expression unary(Kind kind, Expression const& operand);
    static Expression binary(Kind kind, Expression const& left, Expression const& right);

    ExpressionNode const& root() const { return *root_; }
    ExpressionNodePtr const& root_ptr() const { return root_; }
    Kind kind() const { return root_->kind; }
    bool is_number() const { return root_->kind == Kind::Number; }
    double number() const { return root_->number; }
    std::size_t operand_count() const { return root_->operands.size(); }
    Expression operand(std::size_t k) const { return Expression(root_->operands.at(k)); }

    // The text of the expression; it parses back to an equal tree (numbers in their shortest
    // round-trip form).
    std::string to_string() const;

private:
    ExpressionNodePtr root_;
};

std::ostream& operator<<(std::ostream& os, Expression const& e);

// Whether `name` is a well-formed expression name (see the grammar).
bool is_expression_name(std::string const& name);

}  // namespace alps

#endif
