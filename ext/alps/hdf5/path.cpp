/*
 * Joins and splits slash-separated names purely as strings, without looking into a file. complete
 * produces the normal form, with one leading slash and no empty parts. The other functions rely on
 * that form, since they cut at slashes without collapsing them.
 */
#include "alps/hdf5/path.hpp"

#include <stdexcept>

namespace alps {
namespace hdf5 {
namespace path {

namespace {

// Appends the "/"-separated parts of `name` to `out`, collapsing empty parts.
void append_parts(std::string const& name, std::string& out)
{
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t const slash = name.find('/', i);
        std::size_t const end = slash == std::string::npos ? name.size() : slash;
        if (end > i) {
            // The root already ends in a slash, so adding "a" gives "/a", not "//a".
            if (out.empty() || out.back() != '/') out += '/';
            out.append(name, i, end - i);
        }
        i = end + 1;
    }
}

}  // namespace

std::string complete(std::string const& context, std::string const& name)
{
    std::string result = "/";
    // An absolute name ignores the context; context "/a/" with "b//c" gives "/a/b/c".
    if (name.empty() || name[0] != '/') append_parts(context, result);
    append_parts(name, result);
    return result;
}

object_attribute split_attribute(std::string const& absolute)
{
    object_attribute r;
    std::size_t const last = absolute.rfind('/');
    std::string const tail = absolute.substr(last + 1);
    if (!tail.empty() && tail[0] == '@') {
        if (tail.size() == 1) throw std::runtime_error("Attribute without a name in path " + absolute);
        r.attribute = tail.substr(1);
        // In "/@a" the only slash is at 0, where the cut would leave an empty object.
        r.object = last == 0 ? std::string("/") : absolute.substr(0, last);
    } else {
        r.object = absolute;
    }
    // The last component is already checked, so this catches earlier ones, as in "/@a/b".
    if (r.object.find("/@") != std::string::npos) throw std::runtime_error("Attribute name inside path " + absolute);
    return r;
}

std::vector<std::string> prefixes(std::string const& absolute_object)
{
    std::vector<std::string> result;
    // Starting at 1 skips the leading slash; "/a/b" is cut at 2 and 4.
    for (std::size_t i = 1; i <= absolute_object.size(); ++i)
        if (i == absolute_object.size() || absolute_object[i] == '/') result.push_back(absolute_object.substr(0, i));
    // For the root the loop has stored "/" itself.
    if (absolute_object == "/") result.clear();
    return result;
}

parent_member split_last(std::string const& absolute_object)
{
    std::size_t const last = absolute_object.rfind('/');
    if (last == std::string::npos || last + 1 == absolute_object.size())
        throw std::runtime_error("No member name in path " + absolute_object);
    return {last == 0 ? std::string("/") : absolute_object.substr(0, last), absolute_object.substr(last + 1)};
}

}  // namespace path
}  // namespace hdf5
}  // namespace alps
