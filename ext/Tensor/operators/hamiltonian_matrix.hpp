#ifndef OPERATORS_HAMILTONIAN_MATRIX_HPP
#define OPERATORS_HAMILTONIAN_MATRIX_HPP

// HamiltonianMatrix<T,M>: the dense Hamiltonian matrix of an ALPS model on its lattice graph.
//
// Contract
// - Built from ALPS parameters: the lattice graph (the graph_helper base), the model library and
//   a copy of the parameters. build() fills the N x N matrix, N the number of basis states of the
//   graph (alps/basis_states.hpp: vertex 0 slowest), writing "Creating basis set" to standard
//   error and the basis listing plus a line break to standard output.
// - matrix()(i, j) sums the elements of every site and bond term that lead from basis state i (the
//   row: the state before) to basis state j (the state after). Term elements of magnitude below
//   1e-50 are left out, and so are elements leading out of the basis.
// - Fermion string: a bond element marked fermionic, on the bond from vertex s1 to vertex s2, is
//   negated unless the vertices x with min(s1,s2) <= x < max(s1,s2) that are fermion-odd in state i
//   are odd in number when s2 >= s1 (even in number when s2 < s1): the Jordan-Wigner order by
//   vertex number.
// - M is a dense matrix type with resize(rows, cols, preserve), clear(), size1(), size2() and
//   element access m(r, c) (Boost uBLAS matrix).

#include <cmath>
#include <cstddef>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "alps/basis_states.hpp"
#include "alps/disorder.hpp"
#include "alps/graph_helper.hpp"
#include "alps/hamiltonian_descriptor.hpp"
#include "alps/model_library.hpp"
#include "alps/parameters.hpp"

template <class T, class M>
class HamiltonianMatrix : public alps::graph_helper<> {
public:
    explicit HamiltonianMatrix(alps::Parameters const& p) : alps::graph_helper<>(p), models_(p), parms_(p) {}

    void build() const;
    M const& matrix() const
    {
        if (!built_) build();
        return matrix_;
    }
    // The number of local states of each vertex (known after build()).
    std::vector<std::size_t> const& local_dimensions() const { return local_dimensions_; }

private:
    alps::ModelLibrary models_;
    alps::Parameters parms_;
    mutable bool built_ = false;
    mutable M matrix_;
    mutable std::vector<std::size_t> local_dimensions_;
};

namespace hamiltonian_matrix_detail {
// DISORDER_SEED as an unsigned int ("0" when it is not given).
inline unsigned int disorder_seed(alps::Parameters const& p)
{
    std::string text = p.value_or_default("DISORDER_SEED", "0");
    std::size_t used = 0;
    unsigned long v = 0;
    bool ok = !text.empty() && text[0] != '-';
    try {
        v = ok ? std::stoul(text, &used) : 0;
    } catch (std::exception const&) {
        ok = false;
    }
    if (!ok || used != text.size() || v > 0xffffffffUL)
        throw std::runtime_error("DISORDER_SEED must be a non-negative integer, not '" + text + "'");
    return static_cast<unsigned int>(v);
}
}  // namespace hamiltonian_matrix_detail

template <class T, class M>
void HamiltonianMatrix<T, M>::build() const
{
    alps::Graph const& g = graph();
    alps::HamiltonianDescriptor ham = models_.get_hamiltonian(*this, parms_, false);
    alps::Disorder::seed(hamiltonian_matrix_detail::disorder_seed(parms_));
    alps::Parameters p(parms_);

    std::map<int, alps::SiteMatrix> site_matrix;
    for (std::size_t v = 0; v < num_sites(); ++v) {
        int t = inhomogeneous_vertex_type(v);
        if (site_matrix.count(t)) continue;
        site_matrix[t] =
            alps::get_matrix(double(), ham.site_term(site_type(v)), ham.basis().site_basis(site_type(v)), p, false);
    }
    using BondKey = std::tuple<int, int, int>;
    std::map<BondKey, alps::BondMatrix> bond_matrix;
    for (std::size_t e = 0; e < num_bonds(); ++e) {
        BondKey key(inhomogeneous_edge_type(e), site_type(source(e)), site_type(target(e)));
        if (bond_matrix.count(key)) continue;
        bond_matrix.emplace(key, ham.bond_term(bond_type(e))
                                     .matrix(ham.basis().site_basis(site_type(source(e))),
                                             ham.basis().site_basis(site_type(target(e))), p));
    }

    std::cerr << "Creating basis set"
              << "\n";
    alps::basis_states_descriptor<short> descriptor(ham.basis(), g);
    alps::basis_states<short> states(descriptor);
    std::size_t n = states.size();
    local_dimensions_.clear();
    for (std::size_t v = 0; v < descriptor.size(); ++v) local_dimensions_.push_back(descriptor[v].size());

    matrix_.resize(n, n, false);
    matrix_.clear();
    std::cout << states << "\n";

    constexpr double smallest = 1e-50;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<short> s = states[i];
        for (std::size_t v = 0; v < num_sites(); ++v) {
            alps::SiteMatrix const& mat = site_matrix[inhomogeneous_vertex_type(v)];
            std::size_t local = static_cast<std::size_t>(s[v]);
            for (std::size_t k = 0; k < mat[local].size(); ++k) {
                double val = mat[local][k];
                if (std::fabs(val) < smallest) continue;
                std::vector<short> changed = s;
                changed[v] = static_cast<short>(k);
                std::size_t j = states.index(changed);
                if (j < n) matrix_(i, j) += val;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<short> s = states[i];
        for (std::size_t e = 0; e < num_bonds(); ++e) {
            std::size_t s1 = source(e), s2 = target(e);
            alps::BondMatrix const& mat =
                bond_matrix.at(BondKey(inhomogeneous_edge_type(e), site_type(s1), site_type(s2)));
            std::size_t l1 = static_cast<std::size_t>(s[s1]), l2 = static_cast<std::size_t>(s[s2]);
            for (std::size_t k1 = 0; k1 < mat.source_states(); ++k1) {
                for (std::size_t k2 = 0; k2 < mat.target_states(); ++k2) {
                    auto [val, fermionic] = mat(l1, l2, k1, k2);
                    if (std::fabs(val) < smallest) continue;
                    std::vector<short> changed = s;
                    changed[s1] = static_cast<short>(k1);
                    changed[s2] = static_cast<short>(k2);
                    std::size_t j = states.index(changed);
                    if (j >= n) continue;
                    if (fermionic) {
                        bool flag = s2 >= s1;
                        for (std::size_t x = std::min(s1, s2); x < std::max(s1, s2); ++x)
                            if (alps::is_fermionic(descriptor[x], static_cast<std::size_t>(s[x]))) flag = !flag;
                        if (flag) val = -val;
                    }
                    matrix_(i, j) += val;
                }
            }
        }
    }
    built_ = true;
}

#endif
