// Running the built program `mera` in a scratch directory, for the end-to-end tests.
//
// Contract:
//  - `ScratchDir`: a support::ScratchDir (scratch_dir.hpp) named "mera-e2e-...".
//  - `run_program(dir)` runs ${MERA_BINARY_DIR}/mera with `dir` as working directory, standard
//    input closed, standard output and standard error captured into "stdout.txt" and
//    "stderr.txt" there (replaced on each run), and waits for it. OMP_NUM_THREADS is 2 unless
//    the environment sets it. The result holds the exit status (128 + signal number when a
//    signal ended it) and both outputs.
//  - `start_program(dir)` starts it the same way and returns the process id without waiting;
//    `wait_program(pid)` waits and gives the status (support::wait_for).
//  - `lines_of(text)`, `lines_starting(text, prefix)`: the text's lines, all or those that
//    begin with `prefix`. `value_after(line, prefix)` reads the number after the prefix.
//  - `numbers_in(text)`: the white-space separated numbers that `text` starts with;
//    `has_value_near(values, target, tolerance)`: whether one of them is that close.
//  - `last_value(dir, key)`: the number after `key` on the last line of measurements.dat in
//    `dir` that starts with `key` (std::runtime_error when there is none).
//  - Model files: `ising_model()` is the critical transverse-field Ising bond (the ALPS spin
//    model with Jz = -4, Gamma = 1 on two sites: -sz sz - (sx1 + sx2)/2, a per-site field of 1 in
//    the chain), `heisenberg_model()` the spin-1/2 Heisenberg bond S.S.
#ifndef TESTS_E2E_MERA_PROCESS_HPP
#define TESTS_E2E_MERA_PROCESS_HPP

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "scratch_dir.hpp"

namespace e2e {

// The end-to-end tests' scratch directories carry their own prefix.
class ScratchDir : public support::ScratchDir {
public:
    ScratchDir() : support::ScratchDir("mera-e2e-") {}
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string program_path()
{
    return std::string(MERA_BINARY_DIR) + "/mera";
}

inline pid_t start_program(std::string const& dir)
{
    std::string const program = program_path();
    std::string const out = dir + "/stdout.txt";
    std::string const err = dir + "/stderr.txt";
    // The child truncates these only once it runs; one killed before that must not leave the
    // previous start's output behind to be read as its own.
    std::remove(out.c_str());
    std::remove(err.c_str());
    pid_t const pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (chdir(dir.c_str()) != 0) _exit(121);
        int const in_fd = open("/dev/null", O_RDONLY);
        int const out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int const err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(122);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        setenv("OMP_NUM_THREADS", "2", 0);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(123);
    }
    return pid;
}

inline int wait_program(pid_t pid)
{
    return support::wait_for(pid);
}

inline RunResult run_program(ScratchDir const& dir)
{
    RunResult result;
    result.status = wait_program(start_program(dir.dir()));
    result.out = dir.read("stdout.txt");
    result.err = dir.read("stderr.txt");
    return result;
}

inline std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> lines_starting(std::string const& text, std::string const& prefix)
{
    std::vector<std::string> found;
    for (std::string const& line : lines_of(text))
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

inline double value_after(std::string const& line, std::string const& prefix)
{
    if (line.compare(0, prefix.size(), prefix) != 0) throw std::runtime_error("'" + line + "' lacks " + prefix);
    return std::stod(line.substr(prefix.size()));
}

// The numbers at the start of `text`, separated by white space, up to the first that is none.
inline std::vector<double> numbers_in(std::string const& text)
{
    std::istringstream in(text);
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

inline bool has_value_near(std::vector<double> const& values, double target, double tolerance)
{
    for (double v : values)
        if (std::fabs(v - target) <= tolerance) return true;
    return false;
}

// The number after `key` on the last line of the run's measurements.dat that starts with it.
inline double last_value(ScratchDir const& dir, std::string const& key)
{
    std::vector<std::string> const lines = lines_starting(dir.read("measurements.dat"), key);
    if (lines.empty()) throw std::runtime_error("no " + key + "line");
    return value_after(lines.back(), key);
}

inline std::string ising_model()
{
    return "MODEL = \"spin\"\nLATTICE = \"open chain lattice\"\nL = 2\nJz = -4\nJxy = 0\nGamma = 1\n";
}

inline std::string heisenberg_model()
{
    return "MODEL = \"spin\"\nLATTICE = \"dimer\"\nJ = 1\n";
}

}  // namespace e2e

#endif  // TESTS_E2E_MERA_PROCESS_HPP
