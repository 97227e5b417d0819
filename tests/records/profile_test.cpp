/*
 * Checks parse_game_profile on the full object form, on shorter object and array forms, and on the
 * exact wording and position of each error. Parsed values are compared whole against an expected
 * MojangProfile, and errors as full strings.
 */
#include "records/profile.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// Skins come as objects with a variant, a null variant or none, and as a four-element array of id,
// state, url and variant. Unknown keys such as profileActions and textureKey are skipped, cape
// keys may come in any order, alias fills a cape's fourth field, and list order is kept.
TEST(GameProfile, ReadsSkinsAndCapesInOrder) {
    auto p = parse_game_profile(R"({
        "id": "abc", "name": "Steve", "profileActions": {},
        "skins": [
            {"id": "s1", "state": "ACTIVE", "url": "http://t/1", "variant": "SLIM", "textureKey": "k"},
            {"id": "s2", "state": "INACTIVE", "url": "http://t/2", "variant": null},
            {"id": "s3", "state": "INACTIVE", "url": "http://t/3"},
            ["s4", "INACTIVE", "http://t/4", null]
        ],
        "capes": [
            {"id": "c1", "state": "ACTIVE", "url": "http://c/1", "alias": "Migrator"},
            {"url": "http://c/2", "state": "INACTIVE", "id": "c2"}
        ]})");
    // ASSERT ends the test before *p is read from a failed result.
    ASSERT_TRUE(p.ok()) << p.error();
    const MojangProfile want{
        "abc",
        "Steve",
        {{"s1", "ACTIVE", "http://t/1", "SLIM"},
         {"s2", "INACTIVE", "http://t/2", std::nullopt},
         {"s3", "INACTIVE", "http://t/3", std::nullopt},
         {"s4", "INACTIVE", "http://t/4", std::nullopt}},
        {{"c1", "ACTIVE", "http://c/1", "Migrator"}, {"c2", "INACTIVE", "http://c/2", std::nullopt}}};
    EXPECT_EQ(*p, want);
}

TEST(GameProfile, ShortForms) {
    // Each of these forms gives a profile with no skins and no capes.
    for (const char* text : {R"({"id":"i","name":"n"})", R"(["i","n"])", R"(["i","n",[],[]])"}) {
        auto p = parse_game_profile(text);
        ASSERT_TRUE(p.ok()) << text << " -> " << p.error();
        EXPECT_EQ(*p, (MojangProfile{"i", "n", {}, {}})) << text;
    }
}

// Columns count from 1 and name the last character read. In the first case `null` fills columns 30
// to 33, so 33 is reported. A missing field is reported at the closing brace, and a repeated key
// at the end of its second spelling, column 14 for the second "id". An extra array element counts
// as trailing characters at its first character, 16 for the 1 and 49 for the second null.
TEST(GameProfile, ErrorTexts) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"id":"i","name":"n","capes":null})", "invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"id":"i","name":"n","skins":[{"id":"s","state":"ACTIVE"}]})", "missing field `url` at line 1 column 57"},
        {R"({"skins":[]})", "missing field `id` at line 1 column 12"},
        {R"({"id":"i"})", "missing field `name` at line 1 column 10"},
        {R"({"id":"i","name":"n","skins":[5]})",
         "invalid type: integer `5`, expected struct MojangSkin at line 1 column 31"},
        {R"({"id":"i","name":"n","capes":[{"id":"c","state":"s","url":"u","alias":7}]})",
         "invalid type: integer `7`, expected a string at line 1 column 71"},
        {R"(["i"])", "invalid length 1, expected struct MojangProfile with 4 elements at line 1 column 5"},
        {R"(["i","n",[],[],1])", "trailing characters at line 1 column 16"},
        {R"({"id":"i","name":"n","skins":[["a","b","c"]]})",
         "invalid length 3, expected struct MojangSkin with 4 elements at line 1 column 43"},
        {R"({"id":"i","name":"n","capes":[["a","b","c"]]})",
         "invalid length 3, expected struct MojangCape with 4 elements at line 1 column 43"},
        {R"({"id":"i","name":"n","capes":[["a","b","c",null,null]]})", "trailing characters at line 1 column 49"},
        {R"({"id":"i","id":"j","name":"n"})", "duplicate field `id` at line 1 column 14"},
        {R"({"id":"i","name":"n","capes":["c"]})",
         "invalid type: string \"c\", expected struct MojangCape at line 1 column 33"},
        {"true", "invalid type: boolean `true`, expected struct MojangProfile at line 1 column 4"},
        {R"({"id":"i","name":"n"}x)", "trailing characters at line 1 column 22"},
    };
    for (const auto& c : cases) {
        auto p = parse_game_profile(c.text);
        ASSERT_FALSE(p.ok()) << c.text;
        EXPECT_EQ(p.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace kestrune
