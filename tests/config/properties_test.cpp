#include "config/properties.hpp"

#include <iterator>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "strings/utf8.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Sorted = std::map<std::string, std::string>;

Sorted read_text_as_map(const std::string& text) {
    testing::TempDir tmp;
    testing::write_text(tmp / "p.properties", text);
    auto map = read_properties(tmp / "p.properties");
    EXPECT_TRUE(map.ok()) << map.error();
    return map ? Sorted(map->begin(), map->end()) : Sorted{};
}

TEST(ReadProperties, Lines) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string nbsp = "\xC2\xA0";
    struct Case {
        const char* name;
        std::string text;
        Sorted expected;
    };
    const Case cases[] = {
        {"comments and blanks", "# c\n! c\n   # indented\n\n  \t \nk=v\n", {{"k", "v"}}},
        {"comment sign inside a value", "key = value # note\n", {{"key", "value # note"}}},
        {"first separator wins", "a:b=c\nd=e:f\n", {{"a", "b=c"}, {"d", "e:f"}}},
        {"empty key and empty value", "=v\nk=\n", {{"", "v"}, {"k", ""}}},
        {"no separator is ignored", "lonely\ntwo words\nk=v\n", {{"k", "v"}}},
        {"keys are literal", "a\\b=c\n", {{"a\\b", "c"}}},
        {"unicode white space trimmed", nbsp + "k" + nbsp + "=" + "\xE3\x80\x80" + "v\xE2\x80\xAF\n", {{"k", "v"}}},
        {"bom stays on the first key", bom + "k=v\n", {{bom + "k", "v"}}},
        {"bom hides a first comment", bom + "# c\nk=v\n", {{"k", "v"}}},
        {"bom comment with separator is an entry", bom + "#a=b\n", {{bom + "#a", "b"}}},
        {"crlf", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"last line without line feed", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"no continuation lines", "a=x\\\nb=y\n", {{"a", "x\\"}, {"b", "y"}}},
        {"duplicate key: last wins", "k=first\nk=second\n", {{"k", "second"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_text_as_map(c.text), c.expected) << c.name;
}

TEST(ReadProperties, Unescape) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\\tb", "a\tb"},
        {"\\n\\r", "\n\r"},
        {"\\:\\=", ":="},
        {"\\u00e9", "\xC3\xA9"},
        {"\\u20AC!", "\xE2\x82\xAC!"},
        {"\\u00E", "\\u00E"},               // too few digits at the end
        {"\\u12G4", "\\u12G4"},             // stops at the first non-digit
        {"\\uD800", "\\uD800"},             // a lone surrogate is no character
        {"\\u00\\u00e9", "\\u00\xC3\xA9"},  // the stopping backslash starts an escape
        {"\\q", "q"},
        {"\\\xC3\xA9", "\xC3\xA9"},  // an escaped multi-byte character stays whole
        {"end\\", "end\\"},
        {"a\\\\b", "a\\b"},
        {"Fran\xC3\x83\xC2\xA7"
         "ais",
         "Fran\xC3\xA7"
         "ais"},  // double encoding repaired
        // Escaped characters are exactly what they say: never repaired, and
        // they take no part in the repair of the file's own text.
        {"Fran\\u00C3\\u00A7ais",
         "Fran\xC3\x83\xC2\xA7"
         "ais"},
        {"\\u00C2\\u00B0", "\xC3\x82\xC2\xB0"},
        {"Jos\xC3\x83\xC2\xA9\\u20AC", "Jos\xC3\xA9\xE2\x82\xAC"},
        // What older versions wrote (text as it is, \\ for a backslash) reads as before.
        {"C:\\\\Users\\\\Jos\xC3\x83\xC2\xA9", "C:\\Users\\Jos\xC3\xA9"},
        {"\xC3\x83", "\xC3\x83"},                                            // a lone C3 byte is no UTF-8
        {"\xC3\x83\xC2\xA7 \xE2\x82\xAC", "\xC3\x83\xC2\xA7 \xE2\x82\xAC"},  // a character above U+00FF
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(unescape_property_value(raw), expected) << raw;
}

TEST(ReadProperties, Errors) {
    testing::TempDir tmp;
    EXPECT_FALSE(read_properties(tmp / "missing.properties").ok());
    EXPECT_FALSE(read_properties(tmp.path()).ok());

    // Invalid UTF-8 anywhere fails the whole read: no partial map.
    testing::write_text(tmp / "latin1.properties",
                        "a=1\nlanguage=Fran\xE7"
                        "ais\nb=2\n");
    auto bad = read_properties(tmp / "latin1.properties");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("UTF-8"), std::string::npos);
}

