#ifndef OPERATOR_TEST_SUPPORT_HPP
#define OPERATOR_TEST_SUPPORT_HPP

// Helpers of the model-Hamiltonian tests: small dense matrices as rows (Kronecker products,
// sums, products, their eigenvalues), reading a two-site tensor as a matrix, and parameter files
// in a scratch folder.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.hpp"
#include "symmetric_eigenvalues.hpp"
#include "tensor/tensor.hpp"

namespace op_test {

using Matrix = std::vector<std::vector<double>>;

inline Matrix zeros(std::size_t n)
{
    return Matrix(n, std::vector<double>(n, 0.0));
}

inline Matrix identity(std::size_t n)
{
    Matrix m = zeros(n);
    for (std::size_t i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

// (A x B)(i0*dB + i1, j0*dB + j1) = A(i0, j0) B(i1, j1): A acts on vertex 0, the slower index.
inline Matrix kron(Matrix const& a, Matrix const& b)
{
    std::size_t na = a.size(), nb = b.size();
    Matrix m = zeros(na * nb);
    for (std::size_t i0 = 0; i0 < na; ++i0)
        for (std::size_t j0 = 0; j0 < na; ++j0)
            for (std::size_t i1 = 0; i1 < nb; ++i1)
                for (std::size_t j1 = 0; j1 < nb; ++j1) m[i0 * nb + i1][j0 * nb + j1] = a[i0][j0] * b[i1][j1];
    return m;
}

inline Matrix operator*(Matrix const& a, Matrix const& b)
{
    std::size_t n = a.size();
    Matrix m = zeros(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j) m[i][j] += a[i][k] * b[k][j];
    return m;
}

inline Matrix operator+(Matrix a, Matrix const& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) a[i][j] += b[i][j];
    return a;
}

inline Matrix operator*(double f, Matrix a)
{
    for (auto& row : a)
        for (double& x : row) x *= f;
    return a;
}

inline Matrix transpose(Matrix const& a)
{
    Matrix t = zeros(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) t[j][i] = a[i][j];
    return t;
}

// Eigenvalues of a symmetric matrix, ascending (the Jacobi solver of symmetric_eigenvalues.hpp).
inline std::vector<double> eigenvalues(Matrix const& a)
{
    std::vector<double> values;
    for (auto const& row : a) values.insert(values.end(), row.begin(), row.end());
    return reference::symmetric_eigenvalues(values, static_cast<int>(a.size()));
}

inline ctarray<NullGroup::charge, 4> plus4()
{
    return (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
}

inline double element(tensor<double, 4, NullGroup> const& t, int a, int b, int c, int d)
{
    return t(plus4(), (ctarray<int, 0>(), a, b, c, d));
}

// The two-site tensor as the matrix M(a + d*b, c + d*e) = t(a, b, c, e).
inline Matrix as_matrix(tensor<double, 4, NullGroup> const& t, int d)
{
    Matrix m = zeros(static_cast<std::size_t>(d * d));
    for (int a = 0; a < d; ++a)
        for (int b = 0; b < d; ++b)
            for (int c = 0; c < d; ++c)
                for (int e = 0; e < d; ++e)
                    m[static_cast<std::size_t>(a + d * b)][static_cast<std::size_t>(c + d * e)] =
                        element(t, a, b, c, e);
    return m;
}

// The scratch folder of this test process, made at its first use and removed when the process
// that made it ends (a death-test child leaves it alone).
inline support::ScratchDir const& scratch()
{
    static support::ScratchDir const dir("mera-operators-");
    return dir;
}

inline std::string scratch_dir()
{
    return scratch().dir();
}

inline std::string write_file(std::string const& name, std::string const& text)
{
    scratch().write(name, text);
    return scratch().path(name);
}

inline std::string fixture_libraries()
{
    std::string dir = std::string(MERA_SOURCE_DIR) + "/tests/ext/alps/fixtures/";
    return "LATTICE_LIBRARY=\"" + dir + "lattices.xml\"\nMODEL_LIBRARY=\"" + dir + "models.xml\"\n";
}

}  // namespace op_test

#endif
