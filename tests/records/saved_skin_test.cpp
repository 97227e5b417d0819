/*
 * Checks write_saved_skins_json byte for byte, and checks what parse_saved_skins accepts and
 * rejects. The writer emits each entry's keys in a fixed order with two-space indents, writing
 * null for absent account fields. The reader gives the same entries back in the same order, and
 * also takes entries as objects in any key order or as positional arrays. The remaining tests pin
 * the exact error text and its 1-based line and column for created_at values, malformed lists and
 * over-deep nesting.
 */
#include "records/saved_skin.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kestrune {
namespace {

TEST(SavedSkinsWriter, GoldenBytes) {
    EXPECT_EQ(write_saved_skins_json({}), "[]");
    // The aggregate order is id, name, filename, is_slim, created_at, account uuid and account
    // name, matching the written keys. The output has no trailing newline.
    const SavedSkinEntry entry{"a1", "My skin", "a1.png", false, 1700000000, std::nullopt, std::nullopt};
    EXPECT_EQ(write_saved_skins_json({entry}),
              "[\n"
              "  {\n"
              "    \"id\": \"a1\",\n"
              "    \"name\": \"My skin\",\n"
              "    \"filename\": \"a1.png\",\n"
              "    \"is_slim\": false,\n"
              "    \"created_at\": 1700000000,\n"
              "    \"account_uuid\": null,\n"
              "    \"account_name\": null\n"
              "  }\n"
              "]");
}

TEST(SavedSkinsWriter, WriteThenReadKeepsEntriesAndOrder) {
    // The first name mixes a quote, a backslash, a tab, byte 0x1f and UTF-8, and its created_at is
    // the largest u64. The account fields cover both set, only the name and only the uuid. The ids
    // run n2, n1, n0, so any sorting would show.
    const std::vector<SavedSkinEntry> entries{
        {"n2", "Quote \" back\\slash\ttab \x1f \xc3\xa9", "n2.png", true, std::numeric_limits<std::uint64_t>::max(),
         "uuid-1", "Steve"},
        {"n1", "", "n1.png", false, 0, std::nullopt, "only name"},
        {"n0", "old", "n0.png", false, 1, "only uuid", std::nullopt},
    };
    const std::string text = write_saved_skins_json(entries);
    EXPECT_NE(text.find("\\u001f"), std::string::npos);
    auto back = parse_saved_skins(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, entries);

    auto empty = parse_saved_skins(write_saved_skins_json({}));
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->empty());
}

// An object may list its keys in any order and carry unknown keys, whose values are skipped
// however deeply they nest. account_uuid may be null. An array of the five required values or of
// all seven is accepted, as are the largest u64 and trailing whitespace, newline included.
TEST(SavedSkinsReader, AcceptedForms) {
    const struct {
        const char* text;
        SavedSkinEntry want;
    } cases[] = {
        {R"([{"created_at":5,"is_slim":true,"filename":"f","name":"n","id":"i","note":{"x":[]}}])",
         {"i", "n", "f", true, 5}},
        {R"([{"id":"i","name":"n","filename":"f","is_slim":false,"created_at":5,"account_uuid":null,"account_name":"a"}])",
         {"i", "n", "f", false, 5, std::nullopt, "a"}},
        {R"([["i","n","f",true,5]])", {"i", "n", "f", true, 5}},
        {R"([["i","n","f",true,5,"u","a"]])", {"i", "n", "f", true, 5, "u", "a"}},
        {"[{\"id\":\"i\",\"name\":\"n\",\"filename\":\"f\",\"is_slim\":true,\"created_at\":18446744073709551615}]\n  ",
         {"i", "n", "f", true, std::numeric_limits<std::uint64_t>::max()}},
    };
    for (const auto& c : cases) {
        auto list = parse_saved_skins(c.text);
        ASSERT_TRUE(list.ok()) << c.text << " -> " << list.error();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front(), c.want) << c.text;
    }
}

