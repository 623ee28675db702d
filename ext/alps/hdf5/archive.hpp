// HDF5 archives: `alps::hdf5::oarchive` writes into an HDF5 file, `alps::hdf5::iarchive`
// reads from one. Built on the HDF5 C library (1.10) through its 1.8-compatible interface;
// files keep the library's default (earliest) format, so HDF5 1.8 readers can open them.
//
// Contract:
//  - Names. Every archive has a current group, the context ("/" after opening). A name that
//    does not begin with "/" is relative to it (see alps/hdf5/path.hpp); "x/@a" names the
//    attribute "a" of the object "x". `context_guard` makes a group current for a scope and
//    restores the previous one on leaving it, also by an exception.
//  - Stored forms (writing):
//      a number            scalar dataset (or scalar attribute) of the number's native type:
//                          int as H5T_NATIVE_INT, unsigned long as H5T_NATIVE_ULONG,
//                          double as H5T_NATIVE_DOUBLE, ...;
//      n numbers           one-dimensional dataset of n entries of the native type; for n = 0
//                          a dataset of that type with a null dataspace (H5S_NULL), no data;
//      a text              scalar dataset (or attribute) of the fixed-length string type
//                          H5T_C_S1 sized to exactly the text's length (no terminating zero),
//                          default padding (NULLTERM); the empty text, which HDF5 cannot size,
//                          is one zero byte.
//    Writing a dataset creates the missing groups on its path. Writing where an object of the
//    same type and dataspace exists overwrites its contents; any other object there (another
//    size or type, a group, or a dataset standing where the path needs a group) is unlinked
//    and made anew. An attribute needs its object to exist ("unknown path: " + the object's
//    path otherwise) and replaces an attribute of the same name.
//  - Reading. Numbers are read into the asked type from a stored type of the same kind
//    (integers from integers of any width and sign, floating-point from floating-point); a
//    value that does not fit is an error, never clamped. A scalar read needs a scalar
//    dataspace. An array read into caller memory needs exactly the asked number of entries
//    (a null dataspace is 0 entries); a std::vector read takes the stored count, and is sized
//    only after its entries are found complete. Data never written (contiguous storage short
//    of the data, a chunked dataset without all its chunks) are "the stored data are
//    incomplete", never fill values. Texts are read from fixed-length strings of any padding,
//    without losing or adding a character (NULLTERM and NULLPAD end at the first zero byte,
//    SPACEPAD drops the trailing blanks), and from variable-length strings.
//  - Failures are std::runtime_error. Those of the library read "HDF5 error:" followed by its
//    error stack (HDF5 itself prints nothing); the archive's own ones name the full path:
//    "unknown path: " + path for a missing object, and texts that say what was found where
//    another form was expected. A failure to release a handle (also at close in the
//    destructor) prints the report to standard error and aborts: the file's state is then
//    unknown. `close()` closes early and reports a failure by an exception instead.
//  - Opening. `iarchive(file)` opens read-only. `oarchive(file)` opens an existing file for
//    update and creates a missing one; `oarchive(file, open_mode::replace)` always starts an
//    empty file (an existing one is truncated), for writers that build a fresh file and
//    rename it into place. `oarchive(file, open_mode::in_memory)` also starts an empty file,
//    but builds it in memory and leaves the disk alone until `close()`, which writes the whole
//    file into `file` with one write (created, or truncated and replaced): the same objects,
//    laid out as the library lays them out on disk (`write_image` does the same into a file it
//    names, and leaves the archive open). An in-memory archive destroyed without
//    `close()` (an exception on the way) writes nothing. A failure to write the file is a
//    std::runtime_error naming the file and the system's reason; the archive is closed then,
//    and what the failed write left at `file` is unspecified. The library knows an in-memory
//    file by its name: two of the same name cannot be open at once.
//  - Groups. An archive keeps the groups it has met open until it is closed, so that a name is
//    resolved from its parent group instead of from the root, part by part; in a file that it
//    made empty it also knows every object there is, and asks the library nothing about a name
//    it never wrote. An in-memory archive also keeps the datasets it made open, so that one
//    written again (a file rewritten whole, see `begin_rewrite`) opens nothing. Unlinking a
//    group through the archive forgets all of that. Changes to the file made past the archive
//    while it is open (another archive or the C library on the same file) may go unseen by it.
//  - An archive is used by one thread at a time; the HDF5 library itself is not thread-safe,
//    so no two threads use archives at once.
//
// Class values, sequences and the `make_pvp` form are in alps/hdf5/serialize.hpp, which this
// header includes.
#ifndef ALPS_HDF5_ARCHIVE_HPP
#define ALPS_HDF5_ARCHIVE_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "alps/hdf5/archive_fwd.hpp"

