// The archives against the HDF5 C API: what they store (types, dataspaces, sizes), how they
// read it back, how they replace what is there, and how they fail.
#include "alps/hdf5/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.hpp"
#include "hdf5_dump.hpp"
#include "hdf5_layout_reader.hpp"
#include "scratch_dir.hpp"

using alps::make_pvp;
using alps::hdf5::iarchive;
using alps::hdf5::oarchive;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A small class value with its own members.
struct sample {
    int id = 0;
    std::vector<double> values;
    std::string label;

    void serialize(oarchive& ar) const
    {
        ar << make_pvp("id", id) << make_pvp("values", values) << make_pvp("label", label);
    }
    void serialize(iarchive& ar) { ar >> make_pvp("id", id) >> make_pvp("values", values) >> make_pvp("label", label); }
    bool operator==(sample const& o) const { return id == o.id && values == o.values && label == o.label; }
};

sample make_sample(int id)
{
    sample s;
    s.id = id;
    for (int i = 0; i <= id; ++i) s.values.push_back(0.5 * i - id);
    s.label = "sample " + std::to_string(id);
    return s;
}

class Hdf5Archive : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(h5test::open_identifiers(), 0) << "an HDF5 identifier was left open"; }
    support::ScratchDir dir;
    std::string const name = dir.path("archive.h5");
};

}  // namespace

TEST_F(Hdf5Archive, StoresNumbersAndTextsInTheirNativeForms)
{
    {
        oarchive ar(name);
        ar << make_pvp("/iteration", 17) << make_pvp("/count", 5ul) << make_pvp("/energy", -0.25);
        ar << make_pvp("/name", std::string("downleft"));
        ar << make_pvp("/ints", std::vector<int>{3, -1, 4}) << make_pvp("/doubles", std::vector<double>{1.5, 2.5});
        ar << make_pvp("/empty", std::vector<double>());
        ar << make_pvp("/ints/@length", 3) << make_pvp("/doubles/@length", 2ul)
           << make_pvp("/name/@note", std::string("hi"));
    }
    h5test::file f(name);
    auto const iteration = f.dataset("/iteration");
    EXPECT_TRUE(iteration.native_int);
    EXPECT_EQ(iteration.space, H5S_SCALAR);
    EXPECT_TRUE(f.dataset("/count").native_ulong);
    EXPECT_TRUE(f.dataset("/energy").native_double);

    auto const text = f.dataset("/name");
    EXPECT_EQ(text.type_class, H5T_STRING);
    EXPECT_EQ(text.size, 8u);  // exactly the text, no terminating zero
    EXPECT_FALSE(text.variable_string);
    EXPECT_EQ(text.strpad, H5T_STR_NULLTERM);
    EXPECT_EQ(text.space, H5S_SCALAR);
    EXPECT_EQ(f.string_bytes("/name"), "downleft");

    auto const ints = f.dataset("/ints");
    EXPECT_TRUE(ints.native_int);
    EXPECT_EQ(ints.space, H5S_SIMPLE);
    EXPECT_EQ(ints.dims, (std::vector<hsize_t>{3}));
    EXPECT_EQ(f.ints("/ints"), (std::vector<int>{3, -1, 4}));

    auto const empty = f.dataset("/empty");
    EXPECT_TRUE(empty.native_double);  // the element's type even with nothing in it
    EXPECT_EQ(empty.space, H5S_NULL);

    auto const length = f.attribute("/ints", "length");
    EXPECT_TRUE(length.native_int);
    EXPECT_EQ(length.space, H5S_SCALAR);
    EXPECT_TRUE(f.attribute("/doubles", "length").native_ulong);
    EXPECT_EQ(f.attribute("/name", "note").size, 2u);
}

