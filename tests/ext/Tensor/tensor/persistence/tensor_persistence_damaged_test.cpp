// Damaged and foreign tensor files: each one ends in a clear std::runtime_error, never in a
// crash or an out-of-bounds access (run under the sanitizers too), and the tensor read into
// keeps what it held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"
#include "tensor_persistence_support.hpp"

using alps::make_pvp;
using alps::hdf5::iarchive;
using alps::hdf5::oarchive;
using persistence_test::dtensor;
using persistence_test::random_tensor;

namespace {

// One row of the table below: a label for the failure report, the change made to a good file, and
// the text the reader must answer with. The rows are brace-initialised, so the order of the fields
// matters.
struct Damage {
    char const* what;
    std::function<void(h5test::file&)> apply;  // empty: the file is damaged outside HDF5
    std::string message;                       // a part of the error text
};

// Rewrites the stored count and leaves the members alone, which lets a row make the two disagree,
// or bring them back in line after it has added or removed a member.
void set_length(h5test::file& f, std::string const& group, int n)
{
    f.write_attribute(group, "length", H5T_NATIVE_INT, n);
}

// Replaces the leg name of one pair while its position stays. The pairs are sorted by enumerator,
// not by leg: pair0 is right at position 1, pair1 is up at 2 and pair2 is left at 0.
void set_key(h5test::file& f, std::string const& pair, std::string const& text)
{
    f.write_string("/P/name_map/" + pair + "/key", text, text.size(), H5T_STR_NULLTERM);
}

}  // namespace

