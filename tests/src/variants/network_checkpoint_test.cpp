// The checkpoint layout of the three networks under "/State": write and read back, the stored
// members with their HDF5 types and order, the enlargement of stored bonds, and the refusals of
// checkpoints that do not fit the configured network.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "hdf5_layout_reader.hpp"
#include "same_bits.hpp"
#include "scratch_dir.hpp"
#include "network/leg_list.hpp"
#include "network_fixtures.hpp"
#include "network_kind.hpp"
#include "reference_contraction.hpp"
#include "tensor/serialize.hpp"
#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"
#include "variants_test_support.hpp"

namespace {

using Tensor2 = tensor<double, 2, NullGroup>;
using Tensor3 = tensor<double, 3, NullGroup>;
using Tensor4 = tensor<double, 4, NullGroup>;
using fixtures::config_from;
using fixtures::Kind;

// The networks with the record of the enlarging maps in view.
struct TIView : TernaryTI {
    // The using-declaration republishes the member as public, so the tests can count and inspect
    // the maps that a read leaves behind.
    explicit TIView(MeraConfig& conf) : TernaryTI(conf) {}
    using TernaryTI::transformations;
};
// The member is named through TernaryTI because TernarySI inherits it from there.
struct SIView : TernarySI {
    explicit SIView(MeraConfig& conf) : TernarySI(conf) {}
    using TernaryTI::transformations;
};

// Two calls with the same arguments give different random tensors. The dimension of the physical
// sites is not an argument: it comes from the LocalBasisSize in force during the call.
template <class Net>
Net build(int layers, std::string const& chi)
{
    MeraConfig conf = config_from(fixtures::network_params(Kind<Net>::type, layers, chi, 2));
    return fixtures::quietly_built<Net>(conf);
}

// A stored tensor of the network: its path below "/State" and the tensor itself.
struct Stored {
    // Relative, without a leading slash; the tests put "/State/" in front.
    std::string path;
    // Borrowed from the network, which must outlive this entry; randomise writes new values
    // through it.
    Tensor4* tensor;
};

// The network's disentanglers and isometries in the order the checkpoint writes them.
template <class Net>
std::vector<Stored> stored_tensors(Net& net)
{
    std::vector<Stored> all;
    int const layers = net.get_layers();
    // All isometries come before all disentanglers. WritesItsMembersInTheirOrder compares this
    // order with the file offsets, so swapping the two breaks that test.
    for (Entity e : {iso, det}) {
        std::string const group = e == iso ? "isos/" : "dets/";
        for (int l = 1; l <= layers; ++l) {
            int const count = e == iso ? net.inequiv_iso_on_layer(l) : net.inequiv_det_on_layer(l);
            for (int k = 0; k < count; ++k) {
                // Tensor layers count from 1 but groups in the file from 0: the isometry at
                // position 5 of layer 1 is "isos/0/5" in a positional network. The other networks
                // have one tensor per layer, stored directly as "isos/0".
                std::string path = group + std::to_string(l - 1);
                if (Kind<Net>::positional) path += "/" + std::to_string(k);
                all.push_back({path, &net.get_tensor(vertex(l, k, e))});
            }
        }
    }
    // The repeated layer sits one above the counted layers and has its own two members outside the
    // "isos" and "dets" groups.
    if (Kind<Net>::scale_invariant) {
        all.push_back({"si_det", &net.get_tensor(vertex(layers + 1, 0, det))});
        all.push_back({"si_iso", &net.get_tensor(vertex(layers + 1, 0, iso))});
    }
    return all;
}

// Every stored tensor, the top included, as dense copies.
template <class Net>
std::vector<reference::Dense> snapshot(Net& net)
{
    std::vector<reference::Dense> all;
    for (Stored const& s : stored_tensors(net)) all.push_back(reference::to_dense(*s.tensor));
    if (Kind<Net>::has_top) all.push_back(reference::to_dense(net.get_top()));
    return all;
}

// Leg names are compared in order, so a mere permutation of the legs counts as a difference.
// Values are compared with ==, which takes 0.0 and -0.0 as equal; same_bits is the stricter check.
bool same(std::vector<reference::Dense> const& a, std::vector<reference::Dense> const& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].names != b[i].names || a[i].dims != b[i].dims || a[i].values != b[i].values) return false;
    return true;
}

