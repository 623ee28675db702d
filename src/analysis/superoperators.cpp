#include "analysis/superoperators.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "analysis/arnoldi.hpp"

namespace {

typedef tensor<double, 4, NullGroup> Tensor4;
typedef std::complex<double> cplx;

// What the analysis asks of the eigen-solver.
const int wanted_eigenvalues = 40;
const int solver_restarts = 150;
const double solver_tolerance = 1e-8;

IndexVector<4, Index> operator_legs()
{
    return (IndexVector<1, Index>(si1), si2, so1, so2);
}

// A zero two-site operator with every leg of dimension chi, laid out in the flattening order.
Tensor4 new_operator(int chi)
{
    typedef PIndex<NullGroup> Leg;
    return Tensor4((Leg(si1, chi), Leg(si2, chi), Leg(so1, chi), Leg(so2, chi)), NullGroup::Plus);
}

// chi^4, refused when it does not fit the solver's int dimensions.
int flattened_size(int chi)
{
    const long long n = static_cast<long long>(chi) * chi * chi * chi;
    if (chi < 1 || n > std::numeric_limits<int>::max())
        throw std::runtime_error("No superoperator for the top bond dimension " + std::to_string(chi) + ".");
    return static_cast<int>(n);
}

bool descending_real_part(const cplx& a, const cplx& b)
{
    if (a.real() != b.real()) return a.real() > b.real();
    return a.imag() > b.imag();
}

// All eigenvalues of a dense square matrix (LAPACK's order); the matrix is not changed.
std::vector<cplx> dense_eigenvalues(tensormatrix<double>& m)
{
    std::vector<cplx> ev(static_cast<std::size_t>(m.rows()));
    m.Diagonalize<GENERAL>(ev.data(), false);
    return ev;
}

}  // namespace

void ascend_flattened(TernaryStructure& mera, int layer, const double* x, double* y)
{
    const int chi = mera.top_chi();
    const std::size_t n = static_cast<std::size_t>(flattened_size(chi));
    tensorvector<double> t(static_cast<int>(n), 0.0);
    std::copy(x, x + n, t.begin());
    Tensor4 op = new_operator(chi);
    t.storeto(op(operator_legs()));
    mera.average_ascend_twosite(op, op, layer);
    t = op(operator_legs());
    std::copy(t.begin(), t.end(), y);
}

namespace ietl {

void mult(TernaryStructure& mera, Vector& x, Vector& y)
{
    const std::size_t n = static_cast<std::size_t>(flattened_size(mera.top_chi()));
    if (x.size() != n)
        throw std::runtime_error("The superoperator acts on " + std::to_string(n) + " entries, not " +
                                 std::to_string(x.size()) + ".");
    if (y.size() != n) y.resize(n, false);
    ascend_flattened(mera, mera.get_layers(), &x[0], &y[0]);
}

}  // namespace ietl

// A symmetry of the model may act on the repeated layer's upper bond alone: the spin flip of
// the Ising chain as a sign, a U(1) rotation as a phase. The map then multiplies the eigenvalues
// of the operators that the symmetry changes by that sign or phase, while their dimension is
// that of |lambda|: the spin operator of the critical Ising chain can come with lambda near
// -3^(-1/8). So every eigenvalue but an exact zero gives a dimension.
bool is_scaling_eigenvalue(cplx ev)
{
    return std::abs(ev) > 0;
}

double scaling_dimension(double lambda)
{
    return (0 - std::log(lambda)) / std::log(3.0);
}

std::vector<double> scaling_dimensions(const std::vector<cplx>& evs)
{
    std::vector<double> dims;
    for (const cplx& ev : evs)
        if (is_scaling_eigenvalue(ev)) dims.push_back(scaling_dimension(std::abs(ev)));
    // The list is sorted by real part, which puts a negative eigenvalue of large magnitude last.
    std::sort(dims.begin(), dims.end());
    return dims;
}