TEST(TensorDamagedFiles, EveryDamageIsAClearError)
{
    // Each row is applied to its own fresh copy of the good file, so damages do not add up. The
    // numbers in the messages follow from the stored tensor: legs of extent 2, 3 and 5, hence 30
    // elements in one block.
    Damage const table[] = {
        {"missing blocks", [](h5test::file& f) { f.remove("/P/val_tensors"); }, "unknown path: /P/val_tensors"},
        {"missing dimension lists", [](h5test::file& f) { f.remove("/P/dims"); }, "unknown path: /P/dims"},
        {"missing leg names", [](h5test::file& f) { f.remove("/P/name_map"); }, "unknown path: /P/name_map"},
        {"missing block data", [](h5test::file& f) { f.remove("/P/val_tensors/0/data"); },
         "unknown path: /P/val_tensors/0/data"},
        {"missing length attribute",
         [](h5test::file& f) { H5Adelete_by_name(f.id(), "/P/charges/1", "length", H5P_DEFAULT); }, "HDF5 error:"},
        {"block data stored as integers",
         [](h5test::file& f) { f.write_array("/P/val_tensors/0/data", H5T_NATIVE_INT, std::vector<int>(30, 1)); },
         "/P/val_tensors/0/data: an integer stored where a floating-point number was expected"},
        {"leg position stored as text",
         [](h5test::file& f) { f.write_string("/P/name_map/pair0/value", "1", 1, H5T_STR_NULLTERM); },
         "/P/name_map/pair0/value: a string stored where an integer was expected"},
        {"leg name stored as a number",
         [](h5test::file& f) { f.write_scalar("/P/name_map/pair1/key", H5T_NATIVE_INT, 60); },
         "/P/name_map/pair1/key: an integer stored where a string was expected"},
        {"one element missing from the block",
         [](h5test::file& f) {
             // One short of 2 * 3 * 5 = 30; the shape is untouched, so the data is what gets
             // reported.
             f.write_array("/P/val_tensors/0/data", H5T_NATIVE_DOUBLE, std::vector<double>(29, 0.5));
         },
         "/P/val_tensors/0/data: 29 entries stored where 30 were expected"},
        {"one element too many",
         [](h5test::file& f) {
             f.write_array("/P/val_tensors/0/data", H5T_NATIVE_DOUBLE, std::vector<double>(31, 0.5));
         },
         "31 entries stored where 30 were expected"},
        {"no data for a non-empty block",
         [](h5test::file& f) { f.write_array("/P/val_tensors/0/data", H5T_NATIVE_DOUBLE, std::vector<double>()); },
         "/P/val_tensors/0/data: no data stored where 30 entries were expected"},
        {"block shape of rank 4",
         [](h5test::file& f) {
             // The product is still 30 and agrees with the data, so the rank itself has to be
             // checked.
             f.write_array("/P/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>{2, 3, 5, 1});
         },
         "/P/val_tensors/0/shape/data: 4 entries stored where 3 were expected"},
        {"null block shape",
         [](h5test::file& f) { f.write_array("/P/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>()); },
         "no data stored where 3 entries were expected"},
        {"negative extent",
         [](h5test::file& f) {
             // Two negative extents multiply to 2 * -3 * -5 = 30, the right element count, so a
             // test of the product alone would let this through.
             f.write_array("/P/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>{2, -3, -5});
         },
         "/P/val_tensors/0/shape/data: negative extent -3"},
        {"a block shape far larger than its data",
         [](h5test::file& f) {
             // 1024^3 = 2^30 still fits an int, so the size limit does not apply and the mismatch
             // with the 30 stored entries has to be found.
             f.write_array("/P/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>{1024, 1024, 1024});
         },
         "/P/val_tensors/0/data: 30 entries stored where 1073741824 were expected"},
        {"more than 2^31 elements",
         [](h5test::file& f) {
             // 65536 * 65536 * 2 = 2^33, which would wrap to 0 in 32 bits, so the product must be
             // checked for overflow while it is formed.
             f.write_array("/P/val_tensors/0/shape/data", H5T_NATIVE_INT, std::vector<int>{65536, 65536, 2});
         },
         "2^31 elements or more"},
        {"unknown leg name", [](h5test::file& f) { set_key(f, "pair1", "Up"); }, "Unknown index: Up"},
        {"leg named twice", [](h5test::file& f) { set_key(f, "pair1", "right"); }, "2 leg names for 3 legs"},
        {"leg position out of range",
         [](h5test::file& f) { f.write_scalar("/P/name_map/pair0/value", H5T_NATIVE_INT, 3); },
         "leg name right has position 3, which is out of range or named twice"},
        {"two legs at one position",
         [](h5test::file& f) { f.write_scalar("/P/name_map/pair0/value", H5T_NATIVE_INT, 0); },
         "out of range or named twice"},
        {"too few leg names", [](h5test::file& f) { set_length(f, "/P/name_map", 2); }, "2 leg names for 3 legs"},
        {"dimension lists of the wrong length", [](h5test::file& f) { set_length(f, "/P/dims", 4); },
         "Output vector and stored vector differ in length."},
        {"charge maps of the wrong length", [](h5test::file& f) { set_length(f, "/P/charge_maps", 2); },
         "Output vector and stored vector differ in length."},
        {"two charges on a leg",
         [](h5test::file& f) {
             // The second charge is really stored and the length raised to match, so the sequence
             // reads well and the count per leg is what fails.
             f.write_string("/P/charges/1/1", "Plus", 4, H5T_STR_NULLTERM);
             set_length(f, "/P/charges/1", 2);
         },
         "2 charges on leg 1, expected 1"},
        {"a charge count the group cannot hold", [](h5test::file& f) { set_length(f, "/P/charges/1", 2147483647); },
         "/P/charges/1: length 2147483647 but only 1 members stored"},
        {"negative block count", [](h5test::file& f) { set_length(f, "/P/val_tensors", -1); },
         "/P/val_tensors: negative length -1"},
        {"length too large for an int",
         [](h5test::file& f) { f.write_attribute("/P/name_map", "length", H5T_NATIVE_ULONG, 1ul << 35); },
         "/P/name_map/@length: the stored value 34359738368 is out of range"},
        {"dimension disagreeing with the block",
         [](h5test::file& f) { f.write_array("/P/dims/1", H5T_NATIVE_INT, std::vector<int>{4}); },
         "the block has extent 3 on leg 1 but the leg's dimension is 4"},
        {"two dimensions on a leg",
         [](h5test::file& f) {
             // Both entries equal the block's extent 5 on this leg, which leaves their number as
             // the error.
             f.write_array("/P/dims/2", H5T_NATIVE_INT, std::vector<int>{5, 5});
         },
         "2 dimensions on leg 2, expected 1"},
        {"dimension stored as a scalar", [](h5test::file& f) { f.write_scalar("/P/dims/0", H5T_NATIVE_INT, 2); },
         "/P/dims/0: a one-dimensional array was expected"},
        {"sector table without a block",
         [](h5test::file& f) { f.write_array("/P/grp_tensor/data", H5T_NATIVE_INT, std::vector<int>{-1}); },
         "the sector table does not point at block 0"},
        {"sector table of another shape",
         [](h5test::file& f) {
             // Shape and data agree with each other, two entries each, and the first still points
             // at block 0; what is wrong is that leg 1 has one charge but two sectors.
             f.write_array("/P/grp_tensor/shape/data", H5T_NATIVE_INT, std::vector<int>{1, 2, 1});
             f.write_array("/P/grp_tensor/data", H5T_NATIVE_INT, std::vector<int>{0, -1});
         },
         "the sector table has 2 entries on leg 1, expected 1"},
        {"a second block",
         [](h5test::file& f) {
             // H5Lcopy copies the link, so member 1 names the same group as member 0. The length
             // must go up as well, or the additional block would not be counted.
             H5Lcopy(f.id(), "/P/val_tensors/0", f.id(), "/P/val_tensors/1", H5P_DEFAULT, H5P_DEFAULT);
             set_length(f, "/P/val_tensors", 2);
         },
         "2 blocks, expected 1"},
        {"blocks as an empty sequence of the archive's own form",
         [](h5test::file& f) {
             // The name has to be free before a dataset can take the place of the group. With no
             // group there is no length attribute to read either, and the error comes from HDF5
             // itself.
             f.remove("/P/val_tensors");
             f.write_array("/P/val_tensors", H5T_NATIVE_INT, std::vector<int>());
         },
         "HDF5 error:"},
        {"legs without blocks",
         [](h5test::file& f) {
             // An empty sequence is valid in itself, as a default tensor stores one. It is wrong
             // here because the legs, charges and sector table still describe one block.
             f.remove("/P/val_tensors/0");
             set_length(f, "/P/val_tensors", 0);
         },
         "/P: not a valid stored tensor: 0 blocks, expected 1"},
        {"leg names of an empty tensor",
         [](h5test::file& f) {
             // Sector table, charges and blocks are brought to the form an empty tensor has, while
             // the three leg names and the dimension lists stay behind.
             f.write_array("/P/grp_tensor/shape/data", H5T_NATIVE_INT, std::vector<int>{0, 0, 0});
             f.write_array("/P/grp_tensor/data", H5T_NATIVE_INT, std::vector<int>());
             for (char const* k : {"0", "1", "2"}) {
                 f.remove(std::string("/P/charges/") + k + "/0");
                 set_length(f, std::string("/P/charges/") + k, 0);
             }
             f.remove("/P/val_tensors/0");
             set_length(f, "/P/val_tensors", 0);
         },
         "/P: not a valid stored tensor: the sector table has 0 entries on leg 0, expected 1"},
    };

    support::ScratchDir dir;
    std::string const good = dir.path("good.h5");
    dtensor<3> const stored = random_tensor<3>({left, right, up}, {2, 3, 5}, 21);
    {
        // The inner scope ends the archive's life before the file is copied for the first row.
        oarchive ar(good);
        ar << make_pvp("/P", stored);
    }
    // Names, extents and values all differ from the stored tensor, so even a partly finished load
    // into the target would show up in the comparison.
    dtensor<3> const before = random_tensor<3>({sigma_in, sigma_out, inner}, {1, 2, 2}, 22);
    for (Damage const& d : table) {
        std::string const damaged = dir.path("damaged.h5");
        // Each row reuses the same path; without the overwrite option copy_file would fail from
        // the second row on.
        std::filesystem::copy_file(good, damaged, std::filesystem::copy_options::overwrite_existing);
        {
            // The file must be closed again, at the end of this scope, before the archive opens it
            // for reading.
            h5test::file f(damaged, true);
            d.apply(f);
        }
        dtensor<3> target = before;
        std::string const failure = support::error_text(
            [&] {
                iarchive ar(damaged);
                ar >> make_pvp("/P", target);
            },
            "");
        // Non-fatal, so one failing row does not hide the ones after it; `what` tells which row it
        // was.
        EXPECT_THAT(failure, testing::HasSubstr(d.message)) << d.what;
        dtensor<3> expected = before;
        persistence_test::expect_same_tensor(expected, target);  // the target keeps its contents
    }
    // The exceptions above leave the reader in the middle of its work, so this checks that
    // unwinding closed each HDF5 handle. It runs once for the whole table and does not tell which
    // row left one open.
    EXPECT_EQ(h5test::open_identifiers(), 0);
}

TEST(TensorDamagedFiles, FilesThatAreNoHdf5OrCutShort)
{
    support::ScratchDir dir;
    std::string const good = dir.path("good.h5");
    {
        oarchive ar(good);
        ar << make_pvp("/State/top", random_tensor<3>({left, right, up}, {4, 4, 3}, 23)) << make_pvp("/iteration", 2);
    }
    std::vector<std::string> files;
    std::string const text = dir.path("text.h5");
    support::write_file(text, "layers 3\nchi_ 4 8\n");
    files.push_back(text);
    std::string const empty = dir.path("empty.h5");
    support::write_file(empty, "");
    files.push_back(empty);
    std::uintmax_t const size = std::filesystem::file_size(good);
    // The cuts fall at 100 bytes, at a third of the file and ten bytes before its end, so even a
    // nearly complete file must be refused. The list needs a single element type, hence the
    // explicit std::uintmax_t(100).
    for (std::uintmax_t keep : {std::uintmax_t(100), size / 3, size - 10}) {
        // The kept size is part of the name, so the cuts do not collide and copy_file needs no
        // overwrite option.
        std::string const cut = dir.path("cut" + std::to_string(keep) + ".h5");
        std::filesystem::copy_file(good, cut);
        h5test::truncate_file(cut, keep);
        files.push_back(cut);
    }
    for (std::string const& file : files) {
        dtensor<3> target;
        // Opening and reading are both inside the lambda, as the test leaves open which of them
        // raises the error.
        std::string const failure = support::error_text(
            [&] {
                iarchive ar(file);
                ar >> make_pvp("/State/top", target);
            },
            "");
        EXPECT_THAT(failure, testing::StartsWith("HDF5 error:")) << file;
    }
    EXPECT_EQ(h5test::open_identifiers(), 0);
}
