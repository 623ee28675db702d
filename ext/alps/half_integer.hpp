#ifndef ALPS_HALF_INTEGER_HPP
#define ALPS_HALF_INTEGER_HPP

// alps::half_integer: a multiple of 1/2, the value type of quantum numbers.
//
// Contract: stored exactly as twice the value. from_double() rounds 2x to the nearest integer
// (so 1/2 evaluated as 0.5 gives exactly 1/2). Printed as ALPS prints quantum numbers: whole
// numbers as `1`, `-2`; halves as `1/2`, `-3/2`. parse() reads an optional sign, digits, and an
// optional `/2` (the form of CHANGE values), and throws std::runtime_error otherwise.

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

namespace alps {

class half_integer {
public:
    constexpr half_integer() = default;
    static constexpr half_integer from_twice(long twice) { return half_integer(twice); }
    static half_integer from_double(double x)
    {
        double twice = std::round(2.0 * x);
        if (!(std::fabs(twice) < 1e15)) throw std::runtime_error("quantum number out of range: " + std::to_string(x));
        return half_integer(static_cast<long>(twice));
    }
    static half_integer parse(std::string const& text)
    {
        std::string t;
        for (char c : text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') t += c;
        std::size_t slash = t.find('/');
        std::string whole = t.substr(0, slash);
        char* end = nullptr;
        long v = std::strtol(whole.c_str(), &end, 10);
        bool digits = !whole.empty() && whole.find_first_of("0123456789") != std::string::npos;
        if (!digits || *end != '\0' || (slash != std::string::npos && t.substr(slash) != "/2"))
            throw std::runtime_error("not a half-integer: '" + text + "'");
        return half_integer(slash == std::string::npos ? 2 * v : v);
    }

    constexpr long twice() const { return twice_; }
    constexpr double value() const { return 0.5 * static_cast<double>(twice_); }
    constexpr bool is_odd() const { return twice_ % 4 == 2 || twice_ % 4 == -2; }

    friend constexpr half_integer operator+(half_integer a, half_integer b)
    {
        return half_integer(a.twice_ + b.twice_);
    }
    friend constexpr half_integer operator-(half_integer a, half_integer b)
    {
        return half_integer(a.twice_ - b.twice_);
    }
    friend constexpr bool operator==(half_integer a, half_integer b) { return a.twice_ == b.twice_; }
    friend constexpr bool operator!=(half_integer a, half_integer b) { return a.twice_ != b.twice_; }
    friend constexpr bool operator<(half_integer a, half_integer b) { return a.twice_ < b.twice_; }
    friend constexpr bool operator<=(half_integer a, half_integer b) { return a.twice_ <= b.twice_; }
    friend constexpr bool operator>(half_integer a, half_integer b) { return a.twice_ > b.twice_; }

    friend std::ostream& operator<<(std::ostream& os, half_integer h)
    {
        if (h.twice_ % 2 == 0) return os << h.twice_ / 2;
        return os << h.twice_ << "/2";
    }

private:
    constexpr explicit half_integer(long twice) : twice_(twice) {}
    long twice_ = 0;
};

}  // namespace alps

#endif
