// The start-up check of the settings that the networks and the sweep rely on, made once
// before any work, so that a bad "params" fails at once with a message naming the setting
// instead of part-way through a run (or with an out-of-range access).
//
// Contract of `check_settings(conf)`:
//  - Reads, in this order: `alps_parm` (so that a missing "params" fails on it first, with the
//    configuration's report line for that key), `layers`, `chi`, `nT`, `qone`,
//    `energy_precision` and `type`.
//  - Requires 1 <= `layers` <= most_layers (ternary_layers.hpp); `chi` a non-empty list of
//    positive values; 1 <= `nT` <= t^2, with t the top bond dimension (entry `layers`-1 of
//    `chi`, its last entry beyond its end), the number of eigenvalues of the top operator (the
//    networks refuse more states than the bonds below the top carry, which needs the model);
//    `qone` >= 1; an `energy_precision` that is a number (not NaN); and, for the "finite" and
//    "TI" networks, t >= 2, since their measurements read the two lowest top eigenvalues.
//  - A setting that is missing, of another type or out of range throws std::runtime_error
//    whose text begins with "Setting " and the key. The configuration reader has then already
//    written its own report line for a missing or mistyped single value.
#ifndef MERA_DRIVER_SETTINGS_CHECK_HPP
#define MERA_DRIVER_SETTINGS_CHECK_HPP

#include "config/mera_config.hpp"

void check_settings(MeraConfig& conf);

#endif  // MERA_DRIVER_SETTINGS_CHECK_HPP
