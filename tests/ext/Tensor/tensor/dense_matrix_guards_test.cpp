// The dense matrix's in-place operations never leave the matrix: a non-square transpose is
// refused and the trace of a rectangular matrix reads only its leading square.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tensor/tensor_matrix.hpp"

TEST(DenseMatrixGuards, NonSquareTransposeRaisesAndTraceStaysInside)
{
    for (auto shape : {std::pair<int, int>(5, 2), std::pair<int, int>(2, 5)}) {
        tensormatrix<double> m(shape.first, shape.second);
        for (int r = 0; r < m.rows(); ++r)
            for (int c = 0; c < m.cols(); ++c) m(r, c) = 10 * r + c;
        EXPECT_THROW(m.transpose(), std::runtime_error);
        for (int r = 0; r < m.rows(); ++r)
            for (int c = 0; c < m.cols(); ++c) EXPECT_EQ(m(r, c), 10 * r + c);  // untouched
        EXPECT_EQ(m.trace(), 0.0 + 11.0);
    }
}
