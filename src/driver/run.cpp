#include "driver/run.hpp"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/mera_config.hpp"
#include "driver/checkpoint_file.hpp"
#include "driver/mera_factory.hpp"
#include "driver/settings_check.hpp"
#include "network/leg_list.hpp"
#include "network/optimize.hpp"
#include "operators/alps_null.hpp"
#include "tensor/tensor_arithmetics.hpp"
#include "tensor/tensor_vector.hpp"
#include "analysis/entanglement_entropy.hpp"
#include "analysis/superoperators.hpp"

namespace {

using Tensor4 = tensor<double, 4, NullGroup>;

char const* const params_file = "params";
char const* const checkpoint_file = "checkpoint.h5";
char const* const start_file = "start.h5";
char const* const measurements_file = "measurements.dat";
char const* const scaling_file = "scaling_dimensions.dat";
char const* const done_file = "done";

constexpr double no_value_yet = 1e23;
constexpr int no_time_limit = -1;
constexpr int eigenvalues_shown = 5;

long whole_seconds_now()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<long>(now.tv_sec);
}

// Minus the largest eigenvalue of the bond Hamiltonian, so that the shifted one has none
// above zero. `bond` is overwritten by the eigenvectors.
double shift_of(Tensor4& bond)
{
    int const n = bond.DiagonalizationSize<2, 2>(legs(si1, si2), legs(so1, so2));
    tensorvector<double> evals(n, 0.0);
    bond.Diagonalize<HERMITIAN, 2, 2>(legs(si1, si2), legs(so1, so2), evals.data(), false);
    return 0.0 - evals.back();
}

void require_written(std::ostream& out, std::string const& file)
{
    if (!out) throw std::runtime_error("Cannot write " + file + ".");
}

// A measurement stream whose every line reaches the file before the next sweep; a failed
// write is an error, not a silently lost record.
class MeasurementFile {
public:
    explicit MeasurementFile(char const* name) : name_(name), out_(name, std::ios::app)
    {
        if (!out_) throw std::runtime_error(std::string("Cannot open ") + name + " for appending.");
        out_.precision(16);
    }

    void line(char const* key, double value)
    {
        out_ << key << value << "\n" << std::flush;
        require_written(out_, name_);
    }

private:
    std::string name_;
    std::ofstream out_;
};

void append_scaling_dimensions(std::vector<double> const& dims)
{
    std::ofstream out(scaling_file, std::ios::app);
    for (double d : dims) out << d << " ";
    out << "\n";
    out.close();
    require_written(out, scaling_file);
}

void write_done()
{
    std::ofstream out(done_file, std::ios::trunc);
    out << "done\n";
    out.close();
    require_written(out, done_file);
}