// Gives -1 if the tensor has no leg of that name, which randomise uses to tell the two kinds of
// tensor apart.
int leg_dimension(Tensor4 const& t, Index name)
{
    IndexVector<4, Index> const names = t.getNames();
    for (int k = 0; k < 4; ++k)
        if (names[k] == name) return t.dimension(k).at(0);
    return -1;
}

// Gives every disentangler and isometry of the network (each position its own) random
// orthogonal values, and the top random orthonormal states: a network unlike any fresh one.
template <class Net>
void randomise(Net& net, std::mt19937& gen)
{
    for (Stored const& s : stored_tensors(net)) {
        Tensor4& t = *s.tensor;
        // Only disentanglers have an upleft leg. For an isometry the lookup gives -1 and the other
        // branch is taken. One dimension is enough for each group of lower legs, as the legs of a
        // tensor below its layer are equally large.
        if (leg_dimension(t, upleft) > 0)
            t = fixtures::random_orthogonal_det(leg_dimension(t, upleft), gen);
        else
            t = variants_test::random_isometry(leg_dimension(t, downm), leg_dimension(t, up), gen);
    }
    if (Kind<Net>::has_top) net.get_top() = fixtures::random_top(net.top_chi(), 2, gen);
}

// Returns what the write printed, so a test can demand silence by comparing with an empty string.
template <class Net>
std::string write(Net const& net, std::string const& file)
{
    testing::internal::CaptureStdout();
    {
        // The inner block destroys the archive before the function returns, so the file is closed
        // when a reader or h5test::file opens it.
        alps::hdf5::oarchive ar(file);
        ar.set_context("/State");
        net.serialize(ar);
    }
    return testing::internal::GetCapturedStdout();
}

// Reads the checkpoint into `net`; returns what the read printed, or the error's text after
// "error: ".
template <class Net>
std::string read(Net& net, std::string const& file)
{
    // GoogleTest allows one stdout capture at a time, so both the normal and the refused path have
    // to end this one before returning.
    testing::internal::CaptureStdout();
    try {
        // The archive lives inside the try block, so a refusal closes the file by unwinding before
        // the error becomes text.
        alps::hdf5::iarchive ar(file);
        ar.set_context("/State");
        net.serialize(ar);
    } catch (std::runtime_error const& e) {
        // Output that came before the refusal is appended to the message. A test that expects the
        // bare message therefore also checks that nothing was printed, for example no "Resizing
        // tensors..." ahead of an error.
        std::string const printed = testing::internal::GetCapturedStdout();
        return "error: " + std::string(e.what()) + (printed.empty() ? "" : " after printing " + printed);
    }
    return testing::internal::GetCapturedStdout();
}

template <class Net>
class NetworkCheckpoint : public ::testing::Test {
protected:
    // Holds the site dimension at 2 for the whole test; a test that needs another one puts a
    // second object in an inner scope.
    fixtures::LocalBasisSize lbs{2};
    support::ScratchDir dir;
    // Must stay below dir, since members are initialised in the order of their declaration.
    std::string const file = dir.path("checkpoint.h5");
    // The fixed seed makes the random tensors the same on each run.
    std::mt19937 gen{2718};
};

using Networks = ::testing::Types<TIView, TernaryFinite, SIView>;
TYPED_TEST_SUITE(NetworkCheckpoint, Networks);

