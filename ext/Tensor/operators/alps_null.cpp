/*
 * Builds the one-site and two-site identity tensors of the ALPS model and turns a parameter file
 * path into a bond Hamiltonian. The identities size their legs from the process-wide local basis
 * size, which the AlpsOperators constructor sets, so that constructor has to run first.
 * alps_bond_hamiltonian keeps this order: it constructs the object, then calls get_hamil, which
 * calls identity2.
 */
#include "operators/alps_null.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "operators/alps_operators.hpp"

namespace {
std::vector<NullGroup::charge> plus_only()
{
    return std::vector<NullGroup::charge>(1, NullGroup::Plus);
}
}  // namespace

operators<NullGroup, AlpsSpin>::op_t operators<NullGroup, AlpsSpin>::identity()
{
    int d = symmetry_trait::lbs<NullGroup, AlpsSpin>::value;
    op_t t((PIndex<NullGroup>(sigma_in, d, plus_only()), PIndex<NullGroup>(sigma_out, d, plus_only())),
           NullGroup::Plus);
    // The loop below writes d of the d * d elements, so the others have to be zeroed here.
    t = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));
    ctarray<NullGroup::charge, 2> block = (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus);
    for (int i = 0; i < d; ++i) t(block, (ctarray<int, 0>(), i, i)) = 1.0;
    return t;
}

operators<NullGroup, AlpsSpin>::op2_t operators<NullGroup, AlpsSpin>::identity2()
{
    int d = symmetry_trait::lbs<NullGroup, AlpsSpin>::value;
    op2_t t((PIndex<NullGroup>(si1, d, plus_only()), PIndex<NullGroup>(si2, d, plus_only()),
             PIndex<NullGroup>(so1, d, plus_only()), PIndex<NullGroup>(so2, d, plus_only())),
            NullGroup::Plus);
    t = TETNoOperatorAssignable<int, TETNO_Const<int>>(TETNO_Const<int>(0));
    ctarray<NullGroup::charge, 4> block =
        (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
    // With d = 2 this sets (0,0,0,0), (0,1,0,1), (1,0,1,0) and (1,1,1,1) out of sixteen elements.
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) t(block, (ctarray<int, 0>(), i, j, i, j)) = 1.0;
    return t;
}

tensor<double, 4, NullGroup> alps_bond_hamiltonian(std::string const& path, double diag)
{
    std::ifstream param_file(path.c_str());
    if (!param_file.good()) {
        std::cout << "Cannot open ALPS param file." << std::endl;
        std::exit(-1);
    }
    AlpsOperators ops(param_file);
    return ops.get_hamil(diag);
}