TEST_F(Hdf5Archive, ReadsBackExactly)
{
    std::vector<double> const awkward = {0.0,
                                         -0.0,
                                         1.0 / 3.0,
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::infinity(),
                                         std::nan("0x5"),
                                         -1e300};
    {
        oarchive ar(name);
        ar << make_pvp("/a/int", -123456) << make_pvp("/a/ulong", 1ul << 40) << make_pvp("/a/double", 1.0 / 7.0);
        ar << make_pvp("/a/text", std::string("so1 with blanks  ")) << make_pvp("/a/nothing", std::string());
        ar << make_pvp("/a/values", awkward) << make_pvp("/a/none", std::vector<int>());
        ar << make_pvp("/a/@flag", 1) << make_pvp("/a/values/@label", std::string("label"));
    }
    iarchive ar(name);
    int i = 0;
    unsigned long u = 0;
    double d = 0;
    std::string t, nothing = "x", label;
    std::vector<double> values;
    std::vector<int> none = {1, 2};
    int flag = 0;
    ar >> make_pvp("/a/int", i) >> make_pvp("/a/ulong", u) >> make_pvp("/a/double", d) >> make_pvp("/a/text", t) >>
        make_pvp("/a/nothing", nothing) >> make_pvp("/a/values", values) >> make_pvp("/a/none", none) >>
        make_pvp("/a/@flag", flag) >> make_pvp("/a/values/@label", label);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(u, 1ul << 40);
    EXPECT_EQ(d, 1.0 / 7.0);
    EXPECT_EQ(t, "so1 with blanks  ");
    EXPECT_EQ(nothing, "");
    ASSERT_EQ(values.size(), awkward.size());
    EXPECT_EQ(std::memcmp(values.data(), awkward.data(), awkward.size() * sizeof(double)), 0);  // bitwise
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(label, "label");

    // Into caller memory: exactly the stored count.
    double buffer[7];
    ar.read("/a/values", buffer, 7);
    EXPECT_EQ(std::memcmp(buffer, awkward.data(), sizeof buffer), 0);
    ar.read("/a/none", static_cast<int*>(nullptr), 0);
    // Integers convert between widths when the value fits.
    long long wide = 0;
    int narrow = 0;
    ar.read("/a/ulong", wide);
    EXPECT_EQ(wide, 1ll << 40);
    ar.read("/a/int", wide);
    EXPECT_EQ(wide, -123456);
    ar.read("/a/@flag", narrow);
    EXPECT_EQ(narrow, 1);
}

TEST_F(Hdf5Archive, NamesAreRelativeToTheCurrentGroup)
{
    {
        oarchive ar(name);
        EXPECT_EQ(ar.get_context(), "/");
        {
            alps::hdf5::context_guard state(ar, "State");
            EXPECT_EQ(ar.get_context(), "/State");
            ar << make_pvp("layers", 3);
            {
                alps::hdf5::context_guard element(ar, "isos/0");
                EXPECT_EQ(ar.get_context(), "/State/isos/0");
                ar << make_pvp("val_tensors/0/shape/data", std::vector<int>{2, 3});
                EXPECT_EQ(ar.complete_path("../x"), "/State/isos/0/../x");  // no special meaning of ".."
            }
            EXPECT_EQ(ar.get_context(), "/State");
            ar << make_pvp("/iteration", 4);  // absolute
            // The guard restores the context when the value's writer throws.
            EXPECT_THROW(
                {
                    alps::hdf5::context_guard inner(ar, "deeper");
                    ar << make_pvp("@length", 1);  // no object /State/deeper yet
                },
                std::runtime_error);
            EXPECT_EQ(ar.get_context(), "/State");
        }
        EXPECT_EQ(ar.get_context(), "/");
    }
    h5test::file f(name);
    EXPECT_TRUE(f.is_group("/State"));
    EXPECT_TRUE(f.is_group("/State/isos/0/val_tensors/0/shape"));  // groups made on the way
    EXPECT_EQ(f.ints("/State/isos/0/val_tensors/0/shape/data"), (std::vector<int>{2, 3}));
    EXPECT_EQ(f.ints("/State/layers"), (std::vector<int>{3}));
    EXPECT_EQ(f.ints("/iteration"), (std::vector<int>{4}));
    EXPECT_FALSE(f.exists("/State/iteration"));
    EXPECT_EQ(f.members("/"), (std::vector<std::string>{"State", "iteration"}));
}

