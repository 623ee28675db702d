// Test helpers for HDF5 files: a small view of a file through the HDF5 C API alone
// (independent of the archive layer under test), to inspect what the archives wrote and to
// write files the archives did not make.
#ifndef TESTS_SUPPORT_HDF5_INSPECT_HPP
#define TESTS_SUPPORT_HDF5_INSPECT_HPP

#include <hdf5.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace h5test {

// Opens or creates an HDF5 file through the C API, reports how its objects are stored, reads their
// values back and writes objects of a chosen type and layout. A file object owns one file
// identifier from construction to destruction, and its methods open further identifiers for the
// length of a call. Datasets and attributes are both summed up by describe, so their records
// compare directly. The string, array and scalar dataset writers meet in write_raw, which replaces
// what stood at the path. Calls checked with must turn a failure into a std::runtime_error naming
// the C function.
inline void must(bool ok, char const* what)
{
    if (!ok) throw std::runtime_error(std::string("HDF5 C API call failed in test helper: ") + what);
}

// What a dataset or attribute holds, as the C API reports it.
struct stored_info {
    H5T_class_t type_class = H5T_NO_CLASS;
    std::size_t size = 0;
    // Keeps the error value for types that are not integers, as strpad does for types that are not
    // strings.
    H5T_sign_t sign = H5T_SGN_ERROR;
    H5T_str_t strpad = H5T_STR_ERROR;
    bool variable_string = false;
    // True when the stored type equals this machine's native type in size, byte order and sign,
    // not merely when it could be converted to it.
    bool native_int = false, native_double = false, native_ulong = false;
    H5S_class_t space = H5S_NO_CLASS;
    std::vector<hsize_t> dims;
};

// Borrows both identifiers: the caller opened them and closes them afterwards.
inline stored_info describe(hid_t type, hid_t space)
{
    stored_info r;
    r.type_class = H5Tget_class(type);
    r.size = H5Tget_size(type);
    if (r.type_class == H5T_INTEGER) r.sign = H5Tget_sign(type);
    if (r.type_class == H5T_STRING) {
        r.strpad = H5Tget_strpad(type);
        // For a variable-length string, size is the size of a pointer and says nothing about the
        // length of the text.
        r.variable_string = H5Tis_variable_str(type) > 0;
    }
    // H5Tequal gives a negative value on failure, so the test is for above zero; a bare conversion
    // to bool would count an error as equal.
    r.native_int = H5Tequal(type, H5T_NATIVE_INT) > 0;
    r.native_double = H5Tequal(type, H5T_NATIVE_DOUBLE) > 0;
    r.native_ulong = H5Tequal(type, H5T_NATIVE_ULONG) > 0;
    r.space = H5Sget_simple_extent_type(space);
    // The rank is 0 for a scalar and for a null dataspace alike; dims stays empty in both cases
    // and only the space field tells them apart.
    int const rank = H5Sget_simple_extent_ndims(space);
    if (rank > 0) {
        r.dims.resize(static_cast<std::size_t>(rank));
        H5Sget_simple_extent_dims(space, r.dims.data(), nullptr);
    }
    return r;
}

// One HDF5 file opened through the C API.
class file {
public:
    // Opens an existing file and throws when that fails. The writing methods need writable set to
    // true, or a file made by create.
    explicit file(std::string const& name, bool writable = false)
    {
        // Turns off the library's automatic printing of its error stack. The setting outlives this
        // object; failures then show only through return values.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        id_ = H5Fopen(name.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, H5P_DEFAULT);
        must(id_ >= 0, "H5Fopen");
    }
    // A new, empty file.
    static file create(std::string const& name)
    {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        // H5F_ACC_TRUNC empties a file that already has this name.
        hid_t id = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        must(id >= 0, "H5Fcreate");
        return file(id);
    }
    // The source is left with -1, which its destructor skips; otherwise both objects would close
    // the same identifier. Copying is deleted for the same reason.
    file(file&& o) noexcept : id_(o.id_) { o.id_ = -1; }
    file(file const&) = delete;
    file& operator=(file const&) = delete;
    ~file()
    {
        if (id_ >= 0) H5Fclose(id_);
    }
    // The identifier is lent: it stays owned by this object and is valid only while the object
    // lives.
    hid_t id() const { return id_; }

