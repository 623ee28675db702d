// Child processes and environment variables for tests: a function run in a fresh copy of the
// test process, waiting for a child, and an environment variable set for a scope.
//
// Contract:
//  - `support::exit_status(raw)` reads a waitpid status: the exit code of a child that exited,
//    128 + the signal number of one a signal ended, -1 otherwise.
//  - `support::wait_for(pid)` waits for the child (through EINTR) and gives its exit_status;
//    std::runtime_error when waitpid fails. `support::has_finished(pid, status)` does not wait:
//    false while the child runs, else true with `status` its exit_status.
//  - `support::output_of_child(work)` runs `work` (returning a string) in a forked child, a copy
//    of this process in which nothing after the fork has happened yet (a process-wide random
//    generator that has not drawn in the parent has not drawn there either), with the child's
//    standard output captured and dropped, and returns the string `work` returned. "no pipe"
//    when no pipe can be made, "child failed" when the child does not exit with status 0.
//  - `support::ScopedEnv var(name, value)` sets the environment variable `name` to `value` (for
//    this process and the programs it starts) and restores the former value, or its absence,
//    when it goes away.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_HPP
#define TESTS_SUPPORT_CHILD_PROCESS_HPP

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "captured_output.hpp"

namespace support {

inline int exit_status(int raw)
{
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

inline int wait_for(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return exit_status(raw);
}

inline bool has_finished(pid_t pid, int& status)
{
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) != pid) return false;
    status = exit_status(raw);
    return true;
}

template <class Work>
std::string output_of_child(Work&& work)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        stdout_of([&] { text = work(); });
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t const n = write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    return wait_for(pid) == 0 ? text : "child failed";
}

class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value) : name_(name)
    {
        char const* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) saved_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), saved_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_HPP
