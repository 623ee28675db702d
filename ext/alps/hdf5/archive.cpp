#include "alps/hdf5/archive.hpp"

#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alps/hdf5/error.hpp"
#include "alps/hdf5/handle.hpp"
#include "alps/hdf5/path.hpp"

static_assert(std::is_same<hid_t, std::int64_t>::value, "the archive keeps HDF5 identifiers as int64");

namespace alps {
namespace hdf5 {

using detail::check;
using detail::handle;
using detail::native;

namespace {

// ---------------------------------------------------------------------------------------------
// Types

hid_t native_type(native kind)
{
    switch (kind) {
        case native::int_:
            return H5T_NATIVE_INT;
        case native::uint_:
            return H5T_NATIVE_UINT;
        case native::long_:
            return H5T_NATIVE_LONG;
        case native::ulong_:
            return H5T_NATIVE_ULONG;
        case native::llong_:
            return H5T_NATIVE_LLONG;
        case native::ullong_:
            return H5T_NATIVE_ULLONG;
        case native::float_:
            return H5T_NATIVE_FLOAT;
        case native::double_:
            return H5T_NATIVE_DOUBLE;
    }
    throw std::logic_error("unknown number type");
}

bool is_floating(native kind)
{
    return kind == native::float_ || kind == native::double_;
}

char const* kind_name(native kind)
{
    return is_floating(kind) ? "a floating-point number" : "an integer";
}

std::string class_name(H5T_class_t c)
{
    switch (c) {
        case H5T_INTEGER:
            return "an integer";
        case H5T_FLOAT:
            return "a floating-point number";
        case H5T_STRING:
            return "a string";
        case H5T_COMPOUND:
            return "a compound";
        case H5T_ENUM:
            return "an enumeration";
        case H5T_ARRAY:
            return "an array type";
        case H5T_VLEN:
            return "a variable-length sequence";
        default:
            return "another type";
    }
}

// Stores `value` into *out as a T, refusing what T cannot hold.
template <class T, class V>
bool assign_checked(V value, void* out)
{
    if constexpr (std::is_signed<V>::value) {
        if (value < 0 && !std::is_signed<T>::value) return false;
        if (value < 0 && static_cast<long long>(value) < static_cast<long long>(std::numeric_limits<T>::min()))
            return false;
    }
    if (value > 0 &&
        static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return false;
    T const t = static_cast<T>(value);
    std::memcpy(out, &t, sizeof t);
    return true;
}

template <class V>
bool assign_integer(native kind, V value, void* out)
{
    switch (kind) {
        case native::int_:
            return assign_checked<int>(value, out);
        case native::uint_:
            return assign_checked<unsigned int>(value, out);
        case native::long_:
            return assign_checked<long>(value, out);
        case native::ulong_:
            return assign_checked<unsigned long>(value, out);
        case native::llong_:
            return assign_checked<long long>(value, out);
        case native::ullong_:
            return assign_checked<unsigned long long>(value, out);
        default:
            break;
    }
    throw std::logic_error("not an integer type");
}

// Out-of-range integer conversions abort the transfer instead of clamping.
H5T_conv_ret_t refuse_out_of_range(H5T_conv_except_t except, hid_t, hid_t, void*, void*, void*)
{
    if (except == H5T_CONV_EXCEPT_RANGE_HI || except == H5T_CONV_EXCEPT_RANGE_LOW || except == H5T_CONV_EXCEPT_TRUNCATE)
        return H5T_CONV_ABORT;
    return H5T_CONV_UNHANDLED;
}

handle string_type(std::size_t size)
{
    handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    check(H5Tset_size(type.get(), size));
    return type;
}

// ---------------------------------------------------------------------------------------------
// Objects

enum class kind { none, group, dataset, other };

kind kind_of_open(hid_t object)
{
    switch (H5Iget_type(object)) {
        case H5I_GROUP:
            return kind::group;
        case H5I_DATASET:
            return kind::dataset;
        default:
            return kind::other;
    }
}

// The object that the link `name` of an open group leads to, opened; none when there is no
// such link or it leads to nothing.
handle open_member(hid_t group, std::string const& name)
{
    char const* const n = name.c_str();
    if (check(H5Lexists(group, n, H5P_DEFAULT)) == 0) return handle();
    if (check(H5Oexists_by_name(group, n, H5P_DEFAULT)) == 0) return handle();
    return handle(H5Oopen(group, n, H5P_DEFAULT), H5Oclose);
}

[[noreturn]] void unknown_path(std::string const& path)
{
    throw std::runtime_error("unknown path: " + path);
}

}  // namespace

namespace detail {

// The groups of the file that the archive has met, open, by absolute path. A name is looked
// up as one member of its parent group, which is mostly open already, instead of from the
// root, part by part: a stored value takes several questions about its path, and the library
// resolves every part of a full path anew each time. Unlinking a group forgets every group
// (a soft link elsewhere may have led into it); unlinking anything else changes no group.
//
// In a file that the archive made empty, the cache also knows every object there is: the
// groups it holds, the datasets it was told of (`made`) and the attributes written on them
// (`attribute_written`). A name that is none of these is then not there, and no library call
// asks. Unlinking a group ends that knowledge, and the library is asked again from then on.
//
// With `keep_datasets` (an in-memory file, which is written again and again while it stays
// open), the datasets it was told of also stay open, so that writing one of them again opens
// nothing. While a rewrite runs (`begin_rewrite`), the cache notes every object written or
// passed on the way to one, to tell whether the rewrite gave the whole file anew.
class group_cache {
public:
    group_cache(hid_t file, bool made_empty, bool keep_datasets)
        : file_(file), knows_all_(made_empty), keep_datasets_(keep_datasets)
    {
    }
    group_cache(group_cache const&) = delete;
    group_cache& operator=(group_cache const&) = delete;

