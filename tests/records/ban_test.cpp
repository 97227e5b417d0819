/*
 * Covers the player ban record read from text by parse_ban_info, whose errors carry a position,
 * and from a parsed value by ban_info_from_json, whose errors do not. It also covers
 * effective_restrictions, ban_reason_text and the printed form of BanRestrictions. A PlayerBanInfo
 * holds a nested restrictions record and its own top-level block flags, and effective_restrictions
 * merges the two. The array form lists the 20 fields in order: shorter arrays read, longer ones
 * are errors.
 */
#include "records/ban.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

// The 20 field values in order, all at their "not given" form.
const std::string kTwenty =
    "[false,false,null,null,{},null,null,null,null,null,null,null,null,null,null,null,null,null,null,null";

// With nothing given, every field is at its default, no restriction applies, and the reason falls
// back to a fixed text.
TEST(BanInfo, EmptyObjectIsAPlayerWithoutRestrictions) {
    auto info = parse_ban_info("{}");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(*info, PlayerBanInfo{});
    EXPECT_EQ(effective_restrictions(*info), BanRestrictions{});
    EXPECT_EQ(ban_reason_text(*info), "Access restricted by staff");
}

// Inside "restrictions", camelCase and snake_case keys are both accepted. At top level the block
// flags are kept in their own fields, apart from the nested ones.
TEST(BanInfo, EveryKeyLandsInItsField) {
    auto info = parse_ban_info(R"({
        "banned": true, "isBetaTester": true, "uuid": "u", "username": "n",
        "restrictions": {"blockMultiplayer": true, "block_friends": true, "blockChat": false,
                         "blockGameLaunch": true, "block_beta_versions": true, "blockReports": true},
        "reason": "r", "duration": "7d", "expiresAt": "e0", "expiresMultiplayerAt": "e1",
        "expiresFriendsAt": "e2", "expiresChatAt": "e3", "expiresGameLaunchAt": "e4",
        "expiresBetaVersionsAt": "e5", "expiresReportsAt": "e6",
        "blockMultiplayer": false, "blockFriends": true, "blockChat": false,
        "blockGameLaunch": true, "blockBetaVersions": false, "blockReports": true})");
    ASSERT_TRUE(info.ok()) << info.error();
    PlayerBanInfo want;
    want.banned = want.is_beta_tester = true;
    want.uuid = "u";
    want.username = "n";
    // BanRestrictions fields, in order: multiplayer, friends, chat, game launch, beta versions,
    // reports.
    want.restrictions = {true, true, false, true, true, true};
    want.reason = "r";
    want.duration = "7d";
    want.expires_at = "e0";
    want.expires_multiplayer_at = "e1";
    want.expires_friends_at = "e2";
    want.expires_chat_at = "e3";
    want.expires_game_launch_at = "e4";
    want.expires_beta_versions_at = "e5";
    want.expires_reports_at = "e6";
    want.block_multiplayer = false;
    want.block_friends = true;
    want.block_chat = false;
    want.block_game_launch = true;
    want.block_beta_versions = false;
    want.block_reports = true;
    EXPECT_EQ(*info, want);
}

// A top-level flag that is given wins over the nested one, even when it is false, as the first
// case shows with an all-false result. A null top-level flag counts as not given, so the nested
// value applies. Snake_case at top level is an unknown key and is ignored. A restrictions array
// fills its fields in order.
TEST(BanInfo, TopLevelFlagsDecideOverRestrictions) {
    const struct {
        const char* json;
        BanRestrictions effective;
    } cases[] = {
        {R"({"blockChat":false,"restrictions":{"blockChat":true}})", {}},
        {R"({"blockChat":null,"restrictions":{"blockChat":true}})", {false, false, true, false, false, false}},
        {R"({"blockChat":true})", {false, false, true, false, false, false}},
        {R"({"restrictions":{"block_chat":true}})", {false, false, true, false, false, false}},
        {R"({"restrictions":{"blockChat":true}})", {false, false, true, false, false, false}},
        {R"({"block_chat":true,"block_reports":true})", {}},  // snake_case is only accepted inside restrictions
        {R"({"blockMultiplayer":true,"restrictions":{"blockMultiplayer":false,"block_reports":true}})",
         {true, false, false, false, false, true}},
        {R"({"restrictions":[true,false,true]})", {true, false, true, false, false, false}},
    };
    for (const auto& c : cases) {
        auto info = parse_ban_info(c.json);
        ASSERT_TRUE(info.ok()) << c.json << " -> " << info.error();
        EXPECT_EQ(effective_restrictions(*info), c.effective) << c.json;
    }
}

// The reason is trimmed, and a reason that is null, empty or only whitespace gives the fallback
// text.
TEST(BanInfo, ReasonText) {
    const struct {
        const char* json;
        std::string_view reason;
    } cases[] = {
        {R"({"reason":"   "})", "Access restricted by staff"}, {R"({"reason":null})", "Access restricted by staff"},
        {R"({"reason":""})", "Access restricted by staff"},    {R"({"reason":" \n cheating \t\n"})", "cheating"},
        {"{\"reason\":\"\xe3\x80\x80spam\xc2\xa0\"}", "spam"},  // ideographic and no-break spaces
    };
    for (const auto& c : cases) {
        auto info = parse_ban_info(c.json);
        ASSERT_TRUE(info.ok()) << c.json << " -> " << info.error();
        EXPECT_EQ(ban_reason_text(*info), c.reason) << c.json;
    }
}

