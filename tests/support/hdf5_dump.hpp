// A canonical text form of a whole HDF5 file, for comparing two files by content: every group,
// dataset and attribute with its path (members in name order), its type and extent as the C API
// reports them, and its raw bytes in hexadecimal. Two files with the same dump hold the same
// objects with the same values bit for bit; what the dump leaves out is where the library put
// things in the file and the objects' time stamps.
#ifndef TESTS_SUPPORT_HDF5_DUMP_HPP
#define TESTS_SUPPORT_HDF5_DUMP_HPP

#include <hdf5.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "hdf5_layout_reader.hpp"

namespace h5test {

namespace dump_detail {

inline std::string hex(std::vector<unsigned char> const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::string describe_type(hid_t type, hid_t space)
{
    stored_info const info = describe(type, space);
    std::ostringstream text;
    text << "class " << static_cast<int>(info.type_class) << " size " << info.size << " sign "
         << static_cast<int>(info.sign) << " pad " << static_cast<int>(info.strpad)
         << (info.variable_string ? " variable" : "") << " space " << static_cast<int>(info.space) << " dims";
    for (hsize_t d : info.dims) text << " " << d;
    return text.str();
}

// The raw bytes of a dataset or attribute in its file type (fixed-size types only, which is all
// the archives write).
template <class Read>
std::vector<unsigned char> raw_bytes(hid_t type, hid_t space, Read read)
{
    hssize_t const points = H5Sget_simple_extent_type(space) == H5S_NULL ? 0 : H5Sget_simple_extent_npoints(space);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(points) * H5Tget_size(type));
    if (!bytes.empty()) must(read(bytes.data()) >= 0, "read");
    return bytes;
}

inline void dump_attributes(file const& f, std::string const& object, std::ostringstream& out)
{
    for (std::string const& name : f.attribute_names(object)) {
        hid_t a = H5Aopen_by_name(f.id(), object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        must(a >= 0, "H5Aopen_by_name");
        hid_t t = H5Aget_type(a), s = H5Aget_space(a);
        std::vector<unsigned char> const bytes = raw_bytes(t, s, [&](void* buffer) { return H5Aread(a, t, buffer); });
        out << object << "@" << name << ": " << describe_type(t, s) << " = " << hex(bytes) << "\n";
        H5Tclose(t);
        H5Sclose(s);
        H5Aclose(a);
    }
}

inline void dump_object(file const& f, std::string const& path, std::ostringstream& out)
{
    if (f.kind(path) == H5I_GROUP) {
        out << path << ": group\n";
        dump_attributes(f, path, out);
        for (std::string const& member : f.members(path)) dump_object(f, (path == "/" ? "" : path) + "/" + member, out);
        return;
    }
    hid_t d = H5Dopen2(f.id(), path.c_str(), H5P_DEFAULT);
    must(d >= 0, "H5Dopen2");
    hid_t t = H5Dget_type(d), s = H5Dget_space(d);
    std::vector<unsigned char> const bytes =
        raw_bytes(t, s, [&](void* buffer) { return H5Dread(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer); });
    out << path << ": " << describe_type(t, s) << " = " << hex(bytes) << "\n";
    H5Tclose(t);
    H5Sclose(s);
    H5Dclose(d);
    dump_attributes(f, path, out);
}

}  // namespace dump_detail

inline std::string dump(std::string const& name)
{
    file const f(name);
    std::ostringstream out;
    dump_detail::dump_object(f, "/", out);
    return out.str();
}

}  // namespace h5test

#endif  // TESTS_SUPPORT_HDF5_DUMP_HPP
