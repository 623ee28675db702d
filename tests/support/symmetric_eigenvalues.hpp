// The eigenvalues of a small dense symmetric matrix, in ascending order, by cyclic Jacobi
// rotations: a reference written here, independent of the library's LAPACK code.
#ifndef TESTS_SUPPORT_SYMMETRIC_EIGENVALUES_HPP
#define TESTS_SUPPORT_SYMMETRIC_EIGENVALUES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace reference {

// `a` holds the n x n matrix row by row; only its symmetric part is meant to be read.
inline std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n)
{
    if (n < 0 || a.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n))
        throw std::runtime_error("reference: eigenvalues need n * n elements");
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) off += at(i, j) * at(i, j);
        if (off < 1e-30) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (std::fabs(at(p, q)) < 1e-300) continue;
                double const theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
                double const t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double const c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {  // columns p, q
                    double const akp = at(k, p), akq = at(k, q);
                    at(k, p) = c * akp - s * akq;
                    at(k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {  // rows p, q
                    double const apk = at(p, k), aqk = at(q, k);
                    at(p, k) = c * apk - s * aqk;
                    at(q, k) = s * apk + c * aqk;
                }
            }
    }
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) w[i] = at(i, i);
    std::sort(w.begin(), w.end());
    return w;
}

}  // namespace reference

#endif  // TESTS_SUPPORT_SYMMETRIC_EIGENVALUES_HPP