    // What stands at an absolute object path. A group stays owned by the cache (valid until
    // the next unlink of a group or `close`); anything else that was found is opened in `owned`.
    struct found {
        kind what = kind::none;
        hid_t id = -1;
        handle owned;
    };

    found open(std::string const& path)
    {
        found f;
        if (hid_t const cached = cached_group(path); cached >= 0) {
            f.what = kind::group;
            f.id = cached;
            return f;
        }
        if (auto const kept = open_datasets_.find(path); kept != open_datasets_.end()) {
            f.what = kind::dataset;
            f.id = kept->second.get();
            check(H5Iinc_ref(f.id));  // `owned` is a reference of its own
            f.owned = handle(f.id, H5Oclose);
            return f;
        }
        path::parent_member const where = path::split_last(path);
        hid_t const parent = group(where.parent);
        if (parent < 0) return f;  // a path through a dataset, or through nothing, names nothing
        if (knows_all_ && datasets_.count(path) == 0) return f;
        handle object = open_member(parent, where.member);
        if (!object) return f;
        f.what = kind_of_open(object.get());
        if (f.what == kind::group) {
            f.id = remember(path, std::move(object));
        } else {
            f.id = object.get();
            f.owned = std::move(object);
        }
        return f;
    }

    // The group at an absolute path; -1 when something else, or nothing, is there.
    hid_t group(std::string const& path)
    {
        found const f = open(path);
        return f.what == kind::group ? f.id : -1;
    }

    // The group at an absolute path, made with the missing groups above it; whatever else
    // stands on the way is unlinked.
    hid_t make_group(std::string const& path)
    {
        if (rewriting_) rewritten_groups_.insert(path);
        if (hid_t const cached = cached_group(path); cached >= 0) return cached;
        path::parent_member const where = path::split_last(path);
        hid_t const parent = make_group(where.parent);
        char const* const name = where.member.c_str();
        if (knows_all_) {
            if (datasets_.count(path) > 0) {
                forget_dataset(path);
                check(H5Ldelete(parent, name, H5P_DEFAULT));
            }
        } else if (check(H5Lexists(parent, name, H5P_DEFAULT)) > 0) {
            if (check(H5Oexists_by_name(parent, name, H5P_DEFAULT)) > 0) {
                handle object(H5Oopen(parent, name, H5P_DEFAULT), H5Oclose);
                if (kind_of_open(object.get()) == kind::group) return remember(path, std::move(object));
            }
            check(H5Ldelete(parent, name, H5P_DEFAULT));  // a dataset, or a link to nothing
        }
        return remember(path, handle(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose));
    }

