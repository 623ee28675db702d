// The checkpoint files of a run and the network factory: what is stored, that a write replaces
// the file only once it is complete, and which network each type names.
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "captured_output.hpp"
#include "error_text.hpp"
#include "hdf5_dump.hpp"
#include "hdf5_layout_reader.hpp"
#include "toy_network.hpp"
#include "alps/hdf5/archive.hpp"
#include "driver/checkpoint_file.hpp"
#include "driver/mera_factory.hpp"
#include "network_fixtures.hpp"
#include "same_bits.hpp"
#include "scratch_dir.hpp"
#include "tensor/thread_team.hpp"
#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

namespace {

namespace fs = std::filesystem;

std::string const params = "type = TI\nlayers = 2\nchi = 3,4\nnT = 2\n";

class CheckpointFile : public ::testing::Test {
protected:
    int stored_iteration() const
    {
        alps::hdf5::iarchive ar(file);
        int iteration = -1;
        ar >> alps::make_pvp("/iteration", iteration);
        return iteration;
    }

    fixtures::LocalBasisSize spin_half{2};
    MeraConfig conf = fixtures::config_from(params);
    support::ScratchDir dir{"mera-checkpoint-"};
    std::string const file = dir.path("checkpoint.h5");
};

// A network whose tensors differ from a freshly built one, so that a read shows.
void scramble(TernaryTI& net)
{
    for (int l = 1; l <= net.get_layers(); ++l) {
        net.get_tensor(vertex(l, 0, det)) *= 0.5;
        net.get_tensor(vertex(l, 0, iso)) *= -2.0;
    }
    net.get_top() *= 3.0;
}

TEST_F(CheckpointFile, StoresTheNetworkAndTheSweepNumberAndReadsThemBack)
{
    TernaryTI written(conf);
    scramble(written);
    write_checkpoint(file, written, 7);
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    {
        alps::hdf5::iarchive ar(file);
        EXPECT_TRUE(ar.is_data("/iteration"));
        EXPECT_TRUE(ar.extent("/iteration").empty()) << "a scalar";
        EXPECT_TRUE(ar.is_group("/State"));
        int layers = 0;
        ar >> alps::make_pvp("/State/layers", layers);
        EXPECT_EQ(layers, 2);
    }

    TernaryTI read(conf);
    int iteration = -1;
    read_checkpoint(file, read, iteration);
    EXPECT_EQ(iteration, 7);
    for (int l = 1; l <= 2; ++l) {
        EXPECT_TRUE(support::same_bits(read.get_tensor(vertex(l, 0, det)), written.get_tensor(vertex(l, 0, det))));
        EXPECT_TRUE(support::same_bits(read.get_tensor(vertex(l, 0, iso)), written.get_tensor(vertex(l, 0, iso))));
    }
    EXPECT_TRUE(support::same_bits(read.get_top(), written.get_top()));

    // A start file is read for its network alone.
    TernaryTI started(conf);
    read_start_file(file, started);
    EXPECT_TRUE(support::same_bits(started.get_top(), written.get_top()));
}

TEST_F(CheckpointFile, ReplacesTheOldFileAndALeftoverPartialWrite)
{
    TernaryTI net(conf);
    write_checkpoint(file, net, 1);
    {
        std::ofstream partial(file + ".tmp");
        partial << "the start of a killed write";
    }
    scramble(net);
    write_checkpoint(file, net, 2);
    EXPECT_EQ(stored_iteration(), 2);
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // Entries of the old file do not survive: the file is made anew, not updated.
    {
        alps::hdf5::oarchive extra(file);
        extra << alps::make_pvp("/stale", 5);
    }
    write_checkpoint(file, net, 3);
    alps::hdf5::iarchive ar(file);
    EXPECT_FALSE(ar.is_data("/stale"));
}

TEST_F(CheckpointFile, FailedWriteLeavesThePreviousCheckpoint)
{
    TernaryTI net(conf);
    write_checkpoint(file, net, 4);
    std::string const before = support::read_file(file);
    fs::create_directory(file + ".tmp");  // the new file cannot be made
    EXPECT_THROW(write_checkpoint(file, net, 5), std::runtime_error);
    EXPECT_EQ(support::read_file(file), before);
    EXPECT_EQ(stored_iteration(), 4);
}

// The two halves of a write: while the content is written on its own thread the file holds the
// previous checkpoint, and the network may change meanwhile; publishing gives what
// write_checkpoint gives for the network as it was when the write began.
TEST_F(CheckpointFile, APendingWriteReplacesTheFileOnlyWhenPublishedWithTheNetworkAsItWasThen)
{
    TernaryTI net(conf);
    write_checkpoint(file, net, 1);
    std::string const previous = support::read_file(file);
    scramble(net);
    std::string const expected_file = dir.path("expected.h5");
    write_checkpoint(expected_file, net, 2);

    {
        PendingCheckpoint pending(file, net, 2);
        scramble(net);
        EXPECT_EQ(support::read_file(file), previous);
        pending.publish();
        EXPECT_FALSE(fs::exists(file + ".tmp"));
        EXPECT_EQ(stored_iteration(), 2);
        EXPECT_EQ(h5test::dump(file), h5test::dump(expected_file));
        EXPECT_EQ(cores_lent().load(), 0) << "the writer gives its core back";
    }

    // Left unpublished (the sweep's results were refused), the previous checkpoint stays.
    std::string const published = support::read_file(file);
    {
        PendingCheckpoint abandoned(file, net, 3);
    }
    EXPECT_EQ(support::read_file(file), published);
    EXPECT_EQ(stored_iteration(), 2);
}

TEST_F(CheckpointFile, APendingWriteThatFailsThrowsWhenPublishedAndLeavesThePreviousCheckpoint)
{
    TernaryTI net(conf);
    write_checkpoint(file, net, 4);
    std::string const before = support::read_file(file);
    fs::create_directory(file + ".tmp");  // the new file cannot be made
    std::string const direct = support::error_text([&] { write_checkpoint(file, net, 5); }, "wrote");
    PendingCheckpoint pending(file, net, 5);
    EXPECT_EQ(support::error_text([&] { pending.publish(); }, "published"), direct);
    EXPECT_EQ(cores_lent().load(), 0) << "also after a failed write";
    EXPECT_EQ(support::read_file(file), before);
    EXPECT_EQ(stored_iteration(), 4);
}

// Begun with the layers alone: the rest (here the top, as a sweep makes it after the hook) is
// taken when rest_made is called, so the file is what write_checkpoint gives then.
TEST_F(CheckpointFile, APendingWriteBegunWithTheLayersTakesTheRestWhenItIsMade)
{
    TernaryTI net(conf);
    write_checkpoint(file, net, 1);
    std::string const previous = support::read_file(file);
    // Written before the pending write begins: nothing else may use HDF5 while it runs.
    std::string const expected_file = dir.path("expected.h5");
    {
        TernaryTI with_new_top(net);
        with_new_top.get_top() *= 3.0;
        write_checkpoint(expected_file, with_new_top, 2);
    }
    {
        PendingCheckpoint pending(file, net, 2, PendingCheckpoint::layers_first);
        net.get_top() *= 3.0;
        EXPECT_THROW(pending.publish(), std::logic_error) << "published before the rest is made";
        pending.rest_made(net);
        net.get_top() *= 5.0;
        EXPECT_EQ(support::read_file(file), previous);
        pending.publish();
        EXPECT_EQ(h5test::dump(file), h5test::dump(expected_file));
        EXPECT_EQ(stored_iteration(), 2);
    }

    // Given up before the rest is made (the sweep failed at its top): nothing is written.
    std::string const published = support::read_file(file);
    fs::remove(file + ".tmp");
    {
        PendingCheckpoint abandoned(file, net, 3, PendingCheckpoint::layers_first);
    }
    EXPECT_EQ(support::read_file(file), published);
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

// Checkpoints written through one CheckpointImage, as the driver writes one a sweep: each file
// holds what a fresh write of the same network would hold, when it is made from the last
// one's file (a network of the same shape, new values) and when it cannot be (another shape).
TEST_F(CheckpointFile, CheckpointsMadeFromTheLastOnesFileHoldWhatAFreshWriteWould)
{
    std::string const expected_file = dir.path("expected.h5");
    struct Case {
        char const* type;
        char const* chi;
    };
    for (Case const& c : {Case{"TI", "3,4"}, Case{"finite", "3"}, Case{"SI", "3"}}) {
        CheckpointImage image;
        int iteration = 0;
        // The same shape three times, then larger bonds, one layer less, and the first shape again.
        struct Shape {
            int layers;
            char const* chi;
        };
        for (Shape const shape :
             {Shape{2, c.chi}, Shape{2, c.chi}, Shape{2, c.chi}, Shape{2, "4,5"}, Shape{1, "3"}, Shape{2, c.chi}}) {
            std::string const chi = shape.chi;
            MeraConfig sweep_conf =
                fixtures::config_from(std::string("type = ") + c.type + "\nlayers = " + std::to_string(shape.layers) +
                                      "\nchi = " + chi + "\nnT = 2\n");
            std::unique_ptr<TernaryStructure> net(mera_factory(sweep_conf));  // new random tensors
            ++iteration;
            // Written before the pending write begins: nothing else may use HDF5 while it runs.
            write_checkpoint(expected_file, *net, iteration);
            bool const layers_first = iteration % 2 == 0;
            {
                std::optional<PendingCheckpoint> pending;
                if (layers_first) {
                    pending.emplace(file, *net, iteration, PendingCheckpoint::layers_first, &image);
                    pending->rest_made(*net);
                } else {
                    pending.emplace(file, *net, iteration, &image);
                }
                pending->publish();
            }
            EXPECT_EQ(h5test::dump(file), h5test::dump(expected_file)) << c.type << " chi " << chi << " #" << iteration;

            std::unique_ptr<TernaryStructure> read(mera_factory(sweep_conf));
            int stored = -1;
            read_checkpoint(file, *read, stored);
            EXPECT_EQ(stored, iteration);
        }
    }
}

// The descriptors of this process open on a file whose last name is gone (a checkpoint that a
// rename replaced, held so that the next writer frees it) whose name was `name`.
int open_replaced_files(std::string const& name)
{
    int count = 0;
    for (auto const& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string const target = fs::read_symlink(entry.path(), error).string();
        if (!error && target == name + " (deleted)") ++count;
    }
    return count;
}

int open_descriptors()
{
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Through a CheckpointImage, on a local disk file system, the checkpoint a publish replaced
// stays open (without a name) until the next write begins, so that freeing its blocks is the
// writer's work and not the rename's; it is never more than one file, and none once the image
// is gone. Elsewhere nothing is held. Either way every sweep's file is the one in place and
// the run does not gather open files.
TEST_F(CheckpointFile, TheCheckpointAPublishReplacedIsFreedByTheNextWriterAndNoFileStaysOpen)
{
    struct statfs system;
    ASSERT_EQ(::statfs(dir.dir().c_str(), &system), 0);
    long const type = static_cast<long>(system.f_type);
    bool const held = type == 0xEF53 || type == 0x58465342 || type == 0x9123683E;  // ext, XFS, Btrfs
    std::string const name = fs::canonical(dir.dir()).string() + "/checkpoint.h5";

    TernaryTI net(conf);
    int descriptors_after_two = 0;
    {
        CheckpointImage image;
        for (int iteration = 1; iteration <= 6; ++iteration) {
            scramble(net);
            {
                std::optional<PendingCheckpoint> pending;
                if (iteration % 2 == 0) {
                    pending.emplace(file, net, iteration, PendingCheckpoint::layers_first, &image);
                    pending->rest_made(net);
                } else {
                    pending.emplace(file, net, iteration, &image);
                }
                pending->publish();
            }
            EXPECT_EQ(stored_iteration(), iteration);
            EXPECT_EQ(open_replaced_files(name), held && iteration > 1 ? 1 : 0) << "after sweep " << iteration;
            if (iteration == 2) descriptors_after_two = open_descriptors();
        }
        EXPECT_EQ(open_descriptors(), descriptors_after_two) << "one descriptor a sweep would run out";

        // A write given up before its rest (a sweep that failed at its top) frees it too.
        {
            PendingCheckpoint abandoned(file, net, 7, PendingCheckpoint::layers_first, &image);
        }
        EXPECT_EQ(open_replaced_files(name), 0);
        EXPECT_EQ(stored_iteration(), 6);
    }
    EXPECT_EQ(open_replaced_files(name), 0);

    // Without an image nothing is held at all.
    for (int iteration = 8; iteration <= 9; ++iteration) {
        PendingCheckpoint pending(file, net, iteration);
        pending.publish();
        EXPECT_EQ(open_replaced_files(name), 0);
    }
}

// Writing a network over its own earlier file writes every object of that file again, so that
// the driver's checkpoints are made from the last one's file and not built anew every sweep.
TEST_F(CheckpointFile, ANetworkWrittenOverItsEarlierFileWritesAllOfItAgain)
{
    for (char const* type : {"TI", "finite", "SI"}) {
        MeraConfig net_conf = fixtures::config_from(std::string("type = ") + type + "\nlayers = 2\nchi = 3\nnT = 2\n");
        std::unique_ptr<TernaryStructure> first(mera_factory(net_conf)), second(mera_factory(net_conf));
        alps::hdf5::oarchive kept(dir.path("kept.h5"), alps::hdf5::open_mode::in_memory);
        kept << alps::make_pvp("/State", *first) << alps::make_pvp("/iteration", 1);
        kept.begin_rewrite();
        kept << alps::make_pvp("/State", *second) << alps::make_pvp("/iteration", 2);
        EXPECT_TRUE(kept.rewrote_everything()) << type;
    }
}

// A network of a class the factory does not make cannot be copied: its write runs on the calling
// thread, at once or, begun with the layers, when the rest is made (the stand-in's serialize
// throws).
TEST_F(CheckpointFile, APendingWriteOfANetworkItCannotCopyIsMadeAtOnce)
{
    std::mt19937 gen(3);
    ToyNetwork toy(1, {2, 3}, gen);
    EXPECT_EQ(copy_of(toy), nullptr);
    EXPECT_THROW(PendingCheckpoint(file, toy, 1), std::logic_error);
    // Begun with its layers, it is written whole when the rest is made.
    PendingCheckpoint layers_first(file, toy, 1, PendingCheckpoint::layers_first);
    EXPECT_THROW(layers_first.rest_made(toy), std::logic_error);
}

// Values no run writes, from a damaged file: refused before the run goes on with them (a
// negative sweep number would run sweeps up to the limit again, the largest int would overflow
// at the next sweep, and a top of more states than chi * chi only costs memory).
TEST_F(CheckpointFile, RefusesASweepNumberOrATopThatNoRunWrites)
{
    TernaryTI written(conf);  // chi 3,4: the top's legs left and right span 16 states
    write_checkpoint(file, written, 7);
    struct Damage {
        char const* what;
        std::function<void(h5test::file&)> apply;
        std::string message;
    };
    auto set_sweep = [](int n) { return [n](h5test::file& f) { f.write_scalar("/iteration", H5T_NATIVE_INT, n); }; };
    Damage const table[] = {
        {"a negative sweep number", set_sweep(-5), "/iteration: the stored sweep number -5 is out of range"},
        {"the smallest int", set_sweep(std::numeric_limits<int>::min()),
         "/iteration: the stored sweep number -2147483648 is out of range"},
        {"the largest int", set_sweep(std::numeric_limits<int>::max()),
         "/iteration: the stored sweep number 2147483647 is out of range"},
        {"a top of 17 states",
         [](h5test::file& f) {
             f.write_array("/State/top/dims/2", H5T_NATIVE_INT, std::vector<int>{17});
             f.write_array("/State/top/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>{4, 4, 17});
             f.write_array("/State/top/val_tensors/0/data", H5T_NATIVE_DOUBLE, std::vector<double>(4 * 4 * 17, 0.25));
         },
         "The checkpoint's top tensor holds 17 states, more than the 16 that its legs left and right span."},
    };
    for (Damage const& d : table) {
        std::string const damaged = dir.path("damaged.h5");
        fs::copy_file(file, damaged, fs::copy_options::overwrite_existing);
        {
            h5test::file f(damaged, true);
            d.apply(f);
        }
        TernaryTI read(conf);
        int iteration = 3;
        EXPECT_EQ(support::error_text([&] { read_checkpoint(damaged, read, iteration); }, ""), d.message) << d.what;
        EXPECT_EQ(iteration, 3) << d.what;
    }
    TernaryTI read(conf);  // the undamaged file still reads
    int iteration = 0;
    read_checkpoint(file, read, iteration);
    EXPECT_EQ(iteration, 7);
}

TEST_F(CheckpointFile, OpensOnlyFilesThatExist)
{
    EXPECT_FALSE(can_open(file));
    EXPECT_FALSE(opens_if_present(file));  // nothing there: a fresh start
    std::string const link = file + ".link";
    std::filesystem::create_symlink(file, link);  // leads nowhere yet
    EXPECT_THROW(opens_if_present(link), std::runtime_error);
    {
        std::ofstream any(file);
    }
    EXPECT_TRUE(can_open(file));
    EXPECT_TRUE(opens_if_present(file));
    EXPECT_TRUE(opens_if_present(link));
    TernaryTI net(conf);
    int iteration = 0;
    EXPECT_THROW(read_checkpoint(file, net, iteration), std::runtime_error);  // empty, not HDF5
}

TEST(MeraFactory, MakesTheNetworkTheTypeNames)
{
    fixtures::LocalBasisSize spin_half(2);
    struct Case {
        std::string type;
        bool finite, ti, si;
    };
    for (Case const& c :
         {Case{"finite", true, false, false}, Case{"TI", false, true, false}, Case{"SI", false, true, true}}) {
        MeraConfig conf = fixtures::config_from("type = " + c.type + "\nlayers = 1\nchi = 3\n");
        std::unique_ptr<TernaryStructure> net(mera_factory(conf));
        EXPECT_EQ(dynamic_cast<TernaryFinite*>(net.get()) != nullptr, c.finite) << c.type;
        EXPECT_EQ(dynamic_cast<TernaryTI*>(net.get()) != nullptr, c.ti) << c.type;
        EXPECT_EQ(dynamic_cast<TernarySI*>(net.get()) != nullptr, c.si) << c.type;
        EXPECT_EQ(net->get_layers(), 1);
        EXPECT_EQ(net->top_chi(), 3);
    }
    for (char const* type : {"ti", "Si", "FINITE", "T"}) {
        MeraConfig conf = fixtures::config_from(std::string("type = ") + type + "\nlayers = 1\nchi = 3\n");
        EXPECT_EQ(
            support::error_text([&] { std::unique_ptr<TernaryStructure> net(mera_factory(conf)); }, "made a network"),
            "Unknown MERA type.")
            << "'" << type << "'";
    }
}

// copy_of makes a network of the same class with the same tensors, its own.
TEST(MeraFactory, CopiesANetworkAsItsOwnClass)
{
    fixtures::LocalBasisSize spin_half(2);
    for (std::string const type : {"finite", "TI", "SI"}) {
        MeraConfig conf = fixtures::config_from("type = " + type + "\nlayers = 1\nchi = 3\n");
        std::unique_ptr<TernaryStructure> net(mera_factory(conf));
        net->get_tensor(vertex(1, 0, iso)) *= -2.0;
        std::unique_ptr<TernaryStructure> copy = copy_of(*net);
        ASSERT_NE(copy, nullptr) << type;
        EXPECT_EQ(typeid(*copy), typeid(*net)) << type;
        EXPECT_TRUE(support::same_bits(copy->get_tensor(vertex(1, 0, iso)), net->get_tensor(vertex(1, 0, iso))))
            << type;
        net->get_tensor(vertex(1, 0, iso)) *= 0.5;
        EXPECT_FALSE(support::same_bits(copy->get_tensor(vertex(1, 0, iso)), net->get_tensor(vertex(1, 0, iso))))
            << type;
    }
    // A class derived from a variant is not cut down to it.
    struct DerivedTI : TernaryTI {
        using TernaryTI::TernaryTI;
    };
    MeraConfig conf = fixtures::config_from("type = TI\nlayers = 1\nchi = 3\n");
    std::optional<DerivedTI> derived;
    support::stdout_of([&] { derived.emplace(conf); });
    EXPECT_EQ(copy_of(*derived), nullptr);
}

}  // namespace
