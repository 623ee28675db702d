// A bounded, process-wide cache of large freed arrays, so that big tensors reuse memory whose
// pages are already mapped instead of asking the operating system for fresh pages each time.
//
// Why: glibc serves every allocation above its mmap threshold (at most 32 MiB on 64-bit) with
// a fresh mapping and unmaps it on free, so a new rank-6 intermediate of 134 MB (bond
// dimension 16) page-faults all of its memory in again; that costs more than filling it.
//
// Contract:
//  - `large_arrays::acquire(bytes)` returns an uninitialised array of at least `bytes` bytes,
//    aligned to `alignment` (a cache line), together with its true capacity: a cached array
//    whose capacity lies in [bytes, bytes + bytes/8] when there is one (the smallest such);
//    else, where arrays can be split (`splits_arrays`), the front of the smallest larger cached
//    array, cut at a page boundary (its rest stays cached); else a fresh one. It throws
//    std::bad_alloc when memory is exhausted. Requests below `min_bytes` are never served from
//    the cache (malloc keeps such blocks in its heap anyway).
//  - `large_arrays::release(p, capacity)` takes back an array from `acquire`. It is kept for
//    reuse if its capacity is at least `min_bytes` and it fits in the cache's byte budget and in
//    the room that the most bytes in use at once so far (arrays of at least `min_bytes` handed
//    out and not yet returned) leave beside those in use now, the oldest cached arrays being
//    freed to make room; otherwise it is freed at once. Where arrays can be split, a kept array
//    joins the cached arrays right before and after it in memory into one. A request served by
//    fresh memory first frees cached arrays down to that room too. So the arrays in use and the
//    cached ones together never hold more than the most that was in use at once: the cache
//    saves the page faults of new mappings without raising the memory a run needs. Splitting
//    and joining serve the phases of a sweep that use the same memory in arrays of other sizes
//    (three of 24 MB, then ten of 3 to 7 MB) without unmapping one set to fault in the other.
//  - The budget (`capacity()`, default 1/16 of the physical memory, between 256 MiB and
//    2 GiB) bounds the bytes held idle in the cache; `set_capacity(bytes)` changes it and frees
//    what no longer fits (0 turns caching off). `clear()` frees every cached array and counts
//    the most in use at once afresh from what is in use now.
//    `statistics()` reports the bytes and arrays held, the counts of served requests, and the
//    bytes of arrays of at least `min_bytes` in use now and the most in use at once (since the
//    start or the last `clear()`).
//  - All functions are thread-safe (one mutex; contractions run inside OpenMP loops), and the
//    contents of an array never depend on which thread released it.
//  - Arrays of at least `min_bytes` are mapped by the cache itself (mmap) and unmapped when
//    they are freed, so the memory of a freed array goes back to the operating system at once.
//    Any run of whole pages of a mapping can be unmapped on its own, which is what lets the
//    cache split and join them.
//    (Through malloc it might not: glibc raises its mmap threshold to the size of the mapped
//    blocks freed so far, up to 32 MiB, and serves later arrays of up to that size from its heaps,
//    which keep the pages of freed blocks; the heaps then hold hundreds of megabytes that no
//    tensor uses.) Under AddressSanitizer they come from malloc, so that its checks cover them;
//    malloc's blocks cannot be split, so there the cache keeps whole arrays only.
//  - Arrays left in the cache at exit are left to the operating system.
#ifndef TENSOR_LARGE_ARRAY_CACHE_HPP
#define TENSOR_LARGE_ARRAY_CACHE_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define TENSOR_ARRAY_CACHE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENSOR_ARRAY_CACHE_ASAN 1
#endif
#endif
#ifdef TENSOR_ARRAY_CACHE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace large_arrays {

constexpr std::size_t min_bytes = std::size_t(1) << 20;
constexpr std::size_t alignment = 64;
#ifdef TENSOR_ARRAY_CACHE_ASAN
constexpr bool splits_arrays = false;
#else
constexpr bool splits_arrays = true;
#endif

struct Statistics {
    std::size_t cached_bytes = 0;       // bytes held idle in the cache
    std::size_t cached_arrays = 0;      // arrays held idle in the cache (joined ones count once)
    std::size_t reused = 0;             // requests of at least min_bytes served from the cache
    std::size_t allocated = 0;          // requests of at least min_bytes served by fresh memory
    std::size_t in_use_bytes = 0;       // arrays of at least min_bytes handed out and not returned
    std::size_t most_in_use_bytes = 0;  // the most of them in use at once
};

