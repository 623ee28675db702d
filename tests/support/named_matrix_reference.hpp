// Test helpers for checks that read a tensor as a plain matrix, independent of the library's
// block-matrix view.
//
// Contract:
//  - `names(a, b, ...)` is the IndexVector of the given leg names, in that order.
//  - `reference::at_names(d, legs, idx)` is the element of the dense tensor d whose leg legs[k]
//    has index idx[k] (every leg of d named once, in any order).
//  - `reference::Matrix` is a row-major dense matrix; `as_matrix(d, rows, cols)` reads d with
//    the row index the multi-index over `rows` and the column index that over `cols`, first
//    name slowest in each. `product`, `transposed`, `identity` and `max_abs_difference` are the
//    naive operations on it.
#ifndef TESTS_SUPPORT_NAMED_MATRIX_REFERENCE_HPP
#define TESTS_SUPPORT_NAMED_MATRIX_REFERENCE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "reference_contraction.hpp"

template <class... Names>
IndexVector<sizeof...(Names), Index> names(Names... n)
{
    Index const list[] = {n...};
    IndexVector<sizeof...(Names), Index> v;
    for (std::size_t k = 0; k < sizeof...(Names); ++k) v[k] = list[k];
    return v;
}

namespace reference {

inline double at_names(Dense const& d, std::vector<Index> const& legs, std::vector<int> const& idx)
{
    if (legs.size() != d.names.size() || idx.size() != legs.size())
        throw std::runtime_error("reference: at_names needs every leg once");
    std::vector<int> pos(d.names.size());
    for (std::size_t k = 0; k < legs.size(); ++k) pos[d.position(legs[k])] = idx[k];
    return d.at(pos);
}

struct Matrix {
    int rows = 0, cols = 0;
    std::vector<double> v;
    Matrix() = default;
    Matrix(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c, 0.0) {}
    double& operator()(int i, int j) { return v[static_cast<std::size_t>(i) * cols + j]; }
    double operator()(int i, int j) const { return v[static_cast<std::size_t>(i) * cols + j]; }
};

inline Matrix as_matrix(Dense const& d, std::vector<Index> const& rows, std::vector<Index> const& cols)
{
    std::vector<Index> legs = rows;
    legs.insert(legs.end(), cols.begin(), cols.end());
    std::vector<int> dims;
    for (Index n : legs) dims.push_back(d.dims[d.position(n)]);
    int m = 1, n = 1;
    for (std::size_t k = 0; k < rows.size(); ++k) m *= dims[k];
    for (std::size_t k = rows.size(); k < legs.size(); ++k) n *= dims[k];
    Matrix out(m, n);
    if (any_zero(dims)) return out;
    std::vector<int> idx(legs.size(), 0);
    do {
        int r = 0, c = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) r = r * dims[k] + idx[k];
        for (std::size_t k = rows.size(); k < legs.size(); ++k) c = c * dims[k] + idx[k];
        out(r, c) = at_names(d, legs, idx);
    } while (next_index(idx, dims));
    return out;
}

inline Matrix product(Matrix const& a, Matrix const& b)
{
    if (a.cols != b.rows) throw std::runtime_error("reference: product of mismatched matrices");
    Matrix c(a.rows, b.cols);
    for (int i = 0; i < a.rows; ++i)
        for (int k = 0; k < a.cols; ++k)
            for (int j = 0; j < b.cols; ++j) c(i, j) += a(i, k) * b(k, j);
    return c;
}

inline Matrix transposed(Matrix const& a)
{
    Matrix t(a.cols, a.rows);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) t(j, i) = a(i, j);
    return t;
}

inline Matrix identity(int n)
{
    Matrix e(n, n);
    for (int i = 0; i < n; ++i) e(i, i) = 1.0;
    return e;
}

// Largest |a - b| over all elements; infinity for different shapes.
inline double max_abs_difference(Matrix const& a, Matrix const& b)
{
    if (a.rows != b.rows || a.cols != b.cols) return INFINITY;
    double m = 0.0;
    for (std::size_t k = 0; k < a.v.size(); ++k) m = std::max(m, std::fabs(a.v[k] - b.v[k]));
    return m;
}

}  // namespace reference

#endif  // TESTS_SUPPORT_NAMED_MATRIX_REFERENCE_HPP