TEST_F(Hdf5Archive, RewritingReplacesWhatIsThere)
{
    {
        oarchive ar(name);
        ar << make_pvp("/same", std::vector<double>{1, 2, 3}) << make_pvp("/grows", std::vector<int>{1});
        ar << make_pvp("/text", std::string("short")) << make_pvp("/kind", 1.5)
           << make_pvp("/seq", std::vector<int>{7});
        ar << make_pvp("/obj", 0) << make_pvp("/obj/@length", 2);
    }
    haddr_t same_address;
    {
        h5test::file f(name);
        same_address = f.address("/same");
    }
    {
        oarchive ar(name);                                       // an existing file opens for update
        ar << make_pvp("/same", std::vector<double>{4, 5, 6});   // same type and size: in place
        ar << make_pvp("/grows", std::vector<int>{1, 2, 3, 4});  // takes the new count
        ar << make_pvp("/text", std::string("a longer text"));   // string of another size
        ar << make_pvp("/kind", 2);                              // double becomes int
        ar << make_pvp("/seq/0", std::string("element"));        // a dataset where a group is needed goes
        ar << make_pvp("/obj/@length", 5ul);                     // attribute of another type
    }
    {
        h5test::file f(name);
        EXPECT_EQ(f.address("/same"), same_address);
        EXPECT_EQ(f.doubles("/same"), (std::vector<double>{4, 5, 6}));
        EXPECT_EQ(f.ints("/grows"), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(f.string_bytes("/text"), "a longer text");
        EXPECT_TRUE(f.dataset("/kind").native_int);
        EXPECT_TRUE(f.is_group("/seq"));
        EXPECT_TRUE(f.attribute("/obj", "length").native_ulong);
        EXPECT_EQ(f.attribute_integer("/obj", "length"), 5);
    }
    {
        oarchive ar(name);
        ar << make_pvp("/seq", std::vector<int>());  // and a group where a dataset is needed goes too
    }
    h5test::file f(name);
    EXPECT_EQ(f.dataset("/seq").space, H5S_NULL);
}

TEST_F(Hdf5Archive, ReplaceModeStartsAnEmptyFile)
{
    {
        oarchive ar(name);
        ar << make_pvp("/old", 1);
    }
    {
        oarchive ar(name);
        ar << make_pvp("/new", 2);
    }
    {
        h5test::file f(name);
        EXPECT_EQ(f.members("/"), (std::vector<std::string>{"new", "old"}));
    }
    {
        oarchive ar(name, alps::hdf5::open_mode::replace);
        ar << make_pvp("/fresh", 3);
    }
    h5test::file f(name);
    EXPECT_EQ(f.members("/"), (std::vector<std::string>{"fresh"}));
}

TEST_F(Hdf5Archive, AnswersQueriesAboutWhatIsStored)
{
    {
        oarchive ar(name);
        ar << make_pvp("/g/d", std::vector<int>{1, 2}) << make_pvp("/g/n", std::vector<int>()) << make_pvp("/g/s", 1);
        ar << make_pvp("/g/@a", 1);
        ar.remove("/g/gone");  // nothing there: no effect
        ar << make_pvp("/g/gone", 1);
        ar.remove("/g/gone");
    }
    iarchive ar(name);
    EXPECT_TRUE(ar.is_group("/g"));
    EXPECT_FALSE(ar.is_group("/g/d"));
    EXPECT_TRUE(ar.is_data("/g/d"));
    EXPECT_FALSE(ar.is_data("/g/d/below"));
    EXPECT_FALSE(ar.is_data("/missing/d"));
    EXPECT_TRUE(ar.is_attribute("/g/@a"));
    EXPECT_FALSE(ar.is_attribute("/g/@b"));
    EXPECT_FALSE(ar.is_attribute("/nothing/@a"));
    EXPECT_TRUE(ar.is_null("/g/n"));
    EXPECT_FALSE(ar.is_null("/g/d"));
    EXPECT_EQ(ar.extent("/g/d"), (std::vector<std::size_t>{2}));
    EXPECT_EQ(ar.extent("/g/n"), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(ar.extent("/g/s").empty());
    EXPECT_EQ(ar.member_count("/g"), 3u);
    EXPECT_FALSE(ar.is_data("/g/gone"));
    EXPECT_THAT(support::error_text([&] { ar.is_null("/g/x"); }, ""), StartsWith("unknown path: /g/x"));
}

TEST_F(Hdf5Archive, StoresSequencesOfClassValuesAsNumberedGroups)
{
    std::vector<sample> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(make_sample(i));
    std::vector<std::vector<sample>> nested = {{make_sample(1)}, {make_sample(2), make_sample(3)}};
    {
        oarchive ar(name);
        ar << make_pvp("/list", eleven) << make_pvp("/nested", nested) << make_pvp("/none", std::vector<sample>());
        ar << make_pvp("/texts", std::vector<std::string>{"a", "bc"});
    }
    {
        h5test::file f(name);
        EXPECT_TRUE(f.is_group("/list/10"));  // "10", not "010"
        EXPECT_EQ(f.ints("/list/10/id"), (std::vector<int>{10}));
        EXPECT_EQ(f.attribute_names("/list"), (std::vector<std::string>{"length"}));
        auto const length = f.attribute("/list", "length");
        EXPECT_TRUE(length.native_ulong);
        EXPECT_EQ(length.space, H5S_SCALAR);
        EXPECT_EQ(f.attribute_integer("/list", "length"), 11);
        EXPECT_EQ(f.attribute_integer("/nested", "length"), 2);
        EXPECT_EQ(f.attribute_integer("/nested/1", "length"), 2);
        EXPECT_TRUE(f.attribute("/nested/1", "length").native_ulong);
        EXPECT_EQ(f.ints("/nested/1/1/id"), (std::vector<int>{3}));
        auto const none = f.dataset("/none");  // the empty sequence
        EXPECT_TRUE(none.native_int);
        EXPECT_EQ(none.space, H5S_NULL);
        EXPECT_FALSE(f.has_attribute("/none", "length"));
        EXPECT_EQ(f.string_bytes("/texts/1"), "bc");
    }
    iarchive ar(name);
    std::vector<sample> list(3), none(2);
    std::vector<std::vector<sample>> nested_back;
    std::vector<std::string> texts;
    ar >> make_pvp("/list", list) >> make_pvp("/none", none) >> make_pvp("/nested", nested_back) >>
        make_pvp("/texts", texts);
    EXPECT_EQ(list, eleven);  // the target is emptied first
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(nested_back, nested);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "bc"}));
}