namespace alps {
namespace hdf5 {

enum class open_mode {
    update,    // open an existing file read-write, create a missing one
    replace,   // always start an empty file
    in_memory  // start an empty file in memory; close() writes it whole
};

namespace detail {

struct read {};
struct write {};

class group_cache;

// The number types an archive stores, and their HDF5 native types.
enum class native { int_, uint_, long_, ulong_, llong_, ullong_, float_, double_ };

template <class T>
struct native_of {
    static constexpr bool supported = false;
};
#define ALPS_HDF5_NATIVE(T, K)                    \
    template <>                                   \
    struct native_of<T> {                         \
        static constexpr bool supported = true;   \
        static constexpr native kind = native::K; \
    }
ALPS_HDF5_NATIVE(int, int_);
ALPS_HDF5_NATIVE(unsigned int, uint_);
ALPS_HDF5_NATIVE(long, long_);
ALPS_HDF5_NATIVE(unsigned long, ulong_);
ALPS_HDF5_NATIVE(long long, llong_);
ALPS_HDF5_NATIVE(unsigned long long, ullong_);
ALPS_HDF5_NATIVE(float, float_);
ALPS_HDF5_NATIVE(double, double_);
#undef ALPS_HDF5_NATIVE

template <class T>
using if_number = std::enable_if_t<native_of<std::remove_cv_t<T>>::supported, int>;

}  // namespace detail

// What both archives share: the file, the context and the queries. The free `serialize`
// overloads of this namespace are found for both archive types through this base.
class archive_base {
public:
    archive_base(archive_base const&) = delete;
    archive_base& operator=(archive_base const&) = delete;

    std::string const& filename() const { return filename_; }

    std::string const& get_context() const { return context_; }
    // Makes `name` (completed against the current context) the current group. The group need
    // not exist yet.
    void set_context(std::string const& name);
    // The absolute form of `name`.
    std::string complete_path(std::string const& name) const;

    bool is_group(std::string const& name) const;
    bool is_data(std::string const& name) const;       // a dataset
    bool is_attribute(std::string const& name) const;  // "x/@a": x exists and has attribute a
    // Whether the dataset or attribute has a null dataspace; "unknown path: " when it is
    // neither.
    bool is_null(std::string const& name) const;
    // The extents of a dataset or attribute: none for a scalar, {0} for a null dataspace.
    std::vector<std::size_t> extent(std::string const& name) const;
    // The number of links in a group.
    std::size_t member_count(std::string const& group) const;

    // Closes the file (and writes an in-memory one); later use of the archive throws.
    // Failures become exceptions here.
    void close();
    bool is_open() const { return file_ >= 0; }

protected:
    archive_base(std::string const& filename, bool writable, open_mode mode);
    ~archive_base();

    detail::group_cache& groups() const;  // the open groups of the file; throws once closed

    std::string filename_;
    std::string context_ = "/";
    std::int64_t file_ = -1;
    std::int64_t transfer_ = -1;  // property list: out-of-range conversions fail
    std::unique_ptr<detail::group_cache> groups_;
    bool in_memory_ = false;

private:
    friend class context_guard;
    // Releases everything; an in-memory file is written only when `write_out` is set.
    void finish(bool write_out);
};

namespace detail {

template <>
class archive<write> : public archive_base {
public:
    explicit archive(std::string const& filename, open_mode mode = open_mode::update)
        : archive_base(filename, true, mode)
    {
    }

