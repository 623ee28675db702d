// Reference-counted block storage shared by the dense blocks of a tensor.
//
// Contract:
//  - A `BlockAllocator<T>` is a handle on one storage array and on the family's allocation
//    cursor. The constructor makes a family: an uninitialised array of N elements (none when
//    N <= 0) and a cursor at 0. Copies and children join the family and share both; the array
//    is freed with the last handle, whichever it is.
//  - `child(n)` hands out the next n elements, counted from the start of the whole array, and
//    advances the shared cursor; past the end of the array it throws
//    std::runtime_error("Trying to allocate beyond initial block size.") and changes nothing.
//  - `reset(n)` gives the handle a new array of n elements; on a handle made as shared (meant
//    to be carved into regions) it throws std::runtime_error("Cannot reset shared
//    BlockAllocator.") and changes nothing. `N_`, `available_` and the cursor record sizes at
//    creation and are not changed by `reset`.
//  - Reference counts are atomic, so handles may be copied and dropped on different threads;
//    the cursor and the elements are not protected.
//  - Arrays of trivial elements of at least large_arrays::min_bytes come from the bounded cache
//    of large_array_cache.hpp and go back to it with the last handle, so a new large tensor
//    reuses memory that is already mapped (contents unspecified, as for any new storage).
#ifndef TENSOR_ALLOCATORS_HPP
#define TENSOR_ALLOCATORS_HPP

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "tensor/large_array_cache.hpp"

namespace tensor_detail {

// Storage for n elements (none when n <= 0): large trivial arrays through the array cache.
template <class T>
boost::shared_array<T> new_block_array(int n)
{
    if (n <= 0) return boost::shared_array<T>();
    if constexpr (std::is_trivial<T>::value) {
        std::size_t const bytes = sizeof(T) * static_cast<std::size_t>(n);
        if (bytes >= large_arrays::min_bytes) {
            auto const array = large_arrays::acquire(bytes);
            std::size_t const capacity = array.second;
            return boost::shared_array<T>(static_cast<T*>(array.first),
                                          [capacity](T* p) { large_arrays::release(p, capacity); });
        }
    }
    return boost::shared_array<T>(new T[n]);
}

}  // namespace tensor_detail

template <class T>
class BlockAllocator {
public:
    BlockAllocator(int N, bool shared)
        : N_(N),
          available_(N),
          data_(tensor_detail::new_block_array<T>(N)),
          where_(new int(0)),
          is_shared_(shared),
          eff_ptr_(data_.get())
    {
    }

    BlockAllocator(BlockAllocator const&) = default;
    BlockAllocator& operator=(BlockAllocator const&) = default;

    // Moving leaves the source without storage and outside every family.
    BlockAllocator(BlockAllocator&& o) noexcept
        : N_(o.N_),
          available_(o.available_),
          data_(std::move(o.data_)),
          where_(std::move(o.where_)),
          is_shared_(o.is_shared_),
          eff_ptr_(o.eff_ptr_)
    {
        o.N_ = o.available_ = 0;
        o.eff_ptr_ = nullptr;
    }
    BlockAllocator& operator=(BlockAllocator&& o) noexcept
    {
        BlockAllocator moved(std::move(o));
        swap(*this, moved);
        return *this;
    }

    // The next n elements of the family's array.
    BlockAllocator child(int n)
    {
        if (!where_ || *where_ + n > N_) throw std::runtime_error("Trying to allocate beyond initial block size.");
        BlockAllocator region(*this);
        region.available_ = n;
        region.eff_ptr_ = data_.get() + *where_;
        *where_ += n;
        return region;
    }

    // New storage of n elements for an unshared handle.
    void reset(int n)
    {
        if (is_shared_) throw std::runtime_error("Cannot reset shared BlockAllocator.");
        data_ = tensor_detail::new_block_array<T>(n);
        eff_ptr_ = data_.get();
    }

    T& operator[](int i) const { return eff_ptr_[i]; }
    T* get() const { return eff_ptr_; }
    int available() const { return available_; }

    friend void swap(BlockAllocator& a, BlockAllocator& b) noexcept
    {
        using std::swap;
        swap(a.N_, b.N_);
        swap(a.available_, b.available_);
        a.data_.swap(b.data_);
        a.where_.swap(b.where_);
        swap(a.is_shared_, b.is_shared_);
        swap(a.eff_ptr_, b.eff_ptr_);
    }

private:
    int N_;                         // elements of the whole array at creation
    int available_;                 // elements of this handle's region
    boost::shared_array<T> data_;   // the family's array
    boost::shared_ptr<int> where_;  // the family's cursor: elements handed out so far
    bool is_shared_;                // carved into regions: storage is never replaced
    T* eff_ptr_;                    // start of this handle's region
};

#endif  // TENSOR_ALLOCATORS_HPP
