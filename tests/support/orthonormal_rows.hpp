// Gram-Schmidt for tests that need isometric tensors: `reference::orthonormalise(rows, passes)`
// makes the rows orthonormal in their order (each pass takes off the parts along earlier rows).
#ifndef TESTS_SUPPORT_ORTHONORMAL_ROWS_HPP
#define TESTS_SUPPORT_ORTHONORMAL_ROWS_HPP

#include <cmath>
#include <cstddef>
#include <vector>

namespace reference {

// Row r loses its projections on rows 0 .. r-1 `passes` times (twice is accurate to rounding),
// then is scaled to unit length. The rows must be linearly independent.
inline void orthonormalise(std::vector<std::vector<double>>& rows, int passes)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<double>& row = rows[r];
        for (int pass = 0; pass < passes; ++pass)
            for (std::size_t q = 0; q < r; ++q) {
                double dot = 0;
                for (std::size_t c = 0; c < row.size(); ++c) dot += row[c] * rows[q][c];
                for (std::size_t c = 0; c < row.size(); ++c) row[c] -= dot * rows[q][c];
            }
        double norm = 0;
        for (double x : row) norm += x * x;
        for (double& x : row) x /= std::sqrt(norm);
    }
}

}  // namespace reference

#endif  // TESTS_SUPPORT_ORTHONORMAL_ROWS_HPP