TYPED_TEST(NetworkCheckpoint, RestoresEveryTensorBitForBitAndPrintsNothing)
{
    // Bonds of 3 and 4 give the two layers tensors of different shapes, so a mix-up of layers
    // would show.
    TypeParam original = build<TypeParam>(2, "3,4");
    randomise(original, this->gen);
    EXPECT_EQ(write(original, this->file), "");

    TypeParam restored = build<TypeParam>(2, "3,4");  // other random draws
    // Without this guard the test could pass with a read that does nothing.
    ASSERT_FALSE(same(snapshot(restored), snapshot(original)));
    EXPECT_EQ(read(restored, this->file), "");
    std::vector<Stored> const a = stored_tensors(original), b = stored_tensors(restored);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(support::same_bits(*a[i].tensor, *b[i].tensor)) << a[i].path;
    if constexpr (Kind<TypeParam>::has_top) {
        EXPECT_TRUE(support::same_bits(original.get_top(), restored.get_top()));
    }
    // Has to be decided at compile time, as the positional network gives the test no such member.
    // Equal bond lists need no enlarging, so the record stays empty.
    if constexpr (!Kind<TypeParam>::positional) {
        EXPECT_TRUE(restored.transformations.empty());
    }
    EXPECT_EQ(restored.chi(2), 4);
    EXPECT_EQ(restored.get_layers(), 2);

    // Written again, the restored network gives the same file.
    std::string const again = this->dir.path("again.h5");
    EXPECT_EQ(write(restored, again), "");
    TypeParam third = build<TypeParam>(2, "3,4");
    EXPECT_EQ(read(third, again), "");
    EXPECT_TRUE(same(snapshot(third), snapshot(original)));
}

TYPED_TEST(NetworkCheckpoint, StoresItsMembersWithTheirTypesInTheirOrder)
{
    TypeParam net = build<TypeParam>(2, "3,4");
    write(net, this->file);
    h5test::file f(this->file);

    // The additions keep the list sorted because a network has either a top or the si_ pair, and
    // both sort after "layers".
    std::vector<std::string> members = {"chi_", "dets", "isos", "layers"};
    if (Kind<TypeParam>::has_top) members.push_back("top");
    if (Kind<TypeParam>::scale_invariant) members.insert(members.end(), {"si_det", "si_iso"});
    EXPECT_EQ(f.members("/State"), members);  // in name order

    h5test::stored_info const layers = f.dataset("/State/layers");
    EXPECT_TRUE(layers.native_int);
    EXPECT_EQ(layers.space, H5S_SCALAR);
    EXPECT_EQ(f.ints("/State/layers"), std::vector<int>{2});
    // One entry per configured bond: entry 0 is the bond of site layer 1, here 3.
    h5test::stored_info const chi = f.dataset("/State/chi_");
    EXPECT_TRUE(chi.native_int);
    EXPECT_EQ(chi.dims, std::vector<hsize_t>{2});
    EXPECT_EQ(f.ints("/State/chi_"), (std::vector<int>{3, 4}));

    // The network's sequences count in unsigned 64 bits, the sequences inside a tensor in int.
    std::vector<std::pair<std::string, long long>> sequences = {{"/State/isos", 2}, {"/State/dets", 2}};
    // Positional networks nest a second level, one group per layer with its own length. With two
    // layers, "isos/0" counts 6 isometries.
    if (Kind<TypeParam>::positional)
        for (int l = 1; l <= 2; ++l) {
            sequences.push_back({"/State/isos/" + std::to_string(l - 1), net.iso_on_layer(l)});
            sequences.push_back({"/State/dets/" + std::to_string(l - 1), net.det_on_layer(l)});
        }
    for (auto const& [group, count] : sequences) {
        ASSERT_TRUE(f.is_group(group)) << group;
        EXPECT_EQ(f.attribute_names(group), std::vector<std::string>{"length"}) << group;
        EXPECT_TRUE(f.attribute(group, "length").native_ulong) << group;
        EXPECT_EQ(f.attribute_integer(group, "length"), count) << group;
    }
    std::vector<Stored> const tensors = stored_tensors(net);
    for (Stored const& s : tensors) {
        std::string const p = "/State/" + s.path;
        // These two lengths are plain int, unlike the network's own sequences above; a reader that
        // took one type for both would not match the layout.
        EXPECT_TRUE(f.attribute(p + "/val_tensors", "length").native_int) << p;
        EXPECT_TRUE(f.attribute(p + "/dims", "length").native_int) << p;
        EXPECT_EQ(f.attribute_integer(p + "/dims", "length"), 4) << p;
    }

    if (Kind<TypeParam>::has_top) {
        // Counting from 0, this is the third leg of the top. Its dimension is the number of
        // states, 2, and not the bond 4 below it.
        EXPECT_EQ(f.ints("/State/top/dims/2"), std::vector<int>{2});
    }
}