TEST(WriteProperties, ExactFile) {
    testing::TempDir tmp;
    fs::path path = tmp / "sub" / "dir" / "x.properties";
    PropertiesMap map = {{"maxRam", "2048"},
                         {"FORCE_X", "true"},
                         {"acceptedTosVersion", "3"},
                         {"acceptedPrivacyVersion", "2"},
                         {"acceptedPrivacyVersionX", "y"}};
    ASSERT_TRUE(write_properties(path, map, "Header text").ok());
    EXPECT_EQ(testing::read_text(path),
              "#Header text\n"
              "FORCE_X=true\n"
              "# acceptedPrivacyVersion indicates the privacy policy version accepted by the user.\n"
              "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
              "# considered to have reviewed and formally accepted the corresponding Kestrune Privacy Policy\n"
              "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n"
              "acceptedPrivacyVersion=2\n"
              "acceptedPrivacyVersionX=y\n"
              "# acceptedTosVersion indicates the terms of service version accepted by the user.\n"
              "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
              "# considered to have reviewed and formally accepted the corresponding Kestrune Terms of Service\n"
              "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n"
              "acceptedTosVersion=3\n"
              "maxRam=2048\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Only the file itself is left: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(write_properties(path, {}, "Empty").ok());
    EXPECT_EQ(testing::read_text(path), "#Empty\n");
}

TEST(WriteProperties, AwkwardValuesReadBackExactly) {
    testing::TempDir tmp;
    PropertiesMap map = {
        {"windows", "C:\\Program Files\\Java\\bin\\javaw.exe"},
        {"unicode_escape_text", "\\u00e9 and \\n stay text"},
        {"injection", "x\ninjected=1\rmore"},
        {"edges", " \t lead and trail \xC2\xA0\xE3\x80\x80"},
        {"only_blanks", "   "},
        {"inner", "a \t b"},
        {"non_ascii",
         "Fran\xC3\xA7"
         "ais \xE2\x86\x92 \xF0\x9F\x98\x80"},
        {"trailing_backslash", "dir\\"},
        {"separators", "=:#!"},
        {"empty", ""},
    };
    fs::path path = tmp / "x.properties";
    ASSERT_TRUE(write_properties(path, map, "h").ok());
    std::string text = testing::read_text(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    auto back = read_properties(path);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(Sorted(back->begin(), back->end()), Sorted(map.begin(), map.end()));
}

// Whatever the writer accepts reads back identical. Keys and values are drawn
// from the characters the format treats specially: separators, escapes,
// Unicode blanks, line breaks, and the Latin-1 letters double-encoded text is
// made of ("Â°", "Ã©").
class RandomText {
  public:
    explicit RandomText(std::uint32_t seed) : rng_(seed) {}

    std::string next(size_t max_length) {
        static const char32_t kAlphabet[] = {'a', 'Z', '0', '7', 'u', 'n', 'r', 't', 'E', ' ', '\t', '=', ':', '#', '!',
                                             '\\', '\r', '\n', 0x0B, 0x0C, 0x85, 0xA0, 0x1680, 0x2003, 0x2028, 0x3000,
                                             0xFEFF, 0x20AC, 0x1F600, 0x80, 0xFF,
                                             // Twice as likely: the pieces of double-encoded text.
                                             0xC2, 0xC3, 0x83, 0xA7, 0xA9, 0xB0, 0xC2, 0xC3, 0x83, 0xA7, 0xA9, 0xB0};
        std::uniform_int_distribution<size_t> length(0, max_length);
        std::uniform_int_distribution<size_t> pick(0, std::size(kAlphabet) - 1);
        std::string text;
        for (size_t n = length(rng_); n > 0; --n)
            append_utf8(text, kAlphabet[pick(rng_)]);
        return text;
    }

  private:
    std::mt19937 rng_;
};

TEST(WriteProperties, RandomKeysAndValuesReadBackExactly) {
    constexpr int kCases = 3000;
    constexpr int kPerFile = 60;
    testing::TempDir tmp;
    testing::write_text(tmp / "file", "");
    // Below a file nothing is ever written: a key the writer accepts fails
    // there only for the folder, which tells accepted keys from refused ones
    // without a write to disk.
    const fs::path nowhere = tmp / "file" / "x.properties";
    const std::string folder_error = write_properties(nowhere, {{"k", ""}}, "h").error();
    auto accepted = [&](const std::string& key) {
        Status status = write_properties(nowhere, {{key, ""}}, "h");
        return !status.ok() && status.error() == folder_error;
    };

    RandomText random(20240611);
    int accepted_keys = 0;
    for (int file = 0; file < kCases / kPerFile; ++file) {
        PropertiesMap map;
        while (map.size() < kPerFile) {
            std::string key = random.next(6);
            if (!accepted(key))
                key = "key" + std::to_string(map.size());
            else
                ++accepted_keys;
            map[key] = random.next(12);
        }
        const fs::path path = tmp / ("p" + std::to_string(file) + ".properties");
        ASSERT_TRUE(write_properties(path, map, "h").ok());
        auto back = read_properties(path);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(Sorted(back->begin(), back->end()), Sorted(map.begin(), map.end())) << testing::read_text(path);
    }
    // The draw must reach the awkward keys, not only the stand-ins.
    EXPECT_GT(accepted_keys, kCases / 4);
}

TEST(WriteProperties, RefusesWhatCannotReadBackAndKeepsTheOldFile) {
    testing::TempDir tmp;
    fs::path path = tmp / "x.properties";
    ASSERT_TRUE(write_properties(path, {{"k", "v"}}, "h").ok());
    const std::string before = testing::read_text(path);
    const PropertiesMap bad[] = {
        {{"a=b", "v"}}, {{"a:b", "v"}}, {{"a\nb", "v"}}, {{" a", "v"}},
        {{"#a", "v"}},  {{"!a", "v"}},  {{"k", "\xFF"}}, {{"\xC3", "v"}},
    };
    for (const auto& map : bad) {
        auto status = write_properties(path, map, "h");
        EXPECT_FALSE(status.ok()) << map.begin()->first;
    }
    EXPECT_FALSE(write_properties(path, {}, "two\nlines").ok());
    EXPECT_EQ(testing::read_text(path), before);
}

TEST(WriteProperties, ReportsAParentThatCannotBeCreated) {
    testing::TempDir tmp;
    // Folders it makes are private, like every folder of the data folder.
    ASSERT_TRUE(write_properties(tmp / "made" / "below" / "x.properties", {{"k", "v"}}, "h"));
    for (const char* folder : {"made", "made/below"})
        EXPECT_EQ(fs::status(tmp / folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;

    testing::write_text(tmp / "file", "x");
    auto status = write_properties(tmp / "file" / "x.properties", {{"k", "v"}}, "h");
    EXPECT_FALSE(status.ok());
}

}  // namespace
}  // namespace kestrune
