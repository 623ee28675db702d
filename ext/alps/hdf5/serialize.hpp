// Storing values under names: the free `serialize` overloads of namespace alps::hdf5 and the
// `ar << alps::make_pvp(name, value)` / `ar >> alps::make_pvp(name, value)` form that calls
// them. Included by alps/hdf5/archive.hpp.
//
// Contract, by value type:
//  - numbers and texts: the archive's own forms (alps/hdf5/archive.hpp), as datasets, or as
//    attributes for names "x/@a".
//  - a class with members `serialize(oarchive&) const` and `serialize(iarchive&)`: the name
//    becomes the current group while the member runs, and the previous one is current again
//    afterwards (also after an exception). No group is made for it: the first dataset its
//    member writes creates it.
//  - std::vector of numbers: a one-dimensional array (null dataspace when empty).
//  - std::vector of anything else (class values, texts, vectors of them): a sequence. Written
//    as the elements at name/0, name/1, ... (decimal, no leading zeros), each in its own form,
//    then the scalar H5T_NATIVE_ULONG attribute name/@length = the element count; an empty
//    sequence is written as an H5T_NATIVE_INT dataset with a null dataspace at name, without
//    attribute. Read back: a group gives `length` elements read into default-made values, in
//    order; a null-dataspace dataset gives an empty vector; a name with nothing stored is an
//    error ("unknown path: " + path), never an empty sequence; a `length` larger than the
//    group's member count is refused before anything is read. The target vector is replaced
//    only when the whole sequence has been read.
//  Further overloads (leg names, ...) live with their types in this namespace; since both
//  archive types derive from `archive_base`, argument-dependent lookup finds them from the
//  templates here wherever they are declared before the point of use.
#ifndef ALPS_HDF5_SERIALIZE_HPP
#define ALPS_HDF5_SERIALIZE_HPP

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"

namespace alps {

// A value together with the name under which it is stored or read.
template <class T>
struct pvp {
    std::string path;
    T& value;
};

template <class T>
pvp<T> make_pvp(std::string const& path, T& value)
{
    return pvp<T>{path, value};
}
template <class T>
pvp<T const> make_pvp(std::string const& path, T const& value)
{
    return pvp<T const>{path, value};
}

namespace hdf5 {
namespace detail {

template <class T, class = void>
struct writes_itself : std::false_type {
};
template <class T>
struct writes_itself<T, std::void_t<decltype(std::declval<T const&>().serialize(std::declval<oarchive&>()))>>
    : std::true_type {
};

template <class T, class = void>
struct reads_itself : std::false_type {
};
template <class T>
struct reads_itself<T, std::void_t<decltype(std::declval<T&>().serialize(std::declval<iarchive&>()))>>
    : std::true_type {
};

}  // namespace detail

template <class T, detail::if_number<T> = 0>
oarchive& serialize(oarchive& ar, std::string const& path, T const& value)
{
    ar.write(path, value);
    return ar;
}
template <class T, detail::if_number<T> = 0>
iarchive& serialize(iarchive& ar, std::string const& path, T& value)
{
    ar.read(path, value);
    return ar;
}

inline oarchive& serialize(oarchive& ar, std::string const& path, std::string const& text)
{
    ar.write(path, text);
    return ar;
}
inline iarchive& serialize(iarchive& ar, std::string const& path, std::string& text)
{
    ar.read(path, text);
    return ar;
}

template <class T, std::enable_if_t<detail::writes_itself<T>::value, int> = 0>
oarchive& serialize(oarchive& ar, std::string const& path, T const& value)
{
    context_guard in_value(ar, path);
    value.serialize(ar);
    return ar;
}
template <class T, std::enable_if_t<detail::reads_itself<T>::value, int> = 0>
iarchive& serialize(iarchive& ar, std::string const& path, T& value)
{
    context_guard in_value(ar, path);
    value.serialize(ar);
    return ar;
}

template <class T>
oarchive& serialize(oarchive& ar, std::string const& path, std::vector<T> const& values)
{
    if constexpr (detail::native_of<T>::supported) {
        ar.write(path, values);
    } else {
        std::string const full = ar.complete_path(path);
        if (values.empty()) {
            ar.write(full, static_cast<int const*>(nullptr), 0);
            return ar;
        }
        for (std::size_t i = 0; i < values.size(); ++i) serialize(ar, full + "/" + std::to_string(i), values[i]);
        ar.write(full + "/@length", static_cast<unsigned long>(values.size()));
    }
    return ar;
}

template <class T>
iarchive& serialize(iarchive& ar, std::string const& path, std::vector<T>& values)
{
    if constexpr (detail::native_of<T>::supported) {
        ar.read(path, values);
    } else {
        std::string const full = ar.complete_path(path);
        std::vector<T> result;
        if (ar.is_group(full)) {
            unsigned long length = 0;
            ar.read(full + "/@length", length);
            std::size_t const members = ar.member_count(full);
            if (length > members)
                throw std::runtime_error(full + ": sequence length " + std::to_string(length) + " but only " +
                                         std::to_string(members) + " elements stored");
            result.reserve(length);
            for (unsigned long i = 0; i < length; ++i) {
                result.emplace_back();
                serialize(ar, full + "/" + std::to_string(i), result.back());
            }
        } else if (ar.is_data(full)) {
            if (!ar.is_null(full)) throw std::runtime_error(full + ": a dataset where a sequence was expected");
        } else {
            throw std::runtime_error("unknown path: " + full);
        }
        values.swap(result);
    }
    return ar;
}

template <class T>
oarchive& operator<<(oarchive& ar, pvp<T> const& p)
{
    return serialize(ar, p.path, p.value);
}
template <class T>
iarchive& operator>>(iarchive& ar, pvp<T> const& p)
{
    return serialize(ar, p.path, p.value);
}

}  // namespace hdf5
}  // namespace alps

#endif  // ALPS_HDF5_SERIALIZE_HPP
