// Option enumerations of the decompositions that the dense matrix needs before the tensor
// class is declared (tensor.hpp includes the dense matrix first).
#ifndef TENSOR_TENSOR_ENUMS_HPP
#define TENSOR_TENSOR_ENUMS_HPP

// Where a singular value decomposition absorbs the singular values s_j: into the left factor,
// the right factor, √|s_j| into both, or into neither (each kept singular vector pair is then
// scaled by 1 when |s_j| > 1e-14 and by 0 otherwise).
enum SV_TO_WHERE { SV_TO_LEFT = 0, SV_TO_RIGHT = 1, SV_TO_BOTH = 2, SV_TO_NONE = 3 };

#endif  // TENSOR_TENSOR_ENUMS_HPP
