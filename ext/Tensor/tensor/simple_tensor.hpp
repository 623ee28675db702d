// One dense block: a row-major array of rank R over block storage.
//
// Contract:
//  - Row-major, last index fastest: strides_[R-1] = 1, strides_[k] = strides_[k+1]*shape_[k+1];
//    element (i0..iR-1) lies at sum ik*strides_[k] from the region start `data()`.
//  - A block made from a shape uses the handle's region as it is when the sizes agree (no
//    allocation, contents kept) and otherwise takes fresh storage through `reset`, which a
//    shared handle refuses ("Cannot reset shared BlockAllocator.").
//  - Copies are deep: a copy owns fresh, unshared storage of exactly its size. Assignment is
//    copy-and-swap, so assigning a temporary moves storage instead of elements. `swap` and
//    moves exchange handles and never touch an element.
//  - `resize` always replaces the storage (contents are lost) and sets the new shape first,
//    so a refused resize of a shared block leaves the new shape in place.
//  - New storage is not initialised.
//  - Element counts are int. A shape whose element count (or a stride) does not fit in an
//    int is rejected with std::runtime_error instead of wrapping around.
#ifndef TENSOR_SIMPLE_TENSOR_HPP
#define TENSOR_SIMPLE_TENSOR_HPP

#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

#include "alps/hdf5/archive_fwd.hpp"
#include "tensor/allocators.hpp"
#include "tensor/ctarray.hpp"

namespace tensor_detail {

// a * b for element counts, refusing results beyond INT_MAX.
inline int checked_count_product(int a, int b)
{
    long long const p = static_cast<long long>(a) * static_cast<long long>(b);
    if (p > INT_MAX || p < INT_MIN)
        throw std::runtime_error("Element count " + std::to_string(p) + " exceeds the int range of tensor sizes.");
    return static_cast<int>(p);
}

// a + b for element counts, refusing results beyond INT_MAX.
inline int checked_count_sum(int a, int b)
{
    long long const s = static_cast<long long>(a) + static_cast<long long>(b);
    if (s > INT_MAX || s < INT_MIN)
        throw std::runtime_error("Element count " + std::to_string(s) + " exceeds the int range of tensor sizes.");
    return static_cast<int>(s);
}

}  // namespace tensor_detail

template <class numtype, int R, class SymmGroup>
class tensor;

template <class numtype, int R>
class simple_tensor {
public:
    // An empty block on an empty unshared handle.
    simple_tensor() : data_(0, false) {}

    // An empty block over the handle a: shape and strides 0, nothing allocated.
    explicit simple_tensor(BlockAllocator<numtype> a) : data_(std::move(a)) {}

    // A block of the given shape over a's region, or over fresh storage when the sizes differ.
    simple_tensor(ctarray<int, R> const& shape, BlockAllocator<numtype> a)
        : strides_(shape_to_stride(shape)), shape_(shape), data_(std::move(a))
    {
        int const n = size();
        if (n != data_.available()) data_.reset(n);
    }

    // Deep copy into fresh, unshared storage.
    simple_tensor(simple_tensor const& o) : strides_(o.strides_), shape_(o.shape_), data_(o.size(), false)
    {
        int const n = o.size();
        numtype const* from = o.data_.get();
        numtype* to = data_.get();
        for (int i = 0; i < n; ++i) to[i] = from[i];
    }

    // Takes o's storage; o is left an empty block.
    simple_tensor(simple_tensor&& o) noexcept : strides_(o.strides_), shape_(o.shape_), data_(std::move(o.data_))
    {
        o.strides_ = ctarray<int, R>();
        o.shape_ = ctarray<int, R>();
    }

    // Copy-and-swap: o is a copy of the source (or the temporary itself).
    simple_tensor& operator=(simple_tensor o) noexcept
    {
        swap(*this, o);
        return *this;
    }

    // Sets every element to v.
    simple_tensor& operator=(numtype v)
    {
        int const n = size();
        numtype* p = data_.get();
        for (int i = 0; i < n; ++i) p[i] = v;
        return *this;
    }

    // New shape over new, uninitialised storage.
    void resize(ctarray<int, R> const& newshape)
    {
        shape_ = newshape;
        strides_ = shape_to_stride(newshape);
        data_.reset(size());
    }

    numtype& operator[](ctarray<int, R> const& idx) { return data_[dot(idx, strides_)]; }
    numtype const& operator[](ctarray<int, R> const& idx) const { return data_[dot(idx, strides_)]; }
    numtype& operator[](int i) { return data_[i]; }
    numtype const& operator[](int i) const { return data_[i]; }

    ctarray<int, R> shape() const { return shape_; }
    ctarray<int, R> strides() const { return strides_; }
    int size() const { return allprod(shape_); }
    static int size(ctarray<int, R> const& shape) { return allprod(shape); }

    // Start of the block's elements (the handle's region start), for kernels that address the
    // block through its strides.
    numtype* data() const { return data_.get(); }

    friend void swap(simple_tensor& a, simple_tensor& b) noexcept
    {
        using std::swap;
        swap(a.strides_, b.strides_);
        swap(a.shape_, b.shape_);
        swap(a.data_, b.data_);
    }

    // Persistence: the block group "shape" and "data" (defined in tensor/serialize.hpp).
    void serialize(alps::hdf5::oarchive& ar) const;
    void serialize(alps::hdf5::iarchive& ar);

protected:
    static ctarray<int, R> shape_to_stride(ctarray<int, R> const& shape)
    {
        ctarray<int, R> strides;
        if constexpr (R > 0) {
            strides[R - 1] = 1;
            for (int k = R - 2; k >= 0; --k)
                strides[k] = tensor_detail::checked_count_product(strides[k + 1], shape[k + 1]);
        }
        return strides;
    }

    static int dot(ctarray<int, R> const& a, ctarray<int, R> const& b)
    {
        int s = 0;
        for (int k = 0; k < R; ++k) s += a[k] * b[k];
        return s;
    }

    static int allprod(ctarray<int, R> const& a)
    {
        int p = 1;
        for (int k = 0; k < R; ++k) p = tensor_detail::checked_count_product(p, a[k]);
        return p;
    }

    template <class, int, class>
    friend class tensor;

    ctarray<int, R> strides_;
    ctarray<int, R> shape_;
    BlockAllocator<numtype> data_;
};

// Element-wise sum over fresh storage with i1's shape. Both blocks must hold the same number
// of elements; a mismatch is refused rather than read out of bounds.
template <class numtype, int R>
simple_tensor<numtype, R> operator+(simple_tensor<numtype, R> const& i1, simple_tensor<numtype, R> const& i2)
{
    int const n = i1.size();
    if (i2.size() != n) throw std::runtime_error("Cannot add blocks of different sizes.");
    simple_tensor<numtype, R> result(i1.shape(), BlockAllocator<numtype>(0, false));
    for (int i = 0; i < n; ++i) result[i] = i1[i] + i2[i];
    return result;
}

#endif  // TENSOR_SIMPLE_TENSOR_HPP
