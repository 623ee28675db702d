// A scratch directory of a benchmark under the system's temporary directory (TMPDIR), made
// with a unique name from `prefix` and removed with everything in it at the end.
#ifndef MERA_BENCH_SCRATCH_DIR_HPP
#define MERA_BENCH_SCRATCH_DIR_HPP

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

class ScratchDir {
public:
    explicit ScratchDir(std::string const& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    std::string file(std::string const& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace bench

#endif  // MERA_BENCH_SCRATCH_DIR_HPP