namespace detail {

// Cached arrays by capacity; `order` lists them oldest first, for eviction.
class Cache {
public:
    Cache() : capacity_(default_capacity()) {}

    std::pair<void*, std::size_t> acquire(std::size_t bytes)
    {
        if (bytes == 0) bytes = 1;
        if (bytes >= min_bytes) {
            if (splits_arrays) bytes = whole_pages(bytes);
            std::lock_guard<std::mutex> lock(mutex_);
            auto const found = by_size_.lower_bound(bytes);
            if (found != by_size_.end() && (splits_arrays || found->first <= bytes + bytes / 8)) {
                Entry const cached = *found->second;
                forget(found->second);
                std::size_t served = cached.capacity;
                if (served > bytes + bytes / 8) {
                    // Split: the front serves the request, the rest stays cached (its
                    // neighbours in memory are this front and an array in use).
                    served = bytes;
                    remember(cached.pointer + served, cached.capacity - served);
                }
                ++stats_.reused;
                unpoison(cached.pointer, served);
                stats_.in_use_bytes += served;
                stats_.most_in_use_bytes = std::max(stats_.most_in_use_bytes, stats_.in_use_bytes);
                return {cached.pointer, served};
            }
            ++stats_.allocated;
            // Fresh memory: idle arrays give way first, so that the arrays in use and the idle
            // ones together stay within the largest use so far.
            stats_.in_use_bytes += bytes;
            stats_.most_in_use_bytes = std::max(stats_.most_in_use_bytes, stats_.in_use_bytes);
            make_room(stats_.most_in_use_bytes - stats_.in_use_bytes);
            void* const p = map_array(bytes);
            if (!p) {
                stats_.in_use_bytes -= bytes;
                throw std::bad_alloc();
            }
            return {p, bytes};
        }
        // Cache-line aligned, so that the short runs that permuted copies move fill whole lines
        // (aligned_alloc wants a whole number of lines; the padding is not part of the capacity).
        void* const p = std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
        if (!p) throw std::bad_alloc();
        return {p, bytes};
    }

    void release(void* p, std::size_t capacity)
    {
        if (!p) return;
        if (capacity >= min_bytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            stats_.in_use_bytes -= std::min(stats_.in_use_bytes, capacity);
            // Kept only within the budget and within the room that the largest use so far
            // leaves beside the arrays in use: caching never raises the memory a run needs.
            std::size_t const room = std::min(capacity_, stats_.most_in_use_bytes - stats_.in_use_bytes);
            if (capacity <= room) {
                make_room(room - capacity);
                poison(p, capacity);
                char* start = static_cast<char*>(p);
                std::size_t size = capacity;
                if (splits_arrays) {
                    // Join the cached neighbours in memory (pieces of one mapping, or mappings
                    // that the system placed side by side: any run of pages unmaps alike).
                    auto const after = by_address_.find(start + size);
                    if (after != by_address_.end()) {
                        size += after->second->capacity;
                        forget(after->second);
                    }
                    auto before = by_address_.lower_bound(start);
                    if (before != by_address_.begin()) {
                        --before;
                        Entry const left = *before->second;
                        if (left.pointer + left.capacity == start) {
                            forget(before->second);
                            start = left.pointer;
                            size += left.capacity;
                        }
                    }
                }
                remember(start, size);
                return;
            }
            unmap_array(p, capacity);
            return;
        }
        std::free(p);
    }

    void set_capacity(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        capacity_ = bytes;
        make_room(capacity_);
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        make_room(0);
        stats_.most_in_use_bytes = stats_.in_use_bytes;
    }

    std::size_t capacity()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return capacity_;
    }

    Statistics statistics()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }

private:
    struct Entry;
    using Order = std::list<Entry>;
    using BySize = std::multimap<std::size_t, Order::iterator>;
    struct Entry {
        char* pointer;
        std::size_t capacity;
        BySize::iterator position;
    };

    static std::size_t whole_pages(std::size_t bytes)
    {
        static std::size_t const page = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
        return (bytes + page - 1) / page * page;
    }

    // Adds an idle array as the newest.
    void remember(char* p, std::size_t capacity)
    {
        order_.push_back(Entry{p, capacity, {}});
        auto const last = std::prev(order_.end());
        last->position = by_size_.emplace(capacity, last);
        if (splits_arrays) by_address_.emplace(p, last);
        stats_.cached_bytes += capacity;
        ++stats_.cached_arrays;
    }

    // Drops an idle array from the books (it is then in use, joined to another, or unmapped).
    void forget(Order::iterator entry)
    {
        stats_.cached_bytes -= entry->capacity;
        --stats_.cached_arrays;
        by_size_.erase(entry->position);
        if (splits_arrays) by_address_.erase(entry->pointer);
        order_.erase(entry);
    }

    // Frees the oldest cached arrays until at most `limit` bytes stay cached.
    void make_room(std::size_t limit)
    {
        while (stats_.cached_bytes > limit && !order_.empty()) {
            Entry const oldest = order_.front();
            forget(order_.begin());
            unpoison(oldest.pointer, oldest.capacity);
            unmap_array(oldest.pointer, oldest.capacity);
        }
    }

    static std::size_t default_capacity()
    {
        long const pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
        std::size_t const low = std::size_t(256) << 20, high = std::size_t(2) << 30;
        if (pages <= 0 || page_size <= 0) return low;
        std::size_t const sixteenth = static_cast<std::size_t>(pages) / 16 * static_cast<std::size_t>(page_size);
        return std::min(high, std::max(low, sixteenth));
    }

    // A new array of at least min_bytes (page-aligned, hence on a cache line), or nullptr.
    static void* map_array(std::size_t bytes)
    {
#ifdef TENSOR_ARRAY_CACHE_ASAN
        return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
#else
        void* const p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
        // Huge pages where the system gives them on request: a new array is filled at once, and
        // one fault per 2 MiB costs far less than one per 4 KiB page.
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
        return p;
#endif
    }
    static void unmap_array(void* p, std::size_t bytes)
    {
#ifdef TENSOR_ARRAY_CACHE_ASAN
        (void)bytes;
        std::free(p);
#else
        munmap(p, bytes);
#endif
    }

    // Under AddressSanitizer an idle cached array is poisoned, so that a use after free of a
    // tensor's storage is still reported.
    static void poison(void* p, std::size_t n)
    {
#ifdef TENSOR_ARRAY_CACHE_ASAN
        ASAN_POISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }
    static void unpoison(void* p, std::size_t n)
    {
#ifdef TENSOR_ARRAY_CACHE_ASAN
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
        (void)p, (void)n;
#endif
    }

    std::mutex mutex_;
    std::size_t capacity_;
    Order order_;
    BySize by_size_;
    std::map<char*, Order::iterator> by_address_;  // where arrays are split and joined
    Statistics stats_;
};

// Never destroyed: tensors with static storage may release arrays after every destructor of
// this translation unit has run.
inline Cache& cache()
{
    static Cache* const instance = new Cache;
    return *instance;
}

}  // namespace detail

inline std::pair<void*, std::size_t> acquire(std::size_t bytes)
{
    return detail::cache().acquire(bytes);
}
inline void release(void* p, std::size_t capacity)
{
    detail::cache().release(p, capacity);
}
inline void set_capacity(std::size_t bytes)
{
    detail::cache().set_capacity(bytes);
}
inline std::size_t capacity()
{
    return detail::cache().capacity();
}
inline void clear()
{
    detail::cache().clear();
}
inline Statistics statistics()
{
    return detail::cache().statistics();
}

// An uninitialised array of n elements of a trivial type T from the cache, returned to it when
// the holder dies. Move-only.
template <class T>
class Buffer {
    static_assert(std::is_trivial<T>::value, "cached arrays hold trivial elements only");

public:
    Buffer() = default;
    explicit Buffer(std::size_t n)
    {
        if (n == 0) return;
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        auto const array = acquire(n * sizeof(T));
        data_ = static_cast<T*>(array.first);
        capacity_ = array.second;
    }
    Buffer(Buffer&& o) noexcept : data_(o.data_), capacity_(o.capacity_) { o.data_ = nullptr, o.capacity_ = 0; }
    Buffer& operator=(Buffer&& o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(capacity_, o.capacity_);
        return *this;
    }
    Buffer(Buffer const&) = delete;
    Buffer& operator=(Buffer const&) = delete;
    ~Buffer() { release(data_, capacity_); }

    T* get() const { return data_; }

private:
    T* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace large_arrays

#endif  // TENSOR_LARGE_ARRAY_CACHE_HPP