    // Unlinks the object at an absolute path other than the root, which is there and of the
    // given kind.
    void unlink(std::string const& path, kind what)
    {
        path::parent_member const where = path::split_last(path);
        hid_t const parent = group(where.parent);
        if (parent < 0) unknown_path(where.parent);
        if (what != kind::group) forget_dataset(path);
        check(H5Ldelete(parent, where.member.c_str(), H5P_DEFAULT));
        if (what == kind::group) {
            close();
            knows_all_ = false;
            datasets_.clear();
            attributes_.clear();
        }
    }

    // Tells the cache of a dataset just made at an absolute path, and gives it the dataset.
    void made(std::string const& path, handle dataset)
    {
        if (!knows_all_) return;
        datasets_.insert(path);
        if (keep_datasets_) open_datasets_[path] = std::move(dataset);
    }

    // Tells the cache of a dataset written again at an absolute path.
    void rewritten(std::string const& path)
    {
        if (rewriting_) rewritten_datasets_.insert(path);
    }

    // Tells the cache of an attribute `name` written on the object at an absolute path.
    void attribute_written(std::string const& object, std::string const& name)
    {
        std::string key = object + "@" + name;
        if (rewriting_) rewritten_attributes_.insert(key);
        if (knows_all_) attributes_.insert(std::move(key));
    }

    // Tells the cache of an attribute deleted from the object at an absolute path.
    void attribute_deleted(std::string const& object, std::string const& name)
    {
        attributes_.erase(object + "@" + name);
    }

    void begin_rewrite()
    {
        rewriting_ = true;
        rewritten_groups_.clear();
        rewritten_datasets_.clear();
        rewritten_attributes_.clear();
    }

    // Whether the objects written since begin_rewrite are every object of the file: every
    // dataset and attribute written again, every group on the way to one of them (or made).
    bool rewrote_everything() const
    {
        if (!rewriting_ || !knows_all_) return false;
        for (std::string const& d : datasets_)
            if (rewritten_datasets_.count(d) == 0) return false;
        for (std::string const& a : attributes_)
            if (rewritten_attributes_.count(a) == 0) return false;
        std::unordered_set<std::string> passed;  // the groups written and those above them
        for (std::string const& g : rewritten_groups_)
            for (std::string at = g; passed.insert(at).second && at != "/";) at = path::split_last(at).parent;
        for (auto const& entry : groups_)
            if (entry.first != "/" && passed.count(entry.first) == 0) return false;
        return true;
    }

    // Closes every dataset and group kept open; the first failure is thrown once all are closed.
    void close()
    {
        std::string failure;
        for (auto& entry : open_datasets_) {
            if (H5Oclose(entry.second.release()) < 0 && failure.empty()) failure = error_report();
        }
        open_datasets_.clear();
        for (auto& entry : groups_) {
            if (H5Oclose(entry.second.release()) < 0 && failure.empty()) failure = error_report();
        }
        groups_.clear();
        if (!failure.empty()) throw std::runtime_error(failure);
    }

private:
    // Closes the dataset at an absolute path if it is kept open and forgets it with its
    // attributes; the caller unlinks it.
    void forget_dataset(std::string const& path)
    {
        if (auto const kept = open_datasets_.find(path); kept != open_datasets_.end()) {
            hid_t const id = kept->second.release();
            open_datasets_.erase(kept);
            if (H5Oclose(id) < 0) throw std::runtime_error(error_report());
        }
        datasets_.erase(path);
        std::string const own = path + "@";
        for (auto it = attributes_.begin(); it != attributes_.end();)
            it = it->compare(0, own.size(), own) == 0 ? attributes_.erase(it) : std::next(it);
    }

    hid_t cached_group(std::string const& path)
    {
        auto const it = groups_.find(path);
        if (it != groups_.end()) return it->second.get();
        if (path == "/") return remember(path, handle(H5Gopen2(file_, "/", H5P_DEFAULT), H5Gclose));
        return -1;
    }

    hid_t remember(std::string const& path, handle group)
    {
        hid_t const id = group.get();
        groups_[path] = std::move(group);
        return id;
    }

