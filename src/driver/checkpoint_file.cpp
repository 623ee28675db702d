#include "driver/checkpoint_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "alps/hdf5/archive.hpp"
#include "driver/mera_factory.hpp"
#include "tensor/serialize.hpp"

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

}  // namespace

void write_checkpoint(std::string const& path, TernaryStructure const& mera, int iteration)
{
    std::string const fresh = path + ".tmp";
    write_checkpoint_content(fresh, mera, iteration);
    publish_checkpoint(fresh, path);
}

void write_checkpoint_content(std::string const& file, TernaryStructure const& mera, int iteration)
{
    // Built in memory and written with one write: the library's many small writes of a file
    // on disk cost more than the file's whole content.
    alps::hdf5::oarchive ar(file, alps::hdf5::open_mode::in_memory);
    ar << alps::make_pvp(state_group, mera);
    ar << alps::make_pvp(iteration_entry, iteration);
    ar.close();
}

void publish_checkpoint(std::string const& fresh, std::string const& path)
{
    sync_to_disk(fresh, O_RDONLY);
    if (std::rename(fresh.c_str(), path.c_str()) != 0) system_failure("Cannot rename " + fresh + " to", path);
    sync_to_disk(directory_of(path), O_RDONLY | O_DIRECTORY);
}

PendingCheckpoint::PendingCheckpoint(std::string path, TernaryStructure const& mera, int iteration)
    : path_(std::move(path)), fresh_(path_ + ".tmp"), copy_(copy_of(mera))
{
    auto const write = [this](TernaryStructure const& network, int sweep) {
        write_checkpoint_content(fresh_, network, sweep);
        sync_to_disk(fresh_, O_RDONLY);
    };
    if (copy_) {
        try {
            written_ = std::async(std::launch::async, [this, write, iteration] {
#ifdef _OPENMP
                // Whatever this thread copies stays on it: the cores belong to the sweep.
                omp_set_num_threads(1);
#endif
                write(*copy_, iteration);
            });
            return;
        } catch (std::system_error const&) {
            // No thread to be had: written here instead.
        }
    }
    write(mera, iteration);
}

PendingCheckpoint::~PendingCheckpoint()
{
    if (written_.valid()) written_.wait();
}

void PendingCheckpoint::publish()
{
    if (written_.valid()) written_.get();
    if (std::rename(fresh_.c_str(), path_.c_str()) != 0) system_failure("Cannot rename " + fresh_ + " to", path_);
    sync_to_disk(directory_of(path_), O_RDONLY | O_DIRECTORY);
}

bool can_open(std::string const& path)
{
    std::ifstream probe(path);
    return probe.good();
}

void read_checkpoint(std::string const& path, TernaryStructure& mera, int& iteration)
{
    alps::hdf5::iarchive ar(path);
    ar >> alps::make_pvp(state_group, mera);
    ar >> alps::make_pvp(iteration_entry, iteration);
    ar.close();
}

void read_start_file(std::string const& path, TernaryStructure& mera)
{
    alps::hdf5::iarchive ar(path);
    ar >> alps::make_pvp(state_group, mera);
    ar.close();
}
