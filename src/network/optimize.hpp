// One variational sweep over a ternary network, from the physical sites up to the top.
//
// Contract of `optimize(mera, op, conf)`:
//  - `op` is the bond Hamiltonian (legs si1, si2, so1, so2), the same on every pair of
//    physical sites, shifted so that it has no positive eigenvalue; it is only read.
//  - For each tensor layer from the bottom: every inequivalent disentangler (unless the
//    setting tree_only is non-zero: one line "Not optimizing disentanglers.") and then every
//    inequivalent isometry is replaced, up to `qone` times in a row, by -U.V of the singular
//    value decomposition U.S.V of its environment (with the singular vectors of zero singular
//    values kept, so that the result is an isometry also where the environment is
//    rank-deficient, as on bonds grown from a checkpoint), stopping as soon as one update changes it by
//    at most 1e-10 (Frobenius norm of the change over the element count). Each tensor prints
//    "Optimizing <vertex>" before and "DET optim conv to <change> in iteration <updates>" (or
//    "ISO ...") after its updates. Then the layer's two-site operators are lifted to the next
//    site layer, each lifted position weighted by 0.3333333333333333.
//  - At the top of a finite or translation-invariant network (type other than "SI") the top
//    operator 0.5 (A + A with its two sites exchanged) is diagonalised; its `nT` lowest
//    eigenvectors become the top tensor (legs left, right, up) and all top_chi()^2 eigenvalues
//    are returned in ascending order. The scale-invariant network optimises its repeated layer
//    too and gets an empty result; so does a network without layers.
//  - The environments read the density matrices of the network's last update_rdms(); the
//    sweep does not refresh them.
//  - Errors (std::runtime_error), raised before the tensors they concern are changed: `nT`
//    below 1 or above top_chi()^2 (checked before any work); an environment that is not
//    finite or a change that is not finite (a numerical failure is never taken for
//    convergence); a top site layer without one or two operators ("Crap."). Failures of the
//    decompositions pass through.
//
// Threads: single-threaded apart from the parallel loops of the environments and the averaged
// ascent. The singular value and eigenvalue decompositions run with BLAS on one thread: the
// threaded OpenBLAS kernels behind LAPACK may add partial sums of several threads in an order
// that depends on their number, and the result must not.
#ifndef MERA_NETWORK_OPTIMIZE_HPP
#define MERA_NETWORK_OPTIMIZE_HPP

#include <functional>

#include "config/mera_config.hpp"
#include "network/ternary_structure.hpp"
#include "tensor/tensor.hpp"
#include "tensor/tensor_vector.hpp"

tensorvector<double> optimize(TernaryStructure& mera, tensor<double, 4, NullGroup>& op, MeraConfig& conf);

// The same sweep, calling `layers_made()` once, in a finite or translation-invariant network
// with layers, as soon as its last isometry update is done: from then on the sweep changes
// only the top tensor (and its own lifted operators), not the tensor layers, so a checkpoint
// of them may begin (serialize_layers). Not called for the scale-invariant network, whose
// repeated layer is made last.
tensorvector<double> optimize(TernaryStructure& mera, tensor<double, 4, NullGroup>& op, MeraConfig& conf,
                              std::function<void()> const& layers_made);

// Seconds that the sweeps of this process have spent making the top tensor (the top operator,
// its diagonalisation and the new top), summed; only the sweep benchmark reads it, to time the
// parts of a sweep.
double& top_rebuild_seconds();

#endif  // MERA_NETWORK_OPTIMIZE_HPP
