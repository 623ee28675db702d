// Dense row-major matrix over one rank-2 block.
//
// Contract:
//  - Element (row, col) lies at row*cols + col from `get()`; a matrix never shares its
//    storage with another matrix or block (copies are deep, assignment exchanges storage).
//  - New storage is not initialised.
//
// This is the minimal matrix that the tensor's matrix-view cache needs (the cache holds a
// std::vector of them); its decompositions and expression assignment are added here.
#ifndef TENSOR_TENSOR_MATRIX_HPP
#define TENSOR_TENSOR_MATRIX_HPP

#include "tensor/simple_tensor.hpp"

template <class numtype>
class tensormatrix : public simple_tensor<numtype, 2> {
  typedef simple_tensor<numtype, 2> base;

 public:
  typedef numtype value_t;

  // Empty 0 x 0 matrix without storage.
  tensormatrix() : base(BlockAllocator<numtype>(0, false)) {}

  // rows x cols over fresh storage of its own, not initialised.
  tensormatrix(int rows, int cols) : base((ctarray<int, 0>(), rows, cols), BlockAllocator<numtype>(0, false)) {}

  tensormatrix(tensormatrix const&) = default;
  tensormatrix(tensormatrix&&) noexcept = default;

  tensormatrix& operator=(tensormatrix m) noexcept {
    swap(*this, m);
    return *this;
  }

  tensormatrix& operator=(numtype v) {
    base::operator=(v);
    return *this;
  }

  int rows() const { return this->shape_[0]; }
  int cols() const { return this->shape_[1]; }
  numtype* get() const { return this->data_.get(); }
  numtype& operator()(int row, int col) { return this->data_[row * this->strides_[0] + col * this->strides_[1]]; }
  numtype const& operator()(int row, int col) const {
    return this->data_[row * this->strides_[0] + col * this->strides_[1]];
  }

  friend void swap(tensormatrix& a, tensormatrix& b) noexcept {
    swap(static_cast<base&>(a), static_cast<base&>(b));
  }
};

#endif  // TENSOR_TENSOR_MATRIX_HPP
