// The syntax errors of the shared reader, seen through one record.
#include "records/auth_result.hpp"
#include "records/ban.hpp"
#include "records/profile.hpp"
#include "records/saved_skin.hpp"
#include "records/server_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestrune {
namespace {

TEST(RecordReader, StringsDecodeEscapesAndCheckUtf8) {
    const struct {
        const char* text;
        const char* uuid;
    } cases[] = {
        {R"(["\u00e9\/\b\f\n\r\t\"\\","n","a","r"])", "\xc3\xa9/\b\f\n\r\t\"\\"},
        {R"(["\ud83d\ude00","n","a","r"])", "\xf0\x9f\x98\x80"},
        {R"(["\u0000","n","a","r"])", ""},  // a NUL inside the text; compared below
        {"[\"\xe2\x82\xac\",\"n\",\"a\",\"r\"]", "\xe2\x82\xac"},
        // A skipped value is checked for its form, not for UTF-8.
        {"{\"skip\":\"\xff\\u12ab\",\"uuid\":\"u\",\"name\":\"n\",\"access_token\":\"a\",\"refresh_token\":\"r\"}",
         "u"},
    };
    for (const auto& c : cases) {
        auto r = parse_auth_result(c.text);
        ASSERT_TRUE(r.ok()) << c.text << " -> " << r.error();
        if (std::string_view(c.uuid).empty())
            EXPECT_EQ(r->uuid, std::string(1, '\0'));
        else
            EXPECT_EQ(r->uuid, c.uuid) << c.text;
    }
}

TEST(RecordReader, SyntaxErrorsWithPositions) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"(["a\q","n","a","r"])", "invalid escape at line 1 column 5"},
        {"[\"a\x01\",\"n\",\"a\",\"r\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {R"(["\udc00","n","a","r"])", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"(["\ud800\u0041","n","a","r"])", "lone leading surrogate in hex escape at line 1 column 14"},
        {R"(["\ud800x","n","a","r"])", "unexpected end of hex escape at line 1 column 9"},
        {R"(["\ud800\n","n","a","r"])", "unexpected end of hex escape at line 1 column 10"},
        {R"(["\u12"])", "invalid escape at line 1 column 8"},
        {R"(["\u12)", "EOF while parsing a string at line 1 column 6"},
        {"[\"\xff\",\"n\",\"a\",\"r\"]", "invalid unicode code point at line 1 column 4"},
        {"[\"\xed\xa0\x80\",\"n\",\"a\",\"r\"]", "invalid unicode code point at line 1 column 6"},  // encoded surrogate
        {R"([1e5,"n","a","r"])", "invalid type: floating point `100000.0`, expected a string at line 1 column 4"},
        {R"([true,"n","a","r"])", "invalid type: boolean `true`, expected a string at line 1 column 5"},
        {R"(["u" "n"])", "expected `,` or `]` at line 1 column 6"},
        {R"(["u",])", "trailing comma at line 1 column 6"},
        {R"(["u")", "EOF while parsing a list at line 1 column 4"},
        {R"(["u","n","a","r",])", "trailing comma at line 1 column 18"},
        {R"(["u","n","a","r")", "EOF while parsing a list at line 1 column 16"},
        // Errors inside a skipped value.
        {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
        {"{\"x\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 6"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"x":1e})", "invalid number at line 1 column 8"},
        {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"x":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 13"},
        {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
        {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
        {R"({"x":[1,]})", "expected value at line 1 column 9"},
        {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
        {R"({"x":{"a":)", "EOF while parsing a value at line 1 column 10"},
        {R"({"x":{)", "EOF while parsing an object at line 1 column 6"},
        {R"({"x":tx})", "expected ident at line 1 column 7"},
    };
    // Each text must fail, and its message must match in full, position included.
    for (const auto& c : cases) {
        auto r = parse_auth_result(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// Every reader refuses the 129th level, also inside a value it skips, and
// says so at the opening bracket that goes too deep.
TEST(RecordReader, EveryReaderRefusesNestingBeyond128Levels) {
    // Success becomes the word "read", so an accepted text yields a string with no "recursion" in
    // it, just like a text that fails for another reason.
    const auto error_of = [](const auto& result) { return result.ok() ? std::string("read") : result.error(); };
    const struct {
        const char* name;
        std::string prefix;  // opens `levels` levels before the skipped value
        std::size_t levels;
        std::function<std::string(const std::string&)> parse;
    } readers[] = {
        {"auth", R"({"x":)", 1, [&](const std::string& t) { return error_of(parse_auth_result(t)); }},
        {"ban", R"({"restrictions":{"x":)", 2, [&](const std::string& t) { return error_of(parse_ban_info(t)); }},
        {"profile", R"({"skins":[{"x":)", 3, [&](const std::string& t) { return error_of(parse_game_profile(t)); }},
        {"servers", R"([{"images":{"x":)", 3, [&](const std::string& t) { return error_of(parse_server_list(t)); }},
        {"skins", R"([{"x":)", 2, [&](const std::string& t) { return error_of(parse_saved_skins(t)); }},
    };
    for (const auto& r : readers) {
        // The prefix already opens `levels` levels, so the skipped value may open 128 - levels
        // more. For auth, {"x": opens one level and 127 brackets fit.
        const std::size_t allowed = 128 - r.levels;
        const std::string fits = r.prefix + std::string(allowed, '[') + std::string(allowed, ']');
        // The fitting text leaves the record unclosed and may fail for other reasons, so only the
        // absence of a recursion error is checked.
        EXPECT_EQ(r.parse(fits).find("recursion"), std::string::npos) << r.name << ": " << r.parse(fits);
        const std::string deep = r.prefix + std::string(allowed + 1, '[') + std::string(allowed + 1, ']');
        // One more bracket must fail at that bracket. For auth the prefix is 5 characters, so the
        // 128th opening bracket of the value sits at column 5 + 127 + 1 = 133.
        EXPECT_EQ(r.parse(deep),
                  "recursion limit exceeded at line 1 column " + std::to_string(r.prefix.size() + allowed + 1))
            << r.name;
    }
}

}  // namespace
}  // namespace kestrune