TEST_F(Hdf5Archive, SequenceReadersRefuseWhatTheWriterNeverMakes)
{
    {
        oarchive ar(name);
        ar << make_pvp("/list", std::vector<sample>{make_sample(0), make_sample(1)});
        ar << make_pvp("/array", std::vector<int>{1, 2});
    }
    {
        h5test::file f(name, true);
        f.write_attribute("/list", "length", H5T_NATIVE_ULONG, 3ul);  // claims more than it holds
    }
    iarchive ar(name);
    std::vector<sample> target = {make_sample(7)};
    // A missing sequence is an error, not an empty list.
    EXPECT_THAT(support::error_text([&] { ar >> make_pvp("/isos", target); }, ""), StartsWith("unknown path: /isos"));
    EXPECT_THAT(support::error_text([&] { ar >> make_pvp("/list", target); }, ""),
                HasSubstr("sequence length 3 but only 2"));
    EXPECT_THAT(support::error_text([&] { ar >> make_pvp("/array", target); }, ""),
                HasSubstr("where a sequence was expected"));
    EXPECT_EQ(target, (std::vector<sample>{make_sample(7)}));  // untouched by the failed reads
}

TEST_F(Hdf5Archive, FailuresAreClearErrors)
{
    {
        oarchive ar(name);
        ar << make_pvp("/int", 3) << make_pvp("/double", 2.5) << make_pvp("/text", std::string("Plus"));
        ar << make_pvp("/three", std::vector<int>{1, 2, 3}) << make_pvp("/null", std::vector<int>());
        ar << make_pvp("/big", 1ul << 40) << make_pvp("/negative", -1) << make_pvp("/group/x", 1);
        ar << make_pvp("/wide", std::vector<long long>{1, 1ll << 40});
    }
    iarchive ar(name);
    int i;
    unsigned long u;
    double d;
    std::string s;
    int four[4];
    struct Case {
        char const* what;
        std::function<void()> read;
        char const* message;
    };
    Case const cases[] = {
        {"missing dataset", [&] { ar.read("/nothing", i); }, "unknown path: /nothing"},
        {"missing group of an attribute", [&] { ar.read("/nothing/@length", i); }, "unknown path: /nothing"},
        {"missing attribute", [&] { ar.read("/int/@length", i); }, "HDF5 error:"},
        {"text read as number", [&] { ar.read("/text", i); }, "/text: a string stored where an integer was expected"},
        {"double read as int", [&] { ar.read("/double", i); },
         "/double: a floating-point number stored where an integer"},
        {"int read as double", [&] { ar.read("/int", d); }, "/int: an integer stored where a floating-point number"},
        {"number read as text", [&] { ar.read("/int", s); }, "/int: an integer stored where a string was expected"},
        {"array read as scalar", [&] { ar.read("/three", i); }, "/three: 3 entries stored where a single value"},
        {"wrong count", [&] { ar.read("/three", four, 4); }, "/three: 3 entries stored where 4 were expected"},
        {"null where entries are expected", [&] { ar.read("/null", four, 4); },
         "/null: no data stored where 4 entries"},
        {"scalar read as array", [&] { ar.read("/int", four, 1); }, "/int: a one-dimensional array was expected"},
        {"value too large", [&] { ar.read("/big", i); }, "/big: the stored value 1099511627776 is out of range"},
        {"array entry too large", [&] { ar.read("/wide", four, 2); }, "HDF5 error:"},  // never clamped
        {"negative into unsigned", [&] { ar.read("/negative", u); }, "/negative: the stored value -1 is out of range"},
        {"group read as dataset", [&] { ar.read("/group", i); }, "/group: a group where a dataset was expected"},
        {"member count of a dataset", [&] { ar.member_count("/int"); }, "unknown path: /int"},
    };
    for (Case const& c : cases) EXPECT_THAT(support::error_text(c.read, ""), StartsWith(c.message)) << c.what;
}

