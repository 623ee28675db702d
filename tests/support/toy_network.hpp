// A test stand-in for a network variant: a periodic ternary network whose every position holds
// its own random tensors, so that a test sees which disentangler, isometry and density matrix
// an operation takes.
//
// Contract:
//  - `ToyNetwork(layers, dims, gen)`: site layer l (0 .. layers) has 2 * 3^(layers-l) sites of
//    dimension dims[l]; tensor layer l (1 .. layers) has as many disentanglers and isometries
//    as site layer l has sites, each with random values in [-1, 1), and every site layer one
//    random two-site "density matrix" per site (not positive; only their values matter here).
//  - wrap reduces the index of a det or iso of tensor layer l, and of a site of site layer l,
//    modulo that count; get_tensor does not wrap and rejects an index outside the stored range
//    (std::out_of_range); twosite_rdm wraps the index.
//  - inequiv_det_on_layer(l) and inequiv_iso_on_layer(l) are the stored counts, so the
//    network is never taken for a translation-invariant one.
//  - The protected helpers of the interface are public here. Operations a test of the
//    interface does not need (expectation values, update_rdms, serialize) throw
//    std::logic_error.
#ifndef TESTS_SUPPORT_TOY_NETWORK_HPP
#define TESTS_SUPPORT_TOY_NETWORK_HPP

#include <random>
#include <stdexcept>
#include <vector>

#include "network/ternary_structure.hpp"
#include "reference_contraction.hpp"

class ToyNetwork : public TernaryStructure {
public:
    using Tensor3 = tensor<double, 3, NullGroup>;
    using Tensor4 = tensor<double, 4, NullGroup>;

    ToyNetwork(int layers, std::vector<int> dims, std::mt19937& gen) : layers_(layers), dims_(std::move(dims))
    {
        sites_.resize(layers_ + 1);
        for (int l = 0; l <= layers_; ++l) {
            sites_[l] = 2;
            for (int k = l; k < layers_; ++k) sites_[l] *= 3;
        }
        dets_.resize(layers_ + 1);
        isos_.resize(layers_ + 1);
        rdms_.resize(layers_ + 1);
        for (int l = 1; l <= layers_; ++l)
            for (int k = 0; k < sites_[l]; ++k) {
                int const d = dims_[l - 1], u = dims_[l];
                dets_[l].push_back(
                    reference::random_tensor<4>({{upleft, d}, {upright, d}, {downleft, d}, {downright, d}}, gen));
                isos_[l].push_back(
                    reference::random_tensor<4>({{up, u}, {downleft, d}, {downm, d}, {downright, d}}, gen));
            }
        for (int l = 0; l <= layers_; ++l)
            for (int k = 0; k < sites_[l]; ++k)
                rdms_[l].push_back(reference::random_tensor<4>(
                    {{si1, dims_[l]}, {si2, dims_[l]}, {so1, dims_[l]}, {so2, dims_[l]}}, gen));
        top_ = reference::make_tensor<3>({{left, dims_[layers_]}, {right, dims_[layers_]}, {up, 1}});
    }

    int n_tensors() const override { return 0; }
    int inequiv_det_on_layer(int layer) const override { return sites_.at(layer); }
    int inequiv_iso_on_layer(int layer) const override { return sites_.at(layer); }
    int get_layers() const override { return layers_; }
    int top_chi() const override { return dims_[layers_]; }
    int chi(int layer) const override { return dims_.at(layer); }
    vertex wrap(vertex v) const override
    {
        if (v.e != top) v.idx = mymod(v.idx, sites_.at(v.layer));
        return v;
    }
    Tensor4& get_tensor(const vertex& v) override
    {
        if (v.e == det) return dets_.at(v.layer).at(v.idx);
        if (v.e == iso) return isos_.at(v.layer).at(v.idx);
        throw std::runtime_error("No such tensor.");
    }
    Tensor3& get_top() override { return top_; }
    double op_exp_val(Tensor4, int) override { throw std::logic_error("not part of the toy"); }
    double op_exp_val(Tensor4) override { throw std::logic_error("not part of the toy"); }
    void update_rdms() override { throw std::logic_error("not part of the toy"); }
    Tensor4 twosite_rdm(vertex v) override { return rdms_.at(v.layer).at(wrap(v).idx); }
    void serialize(alps::hdf5::iarchive&) override { throw std::logic_error("not part of the toy"); }
    void serialize(alps::hdf5::oarchive&) const override { throw std::logic_error("not part of the toy"); }

    using TernaryStructure::ascend_special_1site;
    using TernaryStructure::descend_twosite_rdm;

    Tensor4& rdm(int layer, int k) { return rdms_.at(layer).at(k); }

private:
    int layers_;
    std::vector<int> dims_;
    std::vector<int> sites_;
    std::vector<std::vector<Tensor4>> dets_, isos_, rdms_;
    Tensor3 top_;
};

#endif  // TESTS_SUPPORT_TOY_NETWORK_HPP
