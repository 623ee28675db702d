// One optimisation job in the current working directory: what the program `mera` does.
//
// Contract of `run_mera()`:
//  - Start-up: reads "params"; checks the settings (driver/settings_check.hpp); builds the bond
//    Hamiltonian of the ALPS file named by `alps_parm`, diagonalises it and prints "Diag is "
//    and the shift (minus its largest eigenvalue); rebuilds it with the shift; opens
//    "measurements.dat" for appending; makes the network of the setting `type`; restores it
//    from "checkpoint.h5" (network and sweep number) if that file opens, else from "start.h5"
//    (network only, numbering from 0); computes its density matrices.
//  - Each sweep (numbered from 0, or from the restored number): optimise, update the density
//    matrices, print the progress line "energy iteration <k>: <energy> <norm> <energy change>
//    <tracked change>", append the measurements ("energy ", "excited1 ", "gap " for the finite
//    and translation-invariant networks; "energy " and "central_charge " for the scale-invariant
//    one), print up to five top eigenvalues or run the periodic scaling analysis (appended to
//    "scaling_dimensions.dat"), and write the checkpoint atomically.
//  - Energies are per site with the shift removed. The finite and translation-invariant
//    networks divide their expectation values by `nT`; the scale-invariant network divides by
//    its identity expectation value (the trace of its top density matrix). The printed norm is
//    the identity expectation value divided by `nT`.
//  - Stop rules after each checkpoint, in order: at least `run_seconds` whole seconds since the
//    first sweep began (unless -1): return 0 without "done"; sweep number >= `max_iterations`;
//    change of the tracked values <= `energy_precision` (never after the first sweep of a run).
//    The last two write "done" and return 0.
//  - Errors throw (std::runtime_error or the exception of the failing layer) and never write
//    "done": a non-finite energy, norm or tracked value (raised before that sweep's
//    measurements and checkpoint, so the last good checkpoint stays), a failed write of
//    "measurements.dat", "scaling_dimensions.dat", "done" or the checkpoint, an unreadable
//    checkpoint, bad settings. Model errors end the process with status 255 in the model
//    builder.
#ifndef MERA_DRIVER_RUN_HPP
#define MERA_DRIVER_RUN_HPP

int run_mera();

#endif  // MERA_DRIVER_RUN_HPP