// A dataset whose data were never written reads as fill values; the reader refuses it, and a
// count stored in the file never sizes memory before its data are found complete.
TEST_F(Hdf5Archive, DataNeverWrittenAreRefusedBeforeAnythingIsSized)
{
    std::vector<double> values(1000);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = 0.25 * double(k) - 3.0;
    hsize_t const huge = hsize_t(1) << 57;  // 2^60 bytes: sizing a vector by it would fail at once
    bool const can_deflate = H5Zfilter_avail(H5Z_FILTER_DEFLATE) > 0;
    {
        h5test::file f = h5test::file::create(name);
        f.declare_doubles("/huge", huge);
        f.write_chunked("/partial", values, 100, 100, false);
        f.write_chunked("/chunked", values, 100, values.size(), false);
        if (can_deflate) f.write_chunked("/packed", values, 128, values.size(), true);
    }
    iarchive ar(name);
    std::vector<double> read;
    std::vector<double> buffer(values.size());
    struct Case {
        char const* what;
        std::function<void()> read;
    };
    Case const refused[] = {
        {"never written, read whole", [&] { ar.read("/huge", read); }},
        {"never written, checked before sizing", [&] { ar.require_numbers<double>("/huge", huge); }},
        {"a chunk missing, read whole", [&] { ar.read("/partial", read); }},
        {"a chunk missing, read into place", [&] { ar.read("/partial", buffer.data(), buffer.size()); }},
    };
    for (Case const& c : refused)
        EXPECT_THAT(support::error_text(c.read, ""), HasSubstr("the stored data are incomplete")) << c.what;
    EXPECT_TRUE(read.empty());

    ar.read("/chunked", read);
    EXPECT_EQ(read, values);
    if (can_deflate) {
        read.clear();
        ar.read("/packed", read);
        EXPECT_EQ(read, values) << "a compressed, complete dataset reads back";
    }
}

TEST_F(Hdf5Archive, LibraryErrorsCarryTheErrorStackAndPrintNothing)
{
    support::write_file(name, "energy iteration 0: -1.25\n");
    testing::internal::CaptureStderr();
    std::string const not_hdf5 = support::error_text([&] { iarchive ar(name); }, "");
    std::string const not_hdf5_update = support::error_text([&] { oarchive ar(name); }, "");
    std::string const missing = support::error_text([&] { iarchive ar(dir.path("absent.h5")); }, "");
    std::string const printed = testing::internal::GetCapturedStderr();
    EXPECT_THAT(not_hdf5, StartsWith("HDF5 error:"));
    EXPECT_THAT(not_hdf5, HasSubstr("H5Fopen"));  // the stack names the failing call
    EXPECT_THAT(not_hdf5_update, StartsWith("HDF5 error:"));
    EXPECT_THAT(missing, StartsWith("HDF5 error:"));
    EXPECT_EQ(printed, "");
}

TEST_F(Hdf5Archive, AttributesNeedTheirObject)
{
    oarchive ar(name);
    EXPECT_THAT(support::error_text([&] { ar << make_pvp("/val_tensors/@length", 0); }, ""),
                StartsWith("unknown path: /val_tensors"));
    EXPECT_THAT(support::error_text([&] { ar.write("/x/@a", std::vector<int>{1}); }, ""), HasSubstr("not attributes"));
    EXPECT_THAT(support::error_text([&] { ar << make_pvp("/", 1); }, ""), HasSubstr("root"));
}

TEST_F(Hdf5Archive, ClosedArchivesRefuseWork)
{
    oarchive ar(name);
    ar << make_pvp("/x", 1);
    ar.close();
    EXPECT_FALSE(ar.is_open());
    EXPECT_THAT(support::error_text([&] { ar << make_pvp("/y", 1); }, ""), HasSubstr("is closed"));
    ar.close();  // closing twice does nothing
    iarchive in(name);
    int x = 0;
    in >> make_pvp("/x", x);
    EXPECT_EQ(x, 1);
}

TEST_F(Hdf5Archive, TruncatedFilesFailCleanly)
{
    {
        oarchive ar(name);
        ar << make_pvp("/State/values", std::vector<double>(500, 1.0)) << make_pvp("/iteration", 3);
    }
    std::uintmax_t const size = std::filesystem::file_size(name);
    for (std::uintmax_t keep : {std::uintmax_t(0), std::uintmax_t(7), std::uintmax_t(600), size / 2, size - 1}) {
        std::string const cut = dir.path("cut.h5");
        std::filesystem::copy_file(name, cut, std::filesystem::copy_options::overwrite_existing);
        h5test::truncate_file(cut, keep);
        std::string const failure = support::error_text(
            [&] {
                iarchive ar(cut);
                std::vector<double> values;
                int iteration;
                ar >> make_pvp("/State/values", values) >> make_pvp("/iteration", iteration);
            },
            "");
        EXPECT_THAT(failure, StartsWith("HDF5 error:")) << "kept " << keep << " of " << size << " bytes";
    }
}