    // Checks the path one link at a time, because H5Lexists reports an error rather than "no" when
    // a group on the way is missing. For "/a/b" it asks for "/a" and then "/a/b", and stops at the
    // first link that is absent.
    bool exists(std::string const& path) const
    {
        std::string prefix;
        std::size_t i = 1;
        // The search starts at index 1 to pass over the leading slash. With "/a/b", the slash at 2
        // gives the prefix "/a" and i = 3; no further slash gives the whole path and i = 5, which
        // ends the loop.
        while (i <= path.size()) {
            std::size_t const slash = path.find('/', i);
            std::size_t const end = slash == std::string::npos ? path.size() : slash;
            prefix = path.substr(0, end);
            if (H5Lexists(id_, prefix.c_str(), H5P_DEFAULT) <= 0) return false;
            i = end + 1;
        }
        return true;
    }
    // Throws when nothing can be opened at path, which is why is_group and is_dataset ask exists
    // first.
    H5I_type_t kind(std::string const& path) const
    {
        hid_t o = H5Oopen(id_, path.c_str(), H5P_DEFAULT);
        must(o >= 0, "H5Oopen");
        H5I_type_t const t = H5Iget_type(o);
        H5Oclose(o);
        return t;
    }
    bool is_group(std::string const& path) const { return exists(path) && kind(path) == H5I_GROUP; }
    bool is_dataset(std::string const& path) const { return exists(path) && kind(path) == H5I_DATASET; }

