#ifndef ALPS_PARAMETERS_HPP
#define ALPS_PARAMETERS_HPP

// alps::Parameters: an ordered set of named text values, read from the ALPS parameter syntax.
//
// Contract
// - Keys keep the position of their first assignment; assigning an existing key again replaces
//   its value in place (so a repeated key in a file keeps its first position and its last value).
// - Values are stored as text and never evaluated here; the lattice and model layers evaluate them
//   as expressions (alps/evaluator.hpp) when a number is needed.
// - parse() reads the whole stream and accepts exactly this syntax:
//     file       := {empty line} assignment {separator {empty line} assignment} [';'] {empty line}
//     separator  := ';' | ',' | line break
//     assignment := key '=' value
//     key        := letter {letter | digit | '_' | '\'' | '#' | '[' printable... ']'}
//     value      := '"' printable... '"' | '\'' printable... '\'' | {unquoted character}
//   Unquoted values are runs of letters, digits and # ' ( ) * + - . / ^ _ and ${NAME} pieces, so
//   `local_S=1/2`, `Jxy=J` and `J'=-1` need no quotes while `LATTICE="chain lattice"` does; an empty
//   unquoted value is allowed. Blanks, tabs and carriage returns between tokens are ignored, and so
//   are `/* ... */` comments and `// ...` comments up to (not including) the end of their line; so
//   an unquoted value never starts with // or /* (`a=1//2` is the value 1//2, `a=//2` an empty
//   value, `a=/*2` an open comment and a parse error).
//   `${NAME}` pieces are kept as written: this program reads no environment variables.
//   Anything else throws std::runtime_error
//     parameter parse error at "<up to 32 of the following characters, line breaks as blanks>"
//   naming the place where the longest acceptable start of the file ends.
// - operator<< writes one `KEY = VALUE;` line per parameter, in order, so that parse() reads every
//   written parameter back as it was; parameters with an empty value are left out. A value is
//   written bare when it is one unquoted value that does not start with a comment (`//`, `/*`) and
//   is not read as quoted (a leading ' with a second '), otherwise in double quotes, or in single
//   quotes when it holds a double quote. A parameter that cannot be written so (a key outside the
//   key syntax, a value holding a control character other than the tab, such as a line break,
//   or a value needing quotes that holds both quote characters) throws std::runtime_error
//     parameter KEY cannot be written: <reason>
//   before anything is written. Parsed parameters can always be written.

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace alps {

class Parameters {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    Parameters() = default;
    // Reads a parameter file (see the syntax above).
    explicit Parameters(std::istream& is) { parse(is); }

    // Adds the assignments of the stream; later assignments replace earlier values. The flag is
    // accepted for the usual call form parse(is, true) and changes nothing: ${NAME} is never
    // substituted.
    void parse(std::istream& is, bool replace_environment = true);

    bool defined(std::string const& key) const { return index_.count(key) != 0; }
    // The value of a defined key; throws std::runtime_error "parameter KEY not defined" otherwise.
    std::string const& operator[](std::string const& key) const;
    // The value of the key, created empty at the end when it is new.
    std::string& operator[](std::string const& key);
    std::string value_or_default(std::string const& key, std::string const& fallback) const;

    // Sets or replaces one value (keeps the first position of an existing key).
    void set(std::string const& key, std::string const& value) { (*this)[key] = value; }
    // Adds the key only when it is not defined yet; returns whether it was added.
    bool set_default(std::string const& key, std::string const& value);
    // Every parameter of `other` replaces or extends this set.
    Parameters& operator<<(Parameters const& other);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<value_type> entries_;
    std::map<std::string, std::size_t> index_;
};

std::ostream& operator<<(std::ostream& os, Parameters const& p);

}  // namespace alps

#endif