TEST_F(Hdf5Archive, CreatesGroupsThatNoDatasetMakes)
{
    {
        oarchive ar(name);
        ar << make_pvp("/was_data", 1) << make_pvp("/kept/x", 2);
        ar.create_group("/made/deep");
        ar.create_group("/was_data");  // a dataset there is replaced
        ar.create_group("/kept");      // an existing group stays as it is
        ar << make_pvp("/made/deep/@length", 0);
    }
    h5test::file f(name);
    EXPECT_TRUE(f.is_group("/made/deep"));
    EXPECT_TRUE(f.is_group("/was_data"));
    EXPECT_EQ(f.ints("/kept/x"), (std::vector<int>{2}));
    EXPECT_EQ(f.attribute_integer("/made/deep", "length"), 0);
}

namespace {

// What a walk from the root, one part of the path after the other, finds through the C API:
// "group", "dataset", "nothing", or "failure" where a soft link leads nowhere (the library
// cannot tell whether such an object exists). The archive answers as this walk does.
std::string found_at(h5test::file const& f, std::string const& path)
{
    std::string what = "group";  // the root
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        if (what != "group") return "nothing";  // a path through a dataset
        std::string const prefix = path.substr(0, end);
        if (H5Lexists(f.id(), prefix.c_str(), H5P_DEFAULT) <= 0) return "nothing";
        htri_t const exists = H5Oexists_by_name(f.id(), prefix.c_str(), H5P_DEFAULT);
        if (exists < 0) return "failure";
        if (exists == 0) return "nothing";
        what = f.kind(prefix) == H5I_GROUP ? "group" : "dataset";
        if (end == std::string::npos) return what;
    }
}

// The archive's answer in the same words.
std::string seen_by(oarchive const& ar, std::string const& path)
{
    try {
        if (ar.is_group(path)) return "group";
        return ar.is_data(path) ? "dataset" : "nothing";
    } catch (std::runtime_error const&) {
        return "failure";
    }
}

}  // namespace

TEST_F(Hdf5Archive, GroupsItHasMetFollowWhatItUnlinks)
{
    // The archive keeps the groups it has met open, and in a file it made empty it knows what
    // the file holds. After each change it must answer as the file is: asked before the archive
    // closes, the C API on the same file is the reference. Each change is made in a file that
    // the archive opens for update, with "/alias" a soft link to "/g/a" (a way into a group
    // that no unlink of it names), and in one that it made empty itself.
    struct Case {
        char const* what;
        std::function<void(oarchive&)> change;
    };
    Case const cases[] = {
        {"group removed", [](oarchive& ar) { ar.remove("/g/a"); }},
        {"group above removed", [](oarchive& ar) { ar.remove("/g"); }},
        {"dataset removed", [](oarchive& ar) { ar.remove("/g/b/y"); }},
        {"group replaced by a dataset", [](oarchive& ar) { ar << make_pvp("/g/a", 1); }},
        {"group above replaced by a dataset", [](oarchive& ar) { ar << make_pvp("/g", 2.5); }},
        {"dataset replaced by a group", [](oarchive& ar) { ar << make_pvp("/g/b/y/z", 3); }},
        {"dataset replaced by one of another type", [](oarchive& ar) { ar << make_pvp("/g/b/y", std::string("y")); }},
        {"group made where a dataset was", [](oarchive& ar) { ar.create_group("/g/b/y"); }},
        {"removed and made again",
         [](oarchive& ar) {
             ar.remove("/g");
             ar << make_pvp("/g/a/w", 4);
         }},
        {"replaced and written below", [](oarchive& ar) { ar << make_pvp("/g/a", 5) << make_pvp("/alias/v", 6); }},
    };
    std::vector<std::string> const probes = {"/g",     "/g/a",     "/g/a/x", "/g/a/w",   "/g/a/v",  "/g/b",
                                             "/g/b/y", "/g/b/y/z", "/alias", "/alias/x", "/alias/v"};
    for (Case const& c : cases) {
        for (bool const made_empty : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (made_empty ? " in a file made empty" : " in a file opened"));
            auto mode = alps::hdf5::open_mode::replace;
            if (!made_empty) {
                {
                    oarchive ar(name, alps::hdf5::open_mode::replace);
                    ar << make_pvp("/g/a/x", 1) << make_pvp("/g/b/y", 2);
                }
                h5test::file f(name, true);
                ASSERT_GE(H5Lcreate_soft("/g/a", f.id(), "/alias", H5P_DEFAULT, H5P_DEFAULT), 0);
                mode = alps::hdf5::open_mode::update;
            }
            oarchive ar(name, mode);
            if (made_empty) ar << make_pvp("/g/a/x", 1) << make_pvp("/g/b/y", 2);
            for (std::string const& p : probes) seen_by(ar, p);  // meet every group there is
            c.change(ar);
            h5test::file const f(name);
            for (std::string const& p : probes) {
                std::string const there = found_at(f, p);
                EXPECT_EQ(seen_by(ar, p), there) << p;
                if (there == "group") {
                    EXPECT_EQ(ar.member_count(p), f.members(p).size()) << p;
                }
            }
        }
    }
}

