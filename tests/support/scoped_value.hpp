// A process-wide setting changed for one scope: `support::ScopedValue<T> s(variable, value)`
// sets the variable and gives it its old value back when s goes away, early exits included.
#ifndef TESTS_SUPPORT_SCOPED_VALUE_HPP
#define TESTS_SUPPORT_SCOPED_VALUE_HPP

#include <utility>

namespace support {

template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, T value) : variable_(variable), saved_(std::move(variable))
    {
        variable_ = std::move(value);
    }
    ~ScopedValue() { variable_ = std::move(saved_); }
    ScopedValue(ScopedValue const&) = delete;
    ScopedValue& operator=(ScopedValue const&) = delete;

private:
    T& variable_;
    T saved_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_SCOPED_VALUE_HPP
