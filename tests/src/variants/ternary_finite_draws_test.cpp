// The initial finite network is the same in every fresh process and draws its random numbers in
// the documented order: one isometry per tensor layer from the bottom, then the top tensor
// element by element. Each network is built in a forked child, whose process-wide generator has
// not drawn yet.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "network/initial_tensors.hpp"
#include "network_fixtures.hpp"
#include "reference_contraction.hpp"
#include "tensor/random.hpp"
#include "variants/ternary_finite.hpp"

namespace {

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

// Runs `work` in a forked child and returns the text it produced.
std::string in_child(std::function<std::string()> const& work)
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

TEST(TernaryFiniteInitialState, IsTheSameInEveryFreshProcessAndFollowsTheDrawOrder)
{
    fixtures::LocalBasisSize lbs(2);
    MeraConfig conf = fixtures::config_from("type = finite\nlayers = 2\nchi = 3,4\nnT = 2\n");
    auto network = [&] {
        TernaryFinite net(conf);
        std::ostringstream out;
        for (int l = 1; l <= 2; ++l) dump(out, net.get_tensor(vertex(l, 0, iso)));
        dump(out, net.get_top());
        return out.str();
    };
    std::string const first = in_child(network);
    EXPECT_EQ(first, in_child(network));

    // The same draws made by hand: an isometry per layer, then 4 * 4 * 2 plain draws for the top
    // in storage order (left, right, up; up fastest), not symmetrised.
    std::string const replay = in_child([] {
        std::ostringstream out;
        tensor<double, 4, NullGroup> w1 = make_iso(2, 3), w2 = make_iso(3, 4);
        dump(out, w1);
        dump(out, w2);
        tensor<double, 3, NullGroup> t = reference::make_tensor<3>({{left, 4}, {right, 4}, {up, 2}});
        ctarray<NullGroup::charge, 3> const c;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                for (int k = 0; k < 2; ++k) {
                    ctarray<int, 3> i;
                    i[0] = a;
                    i[1] = b;
                    i[2] = k;
                    t(c, i) = myrand<double>();
                }
        dump(out, t);
        return out.str();
    });
    EXPECT_EQ(first, replay);
}

}  // namespace
