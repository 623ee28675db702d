// Scratch directories and whole files for tests that write to disk.
//
// Contract:
//  - `support::ScratchDir dir(prefix)`: a new empty directory under the system's temporary
//    directory, named prefix + six random characters (mkdtemp); std::runtime_error when it
//    cannot be made. It is removed with everything in it when the object goes away, by the
//    process that made it only: a forked child (a death test, a fresh-process run) that leaves
//    through exit() leaves it to its parent.
//  - `dir()` is its path; `path(name)` a file in it; `write(name, text)` creates or replaces
//    that file (std::runtime_error when it cannot); `read(name)` returns its bytes ("" if
//    missing); `exists(name)`.
//  - `support::read_file(path)` is the bytes of a file ("" if missing); `support::write_file(
//    path, text)` creates or replaces it with exactly `text` (std::runtime_error on failure).
#ifndef TESTS_SUPPORT_SCRATCH_DIR_HPP
#define TESTS_SUPPORT_SCRATCH_DIR_HPP

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace support {

inline std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(std::string const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

class ScratchDir {
public:
    explicit ScratchDir(std::string const& prefix = "mera-test-") : owner_(::getpid())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    ~ScratchDir()
    {
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string const& dir() const { return path_; }
    std::string path(std::string const& name) const { return path_ + "/" + name; }
    bool exists(std::string const& name) const { return std::filesystem::exists(path(name)); }
    void write(std::string const& name, std::string const& text) const { write_file(path(name), text); }
    std::string read(std::string const& name) const { return read_file(path(name)); }

private:
    pid_t owner_;
    std::string path_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_SCRATCH_DIR_HPP