    stored_info dataset(std::string const& path) const
    {
        hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        must(d >= 0, "H5Dopen2");
        // Both calls return new identifiers that closing the dataset does not release, so each is
        // closed by itself.
        hid_t t = H5Dget_type(d), s = H5Dget_space(d);
        stored_info r = describe(t, s);
        H5Tclose(t);
        H5Sclose(s);
        H5Dclose(d);
        return r;
    }
    bool has_attribute(std::string const& object, std::string const& name) const
    {
        return H5Aexists_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT) > 0;
    }
    std::vector<std::string> attribute_names(std::string const& object) const
    {
        H5O_info_t info;
        // Only the attribute count is asked for, so the other fields of info are not to be relied
        // on.
        must(H5Oget_info_by_name2(id_, object.c_str(), &info, H5O_INFO_NUM_ATTRS, H5P_DEFAULT) >= 0, "H5Oget_info");
        std::vector<std::string> names;
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            char buffer[256];
            H5Aget_name_by_idx(id_, object.c_str(), H5_INDEX_NAME, H5_ITER_INC, i, buffer, sizeof buffer, H5P_DEFAULT);
            names.push_back(buffer);
        }
        return names;
    }
    stored_info attribute(std::string const& object, std::string const& name) const
    {
        hid_t a = H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        must(a >= 0, "H5Aopen_by_name");
        hid_t t = H5Aget_type(a), s = H5Aget_space(a);
        stored_info r = describe(t, s);
        H5Tclose(t);
        H5Sclose(s);
        H5Aclose(a);
        return r;
    }
    // The library converts from the stored integer type to long long. The attribute must hold a
    // single element, since v has room for just one.
    long long attribute_integer(std::string const& object, std::string const& name) const
    {
        hid_t a = H5Aopen_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
        must(a >= 0, "H5Aopen_by_name");
        long long v = 0;
        herr_t const e = H5Aread(a, H5T_NATIVE_LLONG, &v);
        // Closed before the result is checked, so that a failed read does not leave the attribute
        // open.
        H5Aclose(a);
        must(e >= 0, "H5Aread");
        return v;
    }

    // The link names of a group, in the library's name order.
    std::vector<std::string> members(std::string const& group) const
    {
        hid_t g = H5Gopen2(id_, group.c_str(), H5P_DEFAULT);
        must(g >= 0, "H5Gopen2");
        H5G_info_t info;
        H5Gget_info(g, &info);
        std::vector<std::string> names;
        for (hsize_t i = 0; i < info.nlinks; ++i) {
            char buffer[256];
            // Name order compares characters, not numbers: links "2" and "10" come back as "10",
            // "2".
            H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, i, buffer, sizeof buffer, H5P_DEFAULT);
            names.push_back(buffer);
        }
        H5Gclose(g);
        return names;
    }
    // Where the raw data of a contiguous dataset lie (HADDR_UNDEF when it has none, as with a
    // null dataspace). Raw data are never freed while a file is written once from empty, so
    // data written later lie further on: the offsets give the order of the writes.
    haddr_t data_offset(std::string const& path) const
    {
        hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        must(d >= 0, "H5Dopen2");
        haddr_t const offset = H5Dget_offset(d);
        H5Dclose(d);
        return offset;
    }
    // Where the object's header lies (headers may reuse freed space: no order follows).
    haddr_t address(std::string const& path) const
    {
        H5O_info_t info;
        must(H5Oget_info_by_name2(id_, path.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0, "H5Oget_info");
        return info.addr;
    }

    // T must be the C++ type that memory_type describes, because H5Dread fills the buffer with
    // elements of that type, converting from the stored one. Several dimensions come back
    // flattened in row-major order: a 2 by 3 dataset gives six values.
    template <class T>
    std::vector<T> read_numbers(std::string const& path, hid_t memory_type) const
    {
        hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        must(d >= 0, "H5Dopen2");
        hid_t s = H5Dget_space(d);
        hssize_t const n = H5Sget_simple_extent_npoints(s);
        bool const null = H5Sget_simple_extent_type(s) == H5S_NULL;
        H5Sclose(s);
        // A null dataspace or an extent of 0 gives an empty vector, and no read is made.
        std::vector<T> values(null ? 0 : static_cast<std::size_t>(n));
        if (!values.empty())
            must(H5Dread(d, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0, "H5Dread");
        H5Dclose(d);
        return values;
    }
    std::vector<int> ints(std::string const& path) const { return read_numbers<int>(path, H5T_NATIVE_INT); }
    std::vector<double> doubles(std::string const& path) const { return read_numbers<double>(path, H5T_NATIVE_DOUBLE); }
    // The raw bytes of a scalar fixed-length string dataset.
    std::string string_bytes(std::string const& path) const
    {
        hid_t d = H5Dopen2(id_, path.c_str(), H5P_DEFAULT);
        must(d >= 0, "H5Dopen2");
        hid_t t = H5Dget_type(d);
        // The buffer has the full stored size and the read uses the file's own type, so padding is
        // kept: "abc" stored in 8 bytes comes back as 8 bytes.
        std::string bytes(H5Tget_size(t), '\0');
        herr_t const e = H5Dread(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, &bytes[0]);
        H5Tclose(t);
        H5Dclose(d);
        must(e >= 0, "H5Dread");
        return bytes;
    }

    // Writers for files the archives did not make.
    void write_string(std::string const& path, std::string const& bytes, std::size_t size, H5T_str_t pad)
    {
        hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, size);
        H5Tset_strpad(t, pad);
        std::string buffer = bytes;
        // Cuts or fills with zero bytes to exactly size: "abc" becomes "ab" for size 2 and gains
        // two zero bytes for size 5. The pad argument only sets what the type declares; it does
        // not change the fill.
        buffer.resize(size, '\0');
        write_raw(path, t, H5Screate(H5S_SCALAR), buffer.data());
        H5Tclose(t);
    }
    void write_variable_string(std::string const& path, std::string const& text)
    {
        hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, H5T_VARIABLE);
        char const* p = text.c_str();
        // For a variable-length string the library expects the address of a char pointer, hence
        // &p. The text ends at its first zero byte.
        write_raw(path, t, H5Screate(H5S_SCALAR), &p);
        H5Tclose(t);
    }
    // The given type serves both in the file and in memory, so it must describe T; no conversion
    // takes place.
    template <class T>
    void write_array(std::string const& path, hid_t type, std::vector<T> const& values, bool null_if_empty = true)
    {
        hsize_t const n = values.size();
        // Chooses between two ways of storing nothing: a null dataspace, or with null_if_empty
        // false a one-dimensional one of extent 0. Three values give the extent 3.
        hid_t s = (n == 0 && null_if_empty) ? H5Screate(H5S_NULL) : H5Screate_simple(1, &n, nullptr);
        write_raw(path, type, s, values.data());
    }
    template <class T>
    void write_scalar(std::string const& path, hid_t type, T value)
    {
        write_raw(path, type, H5Screate(H5S_SCALAR), &value);
    }
    template <class T>
    void write_attribute(std::string const& object, std::string const& name, hid_t type, T value)
    {
        // The result is ignored on purpose, as the attribute may not exist yet. Without the
        // deletion, creating a name already in use would fail. The object itself must exist.
        H5Adelete_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT);
        hid_t s = H5Screate(H5S_SCALAR);
        hid_t a = H5Acreate_by_name(id_, object.c_str(), name.c_str(), type, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        must(a >= 0, "H5Acreate_by_name");
        must(H5Awrite(a, type, &value) >= 0, "H5Awrite");
        H5Aclose(a);
        H5Sclose(s);
    }
    void write_string_attribute(std::string const& object, std::string const& name, std::string const& bytes,
                                std::size_t size, H5T_str_t pad)
    {
        H5Adelete_by_name(id_, object.c_str(), name.c_str(), H5P_DEFAULT);
        hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, size);
        H5Tset_strpad(t, pad);
        std::string buffer = bytes;
        // The same cut or zero fill as in write_string, so that H5Awrite finds size bytes to read.
        buffer.resize(size, '\0');
        hid_t s = H5Screate(H5S_SCALAR);
        hid_t a = H5Acreate_by_name(id_, object.c_str(), name.c_str(), t, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        must(a >= 0, "H5Acreate_by_name");
        must(H5Awrite(a, t, buffer.data()) >= 0, "H5Awrite");
        H5Aclose(a);
        H5Sclose(s);
        H5Tclose(t);
    }
    void remove(std::string const& path) { must(H5Ldelete(id_, path.c_str(), H5P_DEFAULT) >= 0, "H5Ldelete"); }
    // A one-dimensional dataset of n doubles that is never written (contiguous storage is then
    // never allocated).
    void declare_doubles(std::string const& path, hsize_t n)
    {
        hid_t s = H5Screate_simple(1, &n, nullptr);
        // Unlike write_raw, this makes no groups and replaces nothing: the parent group must exist
        // and the path must be free.
        hid_t d = H5Dcreate2(id_, path.c_str(), H5T_NATIVE_DOUBLE, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        must(d >= 0, "H5Dcreate2");
        H5Dclose(d);
        H5Sclose(s);
    }
    // `values` as a chunked dataset (as a repacking tool leaves it), compressed when `deflate`
    // is set, of which only the first `written` entries are written.
    void write_chunked(std::string const& path, std::vector<double> const& values, hsize_t chunk, hsize_t written,
                       bool deflate)
    {
        hsize_t const n = values.size();
        hid_t s = H5Screate_simple(1, &n, nullptr);
        hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        // The deflate filter works on chunks only, so the chunked layout is set whether or not
        // compression follows.
        must(H5Pset_chunk(plist, 1, &chunk) >= 0, "H5Pset_chunk");
        if (deflate) must(H5Pset_deflate(plist, 6) >= 0, "H5Pset_deflate");
        hid_t d = H5Dcreate2(id_, path.c_str(), H5T_NATIVE_DOUBLE, s, H5P_DEFAULT, plist, H5P_DEFAULT);
        must(d >= 0, "H5Dcreate2");
        hsize_t const start = 0;
        hid_t memory = H5Screate_simple(1, &written, nullptr);
        // Selects the first written entries in the file to match the memory space. With 10 values,
        // chunk 4 and written 5, entries 0 to 4 are stored, touching two chunks, and entries 5 to
        // 9 read back as the default fill value 0. A written beyond the number of values makes the
        // write fail.
        must(H5Sselect_hyperslab(s, H5S_SELECT_SET, &start, nullptr, &written, nullptr) >= 0, "H5Sselect_hyperslab");
        must(H5Dwrite(d, H5T_NATIVE_DOUBLE, memory, s, H5P_DEFAULT, values.data()) >= 0, "H5Dwrite");
        H5Sclose(memory);
        H5Dclose(d);
        H5Pclose(plist);
        H5Sclose(s);
    }

private:
    // Takes over an identifier that is already open; create uses it to hand its new file to an
    // object.
    explicit file(hid_t id) : id_(id) {}

    // Replaces whatever is at path by a dataset of the given type and space (the space is
    // consumed); the groups above are made.
    void write_raw(std::string const& path, hid_t type, hid_t space, void const* data)
    {
        // Creating a dataset at a name in use would fail, so the old link goes first. If path
        // names a group, what is reachable only through it goes too.
        if (exists(path)) remove(path);
        hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
        H5Pset_create_intermediate_group(lcpl, 1);
        hid_t d = H5Dcreate2(id_, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        H5Pclose(lcpl);
        must(d >= 0, "H5Dcreate2");
        // A null dataspace has no elements, so there is nothing to write and data is not looked
        // at.
        if (H5Sget_simple_extent_type(space) != H5S_NULL)
            must(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0, "H5Dwrite");
        H5Dclose(d);
        H5Sclose(space);
    }

    hid_t id_ = -1;
};

// Identifiers the library still has open, over all files (0 when everything was released).
inline ssize_t open_identifiers()
{
    // H5F_OBJ_ALL as the file argument means all open files. Dataspaces and property lists belong
    // to no file and are not in the count.
    return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
}

// Cuts a file to its first `bytes` bytes.
inline void truncate_file(std::string const& name, std::uintmax_t bytes)
{
    // A size above the present one would lengthen the file instead; a failure throws
    // std::filesystem::filesystem_error.
    std::filesystem::resize_file(name, bytes);
}

}  // namespace h5test

#endif  // TESTS_SUPPORT_HDF5_INSPECT_HPP
