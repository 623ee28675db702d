#ifndef MERA_CONFIG_MERA_CONFIG_HPP
#define MERA_CONFIG_MERA_CONFIG_HPP

// The run configuration, read once from the text file "params".
//
// Contract:
// - The file holds one `key = value` per line, parsed by the configuration-file parser of
//   Boost.Program_options (its rules for blanks, '#' comments and empty lines). Only these
//   fourteen keys are accepted, with these types and defaults ("-" = no default):
//
//     J, h, theta          double   -         couplings of the built-in spin models
//     alps_parm            string   -         path of the ALPS parameter file
//     chi                  string   -         bond dimensions, read as a list of int
//     nT                   int      1         number of states kept at the top
//     layers               int      -         number of tensor layers
//     tree_only            int      0         non-zero: keep the disentanglers as they are
//     type                 string   "finite"  network variant: "finite", "TI" or "SI"
//     do_scaling_fields    int      0         period of the scaling analysis (<= 0: never)
//     qone                 int      50        largest number of updates per tensor and sweep
//     energy_precision     double   1e-8      stop when the tracked energies change less
//     max_iterations       int      1000      iteration limit
//     run_seconds          int      -1        wall-clock budget in seconds (-1: none)
//
// - Construction throws a plain std::exception (no text, nothing printed) for a line the
//   parser cannot read, an undeclared key, a key given twice or a value that does not
//   convert to its key's type. A stream that failed to open yields the defaults only.
// - get<T>(key) for T = int, double, std::string returns the value if one is stored and it
//   has exactly the type T. Otherwise (no value, undeclared key, another type) it writes
//   "Exception raised reading parameter <key> to type <code>" and a newline to standard
//   error, with <code> "i", "d" or "Ss" for int, double, std::string, and throws a plain
//   std::exception.
// - get<std::vector<int>>(key) reads a string setting as a list of int: every maximal run
//   of characters other than ',' and '-' is one entry ('-' is a separator, never a sign or
//   a range), each entry converted with boost::lexical_cast<int> (decimal, optional '+',
//   no blanks). An empty value gives an empty list. It prints nothing: a missing value or
//   one that is not a string leaves as boost::bad_any_cast, a bad entry as
//   boost::bad_lexical_cast.
// - The object is never changed after construction; every query only reads it.

#include <fstream>
#include <string>
#include <vector>

#include <boost/program_options/variables_map.hpp>

class MeraConfig {
public:
    explicit MeraConfig(std::ifstream& param_file);

    template <class T>
    T get(std::string key);

private:
    template <class T>
    struct get_ {
        T operator()(boost::program_options::variables_map& vm_, std::string& key);
    };

    boost::program_options::variables_map vm;
};

// The list reading of `chi`.
template <>
struct MeraConfig::get_<std::vector<int>> {
    std::vector<int> operator()(boost::program_options::variables_map& vm_, std::string& key);
};

template <class T>
T MeraConfig::get(std::string key)
{
    return get_<T>()(vm, key);
}

// Defined for int, double and std::string in mera_config.cpp.
extern template struct MeraConfig::get_<int>;
extern template struct MeraConfig::get_<double>;
extern template struct MeraConfig::get_<std::string>;

#endif