    hid_t file_;
    std::unordered_map<std::string, handle> groups_;
    bool knows_all_;
    bool keep_datasets_;
    std::unordered_set<std::string> datasets_;               // while knows_all_: every dataset of the file
    std::unordered_set<std::string> attributes_;             // while knows_all_: "object@name" of every attribute
    std::unordered_map<std::string, handle> open_datasets_;  // with keep_datasets_
    bool rewriting_ = false;
    std::unordered_set<std::string> rewritten_groups_, rewritten_datasets_, rewritten_attributes_;
};

}  // namespace detail

namespace {

using detail::group_cache;

// A stored dataset or attribute, opened for reading.
class stored {
public:
    stored(group_cache& groups, std::string const& full) : path_(full)
    {
        path::object_attribute const where = path::split_attribute(full);
        group_cache::found f = groups.open(where.object);
        if (f.what == kind::none) unknown_path(where.object);
        if (!where.attribute.empty()) {
            attribute_ = handle(H5Aopen(f.id, where.attribute.c_str(), H5P_DEFAULT), H5Aclose);
        } else if (f.what != kind::dataset) {
            throw std::runtime_error(full + ": a group where a dataset was expected");
        }
        object_ = std::move(f.owned);  // the dataset (or the attribute's dataset); groups stay in the cache
    }

    bool is_attribute() const { return bool(attribute_); }
    std::string const& path() const { return path_; }

    handle type() const
    {
        return is_attribute() ? handle(H5Aget_type(attribute_.get()), H5Tclose)
                              : handle(H5Dget_type(object_.get()), H5Tclose);
    }
    handle space() const
    {
        return is_attribute() ? handle(H5Aget_space(attribute_.get()), H5Sclose)
                              : handle(H5Dget_space(object_.get()), H5Sclose);
    }
    H5T_class_t type_class() const { return check(H5Tget_class(type().get())); }

    // Number of stored entries: 1 for a scalar, 0 for a null dataspace, the product of the
    // extents otherwise.
    std::size_t count() const
    {
        handle s = space();
        return static_cast<std::size_t>(check(H5Sget_simple_extent_npoints(s.get())));
    }
    H5S_class_t space_class() const { return check(H5Sget_simple_extent_type(space().get())); }
    int rank() const { return check(H5Sget_simple_extent_ndims(space().get())); }

    // A dataset whose data were never written (a write cut short) would read as fill values.
    // Contiguous data must fill their bytes; chunked data (as a repacking tool may leave them,
    // compressed or not) must have every chunk.
    void require_written(std::size_t bytes) const
    {
        if (is_attribute() || bytes == 0) return;
        handle plist(H5Dget_create_plist(object_.get()), H5Pclose);
        H5D_layout_t const layout = H5Pget_layout(plist.get());
        bool complete = true;
        if (layout == H5D_CONTIGUOUS) {
            complete = H5Dget_storage_size(object_.get()) >= bytes;
        } else if (layout == H5D_CHUNKED) {
            // The chunks written against the chunks the extents need (the space status cannot
            // tell: compressed chunks take fewer bytes than the data).
            handle s = space();
            int const rank = check(H5Sget_simple_extent_ndims(s.get()));
            std::vector<hsize_t> extent(static_cast<std::size_t>(std::max(rank, 1)));
            std::vector<hsize_t> chunk(extent.size());
            check(H5Sget_simple_extent_dims(s.get(), extent.data(), nullptr));
            if (check(H5Pget_chunk(plist.get(), rank, chunk.data())) != rank)
                throw std::runtime_error(path_ + ": a chunked dataset without its chunk shape");
            hsize_t needed = 1;
            for (int k = 0; k < rank; ++k) {
                if (chunk[k] == 0) throw std::runtime_error(path_ + ": a chunked dataset without its chunk shape");
                needed *= (extent[k] + chunk[k] - 1) / chunk[k];
            }
            hsize_t written = 0;
            check(H5Dget_num_chunks(object_.get(), s.get(), &written));
            complete = written >= needed;
        }
        if (!complete) throw std::runtime_error(path_ + ": the stored data are incomplete");
    }

