#ifndef ALPS_LIBRARY_PATH_HPP
#define ALPS_LIBRARY_PATH_HPP

// Where the lattice and model library files are found.
//
// Contract
// - The program ships its own "lattices.xml" and "models.xml". They are looked for, in this order,
//   in <directory of the running executable>/share/mera (the build tree), in
//   <directory of the running executable>/../share/mera (an installed program) and, last, in the
//   source copy this library was built from; no environment variable is read.
// - A file named by the parameter LATTICE_LIBRARY or MODEL_LIBRARY is taken as given (absolute, or
//   relative to the working directory) when it exists, and otherwise looked for under the same
//   name in the directories above.
// - A name found nowhere throws std::runtime_error
//   "Cannot find file NAME, failed to find it at PATH" listing every path tried.

#include <string>
#include <vector>

#include "alps/parameters.hpp"

namespace alps {

std::vector<std::string> default_library_directories();

// The full path of a library file given its name.
std::string search_xml_library_path(std::string const& name);

// The lattice library named by LATTICE_LIBRARY, or the shipped "lattices.xml".
std::string lattice_library_path(Parameters const& p);
// The model library named by MODEL_LIBRARY, or the shipped "models.xml".
std::string model_library_path(Parameters const& p);

}  // namespace alps

#endif