bool all_finite(std::vector<double> const& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A numerical failure must not be mistaken for convergence, nor replace the last good
// checkpoint.
void require_finite(int iteration, double energy, double norm, std::vector<double> const& tracked)
{
    if (std::isfinite(energy) && std::isfinite(norm) && all_finite(tracked)) return;
    std::ostringstream text;
    text << "Sweep " << iteration << " gave a non-finite result (energy " << energy << ", norm " << norm
         << "); stopping before its measurements and checkpoint are written.";
    throw std::runtime_error(text.str());
}

// Euclidean norm of the change; none (keeps `previous_err`) when the lists differ in length,
// as they do after the first sweep of a run.
double change_of(std::vector<double> const& now, std::vector<double> const& before, double previous_err)
{
    if (now.size() != before.size()) return previous_err;
    double sum = 0;
    for (std::size_t i = 0; i < now.size(); ++i) sum += (now[i] - before[i]) * (now[i] - before[i]);
    return std::sqrt(sum);
}

// The operators of a run on one bond: the Hamiltonian shifted by `shift` (minus its largest
// eigenvalue, so that it has none above zero) and the two-site identity.
struct BondOperators {
    Tensor4 hamiltonian;
    double shift;
    Tensor4 identity;
};

// The largest difference between an element of the bond Hamiltonian, as the matrix from
// (si1, si2) to (so1, so2), and its mirror across the diagonal; and the largest element.
std::pair<double, double> asymmetry_and_scale(Tensor4 const& bond)
{
    IndexVector<4, Index> const names = bond.getNames();
    int slot[4] = {};  // where si1, si2, so1, so2 sit among the legs
    Index const order[4] = {si1, si2, so1, so2};
    for (int k = 0; k < 4; ++k) slot[k] = network_detail::position_of<4>(names, order[k]);
    ctarray<NullGroup::charge, 4> const plus =
        (ctarray<NullGroup::charge, 0>(), NullGroup::Plus, NullGroup::Plus, NullGroup::Plus, NullGroup::Plus);
    auto element = [&](int i1, int i2, int o1, int o2) {
        int const by_name[4] = {i1, i2, o1, o2};
        int at[4] = {};
        for (int k = 0; k < 4; ++k) at[slot[k]] = by_name[k];
        return bond(plus, (ctarray<int, 0>(), at[0], at[1], at[2], at[3]));
    };
    int const d = leg_dimension(bond, si1);
    double asymmetry = 0.0, scale = 0.0;
    for (int i1 = 0; i1 < d; ++i1)
        for (int i2 = 0; i2 < d; ++i2)
            for (int o1 = 0; o1 < d; ++o1)
                for (int o2 = 0; o2 < d; ++o2) {
                    double const x = element(i1, i2, o1, o2);
                    asymmetry = std::max(asymmetry, std::abs(x - element(o1, o2, i1, i2)));
                    scale = std::max(scale, std::abs(x));
                }
    return {asymmetry, scale};
}

// Start-up: the bond Hamiltonian of the model, diagonalised for its shift ("Diag is " and the
// shift printed), then built again with the shift.
BondOperators shifted_bond_operators(MeraConfig& conf)
{
    Tensor4 unshifted = hamil(conf, 0.0, AlpsSpin());
    // A coupling such as 1/0 or 1e400 has no spectrum: said here, rather than as a failed
    // diagonalisation or a non-finite environment after the first sweep. Finite elements whose
    // squares overflow are refused as well (no sweep could multiply them), but as too large.
    auto const [asymmetry, scale] = asymmetry_and_scale(unshifted);
    if (double const norm = norm2(unshifted); !std::isfinite(norm)) {
        // A NaN element is passed over by the largest-element search but not by the sum.
        if (std::isnan(norm) || !std::isfinite(scale))
            throw std::runtime_error("The bond Hamiltonian of " + conf.get<std::string>("alps_parm") +
                                     " is not finite: its couplings must be finite numbers.");
        std::ostringstream text;
        text << "The bond Hamiltonian of " << conf.get<std::string>("alps_parm")
             << " is too large: the sum of the squares of its elements (the largest is " << scale
             << ") overflows. Give the couplings in smaller units.";
        throw std::runtime_error(text.str());
    }
    // The shift, the top's levels and every update take the operator as symmetric: a term
    // without its Hermitian conjugate would give numbers of no model at all. Rounding of the
    // model's expressions stays far below this bound.
    if (asymmetry > 1e-8 * scale) {
        std::ostringstream text;
        text << "The bond Hamiltonian of " << conf.get<std::string>("alps_parm")
             << " is not Hermitian: an element and its mirror across the diagonal differ by " << asymmetry
             << ". Is a term's Hermitian conjugate missing?";
        throw std::runtime_error(text.str());
    }
    double const diag = shift_of(unshifted);
    std::cout << "Diag is " << diag << "\n";
    return {hamil(conf, diag, AlpsSpin()), diag, operators<NullGroup, AlpsSpin>::identity2()};
}

// Restore: the network and its sweep number from the checkpoint when it opens, else the network
// alone from the start file; otherwise the fresh network stays. A file of either name that is
// there but does not open ends the run (opens_if_present): starting afresh would write the next
// checkpoint over it. Returns the number of the first sweep.
int restore(TernaryStructure& mera)
{
    int iteration = 0;
    if (opens_if_present(checkpoint_file))
        read_checkpoint(checkpoint_file, mera, iteration);
    else if (opens_if_present(start_file))
        read_start_file(start_file, mera);
    return iteration;
}

// What one sweep measured: energy per site with the shift removed, the identity's value per
// kept state, and the tracked values of the precision rule.
struct SweepMeasurements {
    double energy;
    double norm;
    std::vector<double> tracked;
};

// One sweep's measurements, from the identity's value that came with the sweep's density
// matrices (update_rdms_and_exp_val). `levels`, the eigenvalues of the top operator from the
// sweep, is left with the shift removed (finite and translation-invariant networks) or becomes
// the energy alone (scale-invariant network).
SweepMeasurements measure_sweep(TernaryStructure& mera, tensorvector<double>& levels, BondOperators const& ops,
                                MeraConfig& conf, bool scale_inv, int iteration, double identity_value)
{
    double const norm = identity_value / static_cast<double>(conf.get<int>("nT"));
    // The scale-invariant network's top density matrix is normalised to trace 2, not to
    // the number of kept states: dividing by its identity value gives the energy per site.
    double const weight = scale_inv ? identity_value : static_cast<double>(conf.get<int>("nT"));
    double const energy = mera.op_exp_val(ops.hamiltonian) / weight - ops.shift;

    if (scale_inv) {
        levels.assign(1, energy);
    } else {
        // A network restored with a top bond dimension of 1 would have a single level.
        if (levels.size() < 2)
            throw std::runtime_error("The top operator has " + std::to_string(levels.size()) +
                                     " eigenvalues; the measurements need the two lowest.");
        levels -= ops.shift;
    }
    std::vector<double> tracked(levels.begin(), levels.begin() + (scale_inv ? 1 : 2));
    require_finite(iteration, energy, norm, tracked);
    return {energy, norm, std::move(tracked)};
}

// What the progress line and the precision rule carry from one sweep of this run to the next.
struct Progress {
    double last_energy = no_value_yet;
    double err = no_value_yet;    // change of the tracked values
    std::vector<double> tracked;  // empty before the first sweep of the run
};

// Output: the progress line, around the measurement lines of the sweep.
void report_progress(int iteration, SweepMeasurements const& m, tensorvector<double> const& levels, bool scale_inv,
                     Progress& progress, MeasurementFile& meas)
{
    std::cout.precision(10);
    std::cout << "energy iteration " << iteration << ": " << m.energy << " " << m.norm << " "
              << (progress.last_energy - m.energy);
    std::cout.precision(6);
    progress.last_energy = m.energy;

    // The finite and translation-invariant networks record the two lowest top levels and their
    // gap; the progress line's energy is the average over the nT kept states, which is the
    // lowest level only for nT = 1.
    meas.line("energy ", levels[0]);
    if (!scale_inv) {
        meas.line("excited1 ", levels[1]);
        meas.line("gap ", levels[1] - levels[0]);
    }

    progress.err = change_of(m.tracked, progress.tracked, progress.err);
    progress.tracked = m.tracked;
    std::cout << " " << progress.err << "\n";
}

void scaling_analysis(TernaryStructure& mera, MeraConfig& conf)
{
    std::cout << "Sparse: \n";
    std::vector<double> const scaling_ds = sparse_extract_scaling_ops(mera, conf);
    for (double d : scaling_ds) std::cout << d << " ";
    std::cout << "\n";
    append_scaling_dimensions(scaling_ds);
}

// Output: the lowest top levels, or for the scale-invariant network the periodic scaling
// analysis and the central charge.
void report_analyses(TernaryStructure& mera, MeraConfig& conf, tensorvector<double> const& levels, bool scale_inv,
                     int iteration, MeasurementFile& meas)
{
    if (scale_inv) {
        // The central charge's line follows the energy's at once: a job killed during an
        // analysis, which can take minutes, leaves no energy line without it.
        Tensor4 const rdm = mera.twosite_rdm(vertex(conf.get<int>("layers") + 1, 0, site));
        meas.line("central_charge ", central_charge(rdm, mera.top_chi()));
        int const period = conf.get<int>("do_scaling_fields");
        if (period > 0 && iteration % period == 0) scaling_analysis(mera, conf);
    } else {
        std::size_t const shown = std::min<std::size_t>(eigenvalues_shown, levels.size());
        for (std::size_t i = 0; i < shown; ++i) std::cout << levels[i] << " ";
        std::cout << "\n\n";
    }
    std::cout << std::flush;
}

enum class AfterSweep { next_sweep, done, out_of_time };

// The number of the last sweep whatever max_iterations says: the next number must still be an
// int, and a checkpoint numbered INT_MAX is refused on resume.
constexpr int last_sweep_number = std::numeric_limits<int>::max() - 1;

// The stop rules after a sweep's checkpoint, in order: the time budget (the sweep number stays),
// the sweep limit, the precision. Every other outcome counts the sweep.
AfterSweep stop_rules(MeraConfig& conf, long start, double err, int& iteration)
{
    int const run_seconds = conf.get<int>("run_seconds");
    if (run_seconds != no_time_limit && whole_seconds_now() - start >= run_seconds) return AfterSweep::out_of_time;
    bool const at_limit = iteration >= conf.get<int>("max_iterations") || iteration >= last_sweep_number;
    ++iteration;
    if (at_limit) return AfterSweep::done;
    return std::fabs(err) > conf.get<double>("energy_precision") ? AfterSweep::next_sweep : AfterSweep::done;
}

}  // namespace