    void read(hid_t memory_type, void* buffer, hid_t transfer) const
    {
        if (is_attribute())
            check(H5Aread(attribute_.get(), memory_type, buffer));
        else
            check(H5Dread(object_.get(), memory_type, H5S_ALL, H5S_ALL, transfer, buffer));
    }

private:
    std::string path_;
    handle object_;
    handle attribute_;
};

// The step by which the memory of an in-memory file grows.
constexpr std::size_t image_increment = std::size_t(1) << 20;

// The bytes of an open file, as the library would leave them on disk: it flushes the file first.
std::vector<unsigned char> file_image(hid_t file)
{
    check(H5Fflush(file, H5F_SCOPE_LOCAL));
    ssize_t const size = check(H5Fget_file_image(file, nullptr, 0));
    std::vector<unsigned char> image(static_cast<std::size_t>(size));
    if (check(H5Fget_file_image(file, image.data(), image.size())) != size)
        throw std::runtime_error("HDF5 error: the file image changed its size while it was copied");
    return image;
}

[[noreturn]] void system_failure(std::string const& what, std::string const& name, int error)
{
    throw std::runtime_error(what + " " + name + ": " + std::strerror(error));
}

// An open file descriptor, closed on leaving the scope unless `close` was called.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    descriptor(descriptor const&) = delete;
    descriptor& operator=(descriptor const&) = delete;
    ~descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes the descriptor; the error of close(2), or 0.
    int close()
    {
        int const fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Writes `bytes` as the whole content of the file `name`, made or truncated.
void write_whole_file(std::string const& name, std::vector<unsigned char> const& bytes)
{
    descriptor out(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) system_failure("Cannot create", name, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) system_failure("Cannot write", name, errno);
        done += static_cast<std::size_t>(n);
    }
    if (int const error = out.close(); error != 0) system_failure("Cannot write", name, error);
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// archive_base

archive_base::archive_base(std::string const& filename, bool writable, open_mode mode)
    : filename_(filename), in_memory_(writable && mode == open_mode::in_memory)
{
    detail::silence_library();
    hid_t file;
    bool made_empty = false;
    if (!writable) {
        file = check(H5Fopen(filename.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    } else if (mode == open_mode::update && std::filesystem::exists(filename)) {
        file = check(H5Fopen(filename.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    } else if (in_memory_) {
        handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
        check(H5Pset_fapl_core(access.get(), image_increment, 0));  // no file behind it
        file = check(H5Fcreate(filename.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()));
        made_empty = true;
    } else {
        file = check(H5Fcreate(filename.c_str(), mode == open_mode::replace ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT,
                               H5P_DEFAULT));
        made_empty = true;
    }
    file_ = file;
    try {
        handle transfer(H5Pcreate(H5P_DATASET_XFER), H5Pclose);
        check(H5Pset_type_conv_cb(transfer.get(), refuse_out_of_range, nullptr));
        groups_ = std::make_unique<detail::group_cache>(file_, made_empty, in_memory_);
        // The archive owns it from here on; close() releases it.
        transfer_ = transfer.release();
    } catch (...) {
        H5Fclose(file_);
        throw;
    }
}

archive_base::~archive_base()
{
    if (!is_open()) return;
    try {
        finish(!in_memory_);
    } catch (std::exception const& e) {
        // A file that cannot be closed may not hold what was written: stop at once.
        std::cerr << e.what() << std::endl;
        std::abort();
    }
}

void archive_base::close()
{
    finish(true);
}

void archive_base::finish(bool write_out)
{
    if (!is_open()) return;
    hid_t const file = file_;
    file_ = -1;
    // Every object of the file is closed before the file, or the library keeps it open.
    std::string failure;
    try {
        groups_->close();
    } catch (std::runtime_error const& e) {
        failure = e.what();
    }
    groups_.reset();
    if (H5Pclose(transfer_) < 0 && failure.empty()) failure = detail::error_report();
    transfer_ = -1;
    bool const write_image = in_memory_ && write_out;
    std::vector<unsigned char> image;
    if (write_image && failure.empty()) {
        try {
            image = file_image(file);
        } catch (std::runtime_error const& e) {
            failure = e.what();
        }
    }
    if (H5Fclose(file) < 0 && failure.empty()) failure = detail::error_report();
    if (!failure.empty()) throw std::runtime_error(failure);
    if (write_image) write_whole_file(filename_, image);
}

detail::group_cache& archive_base::groups() const
{
    if (!is_open()) throw std::runtime_error("HDF5 archive " + filename_ + " is closed");
    return *groups_;
}

void archive_base::set_context(std::string const& name)
{
    context_ = complete_path(name);
}

std::string archive_base::complete_path(std::string const& name) const
{
    return path::complete(context_, name);
}

bool archive_base::is_group(std::string const& name) const
{
    std::string const full = complete_path(name);
    if (!path::split_attribute(full).attribute.empty()) return false;
    return groups().open(full).what == kind::group;
}

bool archive_base::is_data(std::string const& name) const
{
    std::string const full = complete_path(name);
    if (!path::split_attribute(full).attribute.empty()) return false;
    return groups().open(full).what == kind::dataset;
}

bool archive_base::is_attribute(std::string const& name) const
{
    path::object_attribute const where = path::split_attribute(complete_path(name));
    if (where.attribute.empty()) return false;
    group_cache::found const f = groups().open(where.object);
    if (f.what == kind::none) return false;
    return check(H5Aexists(f.id, where.attribute.c_str())) > 0;
}

bool archive_base::is_null(std::string const& name) const
{
    return stored(groups(), complete_path(name)).space_class() == H5S_NULL;
}

std::vector<std::size_t> archive_base::extent(std::string const& name) const
{
    stored const s(groups(), complete_path(name));
    handle space = s.space();
    switch (check(H5Sget_simple_extent_type(space.get()))) {
        case H5S_NULL:
            return {0};
        case H5S_SCALAR:
            return {};
        default:
            break;
    }
    int const rank = check(H5Sget_simple_extent_ndims(space.get()));
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    check(H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr));
    return std::vector<std::size_t>(dims.begin(), dims.end());
}

std::size_t archive_base::member_count(std::string const& name) const
{
    std::string const full = complete_path(name);
    if (!path::split_attribute(full).attribute.empty()) unknown_path(full);
    hid_t const group = groups().group(full);
    if (group < 0) unknown_path(full);
    H5G_info_t info;
    check(H5Gget_info(group, &info));
    return static_cast<std::size_t>(info.nlinks);
}

namespace detail {

// -------------------------------------------------------------------------------------------------
// Writing

namespace {

enum class shape { scalar, null, vector };

handle make_space(shape s, std::size_t n)
{
    switch (s) {
        case shape::scalar:
            return handle(H5Screate(H5S_SCALAR), H5Sclose);
        case shape::null:
            return handle(H5Screate(H5S_NULL), H5Sclose);
        case shape::vector: {
            hsize_t const dims[1] = {static_cast<hsize_t>(n)};
            return handle(H5Screate_simple(1, dims, nullptr), H5Sclose);
        }
    }
    throw std::logic_error("unknown dataspace shape");
}

bool same_space(hid_t space, shape s, std::size_t n)
{
    H5S_class_t const c = check(H5Sget_simple_extent_type(space));
    switch (s) {
        case shape::scalar:
            return c == H5S_SCALAR;
        case shape::null:
            return c == H5S_NULL;
        case shape::vector: {
            if (c != H5S_SIMPLE || check(H5Sget_simple_extent_ndims(space)) != 1) return false;
            hsize_t dims[1];
            check(H5Sget_simple_extent_dims(space, dims, nullptr));
            return dims[0] == n;
        }
    }
    return false;
}

void write_dataset(group_cache& groups, std::string const& object, hid_t file_type, hid_t memory_type, shape s,
                   std::size_t n, void const* data)
{
    if (object == "/") throw std::runtime_error("Cannot store a dataset at the root group /");
    path::parent_member const where = path::split_last(object);
    // The path needs groups above its last part: whatever else stands there goes.
    hid_t parent = groups.make_group(where.parent);
    kind existing;
    {
        group_cache::found const there = groups.open(object);
        existing = there.what;
        if (existing == kind::dataset) {
            handle type(H5Dget_type(there.id), H5Tclose);
            handle space(H5Dget_space(there.id), H5Sclose);
            if (check(H5Tequal(type.get(), file_type)) > 0 && same_space(space.get(), s, n)) {
                if (s != shape::null) check(H5Dwrite(there.id, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data));
                groups.rewritten(object);
                return;
            }
        }
    }
    if (existing != kind::none) {
        groups.unlink(object, existing);
        if (existing == kind::group) parent = groups.make_group(where.parent);  // the cache forgot it
    }
    handle space = make_space(s, n);
    handle dataset(
        H5Dcreate2(parent, where.member.c_str(), file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        H5Dclose);
    if (s != shape::null) check(H5Dwrite(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data));
    groups.rewritten(object);
    groups.made(object, std::move(dataset));
}

void write_attribute(group_cache& groups, std::string const& object, std::string const& name, hid_t file_type,
                     hid_t memory_type, void const* data)
{
    group_cache::found const owner = groups.open(object);
    if (owner.what == kind::none) unknown_path(object);
    if (check(H5Aexists(owner.id, name.c_str())) > 0) {
        handle attribute(H5Aopen(owner.id, name.c_str(), H5P_DEFAULT), H5Aclose);
        handle type(H5Aget_type(attribute.get()), H5Tclose);
        handle space(H5Aget_space(attribute.get()), H5Sclose);
        if (check(H5Tequal(type.get(), file_type)) > 0 && same_space(space.get(), shape::scalar, 1)) {
            check(H5Awrite(attribute.get(), memory_type, data));
            groups.attribute_written(object, name);
            return;
        }
        attribute.reset();
        check(H5Adelete(owner.id, name.c_str()));
    }
    handle space = make_space(shape::scalar, 1);
    handle attribute(H5Acreate2(owner.id, name.c_str(), file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    check(H5Awrite(attribute.get(), memory_type, data));
    groups.attribute_written(object, name);
}

}  // namespace

void archive<write>::write_number(std::string const& name, native kind, void const* value)
{
    std::string const full = complete_path(name);
    path::object_attribute const where = path::split_attribute(full);
    hid_t const type = native_type(kind);
    if (where.attribute.empty())
        write_dataset(groups(), full, type, type, shape::scalar, 1, value);
    else
        write_attribute(groups(), where.object, where.attribute, type, type, value);
}

void archive<write>::write_numbers(std::string const& name, native kind, void const* data, std::size_t n)
{
    std::string const full = complete_path(name);
    path::object_attribute const where = path::split_attribute(full);
    if (!where.attribute.empty()) throw std::runtime_error(full + ": arrays are stored as datasets, not attributes");
    hid_t const type = native_type(kind);
    write_dataset(groups(), full, type, type, n == 0 ? shape::null : shape::vector, n, data);
}

void archive<write>::write(std::string const& name, std::string const& text)
{
    std::string const full = complete_path(name);
    path::object_attribute const where = path::split_attribute(full);
    // HDF5 has no string type of size 0: the empty text is a single zero byte.
    std::string const stored_text = text.empty() ? std::string(1, '\0') : text;
    handle type = string_type(stored_text.size());
    if (where.attribute.empty())
        write_dataset(groups(), full, type.get(), type.get(), shape::scalar, 1, stored_text.data());
    else
        write_attribute(groups(), where.object, where.attribute, type.get(), type.get(), stored_text.data());
}

void archive<write>::begin_rewrite()
{
    groups().begin_rewrite();
}

bool archive<write>::rewrote_everything() const
{
    return groups().rewrote_everything();
}

void archive<write>::write_image(std::string const& file)
{
    if (!in_memory_)
        throw std::logic_error("HDF5 archive " + filename_ + " is not in memory: it has no image to write");
    groups();  // throws once closed
    write_whole_file(file, file_image(file_));
}

void archive<write>::create_group(std::string const& name)
{
    std::string const full = complete_path(name);
    if (!path::split_attribute(full).attribute.empty()) throw std::runtime_error(full + ": an attribute is no group");
    groups().make_group(full);
}

void archive<write>::remove(std::string const& name)
{
    std::string const full = complete_path(name);
    path::object_attribute const where = path::split_attribute(full);
    group_cache::found const there = groups().open(where.object);
    if (there.what == kind::none) return;
    if (where.attribute.empty()) {
        if (where.object == "/") throw std::runtime_error("Cannot remove the root group /");
        groups().unlink(where.object, there.what);
    } else if (check(H5Aexists(there.id, where.attribute.c_str())) > 0) {
        check(H5Adelete(there.id, where.attribute.c_str()));
        groups().attribute_deleted(where.object, where.attribute);
    }
}

// -------------------------------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void wrong_class(stored const& s, H5T_class_t found, native wanted)
{
    throw std::runtime_error(s.path() + ": " + class_name(found) + " stored where " + kind_name(wanted) +
                             " was expected");
}

// Reads an integer of the stored width and sign as V, then narrows it to `kind`.
template <class V>
void read_integer(stored const& s, hid_t memory_type, native kind, void* value, hid_t transfer)
{
    V v = 0;
    s.read(memory_type, &v, transfer);
    if (!assign_integer(kind, v, value))
        throw std::runtime_error(s.path() + ": the stored value " + std::to_string(v) + " is out of range");
}

}  // namespace

void archive<read>::read_number(std::string const& name, native kind, void* value) const
{
    stored const s(groups(), complete_path(name));
    H5T_class_t const c = s.type_class();
    if (s.space_class() != H5S_SCALAR)
        throw std::runtime_error(s.path() + ": " + std::to_string(s.count()) +
                                 " entries stored where a single value was expected");
    if (is_floating(kind) ? c != H5T_FLOAT : c != H5T_INTEGER) wrong_class(s, c, kind);
    s.require_written(1);
    if (is_floating(kind))
        s.read(native_type(kind), value, transfer_);
    else if (check(H5Tget_sign(s.type().get())) == H5T_SGN_NONE)
        read_integer<unsigned long long>(s, H5T_NATIVE_ULLONG, kind, value, transfer_);
    else
        read_integer<long long>(s, H5T_NATIVE_LLONG, kind, value, transfer_);
}

namespace {

// The entries of a one-dimensional array (0 for a null dataspace).
std::size_t stored_entries(stored const& s)
{
    if (s.is_attribute()) throw std::runtime_error(s.path() + ": arrays are stored as datasets, not attributes");
    H5S_class_t const c = s.space_class();
    if (c == H5S_NULL) return 0;
    if (c != H5S_SIMPLE || s.rank() != 1) throw std::runtime_error(s.path() + ": a one-dimensional array was expected");
    return s.count();
}

}  // namespace

std::size_t archive<read>::array_count(std::string const& name) const
{
    return stored_entries(stored(groups(), complete_path(name)));
}

namespace {

// What read_numbers refuses: another number of entries, another kind of number, or data that
// were never written.
void check_stored_numbers(stored const& s, native kind, std::size_t n)
{
    std::size_t const stored_count = stored_entries(s);
    if (stored_count != n) {
        if (stored_count == 0)
            throw std::runtime_error(s.path() + ": no data stored where " + std::to_string(n) +
                                     " entries were expected");
        throw std::runtime_error(s.path() + ": " + std::to_string(stored_count) + " entries stored where " +
                                 std::to_string(n) + " were expected");
    }
    if (n == 0) return;
    H5T_class_t const c = s.type_class();
    if (is_floating(kind) ? c != H5T_FLOAT : c != H5T_INTEGER) wrong_class(s, c, kind);
    s.require_written(n * check(H5Tget_size(s.type().get())));
}

}  // namespace

void archive<read>::check_numbers(std::string const& name, native kind, std::size_t n) const
{
    check_stored_numbers(stored(groups(), complete_path(name)), kind, n);
}

void archive<read>::read_numbers(std::string const& name, native kind, void* data, std::size_t n) const
{
    stored const s(groups(), complete_path(name));
    check_stored_numbers(s, kind, n);
    if (n == 0) return;
    s.read(native_type(kind), data, transfer_);
}

void archive<read>::read(std::string const& name, std::string& text) const
{
    stored const s(groups(), complete_path(name));
    handle type = s.type();
    H5T_class_t const c = check(H5Tget_class(type.get()));
    if (c != H5T_STRING)
        throw std::runtime_error(s.path() + ": " + class_name(c) + " stored where a string was expected");
    if (s.space_class() != H5S_SCALAR)
        throw std::runtime_error(s.path() + ": " + std::to_string(s.count()) +
                                 " entries stored where a single string was expected");
    if (check(H5Tis_variable_str(type.get())) > 0) {
        handle memory = string_type(H5T_VARIABLE);
        check(H5Tset_cset(memory.get(), check(H5Tget_cset(type.get()))));
        char* value = nullptr;
        s.read(memory.get(), &value, H5P_DEFAULT);
        std::string result = value ? value : "";
        handle space = s.space();
        check(H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, &value));
        text.swap(result);
        return;
    }
    std::size_t const size = check(H5Tget_size(type.get()));
    s.require_written(size);
    // Read through the stored type itself, so that the library converts (and cuts) nothing.
    std::string buffer(size, '\0');
    s.read(type.get(), &buffer[0], H5P_DEFAULT);
    if (check(H5Tget_strpad(type.get())) == H5T_STR_SPACEPAD) {
        std::size_t const end = buffer.find_last_not_of(' ');
        buffer.erase(end == std::string::npos ? 0 : end + 1);
    } else {
        std::size_t const zero = buffer.find('\0');
        if (zero != std::string::npos) buffer.erase(zero);
    }
    text.swap(buffer);
}

}  // namespace detail
}  // namespace hdf5
}  // namespace alps
