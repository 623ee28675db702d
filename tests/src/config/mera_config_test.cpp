/*
 * Tests how MeraConfig parses a parameter file and hands out typed values. The fixture writes each
 * text to a real file and builds the config from a stream on it, so parsing runs as it would on a
 * user's file. The tests separate two stages: a bad file fails while the config is constructed,
 * and a bad request fails later in get. They also pin which failures write to standard error: a
 * failed scalar or string read does, while a failed construction or a failed read of an int list
 * stays silent.
 */
#include "config/mera_config.hpp"

#include <boost/any.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace {

// Each test gets a fresh directory for its "params" file, removed afterwards.
class MeraConfigFile : public ::testing::Test {
protected:
    std::string write_params(std::string const& text)
    {
        dir_.write("params", text);
        return dir_.path("params");
    }

    // The stream is local and closes on return, so the tests read values after the file has been
    // closed.
    MeraConfig config_from(std::string const& text)
    {
        std::ifstream in(write_params(text));
        return MeraConfig(in);
    }

    // Only exceptions derived from std::exception count as a failed construction; anything else
    // escapes into the calling test.
    bool construction_fails(std::string const& text)
    {
        std::ifstream in(write_params(text));
        try {
            MeraConfig config(in);
        } catch (std::exception const&) {
            return true;
        }
        return false;
    }

    support::ScratchDir dir_{"mera-config-"};
};

// Runs a read that must fail and returns what it wrote to standard error.
template <class Read>
std::string stderr_of_failed_read(Read read)
{
    ::testing::internal::CaptureStderr();
    // The exception is caught here rather than passed on, so that the capture is ended on both
    // paths. GoogleTest allows one stderr capture at a time, and one left open would break the
    // next.
    bool threw = false;
    try {
        read();
    } catch (std::exception const&) {
        threw = true;
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // A non-fatal check, so a read that did not throw is reported and its output is still returned
    // for comparison.
    EXPECT_TRUE(threw);
    return err;
}

}  // namespace

TEST_F(MeraConfigFile, OneLineFileGivesTheDefaults)
{
    MeraConfig config = config_from("type = SI\n");
    EXPECT_EQ(config.get<std::string>("type"), "SI");
    EXPECT_EQ(config.get<int>("nT"), 1);
    EXPECT_EQ(config.get<int>("qone"), 50);
    EXPECT_EQ(config.get<double>("energy_precision"), 1e-8);
    EXPECT_EQ(config.get<int>("max_iterations"), 1000);
    EXPECT_EQ(config.get<int>("run_seconds"), -1);
    EXPECT_EQ(config.get<int>("tree_only"), 0);
    EXPECT_EQ(config.get<int>("do_scaling_fields"), 0);
}

TEST_F(MeraConfigFile, EveryKeyReadsWithItsType)
{
    MeraConfig config = config_from(
        "# a full configuration\n"
        "J = 1.5\nh = -0.25\ntheta = 0.5\n"
        "alps_parm = models/heisenberg.parm\n"
        "chi = 4,8\n"
        "nT = 3\nlayers = 2\ntree_only = 1\ntype = TI\n"
        "do_scaling_fields = 5\nqone = 7\n"
        "energy_precision = 2.5e-10\nmax_iterations = 12\nrun_seconds = 3600\n");
    EXPECT_EQ(config.get<double>("J"), 1.5);
    EXPECT_EQ(config.get<double>("h"), -0.25);
    EXPECT_EQ(config.get<double>("theta"), 0.5);
    EXPECT_EQ(config.get<std::string>("alps_parm"), "models/heisenberg.parm");
    EXPECT_EQ(config.get<std::string>("chi"), "4,8");
    // The same key serves two reads: as a string it gives the raw text 4,8, as a vector the split
    // numbers.
    EXPECT_EQ(config.get<std::vector<int>>("chi"), (std::vector<int>{4, 8}));
    EXPECT_EQ(config.get<int>("nT"), 3);
    EXPECT_EQ(config.get<int>("layers"), 2);
    EXPECT_EQ(config.get<int>("tree_only"), 1);
    EXPECT_EQ(config.get<std::string>("type"), "TI");
    EXPECT_EQ(config.get<int>("do_scaling_fields"), 5);
    EXPECT_EQ(config.get<int>("qone"), 7);
    // Compared exactly: 2.5e-10 has no exact binary form, so the parsed text must round to the
    // same double as the literal.
    EXPECT_EQ(config.get<double>("energy_precision"), 2.5e-10);
    EXPECT_EQ(config.get<int>("max_iterations"), 12);
    EXPECT_EQ(config.get<int>("run_seconds"), 3600);
}

