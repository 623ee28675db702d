// Path names inside an HDF5 archive.
//
// Contract:
//  - A name that begins with "/" is absolute; any other name is relative to a context (the
//    archive's current group) and is joined to it with one "/" (the root "/" gets no second
//    one). `complete` returns the absolute form with runs of "/" collapsed and without a
//    trailing "/" (except the root itself); an empty name completes to the context.
//  - A last component that starts with "@" names an attribute: "x/@a" is the attribute "a" of
//    the object "x", and "@a" alone the attribute "a" of the context. `split_attribute` takes
//    an absolute path apart into the object path and the attribute name (empty when the path
//    names an object). An "@" component anywhere but last, or an "@" with no name after it,
//    is rejected with std::runtime_error.
//  - `prefixes` lists the prefixes of an absolute object path, shortest first ("/a/b" gives
//    "/a", "/a/b"; the root gives none).
//  - `split_last` takes an absolute object path other than the root apart into the path of the
//    group that holds it and its own name ("/a/b" gives "/a" and "b", "/a" gives "/" and "a").
#ifndef ALPS_HDF5_PATH_HPP
#define ALPS_HDF5_PATH_HPP

#include <string>
#include <vector>

namespace alps {
namespace hdf5 {
namespace path {

std::string complete(std::string const& context, std::string const& name);

struct object_attribute {
    std::string object;     // absolute object path
    std::string attribute;  // attribute name, empty for an object
};
object_attribute split_attribute(std::string const& absolute);

std::vector<std::string> prefixes(std::string const& absolute_object);

struct parent_member {
    std::string parent;  // absolute path of the group
    std::string member;  // the last component
};
parent_member split_last(std::string const& absolute_object);

}  // namespace path
}  // namespace hdf5
}  // namespace alps

#endif  // ALPS_HDF5_PATH_HPP
