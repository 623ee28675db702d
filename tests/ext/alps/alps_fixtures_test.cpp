// The ALPS fixtures are the recorded files: every file of tests/ext/alps/fixtures/ has the size
// and SHA-256 sum that its PROVENANCE file gives, so an accidental edit is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alps_test_files.hpp"
#include "sha256.hpp"

namespace {

using test_support::sha256_hex;

std::string bytes_of(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(Sha256, GivesThePublishedDigests)
{
    // The FIPS 180-2 examples, and runs of 'a' on both sides of the padding's block limits.
    std::vector<std::pair<std::string, std::string>> const cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes above 127 and a zero byte: no sign or string-end mistakes.
        {std::string("a\0b\xff", 4), "a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb"},
    };
    for (auto const& c : cases) EXPECT_EQ(sha256_hex(c.first), c.second) << "message of " << c.first.size() << " bytes";
}

struct Recorded {
    std::uintmax_t size;
    std::string sha256;
};

// One "size sum  name" line: decimal digits, a space, 64 lowercase hexadecimal digits, two
// spaces and a name without white space. Other lines (the prose of the file) give false.
bool parse_record(std::string const& line, std::string& name, Recorded& record)
{
    std::size_t const digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || line[digits] != ' ') return false;
    std::size_t const sum = digits + 1;
    if (line.find_first_not_of("0123456789abcdef", sum) != sum + 64 || line.compare(sum + 64, 2, "  ") != 0)
        return false;
    std::string const rest = line.substr(sum + 66);
    if (rest.empty() || rest.find_first_of(" \t\n\v\f\r") != std::string::npos) return false;
    name = rest;
    record = {std::stoull(line.substr(0, digits)), line.substr(sum, 64)};
    return true;
}

// The "size sum  name" lines of the PROVENANCE file, by file name.
std::map<std::string, Recorded> recorded_files()
{
    std::map<std::string, Recorded> recorded;
    std::istringstream in(bytes_of(alps_test::fixture("PROVENANCE")));
    for (std::string line; std::getline(in, line);) {
        std::string name;
        Recorded record;
        if (parse_record(line, name, record)) recorded[name] = record;
    }
    return recorded;
}

TEST(AlpsFixtures, AreTheFilesTheirProvenanceRecords)
{
    std::map<std::string, Recorded> const recorded = recorded_files();
    // The two ALPS libraries at least; PROVENANCE says where they come from.
    EXPECT_EQ(recorded.count("lattices.xml"), 1u);
    EXPECT_EQ(recorded.count("models.xml"), 1u);

    std::vector<std::string> present;
    for (auto const& entry : std::filesystem::directory_iterator(alps_test::fixture("")))
        if (entry.path().filename() != "PROVENANCE") present.push_back(entry.path().filename().string());
    for (std::string const& name : present)
        EXPECT_EQ(recorded.count(name), 1u) << name << " is in the fixtures but not in PROVENANCE";

    for (auto const& [name, file] : recorded) {
        std::string const path = alps_test::fixture(name);
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(std::filesystem::file_size(path), file.size) << name;
        EXPECT_EQ(sha256_hex(bytes_of(path)), file.sha256) << name << " differs from the recorded copy";
    }
}

}  // namespace
