/*
 * Parses a parameter stream into an option map and answers typed lookups from it. The constructor
 * checks the stream against one table of declared keys, which fixes types and defaults before any
 * lookup. Scalar lookups cast the stored value, while the list lookup takes the string form and
 * splits it at each call.
 */
#include "config/mera_config.hpp"

#include <exception>
#include <iostream>

#include <boost/any.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/tokenizer.hpp>

namespace po = boost::program_options;

namespace {

// Short codes of the failure report, fixed per type rather than taken from the
// platform's type names.
template <class T>
struct type_code;
// The primary template has no definition, so a scalar lookup of a type without a specialization
// fails to compile.
template <>
struct type_code<int> {
    static constexpr const char* value = "i";
};
template <>
struct type_code<double> {
    static constexpr const char* value = "d";
};
template <>
struct type_code<std::string> {
    static constexpr const char* value = "Ss";
};

po::options_description declared_options()
{
    // A key without a default gets no map entry when the file omits it, so its absence shows only
    // at lookup.
    po::options_description desc("Config-file options");
    // clang-format off
    desc.add_options()
        ("J", po::value<double>(), "")
        ("h", po::value<double>(), "")
        ("theta", po::value<double>(), "")
        ("alps_parm", po::value<std::string>(), "")
        ("chi", po::value<std::string>(), "")
        ("nT", po::value<int>()->default_value(1), "")
        ("layers", po::value<int>(), "")
        ("tree_only", po::value<int>()->default_value(0), "")
        ("type", po::value<std::string>()->default_value("finite"), "")
        ("do_scaling_fields", po::value<int>()->default_value(0), "")
        ("qone", po::value<int>()->default_value(50), "")
        ("energy_precision", po::value<double>()->default_value(1e-8), "")
        ("max_iterations", po::value<int>()->default_value(1000), "")
        ("run_seconds", po::value<int>()->default_value(-1), "");
    // clang-format on
    return desc;
}

}  // namespace

MeraConfig::MeraConfig(std::ifstream& param_file)
{
    try {
        // The parsed result keeps a pointer to this description, which store() follows for types
        // and defaults, so it must outlive that call.
        po::options_description desc = declared_options();
        po::store(po::parse_config_file(param_file, desc, false), vm);
        po::notify(vm);
    } catch (std::exception const&) {
        // Deliberately plain: the caller learns only that the file is unusable.
        throw std::exception();
    }
}

template <class T>
T MeraConfig::get_<T>::operator()(po::variables_map& vm_, std::string& key)
{
    try {
        // For an unknown key the map returns an empty value instead of throwing; the cast is what
        // fails.
        return vm_[key].as<T>();
    } catch (std::exception const&) {
        std::cerr << "Exception raised reading parameter " << key << " to type " << type_code<T>::value << std::endl;
        throw std::exception();
    }
}

// The operator's body is visible only here, so these instantiations supply the code other files
// link against.
template struct MeraConfig::get_<int>;
template struct MeraConfig::get_<double>;
template struct MeraConfig::get_<std::string>;

std::vector<int> MeraConfig::get_<std::vector<int>>::operator()(po::variables_map& vm_, std::string& key)
{
    // A missing or non-string value leaves here as boost::bad_any_cast, unreported.
    std::string text = vm_[key].as<std::string>();
    // Empty pieces are dropped by default: "8,,4-2" gives 8, 4, 2.
    boost::char_separator<char> separators(",-");
    boost::tokenizer<boost::char_separator<char>> entries(text, separators);
    std::vector<int> values;
    // Blanks stay in the entry, so "8, 4" throws on " 4".
    for (std::string const& entry : entries) values.push_back(boost::lexical_cast<int>(entry));
    return values;
}
