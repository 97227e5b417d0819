/*
 * Fixes the round trip of AuthResult through write_auth_result and parse_auth_result. The writer
 * must give one JSON line that the reader gets back field for field. The reader takes an object or
 * a 4-element array in field order, with whitespace around it. It reports errors with a 1-based
 * line and column, so every expected text here also fixes a position.
 */
#include "records/auth_result.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(AuthResultWriter, EscapesQuotesBackslashesAndControlsOnOneLine) {
    const AuthResult r{"0f1e", "Al\"ex\\", "tok\nen\t\x01", "r\xc3\xa9"};
    const std::string line = write_auth_result(r);
    EXPECT_EQ(line,
              "{\"uuid\":\"0f1e\",\"name\":\"Al\\\"ex\\\\\",\"access_token\":\"tok\\nen\\t\\u0001\","
              "\"refresh_token\":\"r\xc3\xa9\"}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    auto back = parse_auth_result(line);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, r);
}

// 0xFF never occurs in UTF-8. The writer puts the replacement mark's three bytes in its place, so
// the line parses, but the name that comes back differs from the one written.
TEST(AuthResultWriter, InvalidUtf8IsReplacedSoTheLineReadsBack) {
    const AuthResult r{"u", "bad\xff", "a", "r"};
    auto back = parse_auth_result(write_auth_result(r));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->name, "bad\xef\xbf\xbd");
}

// Keys may come in any order, unknown keys are skipped however deeply nested, and whitespace may
// stand before and after the value.
TEST(AuthResultReader, AcceptedForms) {
    const AuthResult expected{"u", "n", "a", "r"};
    for (const char* text : {
             R"({"uuid":"u","name":"n","access_token":"a","refresh_token":"r"})",
             R"({"refresh_token":"r","extra":{"deep":[1,{"x":null}]},"access_token":"a","name":"n","uuid":"u"})",
             R"(["u","n","a","r"])",
             "{\"uuid\":\"u\",\"name\":\"n\",\"access_token\":\"a\",\"refresh_token\":\"r\"}\n  \t\r\n",
             " \n[ \"u\" , \"n\",\"a\",\"r\" ] ",
         }) {
        auto r = parse_auth_result(text);
        ASSERT_TRUE(r.ok()) << text << " -> " << r.error();
        EXPECT_EQ(*r, expected) << text;
    }
}

// The column is where the fault is found. In the first case the text is 42 characters long and the
// error lands on the closing brace. A duplicate is reported at the end of its second key: column
// 18 in {"uuid":"u","uuid":"v"}. An extra array element is reported at its first character, and
// empty input at column 0.
TEST(AuthResultReader, ErrorTextsWithPositions) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"uuid":"u","name":"n","access_token":"a"})", "missing field `refresh_token` at line 1 column 42"},
        {R"({})", "missing field `uuid` at line 1 column 2"},
        {R"({"uuid":null,"name":"n","access_token":"a","refresh_token":"r"})",
         "invalid type: null, expected a string at line 1 column 12"},
        {"{\n  \"uuid\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 11"},
        {R"({"uuid":"u","uuid":"v"})", "duplicate field `uuid` at line 1 column 18"},
        {R"(["u","n","a"])", "invalid length 3, expected struct AuthResult with 4 elements at line 1 column 13"},
        {R"(["u","n","a","r","x"])", "trailing characters at line 1 column 18"},
        {R"(["u","n","a","r"] x)", "trailing characters at line 1 column 19"},
        {R"(["u","n","a","r"]])", "trailing characters at line 1 column 18"},
        {"5", "invalid type: integer `5`, expected struct AuthResult at line 1 column 1"},
        {R"("x\ty")", "invalid type: string \"x\\ty\", expected struct AuthResult at line 1 column 6"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"uuid":"u",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"uuid":"u")", "EOF while parsing an object at line 1 column 11"},
        {R"({"uuid" "u"})", "expected `:` at line 1 column 9"},
        {R"({"uuid":"u" "name":"n"})", "expected `,` or `}` at line 1 column 13"},
        {R"({"uuid":"u",})", "trailing comma at line 1 column 13"},
        {R"({1:"u"})", "key must be a string at line 1 column 2"},
        {R"({"uuid":"u)", "EOF while parsing a string at line 1 column 10"},
        {R"(nul)", "EOF while parsing a value at line 1 column 3"},
        {R"(nulx)", "expected ident at line 1 column 4"},
        {R"(?)", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = parse_auth_result(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace kestrune
