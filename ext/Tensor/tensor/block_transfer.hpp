// Copying one dense block into, or out of, its rectangle in a sector matrix.
//
// The block-matrix view splits a tensor's legs into row legs (`left_indices`, leg positions in
// the order the view names them) and column legs (`right_indices`). A block then occupies one
// rectangle of its sector matrix, a dense row-major array with rows of `m_stride` elements:
//
//   row    = left_idx  + multi-index of the row legs    (first listed leg slowest)
//   column = right_idx + multi-index of the column legs (first listed leg slowest)
//
// Contract of the two kernels (static members of `insert_helper`, used with N = 0):
//  - `fast_compute` (policy `StoreR2L`) copies the whole block into its rectangle. `idx_map`
//    only fixes the nesting of the loops (entry 0 outermost; entries < Rleft name row legs,
//    the others column legs); the values written do not depend on it. `left_strides` and
//    `right_strides` are the row-major products of the row and column extents.
//  - `compute` (policy `StoreL2R`) copies the rectangle back into the block, reading it row by
//    row. It advances `left_idx` by the block's row count and sets `written_right` to its
//    column count (0 when the block has no rows; the view never needs it then).
//  - Neither kernel touches a matrix element outside the rectangle, allocates, checks bounds
//    or throws. The rank, the split and the policy are template parameters, so every instance
//    is a fixed nest of R counted loops around one assignment.
#ifndef TENSOR_BLOCK_TRANSFER_HPP
#define TENSOR_BLOCK_TRANSFER_HPP

#include "tensor/ctarray.hpp"
#include "tensor/simple_tensor.hpp"

// Matrix to block.
struct StoreL2R {
    template <class T>
    static void exec(T& matrix_element, T& block_element)
    {
        block_element = matrix_element;
    }
};

// Block to matrix.
struct StoreR2L {
    template <class T>
    static void exec(T& matrix_element, T& block_element)
    {
        matrix_element = block_element;
    }
};

template <int R, int N, class numtype, int Rleft, int Rright, class Store>
struct insert_helper {
    static_assert(Rleft >= 1 && Rright >= 1 && Rleft + Rright == R, "a view has row and column legs");
    static_assert(N >= 0 && N <= R, "loop levels run from 0 to R");

    // Rectangle to block.
    template <class Block>
    static void compute(ctarray<int, R> const& val_t_shape, Block& val_t, ctarray<int, Rleft> const& left_indices,
                        ctarray<int, Rright> const& right_indices, int& left_idx, int& right_idx, numtype* matrix,
                        int m_stride, int& written_right, int scalar_val_t_idx)
    {
        if (val_t.size() <= 0) {
            written_right = 0;
            return;
        }
        ctarray<int, R> const strides = val_t.strides();
        int column = right_idx;
        written_right = 0;
        rect_to_block(val_t_shape, strides, val_t.data(), scalar_val_t_idx, left_indices, right_indices, left_idx,
                      right_idx, matrix, m_stride, column, written_right);
    }

    // Block to rectangle.
    template <class Block>
    static void fast_compute(ctarray<int, R> const& val_t_shape, Block& val_t, int scalar_val_t_idx,
                             ctarray<int, R> const& idx_map, ctarray<int, Rleft> const& left_indices,
                             ctarray<int, Rright> const& right_indices, ctarray<int, Rleft> const& left_strides,
                             ctarray<int, Rright> const& right_strides, int left_idx, int right_idx, numtype* matrix,
                             const int m_stride)
    {
        if (val_t.size() <= 0) return;
        ctarray<int, R> const strides = val_t.strides();
        block_to_rect(val_t_shape, strides, val_t.data(), scalar_val_t_idx, idx_map, left_indices, right_indices,
                      left_strides, right_strides, left_idx, right_idx, matrix, m_stride);
    }

    // Level N of `compute`: row levels first (in `left_indices` order), then column levels.
    static void rect_to_block(ctarray<int, R> const& shape, ctarray<int, R> const& strides, numtype* block, int offset,
                              ctarray<int, Rleft> const& left_indices, ctarray<int, Rright> const& right_indices,
                              int& left_idx, int right_idx, numtype* matrix, int m_stride, int& column,
                              int& written_right)
    {
        using next = insert_helper<R, (N < R ? N + 1 : R), numtype, Rleft, Rright, Store>;
        if constexpr (N == R) {
            Store::exec(matrix[left_idx * m_stride + column], block[offset]);
            ++column;
        } else if constexpr (N < Rleft) {
            const int leg = left_indices[N];
            const int extent = shape[leg], step = strides[leg];
            for (int i = 0; i < extent; ++i) {
                if constexpr (N == Rleft - 1) column = right_idx;  // each row-index combination is one matrix row
                next::rect_to_block(shape, strides, block, offset + i * step, left_indices, right_indices, left_idx,
                                    right_idx, matrix, m_stride, column, written_right);
                if constexpr (N == Rleft - 1) ++left_idx;
            }
            if constexpr (N == Rleft - 1) {
                if (extent > 0) written_right = column - right_idx;
            }
        } else {
            const int leg = right_indices[N - Rleft];
            const int extent = shape[leg], step = strides[leg];
            for (int i = 0; i < extent; ++i)
                next::rect_to_block(shape, strides, block, offset + i * step, left_indices, right_indices, left_idx,
                                    right_idx, matrix, m_stride, column, written_right);
        }
    }

    // Level N of `fast_compute`: runs over the leg that idx_map[N] names, carrying row, column
    // and block offset down.
    static void block_to_rect(ctarray<int, R> const& shape, ctarray<int, R> const& strides, numtype* block, int offset,
                              ctarray<int, R> const& idx_map, ctarray<int, Rleft> const& left_indices,
                              ctarray<int, Rright> const& right_indices, ctarray<int, Rleft> const& left_strides,
                              ctarray<int, Rright> const& right_strides, int row, int col, numtype* matrix,
                              int m_stride)
    {
        using next = insert_helper<R, (N < R ? N + 1 : R), numtype, Rleft, Rright, Store>;
        if constexpr (N == R) {
            Store::exec(matrix[row * m_stride + col], block[offset]);
        } else {
            const int j = idx_map[N];
            const bool is_row = j < Rleft;
            const int leg = is_row ? left_indices[j] : right_indices[j - Rleft];
            const int row_step = is_row ? left_strides[j] : 0;
            const int col_step = is_row ? 0 : right_strides[j - Rleft];
            const int extent = shape[leg], step = strides[leg];
            for (int i = 0; i < extent; ++i)
                next::block_to_rect(shape, strides, block, offset + i * step, idx_map, left_indices, right_indices,
                                    left_strides, right_strides, row + i * row_step, col + i * col_step, matrix,
                                    m_stride);
        }
    }
};

#endif  // TENSOR_BLOCK_TRANSFER_HPP
