// Owner of one HDF5 identifier (internal to the archive layer).
//
// Contract: a `handle` holds an identifier together with the function that releases it
// (H5Dclose, H5Gclose, ...). Making one from a negative identifier throws the library's error
// report (see error.hpp), so a handle always holds a valid identifier or none. The destructor
// and `reset` release it (`release` hands it over instead); a failed release is fatal (the file's state is then unknown).
// Handles move and do not copy.
#ifndef ALPS_HDF5_HANDLE_HPP
#define ALPS_HDF5_HANDLE_HPP

#include <hdf5.h>

#include "alps/hdf5/error.hpp"

namespace alps {
namespace hdf5 {
namespace detail {

class handle {
public:
    typedef herr_t (*closer)(hid_t);

    handle() = default;
    handle(hid_t id, closer close) : id_(check(id)), close_(close) {}
    handle(handle const&) = delete;
    handle& operator=(handle const&) = delete;
    handle(handle&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
    handle& operator=(handle&& o) noexcept
    {
        if (this != &o) {
            reset();
            id_ = o.id_;
            close_ = o.close_;
            o.id_ = -1;
        }
        return *this;
    }
    ~handle() { reset(); }

    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }

    // Gives the identifier up without releasing it.
    hid_t release()
    {
        hid_t const id = id_;
        id_ = -1;
        return id;
    }

    void reset()
    {
        if (id_ >= 0) {
            hid_t const id = id_;
            id_ = -1;
            if (close_(id) < 0) fatal();
        }
    }

private:
    hid_t id_ = -1;
    closer close_ = nullptr;
};

}  // namespace detail
}  // namespace hdf5
}  // namespace alps

#endif  // ALPS_HDF5_HANDLE_HPP