TEST_F(Hdf5Archive, AReopenedFileIsSeenAsItIsNow)
{
    {
        oarchive ar(name);
        ar << make_pvp("/g/a/x", 1) << make_pvp("/g/b", 2);
        EXPECT_TRUE(ar.is_group("/g/a"));
    }
    {
        // Changed past the archive between two openings: a group becomes a dataset and a
        // dataset a group.
        h5test::file f(name, true);
        f.remove("/g/a");
        f.write_scalar("/g/a", H5T_NATIVE_INT, 7);
        f.remove("/g/b");
        f.write_scalar("/g/b/c", H5T_NATIVE_INT, 8);
    }
    {
        oarchive ar(name);
        EXPECT_FALSE(ar.is_group("/g/a"));
        EXPECT_TRUE(ar.is_data("/g/a"));
        EXPECT_FALSE(ar.is_data("/g/a/x"));
        EXPECT_TRUE(ar.is_group("/g/b"));
        ar << make_pvp("/g/a/y", 3);  // the dataset gives way to a group again
    }
    h5test::file f(name);
    EXPECT_EQ(f.members("/g/a"), (std::vector<std::string>{"y"}));
    EXPECT_EQ(f.ints("/g/b/c"), (std::vector<int>{8}));
}

namespace {

// Values of every form the archive stores, with replacements of a group by a dataset and back
// on the way, and an array larger than the step by which an in-memory file grows.
void write_every_form(oarchive& ar)
{
    ar << make_pvp("/iteration", 17) << make_pvp("/energy", -0.25) << make_pvp("/name", std::string("downleft"));
    ar << make_pvp("/nothing", std::string()) << make_pvp("/ints", std::vector<int>{3, -1, 4})
       << make_pvp("/empty", std::vector<double>());
    std::vector<sample> list;
    for (int i = 0; i < 12; ++i) list.push_back(make_sample(i));
    ar << make_pvp("/State/list", list) << make_pvp("/State/@version", 2ul);
    ar.create_group("/State/made");
    ar << make_pvp("/State/replaced", 1) << make_pvp("/State/replaced/x", 2.0);
    ar << make_pvp("/State/list/3", 9);
    ar << make_pvp("/State/big", std::vector<double>(300000, 0.5));
}

}  // namespace

TEST_F(Hdf5Archive, InMemoryFilesAreWrittenWholeAtCloseAsOnDisk)
{
    std::string const on_disk = dir.path("on_disk.h5");
    support::write_file(name, std::string(std::size_t(5) << 20, 'x'));  // larger: replaced, not overwritten
    // Object headers hold the second in which they were written: the pair is written again if
    // a second ends between the two.
    for (int attempt = 0; attempt < 3; ++attempt) {
        {
            oarchive ar(on_disk, alps::hdf5::open_mode::replace);
            write_every_form(ar);
        }
        std::string const before = support::read_file(name);
        oarchive ar(name, alps::hdf5::open_mode::in_memory);
        write_every_form(ar);
        EXPECT_EQ(support::read_file(name), before) << "written before close";
        ar.close();
        if (support::read_file(name) == support::read_file(on_disk)) break;
    }
    EXPECT_EQ(h5test::dump(name), h5test::dump(on_disk));
    std::string const image = support::read_file(name);
    EXPECT_EQ(image.size(), std::filesystem::file_size(on_disk));
    EXPECT_TRUE(image == support::read_file(on_disk)) << "the same objects laid out otherwise";

    iarchive in(name);
    double x = 0;
    std::vector<double> big;
    in >> make_pvp("/State/replaced/x", x) >> make_pvp("/State/big", big);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(big, std::vector<double>(300000, 0.5));
    EXPECT_TRUE(in.is_data("/State/list/3"));
}

