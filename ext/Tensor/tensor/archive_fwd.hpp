// The HDF5 archive types named by the `serialize` members of the tensor classes, declared
// without the archive layer (the tensor library does not depend on it). The declarations
// repeat those of alps/hdf5/archive_fwd.hpp, which defines the same names; including both is
// fine, and the compiler refuses any difference between them.
//
// The members' definitions, which need the archive layer, are in tensor/serialize.hpp.
#ifndef TENSOR_ARCHIVE_FWD_HPP
#define TENSOR_ARCHIVE_FWD_HPP

namespace alps {
namespace hdf5 {
namespace detail {
struct read;
struct write;
template <class Mode>
class archive;
}  // namespace detail

typedef detail::archive<detail::write> oarchive;
typedef detail::archive<detail::read> iarchive;

}  // namespace hdf5
}  // namespace alps

#endif  // TENSOR_ARCHIVE_FWD_HPP