TYPED_TEST(NetworkCheckpoint, WritesItsMembersInTheirOrder)
{
    // Raw data of 2 KiB and more is laid out at the end of the file as it is written, so with
    // tensors that large the data offsets give the order of the writes (smaller data share
    // blocks whose free rests are reused later).
    fixtures::LocalBasisSize sites(5);
    // Five-dimensional sites and a bond of 16 push the tensors over the limit: the smallest
    // disentangler has 5^4 = 625 doubles, or 5000 bytes. With the fixture's sites of dimension 2
    // it would have 16 doubles, or 128 bytes.
    TypeParam net = build<TypeParam>(1, "16");
    write(net, this->file);
    h5test::file f(this->file);
    std::vector<std::string> order = {"/State/layers", "/State/chi_"};
    for (Stored const& s : stored_tensors(net)) order.push_back("/State/" + s.path + "/val_tensors/0/data");
    if (Kind<TypeParam>::has_top) order.push_back("/State/top/val_tensors/0/data");
    // Checking neighbours is enough, since strictly rising offsets order the whole list.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(f.data_offset(order[i - 1]), f.data_offset(order[i])) << order[i - 1] << " before " << order[i];
}

// One way a checkpoint can disagree with the network that reads it, and the refusal it gets.
struct Misfit {
    // Serves as the file name and as the label of a failure, so it has to be unique and usable as
    // a file name.
    char const* what;
    int stored_layers;
    char const* stored_chi;
    // Applies to the written network alone; the reader is built with the fixture's 2.
    int stored_basis;
    void (*edit)(h5test::file&);  // a change of the written file, or nullptr
    int layers;
    char const* chi;
    // These networks have one tensor per layer, so the text names the layer only, where the finite
    // network's text adds the position, as in "isometry 0".
    char const* ti_message;  // the refusal of the translation-invariant and scale-invariant readers
    char const* finite_message;
};

// Lowers the length along with the removal. The sequence is then complete in itself, and the
// refusal comes from comparing 1 layer of disentanglers with 2 of isometries, not from a missing
// group.
void drop_last_disentangler_layer(h5test::file& f)
{
    f.remove("/State/dets/1");
    f.write_attribute("/State/dets", "length", H5T_NATIVE_ULONG, 1ul);
}

// The list keeps its two entries, so the layer count still fits. The tensors were built for 3,4,
// which leaves the up leg of layer 2 at 4 where the list now says 3.
void claim_smaller_bonds(h5test::file& f)
{
    f.write_array("/State/chi_", H5T_NATIVE_INT, std::vector<int>{3, 3});
}

// A short bond list repeats its last entry, so "3" over two layers means 3,3 and clashes with a
// stored 4 on site layer 2. An isometry's lower legs belong to the site layer below it and its up
// leg to its own: under "3,4", layer 2 has lower legs of 3 and an up leg of 4.
Misfit const misfits[] = {
    {"another number of layers", 2, "3,4", 2, nullptr, 1, "3,4",
     "Can't read checkpoint of a MERA with different layers.",
     "Can't read checkpoint of a MERA with different layers."},
    {"more layers", 1, "3,4", 2, nullptr, 2, "3,4", "Can't read checkpoint of a MERA with different layers.",
     "Can't read checkpoint of a MERA with different layers."},
    {"a larger bond", 2, "3,4", 2, nullptr, 2, "3", "Can't shrink the bond dimension of site layer 2 from 4 to 3.",
     "Can't shrink the bond dimension of site layer 2 from 4 to 3."},
    {"a missing layer of disentanglers", 2, "3,4", 2, drop_last_disentangler_layer, 2, "3,4",
     "The checkpoint holds 2 layers of isometries and 1 of disentanglers for 2 layers.",
     "The checkpoint holds 2 layers of isometries and 1 of disentanglers for 2 layers."},
    {"a bond list that disagrees with the tensors", 2, "3,4", 2, claim_smaller_bonds, 2, "3,4",
     "The checkpoint's isometry of tensor layer 2 has the legs downm 3, downleft 3, downright 3, up 4 where the "
     "stored bond dimensions ask for up 3, downleft 3, downm 3, downright 3.",
     "The checkpoint's isometry 0 of tensor layer 2 has the legs downm 3, downleft 3, downright 3, up 4 where the "
     "stored bond dimensions ask for up 3, downleft 3, downm 3, downright 3."},
    {"another model's sites", 2, "3,4", 3, nullptr, 2, "3,4",
     "The checkpoint's isometry of tensor layer 1 has the legs downm 3, downleft 3, downright 3, up 3 where the "
     "model's sites and the stored bond dimensions ask for up 3, downleft 2, downm 2, downright 2.",
     "The checkpoint's isometry 0 of tensor layer 1 has the legs downm 3, downleft 3, downright 3, up 3 where the "
     "model's sites and the stored bond dimensions ask for up 3, downleft 2, downm 2, downright 2."},
};