TEST_F(Hdf5Archive, InMemoryFilesReachTheDiskOnlyThroughClose)
{
    std::string const old_bytes = "the previous file";
    support::write_file(name, old_bytes);
    {
        oarchive ar(name, alps::hdf5::open_mode::in_memory);
        ar << make_pvp("/x", 1);
    }
    EXPECT_EQ(support::read_file(name), old_bytes) << "destroyed without close";
    EXPECT_THROW(
        {
            oarchive ar(name, alps::hdf5::open_mode::in_memory);
            ar << make_pvp("/x", 1);
            throw std::runtime_error("a writer failed half-way");
        },
        std::runtime_error);
    EXPECT_EQ(support::read_file(name), old_bytes) << "left by an exception";

    // A file that cannot be written: the failure names it and the reason, and the archive is
    // closed all the same.
    std::filesystem::create_directory(dir.path("a_directory"));
    struct Case {
        std::string target;
        char const* reason;
    };
    Case const cases[] = {
        {dir.path("a_directory"), "Is a directory"},
        {dir.path("missing/archive.h5"), "No such file or directory"},
    };
    for (Case const& c : cases) {
        oarchive ar(c.target, alps::hdf5::open_mode::in_memory);
        ar << make_pvp("/x", 1);
        std::string const failure = support::error_text([&] { ar.close(); }, "");
        EXPECT_THAT(failure, StartsWith("Cannot create " + c.target + ": ")) << c.target;
        EXPECT_THAT(failure, HasSubstr(c.reason)) << c.target;
        EXPECT_FALSE(ar.is_open());
        EXPECT_EQ(h5test::open_identifiers(), 0) << c.target;
    }
}

namespace {

// What write_version leaves out.
enum class left_out { nothing, a_dataset, an_attribute, an_empty_group };

// A file of every kind of object, whose values (and the sizes of some) change with `version`:
// scalars, texts, arrays, an empty array, a sequence of class values (numbered groups with a
// length attribute), an attribute of its own and a group that nothing is written in.
void write_version(oarchive& ar, int version, left_out skip = left_out::nothing)
{
    ar << make_pvp("/iteration", version);
    if (skip != left_out::a_dataset) ar << make_pvp("/energy", -0.25 * version);
    ar << make_pvp("/name", std::string(static_cast<std::size_t>(version), 'a'));
    ar << make_pvp("/ints", std::vector<int>(static_cast<std::size_t>(version), version));
    ar << make_pvp("/empty", std::vector<double>());
    std::vector<sample> list;
    for (int i = 0; i < 4; ++i) list.push_back(make_sample(i + version));
    ar << make_pvp("/State/list", list);
    if (skip != left_out::an_attribute) ar << make_pvp("/State/@version", static_cast<unsigned long>(version));
    if (skip != left_out::an_empty_group) ar.create_group("/State/made");
}

}  // namespace

// An in-memory file kept open and written again whole holds what a file written anew would hold,
// also where a value changed its size; a rewrite that leaves anything of the file unwritten says so.
TEST_F(Hdf5Archive, AKeptInMemoryFileWrittenAgainWholeHoldsWhatANewOneWould)
{
    std::string const image = dir.path("image.h5"), fresh = dir.path("fresh.h5");
    {
        oarchive kept(name, alps::hdf5::open_mode::in_memory);
        write_version(kept, 1);
        EXPECT_FALSE(kept.rewrote_everything()) << "no rewrite begun";
        for (int version : {2, 3, 2}) {
            kept.begin_rewrite();
            write_version(kept, version);
            EXPECT_TRUE(kept.rewrote_everything()) << version;
            kept.write_image(image);
            EXPECT_TRUE(kept.is_open());
            {
                oarchive anew(fresh, alps::hdf5::open_mode::replace);
                write_version(anew, version);
            }
            EXPECT_EQ(h5test::dump(image), h5test::dump(fresh)) << version;
        }
        EXPECT_FALSE(std::filesystem::exists(name)) << "only write_image and close write the file";
    }
    iarchive in(image);
    int iteration = 0;
    in >> make_pvp("/iteration", iteration);
    EXPECT_EQ(iteration, 2);

    // Rewrites that leave out one object, each of another kind, and then write it too.
    struct Case {
        left_out skip;
        char const* what;
        std::function<void(oarchive&)> write_it;
    };
    Case const cases[] = {
        {left_out::a_dataset, "a dataset", [](oarchive& ar) { ar << make_pvp("/energy", 1.0); }},
        {left_out::an_attribute, "an attribute", [](oarchive& ar) { ar << make_pvp("/State/@version", 7ul); }},
        {left_out::an_empty_group, "a group with nothing in it", [](oarchive& ar) { ar.create_group("/State/made"); }},
    };
    for (Case const& c : cases) {
        oarchive kept(dir.path("kept.h5"), alps::hdf5::open_mode::in_memory);
        write_version(kept, 2);
        kept.begin_rewrite();
        write_version(kept, 2, c.skip);
        EXPECT_FALSE(kept.rewrote_everything()) << c.what << " left out";
        c.write_it(kept);
        EXPECT_TRUE(kept.rewrote_everything()) << c.what << " written at last";
    }

    // Unlinking a group ends what the archive knows of the file: no rewrite after it is whole.
    oarchive kept(dir.path("unlinked.h5"), alps::hdf5::open_mode::in_memory);
    write_version(kept, 2);
    kept.remove("/State/made");
    kept.begin_rewrite();
    write_version(kept, 2);
    EXPECT_FALSE(kept.rewrote_everything());
}
