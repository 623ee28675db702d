// The network factory: the setting `type` picks the network variant of a run.
//
// Contract of `mera_factory(conf)`:
//  - Compares the string setting `type` exactly (case-sensitive, whole text) with "finite",
//    then "TI", then "SI" (the setting is read anew for each comparison) and returns a new
//    TernaryFinite, TernaryTI or TernarySI built from `conf` for the first that matches.
//  - Any other value throws std::runtime_error("Unknown MERA type."); so do "ti" and "si".
//  - The caller owns the returned object. Errors of the network constructors pass through.
//
// Contract of `copy_of(mera)`: a new network of the same variant as `mera` (TernaryFinite,
// TernaryTI or TernarySI), made by that variant's copy constructor, so it owns copies of every
// tensor and density matrix; a network of any other class, one derived from these included,
// gives nullptr.
#ifndef MERA_DRIVER_MERA_FACTORY_HPP
#define MERA_DRIVER_MERA_FACTORY_HPP

#include <memory>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"

TernaryStructure* mera_factory(MeraConfig& conf);

std::unique_ptr<TernaryStructure> copy_of(TernaryStructure const& mera);

#endif  // MERA_DRIVER_MERA_FACTORY_HPP