// [true] sets only banned, and [] equals the default record.
TEST(BanInfo, ArrayForms) {
    auto short_form = parse_ban_info("[true]");
    ASSERT_TRUE(short_form.ok()) << short_form.error();
    PlayerBanInfo want;
    want.banned = true;
    EXPECT_EQ(*short_form, want);

    auto empty = parse_ban_info("[]");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(*empty, PlayerBanInfo{});

    auto full = parse_ban_info(kTwenty + "]");
    ASSERT_TRUE(full.ok()) << full.error();

    // The error column is kTwenty.size() + 2, the 'n' of the extra null: the text before it is
    // kTwenty.size() characters plus one comma.
    auto too_long = parse_ban_info(kTwenty + ",null]");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "trailing characters at line 1 column " + std::to_string(kTwenty.size() + 2));
}

// blockChat and block_chat are one field, so the second of them clashes in either order. Both
// cases report `blockChat` at column 46, the end of the second key.
TEST(BanInfo, ErrorTexts) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"restrictions":{"blockChat":true,"block_chat":false}})",
         "duplicate field `blockChat` at line 1 column 46"},
        {R"({"restrictions":{"block_chat":true,"blockChat":false}})",
         "duplicate field `blockChat` at line 1 column 46"},
        {R"({"banned":true,"banned":true})", "duplicate field `banned` at line 1 column 23"},
        {R"({"banned":null})", "invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"duration":3600})", "invalid type: integer `3600`, expected a string at line 1 column 16"},
        {R"({"restrictions":null})", "invalid type: null, expected struct BanRestrictions at line 1 column 20"},
        {R"({"restrictions":{"blockChat":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 30"},
        {R"({"restrictions":[true,true,true,true,true,true,true]})", "trailing characters at line 1 column 48"},
        {R"({"blockChat":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 18"},
        {R"("banned")", "invalid type: string \"banned\", expected struct PlayerBanInfo at line 1 column 8"},
        {R"({"banned":true)", "EOF while parsing an object at line 1 column 14"},
        {R"({"banned":tru})", "expected ident at line 1 column 14"},
        {R"({"uuid":"a"} x)", "trailing characters at line 1 column 14"},
    };
    for (const auto& c : cases) {
        auto info = parse_ban_info(c.json);
        ASSERT_FALSE(info.ok()) << c.json;
        EXPECT_EQ(info.error(), c.error) << c.json;
    }
}

// Skipping an unknown value walks nested arrays, objects, escapes and exponents without reading
// them into any field.
TEST(BanInfo, UnknownKeysAreSkippedWhateverTheirValue) {
    auto info = parse_ban_info(
        R"({"extra":{"a":[1,-2.5e3,{"b":null}],"c":"d\"\u00e9"},"banned":true,"more":[[],{},"x",true,false]})");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_TRUE(info->banned);
}

// A parsed value has already merged repeated keys, keeping the last, so a repeated "banned" reads.
// blockChat and block_chat stay as two keys and still clash. Because a tree has no positions, too
// long an array is an invalid length rather than trailing characters.
TEST(BanInfoFromValue, SameRecordWithoutPositions) {
    const struct {
        const char* json;
        const char* error;  // nullptr: reads
    } cases[] = {
        {R"({"restrictions":{"blockChat":true},"blockFriends":true,"unknown":[1]})", nullptr},
        {R"({"banned":false,"banned":true})", nullptr},  // the parsed value kept the last one
        {R"([true,false,"u"])", nullptr},
        {R"({"banned":null})", "invalid type: null, expected a boolean"},
        {R"({"uuid":2.5})", "invalid type: floating point `2.5`, expected a string"},
        {R"({"restrictions":{"blockChat":true,"block_chat":false}})", "duplicate field `blockChat`"},
        {R"({"restrictions":[false,false,false,false,false,false,false]})",
         "invalid length 7, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct PlayerBanInfo"},
    };
    for (const auto& c : cases) {
        auto info = ban_info_from_json(nlohmann::json::parse(c.json));
        if (!c.error) {
            EXPECT_TRUE(info.ok()) << c.json << " -> " << info.error();
            continue;
        }
        ASSERT_FALSE(info.ok()) << c.json;
        EXPECT_EQ(info.error(), c.error) << c.json;
    }
    // The kept value is the later true.
    auto last = ban_info_from_json(nlohmann::json::parse(R"({"banned":false,"banned":true})"));
    EXPECT_TRUE(last->banned);

    // The 21-element array states its own length in the error.
    auto too_long = ban_info_from_json(nlohmann::json::parse(kTwenty + ",null]"));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "invalid length 21, expected fewer elements in array");
}

// The printed form names every field in declaration order, each with its value.
TEST(BanRestrictionsText, PrintedForm) {
    EXPECT_EQ(to_string(BanRestrictions{true, false, true, false, false, true}),
              "BanRestrictions { block_multiplayer: true, block_friends: false, block_chat: true, "
              "block_game_launch: false, block_beta_versions: false, block_reports: true }");
}

}  // namespace
}  // namespace kestrune
