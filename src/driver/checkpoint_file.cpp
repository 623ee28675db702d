#include "driver/checkpoint_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "alps/hdf5/archive.hpp"
#include "driver/mera_factory.hpp"
#include "tensor/serialize.hpp"
#include "tensor/thread_team.hpp"

namespace {

char const* const state_group = "/State";
char const* const iteration_entry = "/iteration";

[[noreturn]] void system_failure(std::string const& what, std::string const& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Flushes a file or directory to the storage device.
void sync_to_disk(std::string const& path, int flags)
{
    int const fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) system_failure("Cannot open", path);
    if (::fsync(fd) != 0) {
        int const saved = errno;
        ::close(fd);
        errno = saved;
        system_failure("Cannot flush", path);
    }
    ::close(fd);
}

std::string directory_of(std::string const& path)
{
    std::string::size_type const slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The flushed file `fresh` takes the place of `path`, and the directory is flushed.
void rename_into_place(std::string const& fresh, std::string const& path)
{
    if (std::rename(fresh.c_str(), path.c_str()) != 0) system_failure("Cannot rename " + fresh + " to", path);
    sync_to_disk(directory_of(path), O_RDONLY | O_DIRECTORY);
}

// The file at `path` opened for reading, to be held across its replacement by a rename, where
// its file system frees a file whose last name is gone only when the file is closed and lets it
// be replaced while it is open; else (and when it cannot be opened) -1.
int open_to_outlive_its_name(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct statfs system;
    constexpr long ext = 0xEF53, xfs = 0x58465342, btrfs = 0x9123683E;
    if (::fstatfs(fd, &system) == 0) {
        long const type = static_cast<long>(system.f_type);
        if (type == ext || type == xfs || type == btrfs) return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace

void CheckpointImage::HeldFile::reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void write_checkpoint(std::string const& path, TernaryStructure const& mera, int iteration)
{
    std::string const fresh = path + ".tmp";
    write_checkpoint_content(fresh, mera, iteration);
    publish_checkpoint(fresh, path);
}

namespace {

using KeptFile = std::unique_ptr<alps::hdf5::oarchive>;

// "/State" with the tensor layers of `layers` and then the rest of the network that `rest()`
// gives, then "/iteration", into `ar`; false when `rest()` gives none.
bool write_state(alps::hdf5::oarchive& ar, TernaryStructure const& layers,
                 std::function<TernaryStructure const*()> const& rest, int iteration)
{
    {
        alps::hdf5::context_guard in_state(ar, state_group);
        layers.serialize_layers(ar);
        TernaryStructure const* const rest_of = rest();
        if (!rest_of) return false;
        rest_of->serialize_rest(ar);
    }
    ar << alps::make_pvp(iteration_entry, iteration);
    return true;
}

// The content of a checkpoint: "/State" with the tensor layers of `layers` and then the rest
// of the network that `rest()` gives once it is there (`layers` itself, or a later copy whose
// layers are the same), then "/iteration". A null `rest()` gives up before anything is written
// to the file; the result says whether it was written. With `kept` (a CheckpointImage's file),
// the values are first written over those of the kept file, which is taken when that wrote all
// of it again; the file then built anew is kept in its place.
bool write_content(std::string const& file, TernaryStructure const& layers,
                   std::function<TernaryStructure const*()> const& rest, int iteration, KeptFile* kept = nullptr)
{
    // rest() is asked once: it may wait for the rest to be made.
    bool asked = false;
    TernaryStructure const* rest_of = nullptr;
    std::function<TernaryStructure const*()> const rest_once = [&] {
        if (!asked) rest_of = rest();
        asked = true;
        return rest_of;
    };
    if (kept && *kept) {
        bool whole = false;
        try {
            (*kept)->begin_rewrite();
            if (!write_state(**kept, layers, rest_once, iteration)) {
                kept->reset();  // half rewritten: dropped
                return false;
            }
            whole = (*kept)->rewrote_everything();
        } catch (std::exception const&) {
            // The kept file in an unknown state: built anew below, which meets the same
            // failure again if it is not the kept file's.
        }
        if (whole) {
            (*kept)->write_image(file);
            return true;
        }
        kept->reset();
    }
    // Built in memory and written with one write: the library's many small writes of a file
    // on disk cost more than the file's whole content.
    auto ar = std::make_unique<alps::hdf5::oarchive>(file, alps::hdf5::open_mode::in_memory);
    if (!write_state(*ar, layers, rest_once, iteration)) return false;  // the unclosed in-memory file is dropped
    if (!kept) {
        ar->close();
        return true;
    }
    ar->write_image(file);
    *kept = std::move(ar);
    return true;
}

}  // namespace

void write_checkpoint_content(std::string const& file, TernaryStructure const& mera, int iteration)
{
    write_content(
        file, mera, [&mera] { return &mera; }, iteration);
}

void publish_checkpoint(std::string const& fresh, std::string const& path)
{
    sync_to_disk(fresh, O_RDONLY);
    rename_into_place(fresh, path);
}

CheckpointImage::CheckpointImage() = default;

CheckpointImage::~CheckpointImage() = default;

PendingCheckpoint::PendingCheckpoint(std::string path, TernaryStructure const& mera, int iteration,
                                     CheckpointImage* image)
    : path_(std::move(path)), fresh_(path_ + ".tmp"), iteration_(iteration), image_(image)
{
    begin_whole(mera);
}

PendingCheckpoint::PendingCheckpoint(std::string path, TernaryStructure const& mera, int iteration, LayersFirst,
                                     CheckpointImage* image)
    : path_(std::move(path)), fresh_(path_ + ".tmp"), iteration_(iteration), image_(image), layers_(copy_of(mera))
{
    if (!layers_) return;  // begun whole when the rest is made
    rest_pending_ = true;
    std::future<bool> rest_ready = rest_given_.get_future();
    if (start([this, ready = std::move(rest_ready)]() mutable {
            // A core lent while the file is built, not while the thread waits for the rest.
            std::optional<CoreLoan> loan(std::in_place);
            close_replaced();
            return write_content(
                fresh_, *layers_,
                [&] {
                    loan.reset();
                    bool const given = ready.get();
                    loan.emplace();
                    return given ? rest_copy_.get() : nullptr;
                },
                iteration_, kept_file());
        })) {
        begun_ = true;
        return;
    }
    rest_pending_ = false;  // no thread to be had: begun whole when the rest is made
    layers_.reset();
}

PendingCheckpoint::~PendingCheckpoint()
{
    if (rest_pending_) rest_given_.set_value(false);
    if (written_.valid()) written_.wait();
}

void PendingCheckpoint::rest_made(TernaryStructure const& mera)
{
    if (!rest_pending_) {
        if (!begun_) begin_whole(mera);
        return;
    }
    rest_copy_ = copy_of(mera);
    rest_pending_ = false;
    rest_given_.set_value(true);
}

void PendingCheckpoint::publish()
{
    if (!begun_ || rest_pending_)
        throw std::logic_error("A checkpoint begun with its layers is published before the rest is made.");
    if (written_.valid()) written_.get();  // the file, flushed
    if (!image_) {
        rename_into_place(fresh_, path_);
        return;
    }
    // The replaced checkpoint is freed by the next writer, which closes it (see the header).
    CheckpointImage::HeldFile replaced;
    replaced.reset(open_to_outlive_its_name(path_));
    rename_into_place(fresh_, path_);
    image_->replaced_.reset(replaced.release());
}

void PendingCheckpoint::close_replaced() const
{
    if (image_) image_->replaced_.reset();
}

void PendingCheckpoint::begin_whole(TernaryStructure const& mera)
{
    layers_ = copy_of(mera);
    auto const write_copy = [this] {
        CoreLoan loan;  // while the file is built; the flush after it only waits
        close_replaced();
        TernaryStructure const& copy = *layers_;
        return write_content(
            fresh_, copy, [&copy] { return &copy; }, iteration_, kept_file());
    };
    if (!layers_ || !start(write_copy)) {
        // A network copy_of does not know, or no thread to be had: written here instead.
        close_replaced();
        write_content(
            fresh_, mera, [&mera] { return &mera; }, iteration_, kept_file());
        sync_to_disk(fresh_, O_RDONLY);
    }
    begun_ = true;
}

std::unique_ptr<alps::hdf5::oarchive>* PendingCheckpoint::kept_file() const
{
    return image_ ? &image_->kept_ : nullptr;
}

template <class Write>
bool PendingCheckpoint::start(Write write)
{
    try {
        written_ = std::async(std::launch::async, [this, write = std::move(write)]() mutable {
#ifdef _OPENMP
            // Whatever this thread copies stays on it: the cores belong to the sweep.
            omp_set_num_threads(1);
#endif
            if (write()) sync_to_disk(fresh_, O_RDONLY);
        });
        return true;
    } catch (std::system_error const&) {
        return false;
    }
}

bool can_open(std::string const& path)
{
    std::ifstream probe(path);
    return probe.good();
}

bool opens_if_present(std::string const& path)
{
    if (can_open(path)) return true;
    // Ask the system why: only "no such name" means there is nothing to resume from. lstat, so
    // that a link whose target is gone counts as present.
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return false;
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int const reason = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(path + " is there but cannot be opened" +
                             (reason ? std::string(": ") + std::strerror(reason) : std::string()) +
                             ". The run does not start afresh over it.");
}

void read_checkpoint(std::string const& path, TernaryStructure& mera, int& iteration)
{
    alps::hdf5::iarchive ar(path);
    ar >> alps::make_pvp(state_group, mera);
    int stored = 0;
    ar >> alps::make_pvp(iteration_entry, stored);
    ar.close();
    // Sweeps are numbered from 0, and the next sweep's number must still be an int.
    if (stored < 0 || stored == std::numeric_limits<int>::max())
        throw std::runtime_error(std::string(iteration_entry) + ": the stored sweep number " + std::to_string(stored) +
                                 " is out of range");
    iteration = stored;
}

void read_start_file(std::string const& path, TernaryStructure& mera)
{
    alps::hdf5::iarchive ar(path);
    ar >> alps::make_pvp(state_group, mera);
    ar.close();
}