    template <class T, if_number<T> = 0>
    void write(std::string const& name, T const& value)
    {
        write_number(name, native_of<std::remove_cv_t<T>>::kind, &value);
    }
    void write(std::string const& name, std::string const& text);
    void write(std::string const& name, char const* text) { write(name, std::string(text)); }
    // n numbers from `data` as a one-dimensional dataset (null dataspace for n = 0).
    template <class T, if_number<T> = 0>
    void write(std::string const& name, T const* data, std::size_t n)
    {
        write_numbers(name, native_of<std::remove_cv_t<T>>::kind, data, n);
    }
    template <class T, if_number<T> = 0>
    void write(std::string const& name, std::vector<T> const& values)
    {
        write(name, values.data(), values.size());
    }

    // Makes the group and the missing groups above it; an object of another kind standing
    // there is replaced, an existing group is left as it is.
    void create_group(std::string const& name);

    // Unlinks the object or deletes the attribute, if there is one.
    void remove(std::string const& name);

    // Rewriting a file that the archive made empty: begin_rewrite() starts noting what is
    // written; rewrote_everything() then says whether the writes since then gave every group,
    // dataset and attribute of the file anew (a group counts when something was written in
    // it), so that the file holds nothing but what they wrote.
    void begin_rewrite();
    bool rewrote_everything() const;
    // Writes an in-memory file as it stands, the whole of it with one write, into `file`
    // (created, or truncated and replaced), and leaves the archive open; failures as for
    // close(). A std::logic_error for an archive that is not in memory.
    void write_image(std::string const& file);

private:
    void write_number(std::string const& name, native kind, void const* value);
    void write_numbers(std::string const& name, native kind, void const* data, std::size_t n);
};

template <>
class archive<read> : public archive_base {
public:
    explicit archive(std::string const& filename) : archive_base(filename, false, open_mode::update) {}

    // A scalar number from a dataset or an attribute.
    template <class T, if_number<T> = 0>
    void read(std::string const& name, T& value) const
    {
        read_number(name, native_of<T>::kind, &value);
    }
    void read(std::string const& name, std::string& text) const;
    // Exactly n numbers into `data`.
    template <class T, if_number<T> = 0>
    void read(std::string const& name, T* data, std::size_t n) const
    {
        read_numbers(name, native_of<T>::kind, data, n);
    }
    // All stored numbers; a null dataspace gives an empty vector. The entries are checked
    // against their type and storage before the vector is sized, so a damaged count cannot ask
    // for more memory than the file holds data.
    template <class T, if_number<T> = 0>
    void read(std::string const& name, std::vector<T>& values) const
    {
        std::size_t const n = array_count(name);
        check_numbers(name, native_of<T>::kind, n);
        std::vector<T> result(n);
        read_numbers(name, native_of<T>::kind, result.data(), n);
        values.swap(result);
    }
    // Throws what read(name, data, n) would throw, without reading: for callers that size
    // their storage from other stored values before the read.
    template <class T, if_number<T> = 0>
    void require_numbers(std::string const& name, std::size_t n) const
    {
        check_numbers(name, native_of<T>::kind, n);
    }

private:
    void read_number(std::string const& name, native kind, void* value) const;
    void check_numbers(std::string const& name, native kind, std::size_t n) const;
    void read_numbers(std::string const& name, native kind, void* data, std::size_t n) const;
    std::size_t array_count(std::string const& name) const;
};

}  // namespace detail

// Makes a group current for the lifetime of the guard.
class context_guard {
public:
    context_guard(archive_base& ar, std::string const& name) : ar_(ar), saved_(ar.get_context())
    {
        ar.set_context(name);
    }
    context_guard(context_guard const&) = delete;
    context_guard& operator=(context_guard const&) = delete;
    ~context_guard() { ar_.context_.swap(saved_); }

private:
    archive_base& ar_;
    std::string saved_;
};

}  // namespace hdf5
}  // namespace alps

#include "alps/hdf5/serialize.hpp"

#endif  // ALPS_HDF5_ARCHIVE_HPP
