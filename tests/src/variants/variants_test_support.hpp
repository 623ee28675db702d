// What the tests of the network variants share: the settings of a network, building one
// quietly, random isometries, and the bit-exact dump of tensors built in
// a fresh process.
#ifndef MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP
#define MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/mera_config.hpp"
#include "network/leg_list.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"

namespace variants_test {

// The "params" text of a network of the given type, layers, bond dimensions and kept states.
inline std::string network_params(std::string const& type, int layers, std::string const& chi, int nT)
{
    return "type = " + type + "\nlayers = " + std::to_string(layers) + "\nchi = " + chi +
           "\nnT = " + std::to_string(nT) + "\n";
}

// A network built without its output (the disentanglers print their bond dimensions).
template <class Network>
Network quietly_built(MeraConfig& conf)
{
    testing::internal::CaptureStdout();
    Network net(conf);
    testing::internal::GetCapturedStdout();
    return net;
}

// A random isometry from three legs of dimension `below` to `up` of dimension `above`.
inline tensor<double, 4, NullGroup> random_isometry(int below, int above, std::mt19937& gen)
{
    tensor<double, 4, NullGroup> m =
        fixtures::random_tensor<4>({{downleft, below}, {downm, below}, {downright, below}, {up, above}}, gen);
    tensor<double, 4, NullGroup> u;
    tensor<double, 2, NullGroup> v;
    m.SVD<3, 1>(legs(downleft, downm, downright), legs(up), SV_TO_NONE, inner, std::vector<int>{-1}, AllCharges(), u, v,
                nullptr);
    tensor<double, 4, NullGroup> w;
    w.contraction(legs(downleft, downm, downright, inner), u, legs(inner, up), v);
    return w;
}

// One line per tensor: its leg names, dimensions and the bits of every value.
template <int R>
void dump(std::ostringstream& out, tensor<double, R, NullGroup>& t)
{
    reference::Dense const d = reference::to_dense(t);
    for (Index n : d.names) out << IndexName(n) << ' ';
    for (int dim : d.dims) out << dim << ' ';
    for (double v : d.values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out << std::hex << bits << std::dec << ' ';
    }
    out << '\n';
}

// Runs `work` in a forked child (a fresh copy of this process, whose generator has not drawn
// yet), with its standard output captured, and returns the text it produced.
inline std::string in_child(std::function<std::string()> const& work)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        testing::internal::CaptureStdout();
        std::string const text = work();
        testing::internal::GetCapturedStdout();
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
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

}  // namespace variants_test

#endif  // MERA_TESTS_VARIANTS_TEST_SUPPORT_HPP
