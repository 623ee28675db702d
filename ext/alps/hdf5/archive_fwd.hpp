// Forward declarations of the HDF5 archives, for headers that only name them (the
// `serialize` members of the tensor and network classes).
//
// `oarchive` writes into an HDF5 file and `iarchive` reads from one; both are instances of
// `detail::archive<Mode>`, defined in "alps/hdf5/archive.hpp".
#ifndef ALPS_HDF5_ARCHIVE_FWD_HPP
#define ALPS_HDF5_ARCHIVE_FWD_HPP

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

#endif  // ALPS_HDF5_ARCHIVE_FWD_HPP