int run_mera()
{
    std::ifstream configf(params_file);
    MeraConfig conf(configf);
    check_settings(conf);
    BondOperators ops = shifted_bond_operators(conf);

    MeasurementFile meas(measurements_file);
    std::unique_ptr<TernaryStructure> network(mera_factory(conf));
    TernaryStructure& mera = *network;
    bool const scale_inv = conf.get<std::string>("type") == "SI";
    int iteration = restore(mera);
    mera.update_rdms();

    long const start = whole_seconds_now();
    Progress progress;
    // Every sweep's checkpoint holds the same objects: each is made from the last one's file.
    CheckpointImage image;
    for (;;) {
        // The checkpoint holds the tensors: it is begun as soon as the sweep has made its tensor
        // layers (the top follows), written while the density matrices and measurements are
        // made, and takes the place of the previous one only after them.
        std::optional<PendingCheckpoint> checkpoint;
        tensorvector<double> levels = optimize(mera, ops.hamiltonian, conf, [&] {
            checkpoint.emplace(checkpoint_file, mera, iteration, PendingCheckpoint::layers_first, &image);
        });
        if (checkpoint)
            checkpoint->rest_made(mera);
        else
            checkpoint.emplace(checkpoint_file, mera, iteration, &image);
        double const identity_value = mera.update_rdms_and_exp_val(ops.identity);
        SweepMeasurements const m = measure_sweep(mera, levels, ops, conf, scale_inv, iteration, identity_value);
        report_progress(iteration, m, levels, scale_inv, progress, meas);
        report_analyses(mera, conf, levels, scale_inv, iteration, meas);
        checkpoint->publish();

        AfterSweep const next = stop_rules(conf, start, progress.err, iteration);
        if (next == AfterSweep::out_of_time) return 0;
        if (next == AfterSweep::done) break;
    }

    write_done();
    return 0;
}