TYPED_TEST(NetworkCheckpoint, RefusesACheckpointThatDoesNotFitBeforeChangingAnything)
{
    for (Misfit const& m : misfits) {
        std::string const file = this->dir.path(std::string(m.what) + ".h5");
        {
            // Confined to this block, so the reader below is built on sites of dimension 2 again.
            fixtures::LocalBasisSize stored_basis(m.stored_basis);
            write(build<TypeParam>(m.stored_layers, m.stored_chi), file);
        }
        if (m.edit) {
            // Opened for writing and closed at the end of the block, before the bytes are recorded
            // and the network reads the file.
            h5test::file f(file, true);
            m.edit(f);
        }
        // Taken after the edit, so the later comparison shows whether the read itself altered the
        // file.
        std::string const bytes = support::read_file(file);
        TypeParam net = build<TypeParam>(m.layers, m.chi);
        std::vector<reference::Dense> const before = snapshot(net);
        EXPECT_EQ(read(net, file),
                  std::string("error: ") + (Kind<TypeParam>::positional ? m.finite_message : m.ti_message))
            << m.what;
        // All checks have to come before the first tensor is replaced; a refusal halfway through
        // would leave a mixture of two networks.
        EXPECT_TRUE(same(snapshot(net), before)) << m.what;
        EXPECT_EQ(support::read_file(file), bytes) << m.what;
        if constexpr (!Kind<TypeParam>::positional) {
            EXPECT_TRUE(net.transformations.empty()) << m.what;
        }
    }
}

TEST(FiniteNetworkCheckpoint, RefusesALayerWithAMissingIsometry)
{
    fixtures::LocalBasisSize lbs(2);
    support::ScratchDir dir;
    std::string const file = dir.path("checkpoint.h5");
    write(build<TernaryFinite>(2, "3,4"), file);
    {
        h5test::file f(file, true);
        // Layer 1 holds positions 0 to 5. Dropping the last one and writing length 5 keeps the
        // sequence free of gaps, so only the count can give the misfit away.
        f.remove("/State/isos/0/5");
        f.write_attribute("/State/isos/0", "length", H5T_NATIVE_ULONG, 5ul);
    }
    TernaryFinite net = build<TernaryFinite>(2, "3,4");
    std::vector<reference::Dense> const before = snapshot(net);
    EXPECT_EQ(read(net, file), "error: The checkpoint holds 5 isometries of tensor layer 1 where 6 belong.");
    EXPECT_TRUE(same(snapshot(net), before));
}