// created_at given as `value`; errors are placed after the value, which the
// table gives as an offset from the start of the value.
TEST(SavedSkinsReader, CreatedAtIsAnUnsigned64BitInteger) {
    // Each message ends with the position prefix.size() plus the case's offset. An offset equal to
    // the value's length marks its last character, as 2 for -1. Incomplete numbers such as 1. and
    // 1e+ are reported one past the value, on the closing brace. A sequence is reported at offset
    // 0, the colon.
    const std::string prefix = R"([{"id":"i","name":"n","filename":"f","is_slim":true,"created_at":)";
    // Integers beyond the u64 range, such as 2^64 or one below the smallest i64, are read as
    // doubles and reported as floating point. -9223372036854775808 still reads as an integer and
    // fails as negative, while -0 counts as floating point.
    const struct {
        const char* value;
        const char* message;
        std::size_t column_offset;
    } cases[] = {
        {"-1", "invalid value: integer `-1`, expected u64", 2},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64", 20},
        {"1.5", "invalid type: floating point `1.5`, expected u64", 3},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64", 20},
        {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected u64", 20},
        {"1e3", "invalid type: floating point `1000.0`, expected u64", 3},
        {"1E+16", "invalid type: floating point `1e16`, expected u64", 5},
        {"1.5e-7", "invalid type: floating point `1.5e-7`, expected u64", 6},
        {"0.0001", "invalid type: floating point `0.0001`, expected u64", 6},
        {"12345.678", "invalid type: floating point `12345.678`, expected u64", 9},
        {"-0", "invalid type: floating point `-0.0`, expected u64", 2},
        {"\"5\"", "invalid type: string \"5\", expected u64", 3},
        {"null", "invalid type: null, expected u64", 4},
        {"[]", "invalid type: sequence, expected u64", 0},
        {"1e400", "number out of range", 5},
        {"01", "invalid number", 2},
        {"1.", "invalid number", 3},
        {"-", "invalid number", 2},
        {"1e+", "invalid number", 4},
    };
    for (const auto& c : cases) {
        const std::string text = prefix + c.value + "}]";
        auto list = parse_saved_skins(text);
        ASSERT_FALSE(list.ok()) << text;
        EXPECT_EQ(list.error(),
                  std::string(c.message) + " at line 1 column " + std::to_string(prefix.size() + c.column_offset))
            << text;
    }
}

TEST(SavedSkinsReader, ErrorTexts) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"([{"id":"i","name":"n","is_slim":true,"created_at":1}])", "missing field `filename` at line 1 column 52"},
        {R"([{"id":"i","name":"n","filename":"f","is_slim":true,"created_at":1,"id":"j"}])",
         "duplicate field `id` at line 1 column 71"},
        {R"([{"id":"i","name":"n","filename":"f","is_slim":"true","created_at":1}])",
         "invalid type: string \"true\", expected a boolean at line 1 column 53"},
        {R"([["i","n","f",true]])",
         "invalid length 4, expected struct SavedSkinEntry with 7 elements at line 1 column 19"},
        {R"([["i","n","f",true,1,null,null,null]])", "trailing characters at line 1 column 32"},
        {R"([7])", "invalid type: integer `7`, expected struct SavedSkinEntry at line 1 column 2"},
        {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[]x", "trailing characters at line 1 column 3"},
        {"[]\n  ]", "trailing characters at line 2 column 3"},
        {"not json", "expected ident at line 1 column 2"},
        {"\n\n  ?", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto list = parse_saved_skins(c.text);
        ASSERT_FALSE(list.ok()) << c.text;
        EXPECT_EQ(list.error(), c.error) << c.text;
    }
}

TEST(SavedSkinsReader, NestingLimitWithoutExhaustingTheStack) {
    // The list and the entry are two levels; a skipped value brings the rest.
    const std::string prefix = R"([{"id":"i","x":)";
    const auto nested = [&](std::size_t depth) {
        return prefix + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"name":"n","filename":"f","is_slim":true,"created_at":1}])";
    };
    // The list and the entry take two of the 128 levels, so 126 nested arrays in the skipped value
    // still read. With 127, the read fails at prefix.size() + 127, the bracket that opens level
    // 129.
    auto deepest = parse_saved_skins(nested(126));
    EXPECT_TRUE(deepest.ok()) << deepest.error();

    auto too_deep = parse_saved_skins(nested(127));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));

    // A million unclosed brackets fail at that same column, so reading stops at the limit instead
    // of following the input down.
    auto hostile = parse_saved_skins(prefix + std::string(1000000, '['));
    ASSERT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.error(), "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
}

}  // namespace
}  // namespace kestrune
