#include "records/server_list.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(ServerList, EmptyAndMinimal) {
    // Whitespace around and inside an empty list is accepted.
    auto empty = parse_server_list(" [ ] \n");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->empty());

    // An object with only id and name plus an unknown key, and a two-element array, both give the
    // same record.
    for (const char* text : {R"([{"id":"a","name":"A","logo-64":"skipped"}])", R"([["a","A"]])"}) {
        auto list = parse_server_list(text);
        ASSERT_TRUE(list.ok()) << text << " -> " << list.error();
        ASSERT_EQ(list->size(), 1u);
        VuvadServer want;
        want.id = "a";
        want.name = "A";
        EXPECT_EQ(list->front(), want) << text;
    }
}

// Each camelCase key fills one field. Within localizedDescriptions a repeated key keeps its later
// value, and unknown keys inside images are skipped. In the second server, null for images and for
// description leaves both empty.
TEST(ServerList, EveryKeyLandsInItsField) {
    auto list = parse_server_list(R"([{
        "id": "hyp", "name": "Hyp", "description": "d", "addresses": ["a1", "a2"], "primaryAddress": "pa",
        "primaryColor": "#1", "secondaryColor": "#2", "minecraftVersions": ["1.8", "1.20"],
        "primaryMinecraftVersion": "1.8", "primaryRegion": "EU", "regions": ["EU", "NA"],
        "gameTypes": ["PVP"], "primaryGameType": "PVP", "primaryLanguage": "en", "languages": ["en", "fr"],
        "localizedDescriptions": {"fr": "un", "de": "x", "fr": "deux"}, "inactive": true,
        "images": {"logo": "l", "logo-256": "l256", "logo-128": "l128", "logo-64": "l64", "logo-32": "l32",
                   "background": "b", "background-720": "b720", "background-480": "b480", "other": 1}
    }, {"id": "second", "name": "S", "images": null, "description": null}])");
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    // The aggregate order matches the positional array order: id, name, description, addresses,
    // primary address, two colors, versions, region, regions, game types, language, languages,
    // localized descriptions, inactive, images.
    const VuvadServer want{"hyp",        "Hyp",
                           "d",          {"a1", "a2"},
                           "pa",         "#1",
                           "#2",         {"1.8", "1.20"},
                           "1.8",        "EU",
                           {"EU", "NA"}, {"PVP"},
                           "PVP",        "en",
                           {"en", "fr"}, {{"de", "x"}, {"fr", "deux"}},  // a repeated language keeps its later text
                           true,         VuvadServerImages{"l", "l256", "l128", "l64", "l32", "b", "b720", "b480"}};
    EXPECT_EQ((*list)[0], want);
    EXPECT_EQ((*list)[1].id, "second");
    EXPECT_FALSE((*list)[1].images);
    EXPECT_FALSE((*list)[1].description);
}

// A null images gives no record. An object or an eight-element array gives one. {} and a null
// logo-64 leave every field empty, and in the array form the fourth slot is logo-64.
TEST(ServerList, ImagesForms) {
    const struct {
        const char* images;
        std::optional<VuvadServerImages> want;
    } cases[] = {
        {"null", std::nullopt},
        {"{}", VuvadServerImages{}},
        {R"({"logo-64":null})", VuvadServerImages{}},
        {R"([null,null,null,"64",null,null,null,null])",
         VuvadServerImages{std::nullopt, std::nullopt, std::nullopt, "64"}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"([{"id":"a","name":"A","images":)") + c.images + "}]";
        auto list = parse_server_list(text);
        ASSERT_TRUE(list.ok()) << text << " -> " << list.error();
        EXPECT_EQ(list->front().images, c.want) << text;
    }
}

// Only some fields accept null. description and images do, but primaryAddress, regions and
// inactive fail with the type they expected, each at the last character of null. So `[{}]` reports
// the missing id at column 3, its closing brace, and empty input fails at column 0.
TEST(ServerList, ErrorTextsFailTheWholeList) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"([{"id":"a","name":"A"},{"id":"b"}])", "missing field `name` at line 1 column 33"},
        {R"([{}])", "missing field `id` at line 1 column 3"},
        {R"([{"id":"a","id":"b","name":"A"}])", "duplicate field `id` at line 1 column 15"},
        {R"([{"id":"a","name":"A","primaryAddress":null}])",
         "invalid type: null, expected a string at line 1 column 43"},
        {R"([{"id":"a","name":"A","regions":null}])", "invalid type: null, expected a sequence at line 1 column 36"},
        {R"([{"id":"a","name":"A","inactive":null}])", "invalid type: null, expected a boolean at line 1 column 37"},
        {R"([{"id":"a","name":"A","gameTypes":["PVP",5]}])",
         "invalid type: integer `5`, expected a string at line 1 column 42"},
        {R"([{"id":"a","name":"A","localizedDescriptions":[]}])",
         "invalid type: sequence, expected a map at line 1 column 46"},
        {R"([{"id":"a","name":"A","localizedDescriptions":{"fr":1}}])",
         "invalid type: integer `1`, expected a string at line 1 column 53"},
        {R"([{"id":"a","name":"A","images":5}])",
         "invalid type: integer `5`, expected struct VuvadServerImages at line 1 column 32"},
        {R"([{"id":"a","name":"A","images":{"logo":"x","logo":"y"}}])", "duplicate field `logo` at line 1 column 49"},
        {R"([{"id":"a","name":"A","images":[null,null,null,null,null,null,null]}])",
         "invalid length 7, expected struct VuvadServerImages with 8 elements at line 1 column 67"},
        {R"([{"id":"a","name":"A","images":[null,null,null,null,null,null,null,null,null]}])",
         "trailing characters at line 1 column 73"},
        {R"([["a"]])", "invalid length 1, expected struct VuvadServer with 18 elements at line 1 column 6"},
        {R"([5])", "invalid type: integer `5`, expected struct VuvadServer at line 1 column 2"},
        {R"({"id":"a","name":"A"})", "invalid type: map, expected a sequence at line 1 column 0"},
        {R"([)", "EOF while parsing a list at line 1 column 1"},
        {R"([{"id":"a","name":"A"} {"id":"b","name":"B"}])", "expected `,` or `]` at line 1 column 24"},
        {R"([{"id":"a","name":"A"},])", "trailing comma at line 1 column 24"},
        {R"([] x)", "trailing characters at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto list = parse_server_list(c.text);
        ASSERT_FALSE(list.ok()) << c.text;
        EXPECT_EQ(list.error(), c.error) << c.text;
    }
}

TEST(ServerList, EighteenElementArrayFormAndOneMore) {
    // Nulls fill the optional strings, empty lists and {} fill the collections, the fifth value is
    // the primary address, and true sets inactive.
    const std::string eighteen = R"([["a","A",null,[],"p",null,null,[],null,null,[],[],null,null,[],{},true,null)";
    auto list = parse_server_list(eighteen + "]]");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->front().primary_address, "p");
    EXPECT_TRUE(list->front().inactive);

    auto too_long = parse_server_list(eighteen + ",1]]");
    ASSERT_FALSE(too_long.ok());
    // The text eighteen ends in null, so the added comma is at size + 1 and the nineteenth value,
    // reported as trailing characters, is at size + 2.
    EXPECT_EQ(too_long.error(), "trailing characters at line 1 column " + std::to_string(eighteen.size() + 2));
}

}  // namespace
}  // namespace kestrune