// Every element of `grown` whose indices lie below the dimensions of `stored` (legs matched by
// name) equals the stored one, every other element is 0.
template <int R>
::testing::AssertionResult padded(tensor<double, R, NullGroup>& grown, reference::Dense const& stored)
{
    // Exact comparison is intended: the embedding copies numbers and fills with zeros, so no
    // rounding is allowed for.
    reference::Dense const g = reference::to_dense(grown);
    std::vector<int> idx(R, 0);
    do {
        std::vector<int> old(R);
        bool inside = true;
        for (int k = 0; k < R; ++k) {
            // The grown tensor may hold its legs in another order, so each index is carried to the
            // stored position of the same name.
            int const p = stored.position(g.names[k]);
            old[p] = idx[k];
            inside = inside && idx[k] < stored.dims[p];
        }
        // The stored tensor is read only when every index fits. With a leg grown from 4 to 8,
        // index 3 looks up the stored value, while index 5 skips the lookup and expects 0.
        double const expected = inside ? stored.at(old) : 0.0;
        if (g.at(idx) != expected) return ::testing::AssertionFailure() << "element differs from " << expected;
    } while (reference::next_index(idx, g.dims));
    return ::testing::AssertionSuccess();
}

// A suite of its own with the same fixture, because the finite network keeps smaller stored bonds
// instead of enlarging them and cannot run these tests.
template <class Net>
class ResizedCheckpoint : public NetworkCheckpoint<Net> {
};

using ResizingNetworks = ::testing::Types<TIView, SIView>;
TYPED_TEST_SUITE(ResizedCheckpoint, ResizingNetworks);

// The energy of an operator: for the scale-invariant network after its fixed point is found.
template <class Net>
double value_of(Net& net, Tensor4& op)
{
    // The density matrices must be brought up to date before op_exp_val. The capture is ended on
    // the error path too, so that the next one can start.
    testing::internal::CaptureStdout();
    try {
        net.update_rdms();
        net.update_rdms();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
    return net.op_exp_val(op);
}

TYPED_TEST(ResizedCheckpoint, EmbedsTheStoredBondsIntoTheConfiguredOnes)
{
    // The tensors on the lowest layer have legs of dimension 2 below, which come from the sites
    // and not from the bond list.
    TypeParam stored = build<TypeParam>(2, "4");  // site layers 2, 4, 4
    randomise(stored, this->gen);
    write(stored, this->file);

    TypeParam net = build<TypeParam>(2, "4,8");  // site layers 2, 4, 8
    EXPECT_EQ(read(net, this->file), "Resizing tensors...\n");
    EXPECT_EQ(net.chi(2), 8);

    // E_0, E_0, E_1, E_1, E_2, E_2: the identities on 2 and 4, then 4 into 8.
    ASSERT_EQ(net.transformations.size(), 6u);
    int const from[] = {2, 4, 4}, to[] = {2, 4, 8};
    for (int l = 0; l <= 2; ++l)
        for (int copy = 0; copy < 2; ++copy) {
            // Each site layer contributes two equal maps in a row, so layer 2 has entries 4 and 5.
            reference::Dense const e = reference::to_dense(net.transformations[2 * l + copy]);
            ASSERT_EQ(e.names, (std::vector<Index>{sigma_in, sigma_out}));
            ASSERT_EQ(e.dims, (std::vector<int>{from[l], to[l]}));
            // The map from 4 into 8 is a rectangular identity: old index i becomes new index i,
            // and columns 4 to 7 are zero.
            for (int i = 0; i < from[l]; ++i)
                for (int j = 0; j < to[l]; ++j) EXPECT_EQ(e.at({i, j}), i == j ? 1.0 : 0.0);
        }

    std::vector<Stored> const old_tensors = stored_tensors(stored), new_tensors = stored_tensors(net);
    ASSERT_EQ(old_tensors.size(), new_tensors.size());
    for (std::size_t i = 0; i < old_tensors.size(); ++i)
        EXPECT_TRUE(padded(*new_tensors[i].tensor, reference::to_dense(*old_tensors[i].tensor))) << old_tensors[i].path;
    // Only the up leg lies on site layer 2 and grows to 8. The lower isometry legs and the
    // disentangler lie on site layer 1, which stays at 4.
    EXPECT_EQ(leg_dimension(net.get_tensor(vertex(2, 0, iso)), up), 8);
    EXPECT_EQ(leg_dimension(net.get_tensor(vertex(2, 0, iso)), downm), 4);
    EXPECT_EQ(leg_dimension(net.get_tensor(vertex(2, 0, det)), upleft), 4);
    if constexpr (Kind<TypeParam>::has_top) {
        EXPECT_TRUE(padded(net.get_top(), reference::to_dense(stored.get_top())));
        // The top's up leg counts states, so it must not grow with the bond.
        EXPECT_EQ(reference::to_dense(net.get_top()).dims[reference::to_dense(net.get_top()).position(up)], 2);
    } else {
        // The repeated layer stands on site layer 2, so its lower legs grow as well.
        EXPECT_EQ(leg_dimension(net.get_tensor(vertex(3, 0, det)), downleft), 8);
        EXPECT_EQ(leg_dimension(net.get_tensor(vertex(3, 0, iso)), downm), 8);
    }

    // The embedded network is the stored one in a larger space.
    Tensor4 op = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, this->gen);
    // A tolerance and not equal bits, since contractions over larger tensors may round
    // differently.
    EXPECT_NEAR(value_of(net, op), value_of(stored, op), 1e-12);

    // The next checkpoint holds the configured list and reads back without resizing.
    std::string const again = this->dir.path("again.h5");
    write(net, again);
    TypeParam next = build<TypeParam>(2, "4,8");
    EXPECT_EQ(read(next, again), "");
    EXPECT_TRUE(same(snapshot(next), snapshot(net)));
    EXPECT_TRUE(next.transformations.empty());
}