TEST_F(MeraConfigFile, FailedReadReportsKeyAndTypeCode)
{
    MeraConfig config = config_from("type = SI\n");
    struct Case {
        std::string expected;
        std::function<void()> read;
    };
    // The code at the end of each message stands for the requested type, not the stored one: i for
    // int, d for double, Ss for std::string. Reading nT, stored as an int, as a double therefore
    // reports d.
    std::vector<Case> cases = {
        // No default and not in the file.
        {"Exception raised reading parameter layers to type i\n", [&] { config.get<int>("layers"); }},
        // The stored value is an int, not a double.
        {"Exception raised reading parameter nT to type d\n", [&] { config.get<double>("nT"); }},
        // The stored value is a string.
        {"Exception raised reading parameter type to type i\n", [&] { config.get<int>("type"); }},
        {"Exception raised reading parameter qone to type Ss\n", [&] { config.get<std::string>("qone"); }},
        // Not declared at all.
        {"Exception raised reading parameter no_such_key to type i\n", [&] { config.get<int>("no_such_key"); }},
        {"Exception raised reading parameter alps_parm to type Ss\n", [&] { config.get<std::string>("alps_parm"); }},
        {"Exception raised reading parameter J to type d\n", [&] { config.get<double>("J"); }},
    };
    for (Case const& c : cases) EXPECT_EQ(stderr_of_failed_read(c.read), c.expected);
}

TEST_F(MeraConfigFile, FailedReadThrowsAPlainException)
{
    MeraConfig config = config_from("");
    ::testing::internal::CaptureStderr();
    // The std::runtime_error handler must come first, since the std::exception handler would also
    // catch it. Comparing what() with that of a plain std::exception avoids fixing a text that
    // depends on the standard library.
    try {
        config.get<int>("layers");
        ADD_FAILURE() << "read of a key without value did not throw";
    } catch (std::runtime_error const&) {
        ADD_FAILURE() << "expected a plain std::exception";
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), std::exception().what());
    }
    ::testing::internal::GetCapturedStderr();
}

TEST_F(MeraConfigFile, BadFilesFailConstructionSilently)
{
    // The second entry starts with a valid line, so one good line does not rescue a later bad one.
    std::vector<std::string> bad = {
        "colour = blue\n",              // undeclared key
        "type = SI\nlayers = three\n",  // not an int
        "nT = 2.5\n",                   // not an int either
        "energy_precision = small\n",   // not a double
        "layers = 2\nlayers = 3\n",     // given twice
        "this line has no equals sign\n",
    };
    for (std::string const& text : bad) {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(construction_fails(text)) << text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << text;
    }
}

TEST_F(MeraConfigFile, CommentsBlanksAndEmptyLinesAreAccepted)
{
    MeraConfig config = config_from("\n# comment\n   layers   =   4   \n\nqone=3 # trailing\n");
    EXPECT_EQ(config.get<int>("layers"), 4);
    EXPECT_EQ(config.get<int>("qone"), 3);
}

TEST_F(MeraConfigFile, MissingOrEmptyFileReadsAsDefaults)
{
    std::ifstream missing(dir_.path("not_there"));
    // Fatal, because with an existing file the checks below would say nothing about a missing one.
    ASSERT_FALSE(missing.is_open());
    MeraConfig from_missing(missing);
    EXPECT_EQ(from_missing.get<std::string>("type"), "finite");
    EXPECT_EQ(from_missing.get<int>("max_iterations"), 1000);

    MeraConfig from_empty = config_from("");
    EXPECT_EQ(from_empty.get<std::string>("type"), "finite");
    EXPECT_EQ(from_empty.get<int>("nT"), 1);
}

TEST_F(MeraConfigFile, ChiListReading)
{
    struct Case {
        std::string value;
        std::vector<int> expected;
    };
    std::vector<Case> cases = {
        {"8,12,16", {8, 12, 16}},
        {"8-12", {8, 12}},  // '-' separates, it is no range
        {"8,,12", {8, 12}},
        {"8,-12", {8, 12}},
        {"-8", {8}},  // and no sign
        {"+8", {8}},
        {"8,", {8}},
        {"007", {7}},
        {"", {}},
    };
    for (Case const& c : cases) {
        // For the empty value the line still sets chi, to an empty string, which reads as an empty
        // list. A chi that is never set throws instead.
        MeraConfig config = config_from("chi = " + c.value + "\n");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(config.get<std::vector<int>>("chi"), c.expected) << c.value;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(MeraConfigFile, BadChiEntriesFailWithoutReport)
{
    for (std::string value : {"8, 12", "8.5", "0x10", "8 12", "eight", "99999999999"}) {
        // Construction accepts these values because chi is kept as text; the entries are converted
        // only when the list is read. In "8, 12" the space stays in the second entry, and
        // 99999999999 exceeds a 32-bit int.
        MeraConfig config = config_from("chi = " + value + "\n");
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(config.get<std::vector<int>>("chi"), boost::bad_lexical_cast) << value;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << value;
    }
}

TEST_F(MeraConfigFile, ChiListNeedsAStoredString)
{
    MeraConfig config = config_from("nT = 2\n");
    ::testing::internal::CaptureStderr();
    // chi is a declared key, but without a line in the file it holds no string to split, so the
    // cast fails before any entry is parsed.
    EXPECT_THROW(config.get<std::vector<int>>("chi"), boost::bad_any_cast);  // no value
    EXPECT_THROW(config.get<std::vector<int>>("nT"), boost::bad_any_cast);   // an int
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