void print_eigenvalue_list(std::ostream& os, const std::vector<cplx>& evs)
{
    os << "[";
    for (const cplx& ev : evs) os << ev << ", ";
    os << "]" << std::endl << std::endl;
}

tensormatrix<double> collect_superoperator(TernaryStructure& mera, int layer)
{
    const int chi = mera.top_chi();
    const int n = flattened_size(chi);
    tensormatrix<double> m(n, n);
    std::vector<double> unit(static_cast<std::size_t>(n), 0.0), image(static_cast<std::size_t>(n));
    for (int col = 0; col < n; ++col) {
        unit[static_cast<std::size_t>(col)] = 1.0;
        ascend_flattened(mera, layer, unit.data(), image.data());
        unit[static_cast<std::size_t>(col)] = 0.0;
        for (int r = 0; r < n; ++r) m(r, col) = image[static_cast<std::size_t>(r)];
    }
    return m;
}

tensormatrix<double> collect_superoperator(TernaryStructure& mera, MeraConfig& conf)
{
    const int chi = mera.top_chi();
    const int n = flattened_size(chi);
    tensormatrix<double> m(n, n);
    std::vector<double> unit(static_cast<std::size_t>(n), 0.0), image(static_cast<std::size_t>(n));
    for (int col = 0; col < n; ++col) {
        // Read at every column, as the layer of every other step is.
        const int layer = conf.get<int>("layers");
        unit[static_cast<std::size_t>(col)] = 1.0;
        ascend_flattened(mera, layer, unit.data(), image.data());
        unit[static_cast<std::size_t>(col)] = 0.0;
        for (int r = 0; r < n; ++r) m(r, col) = image[static_cast<std::size_t>(r)];
    }
    return m;
}

std::vector<double> sparse_extract_scaling_ops(TernaryStructure& mera, MeraConfig& /*conf*/)
{
    const int chi = mera.top_chi();
    const int n = flattened_size(chi);
    const int layer = mera.get_layers();

    std::vector<cplx> evs;
    if (n < wanted_eigenvalues + 2) {
        // ARPACK needs two spare Krylov dimensions beyond the eigenvalues it returns; such a
        // small superoperator is cheap to diagonalise whole.
        std::cout << "Dense superoperator: " << n << " dimensions are too few for the Arnoldi solver." << std::endl;
        tensormatrix<double> m = collect_superoperator(mera, layer);
        evs = dense_eigenvalues(m);
        std::sort(evs.begin(), evs.end(), descending_real_part);
    } else {
        ArnoldiSettings settings;
        settings.eigenvalues = wanted_eigenvalues;
        settings.tolerance = solver_tolerance;
        settings.max_iterations = solver_restarts;
        const LinearMap ascend = [&mera, layer](const double* x, double* y) { ascend_flattened(mera, layer, x, y); };
        evs = arnoldi_eigenvalues(n, ascend, settings, std::cout).eigenvalues;
    }
    print_eigenvalue_list(std::cout, evs);
    return scaling_dimensions(evs);
}

std::vector<s_op_t> extract_scaling_ops(TernaryStructure& mera, MeraConfig& conf)
{
    const int chi = mera.top_chi();
    std::cout << "Constructing dense superoperator..." << std::flush;
    tensormatrix<double> m = collect_superoperator(mera, conf);
    std::cout << "done." << std::endl;

    const int n = m.rows();
    std::vector<cplx> evs(static_cast<std::size_t>(n));
    m.Diagonalize<GENERAL>(evs.data(), true);  // m now holds the right eigenvectors as columns
    print_eigenvalue_list(std::cout, evs);

    std::vector<s_op_t> result;
    for (int k = 0; k < n; ++k) {
        if (!is_scaling_eigenvalue(evs[static_cast<std::size_t>(k)])) continue;
        tensorvector<double> v(n, 0.0);
        for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = m(j, k);
        Tensor4 op = new_operator(chi);
        v.storeto(op(operator_legs()));
        result.emplace_back(scaling_dimension(std::abs(evs[static_cast<std::size_t>(k)])), op);
    }
    return result;
}