TEST(ResizedTICheckpoint, ALongerListWithTheSameBondsStillCountsAsAResize)
{
    fixtures::LocalBasisSize lbs(2);
    support::ScratchDir dir;
    std::string const file = dir.path("checkpoint.h5");
    // Both lists mean bonds 4,4, but they differ in length, and that alone takes the resizing
    // path.
    TIView stored = build<TIView>(2, "4,4");
    write(stored, file);
    TIView net = build<TIView>(2, "4");
    EXPECT_EQ(read(net, file), "Resizing tensors...\n");
    // Every map is an identity: the tensors keep their values (their legs may stand in another
    // order).
    std::vector<Stored> const old_tensors = stored_tensors(stored), new_tensors = stored_tensors(net);
    // With unchanged dimensions padded expects no zeros and amounts to equality by leg name.
    for (std::size_t i = 0; i < old_tensors.size(); ++i)
        EXPECT_TRUE(padded(*new_tensors[i].tensor, reference::to_dense(*old_tensors[i].tensor))) << old_tensors[i].path;
    EXPECT_TRUE(padded(net.get_top(), reference::to_dense(stored.get_top())));
    // Two identities for each of the site layers 0, 1 and 2.
    EXPECT_EQ(net.transformations.size(), 6u);
}

TEST(FiniteNetworkCheckpoint, KeepsTheStoredSmallerBondsWithoutResizing)
{
    fixtures::LocalBasisSize lbs(2);
    support::ScratchDir dir;
    std::string const file = dir.path("checkpoint.h5");
    std::mt19937 gen(5);
    TernaryFinite stored = build<TernaryFinite>(2, "4");
    randomise(stored, gen);
    write(stored, file);

    TernaryFinite net = build<TernaryFinite>(2, "4,8");
    EXPECT_EQ(read(net, file), "");
    // The configured 8 gives way to the stored 4, in the list as well as in the tensors.
    EXPECT_EQ(net.chi(2), 4);
    EXPECT_EQ(net.top_chi(), 4);
    EXPECT_TRUE(same(snapshot(net), snapshot(stored)));
    Tensor4 op = reference::random_tensor<4>({{si1, 2}, {si2, 2}, {so1, 2}, {so2, 2}}, gen);
    EXPECT_NEAR(value_of(net, op), value_of(stored, op), 1e-12);

    // The adopted list is what the network writes next.
    std::string const again = dir.path("again.h5");
    write(net, again);
    // The stored list is adopted as it stood, with its single entry, and not spelled out as 4,4.
    EXPECT_EQ(h5test::file(again).ints("/State/chi_"), std::vector<int>{4});
}

}  // namespace
