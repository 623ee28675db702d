#ifndef ALPS_TEST_FILES_HPP
#define ALPS_TEST_FILES_HPP

// Paths of the library files the ALPS-layer tests read: the lattice and model libraries of the
// ALPS project kept as fixtures beside the tests, and the program's own shipped libraries.

#include <sstream>
#include <string>

#include "alps/parameters.hpp"

namespace alps_test {

inline std::string fixture(std::string const& name)
{
    return std::string(MERA_SOURCE_DIR) + "/tests/ext/alps/fixtures/" + name;
}

inline std::string shipped(std::string const& name)
{
    return std::string(MERA_SOURCE_DIR) + "/ext/alps/xml/" + name;
}

inline alps::Parameters parameters(std::string const& text)
{
    std::istringstream is(text);
    return alps::Parameters(is);
}

// The parameters with both libraries taken from the ALPS fixtures.
inline alps::Parameters with_fixtures(std::string const& text)
{
    alps::Parameters p = parameters(text);
    p["LATTICE_LIBRARY"] = fixture("lattices.xml");
    p["MODEL_LIBRARY"] = fixture("models.xml");
    return p;
}

}  // namespace alps_test

#endif
