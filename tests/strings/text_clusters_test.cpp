// Cutting text into the units one glyph draws: what the text field moves over
// and deletes whole, and what the wrapper never splits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/text_clusters.hpp"

namespace kestrune {
namespace {

// One cut as the tests record it: the bytes taken and whether next_text_cluster marked them plain.
struct Unit {
    std::string bytes;
    bool plain;
    bool operator==(const Unit&) const = default;
};

// Bytes print in hex so that failures show invalid and invisible bytes.
std::ostream& operator<<(std::ostream& os, const Unit& u) {
    os << (u.plain ? "plain[" : "stand-in[");
    for (unsigned char c : u.bytes)
        os << std::hex << static_cast<int>(c) << ' ';
    return os << ']';
}

// Calls next_text_cluster from each offset in turn and moves on by its length. Every cluster is
// expected to take at least one byte.
std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    for (std::size_t pos = 0; pos < text.size();) {
        TextCluster c = next_text_cluster(text, pos);
        EXPECT_GT(c.length, 0u);
        out.push_back({std::string(text.substr(pos, c.length)), c.plain});
        pos += c.length;
    }
    return out;
}

// Four-byte code points, beyond U+FFFF, for the emoji cases.
const std::string GRIN = "\xF0\x9F\x98\x80";                // U+1F600
const std::string THUMB = "\xF0\x9F\x91\x8D";               // U+1F44D
const std::string TONE = "\xF0\x9F\x8F\xBD";                // U+1F3FD
const std::string FR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional F, R
const std::string ZWJ = "\xE2\x80\x8D";
const std::string VS16 = "\xEF\xB8\x8F";
const std::string MAN = "\xF0\x9F\x91\xA8", WOMAN = "\xF0\x9F\x91\xA9", GIRL = "\xF0\x9F\x91\xA7";
// Three emoji with two joiners between them, expected as a single unit.
const std::string FAMILY = MAN + ZWJ + WOMAN + ZWJ + GIRL;

TEST(TextClusters, EachDrawnUnitIsOneClusterAndOnlyWhatImGuiHoldsIsPlain) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Unit> expected;
    };
    const Case cases[] = {
        {"ascii", "ab", {{"a", true}, {"b", true}}},
        {"latin-1 and cjk stay plain", "\xC3\xA9\xE4\xBD\xA0", {{"\xC3\xA9", true}, {"\xE4\xBD\xA0", true}}},
        {"beyond U+FFFF", "a" + GRIN + "b", {{"a", true}, {GRIN, false}, {"b", true}}},
        {"skin tone joins its base", THUMB + TONE, {{THUMB + TONE, false}}},
        {"flag pair, then a lone indicator", FR + "\xF0\x9F\x87\xAB", {{FR, false}, {"\xF0\x9F\x87\xAB", false}}},
        {"zwj family is one unit", FAMILY + "!", {{FAMILY, false}, {"!", true}}},
        {"heart with emoji selector", "\xE2\x9D\xA4" + VS16, {{"\xE2\x9D\xA4" + VS16, false}}},
        {"keycap", "1" + VS16 + "\xE2\x83\xA3", {{"1" + VS16 + "\xE2\x83\xA3", false}}},
        {"lone selector", VS16 + "a", {{VS16, false}, {"a", true}}},
        {"joiner at the end", GRIN + ZWJ, {{GRIN + ZWJ, false}}},
        // A joiner left dangling takes nothing that is not an emoji with it.
        {"dangling joiner before a space",
         MAN + ZWJ + WOMAN + ZWJ + " hi",
         {{MAN + ZWJ + WOMAN + ZWJ, false}, {" ", true}, {"h", true}, {"i", true}}},
        {"joiner before a letter", GRIN + ZWJ + "\xC3\xA9", {{GRIN + ZWJ, false}, {"\xC3\xA9", true}}},
        {"a letter joins no emoji", "a" + ZWJ + WOMAN, {{"a" + ZWJ, false}, {WOMAN, false}}},
        {"a rainbow flag and a heart on fire",
         "\xF0\x9F\x8F\xB3" + VS16 + ZWJ + "\xF0\x9F\x8C\x88 " + "\xE2\x9D\xA4" + VS16 + ZWJ + "\xF0\x9F\x94\xA5",
         {{"\xF0\x9F\x8F\xB3" + VS16 + ZWJ + "\xF0\x9F\x8C\x88", false},
          {" ", true},
          {"\xE2\x9D\xA4" + VS16 + ZWJ + "\xF0\x9F\x94\xA5", false}}},
        {"emoji of the basic plane", "\xE2\x9A\xA1", {{"\xE2\x9A\xA1", false}}},
        {"text symbol stays plain", "\xE2\x98\xBA", {{"\xE2\x98\xBA", true}}},
        {"private use in the stand-in block", "\xEE\x80\x80", {{"\xEE\x80\x80", false}}},
        {"icon font code point", "\xEF\x80\x8C", {{"\xEF\x80\x8C", true}}},
        {"invalid bytes one by one", "a\xFF\xC3", {{"a", true}, {"\xFF", false}, {"\xC3", false}}},
        {"surrogate encoding is invalid", "\xED\xA0\x80", {{"\xED", false}, {"\xA0", false}, {"\x80", false}}},
    };
    for (const auto& c : cases) {
        // Labels each failure with its case name, since all cases share one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(units(c.text), c.expected);
    }
}

// Empty text counts as plain, but a single invalid byte or a lone selector makes the whole text
// not plain.
TEST(TextClusters, PlainTextNeedsNoStandIn) {
    EXPECT_TRUE(is_plain_text(""));
    EXPECT_TRUE(is_plain_text("Bonjour \xC3\xA0 tous \xE2\x98\x85"));
    EXPECT_FALSE(is_plain_text("ok " + GRIN));
    EXPECT_FALSE(is_plain_text("a\xFF"));
    EXPECT_FALSE(is_plain_text(VS16));
}

}  // namespace
}  // namespace kestrune
