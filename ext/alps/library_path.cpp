/*
 * Locates the lattice and model library files by trying candidate paths in a fixed order and
 * returning the first regular file. A parameter can name the file; without it the shipped name is
 * searched for in the default directories. Each failed path is collected along the way, so that
 * the final error can list them all.
 */
#include "alps/library_path.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace alps {
namespace fs = std::filesystem;

std::vector<std::string> default_library_directories()
{
    std::vector<std::string> dirs;
    std::error_code ec;
    // The link leads to the running executable. Where it cannot be read, the error code is set
    // instead of an exception and both directories derived from it are left out.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path dir = exe.parent_path();
        dirs.push_back((dir / "share" / "mera").string());
        dirs.push_back((dir.parent_path() / "share" / "mera").string());
    }
#ifdef MERA_ALPS_XML_DIR
    dirs.push_back(MERA_ALPS_XML_DIR);
#endif
    return dirs;
}

namespace {

// The first of the default library directories that holds `name` as a regular file, or "" with
// every path looked at added to `tried`.
std::string find_in_library_directories(std::string const& name, std::vector<std::string>& tried)
{
    std::error_code ec;
    for (std::string const& dir : default_library_directories()) {
        fs::path candidate = fs::path(dir) / name;
        // With the error code overload, a directory that is missing or cannot be read counts as a
        // miss and the search goes on.
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
        tried.push_back(candidate.string());
    }
    return "";
}

[[noreturn]] void not_found(std::string const& name, std::vector<std::string> const& tried)
{
    std::string where;
    for (std::string const& t : tried) where += (where.empty() ? "" : ", ") + t;
    throw std::runtime_error("Cannot find file " + name + ", failed to find it at " + where);
}

}  // namespace

std::string search_xml_library_path(std::string const& name)
{
    std::vector<std::string> tried;
    std::error_code ec;
    if (!name.empty()) {
        if (fs::is_regular_file(name, ec)) return name;
        tried.push_back(name);
        // Joining a directory with an absolute path yields that absolute path again, so only
        // relative names are worth a further search.
        if (fs::path(name).is_relative()) {
            std::string const found = find_in_library_directories(name, tried);
            if (!found.empty()) return found;
        }
    }
    not_found(name, tried);
}

namespace {
std::string library_path(Parameters const& p, std::string const& key, std::string const& shipped)
{
    // A parameter that is set is binding: if its file is not found, this throws and does not fall
    // back to the shipped one.
    if (p.defined(key)) return search_xml_library_path(p[key]);
    std::vector<std::string> tried;
    std::string const found = find_in_library_directories(shipped, tried);
    if (!found.empty()) return found;
    not_found(shipped, tried);
}
}  // namespace

std::string lattice_library_path(Parameters const& p)
{
    return library_path(p, "LATTICE_LIBRARY", "lattices.xml");
}
std::string model_library_path(Parameters const& p)
{
    return library_path(p, "MODEL_LIBRARY", "models.xml");
}

}  // namespace alps
