#include "alps/parameters.hpp"

#include <cctype>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace alps {
namespace {

bool is_letter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Characters of a quoted value: everything on the line but the control characters (tabs allowed).
bool is_quotable(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool is_unquoted_value_char(char c)
{
    if (is_letter(c) || is_digit(c)) return true;
    switch (c) {
        case '#':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
        case '^':
        case '_':
            return true;
        default:
            return false;
    }
}

// End of the key starting at `pos` of `s` (pos itself when none starts there). The reader and the
// writer share it, so that a key the writer accepts is the key the reader finds.
std::size_t key_end(std::string const& s, std::size_t pos)
{
    if (pos >= s.size() || !is_letter(s[pos])) return pos;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos];
        if (is_letter(c) || is_digit(c) || c == '_' || c == '\'' || c == '#') {
            ++pos;
        } else if (c == '[') {
            std::size_t close = pos + 1;
            while (close < s.size() && s[close] != ']' && is_quotable(s[close])) ++close;
            if (close >= s.size() || s[close] != ']') break;
            pos = close + 1;
        } else {
            break;
        }
    }
    return pos;
}

// End of the unquoted value starting at `pos` of `s`; shared by the reader and the writer.
std::size_t unquoted_value_end(std::string const& s, std::size_t pos)
{
    while (pos < s.size()) {
        char c = s[pos];
        if (is_unquoted_value_char(c)) {
            ++pos;
        } else if (c == '$' && pos + 1 < s.size() && s[pos + 1] == '{') {
            std::size_t close = pos + 2;
            while (close < s.size() && s[close] != '}' && is_quotable(s[close])) ++close;
            if (close >= s.size() || s[close] != '}') break;
            pos = close + 1;
        } else {
            break;
        }
    }
    return pos;
}

// A recursive-descent reader over the whole text; every rule either consumes what it matched and
// returns true, or leaves the position where it was and returns false.
class ParameterText {
public:
    explicit ParameterText(std::string text) : text_(std::move(text)) {}

    void read_into(Parameters& p)
    {
        skip_empty_lines();
        std::size_t failed_at = pos_;
        if (!assignment(p)) fail(failed_at);
        for (;;) {
            skip_blanks();
            if (at_end()) return;
            char c = text_[pos_];
            if (c != ';' && c != ',' && c != '\n') fail(pos_);
            ++pos_;
            skip_empty_lines();
            if (at_end()) return;
            failed_at = pos_;
            if (!assignment(p)) fail(failed_at);
        }
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }

    // Blanks and comments; a // comment stops before its line break, which still separates.
    void skip_blanks()
    {
        while (!at_end()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!at_end() && text_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                std::size_t close = text_.find("*/", pos_ + 2);
                if (close == std::string::npos) return;  // an open comment is a parse error
                pos_ = close + 2;
            } else {
                return;
            }
        }
    }

    void skip_empty_lines()
    {
        for (;;) {
            skip_blanks();
            if (at_end() || text_[pos_] != '\n') return;
            ++pos_;
        }
    }

    bool key(std::string& out)
    {
        std::size_t end = key_end(text_, pos_);
        if (end == pos_) return false;
        out.assign(text_, pos_, end - pos_);
        pos_ = end;
        return true;
    }

    bool quoted_value(char quote, std::string& out)
    {
        if (at_end() || text_[pos_] != quote) return false;
        std::size_t close = pos_ + 1;
        while (close < text_.size() && text_[close] != quote && is_quotable(text_[close])) ++close;
        if (close >= text_.size() || text_[close] != quote) return false;
        out.assign(text_, pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        return true;
    }

    void unquoted_value(std::string& out)
    {
        std::size_t end = unquoted_value_end(text_, pos_);
        out.assign(text_, pos_, end - pos_);
        pos_ = end;
    }

    bool assignment(Parameters& p)
    {
        std::size_t start = pos_;
        std::string name;
        if (!key(name)) return false;
        skip_blanks();
        if (at_end() || text_[pos_] != '=') {
            pos_ = start;
            return false;
        }
        ++pos_;
        skip_blanks();
        std::string value;
        // A /* left here is a comment without its end, not the start of a value: it is refused
        // below as after any value.
        if (!quoted_value('"', value) && !quoted_value('\'', value) && text_.compare(pos_, 2, "/*") != 0)
            unquoted_value(value);
        p[name] = value;
        return true;
    }

    [[noreturn]] void fail(std::size_t where) const
    {
        std::string context = text_.substr(where, 32);
        for (char& c : context)
            if (c == '\n' || c == '\r') c = ' ';
        throw std::runtime_error("parameter parse error at \"" + context + "\"");
    }

    std::string text_;
    std::size_t pos_ = 0;
};

[[noreturn]] void unwritable(std::string const& key, std::string const& why)
{
    throw std::runtime_error("parameter " + key + " cannot be written: " + why);
}

// The form of a non-empty value that reads back as it is: bare where the reader takes the whole
// value as one unquoted value, otherwise between the first quote character it does not hold.
std::string written_value(std::string const& key, std::string const& value)
{
    bool bare = unquoted_value_end(value, 0) == value.size()
                // after '=' these begin a comment
                && value.compare(0, 2, "//") != 0 &&
                value.compare(0, 2, "/*") != 0
                // a second ' on the line makes it a quoted value
                && !(value[0] == '\'' && value.find('\'', 1) != std::string::npos);
    if (bare) return value;
    for (char c : value)
        if (!is_quotable(c)) unwritable(key, "its value holds a line break or control character");
    if (value.find('"') == std::string::npos) return '"' + value + '"';
    if (value.find('\'') == std::string::npos) return '\'' + value + '\'';
    unwritable(key, "its value needs quotes and holds both \" and '");
}

}  // namespace

void Parameters::parse(std::istream& is, bool /*replace_environment*/)
{
    std::string text{std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
    ParameterText(std::move(text)).read_into(*this);
}

std::string const& Parameters::operator[](std::string const& key) const
{
    auto it = index_.find(key);
    if (it == index_.end()) throw std::runtime_error("parameter " + key + " not defined");
    return entries_[it->second].second;
}

std::string& Parameters::operator[](std::string const& key)
{
    auto it = index_.find(key);
    if (it != index_.end()) return entries_[it->second].second;
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::string());
    return entries_.back().second;
}

std::string Parameters::value_or_default(std::string const& key, std::string const& fallback) const
{
    auto it = index_.find(key);
    return it == index_.end() ? fallback : entries_[it->second].second;
}

bool Parameters::set_default(std::string const& key, std::string const& value)
{
    if (defined(key)) return false;
    (*this)[key] = value;
    return true;
}

Parameters& Parameters::operator<<(Parameters const& other)
{
    for (auto const& [key, value] : other) (*this)[key] = value;
    return *this;
}

std::ostream& operator<<(std::ostream& os, Parameters const& p)
{
    // Every line is made first, so that a parameter that cannot be written leaves the stream as it
    // was.
    std::string text;
    for (auto const& [key, value] : p) {
        if (value.empty()) continue;
        if (key.empty() || key_end(key, 0) != key.size()) unwritable(key, "not a key of the parameter syntax");
        text += key + " = " + written_value(key, value) + ";\n";
    }
    return os << text;
}

}  // namespace alps
