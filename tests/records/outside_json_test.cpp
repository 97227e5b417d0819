// JSON from outside: half of a surrogate pair reads as U+FFFD and costs
// nothing else of the document.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "records/ban.hpp"
#include "records/outside_json.hpp"
#include "records/profile.hpp"
#include "records/server_list.hpp"
#include "records/social_frame.hpp"
#include "support/counted_allocations.hpp"

namespace kestrune::records {
namespace {

const std::string MARK = "\xEF\xBF\xBD";

TEST(OutsideJson, LoneSurrogateEscapesReadAsReplacementMarks) {
    struct Case {
        const char* name;
        std::string json;
        std::string mended;  // empty: nothing to mend
        std::string value;   // the string read
    };
    const Case cases[] = {
        {"lone high half", R"("cut \ud83d")", R"("cut \uFFFD")", "cut " + MARK},
        {"lone low half", R"("\uDE00!")", R"("\uFFFD!")", MARK + "!"},
        {"two high halves", R"("\uD83D\uD83D")", R"("\uFFFD\uFFFD")", MARK + MARK},
        {"low before high", R"("\ude00\ud83d")", R"("\uFFFD\uFFFD")", MARK + MARK},
        {"high half, then a plain escape", R"("\ud83d\u0041")", R"("\uFFFD\u0041")", MARK + "A"},
        {"high half, then an other escape", R"("\ud83d\n")", R"("\uFFFD\n")", MARK + "\n"},
        {"a pair, then a lone half", R"("\ud83d\ude00\ud83d")", R"("\ud83d\ude00\uFFFD")", "\xF0\x9F\x98\x80" + MARK},
        {"a whole pair", R"("\ud83d\ude00")", "", "\xF0\x9F\x98\x80"},
        {"an escaped backslash, then the letters", R"("\\ud83d")", "", "\\ud83d"},
        {"an escaped quote does not end the string", R"("\"\ud83d")", R"("\"\uFFFD")", "\"" + MARK},
        {"no escape at all", R"("plain")", "", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mended = mend_lone_surrogates(c.json);
        EXPECT_EQ(mended.value_or(""), c.mended);
        if (mended) {
            EXPECT_EQ(mended->size(), c.json.size());
        }
        const auto value = parse_outside_json(c.json);
        ASSERT_TRUE(value.is_string());
        EXPECT_EQ(value.get<std::string>(), c.value);
    }
}

TEST(OutsideJson, KeysAndNestedValuesAreMendedAndBrokenTextStaysBroken) {
    const auto value = parse_outside_json(R"({"k\udc00":[{"v":"a\ud800"}],"n":1})");
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value["k" + MARK][0]["v"], "a" + MARK);
    EXPECT_EQ(value["n"], 1);
    // Not JSON stays not JSON, with the error where it was.
    EXPECT_TRUE(parse_outside_json(R"({"a":"\ud83d" x})").is_discarded());
    try {
        parse_outside_json_or_throw(R"({"a":"\ud83d" x})");
        FAIL() << "no error";
    } catch (const nlohmann::json::parse_error& e) {
        EXPECT_EQ(e.byte, 15u);
    }
    EXPECT_TRUE(parse_outside_json("").is_discarded());
    EXPECT_TRUE(parse_outside_json(R"("\u12")").is_discarded());
}

// The reader moves each text out of the parser instead of copying it (a
// message of megabytes is held once): the tree is the one nlohmann builds.
TEST(OutsideJson, ReadsTheTreeNlohmannReads) {
    const char* documents[] = {
        "5",
        "-3",
        "18446744073709551615",
        "1.5e3",
        "true",
        "null",
        R"("s")",
        "[]",
        "{}",
        R"({"a":[1,[2,{"b":[3,4]}],{"c":{}}],"d":"e","a2":[[],[[]]]})",
        R"({"k":1,"k":[2],"z":{"k":"x","k":{"y":null}}})",  // a repeated key keeps its last value
        R"([{"a":1},{"b":[{"c":2},{"d":3}]},[{"e":4}]])",
        "[1,2",
        "{\"a\"}",
        "[1] x",
        "{\"a\":1,}",
        "",  // not JSON
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const auto ours = parse_outside_json(text), theirs = nlohmann::json::parse(text, nullptr, false);
        // A discarded value equals nothing, not even another.
        if (theirs.is_discarded())
            EXPECT_TRUE(ours.is_discarded());
        else
            EXPECT_EQ(ours, theirs);
    }
    std::string deep;
    for (int i = 0; i < 500; ++i)
        deep += R"([{"a":)";
    deep += "0";
    for (int i = 0; i < 500; ++i)
        deep += "}]";
    EXPECT_EQ(parse_outside_json(deep), nlohmann::json::parse(deep));
}

// Long string values are read apart from the lexer: every document reads as
// nlohmann reads it, whatever stands around them.
TEST(OutsideJson, LongTextsReadAsNlohmannReadsThem) {
    const std::string big(70 * 1024, 'x');
    const std::string documents[] = {
        "\"" + big + "\"",
        R"({"type":"NEW_MESSAGE","message":{"id":"m1","content":")" + big +
            R"(\n\u00e9\ud83d\ude00\/\"\\\t\b\f\r\u0000\u20AC","senderUuid":"s"}})",
        // short values and keys before, between and after, and a long key
        R"({"a":"1","b":[")" + big + R"(","c",")" + big + R"(y"],")" + big + R"(" : "k","d" :"e"})",
        "[\"" + big + "\" , \"z\",\"" + big + "\"]",
        // not JSON
        "\"" + big + "\x01\"",   // a raw control character
        "\"" + big + "\\x\"",    // an escape JSON has not
        "\"" + big + "\\u12\"",  // a short \u escape
        "\"" + big + "\\\"",     // closed only by an escaped quote
        "\"" + big,              // never closed
        "[\"" + big + "\" x]",   // a long text, then no JSON
        "{\"" + big + "\"}",     // a long key without its value
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 20) + "…" + text.substr(text.size() - 40));
        const auto ours = parse_outside_json(text), theirs = nlohmann::json::parse(text, nullptr, false);
        if (theirs.is_discarded())
            EXPECT_TRUE(ours.is_discarded());
        else
            EXPECT_EQ(ours, theirs);
    }
    // Mended first, as any other text.
    EXPECT_EQ(parse_outside_json("[\"" + big + "\\ud83d\",\"" + big + "\xE2\"]"),
              nlohmann::json::array({big + MARK, big + MARK}));
}

// A chat message of megabytes costs its own size once more while it is read
// (its decoded text), not the lexer's copies of it growing by doubling.
TEST(OutsideJson, ALongTextIsHeldOnceWhileRead) {
    const std::string content(4 * 1024 * 1024, 'w');
    const std::string frame = R"({"type":"NEW_MESSAGE","message":{"content":")" + content + R"("}})";
    nlohmann::json value;
    const std::int64_t peak = testing::peak_while([&] { value = parse_outside_json(frame); });
    EXPECT_EQ(value["message"]["content"], content);
    RecordProperty("peak_bytes", std::to_string(peak));
    EXPECT_LT(peak, static_cast<std::int64_t>(content.size() * 5 / 4));
}

// A social frame with an id of megabytes is refused without decoding it, and
// nothing of a refused frame stays once it is read; a text of the same size
// is read.
TEST(OutsideJson, AFrameWithALongIdIsRefusedBeforeItIsDecoded) {
    const std::string big(4 * 1024 * 1024, '7');
    struct Case {
        const char* name;
        std::string frame;
        std::int64_t peak_below;
        const char* refusal;  // "" when the frame is read
    };
    const Case cases[] = {
        {"an id right after its key", R"({"type":"NEW_MESSAGE","message":{"id":")" + big + R"(","content":"hi"}})",
         64 * 1024, "\"id\" of 4194304 bytes is longer than an id can be (256 bytes)"},
        // Inside an array: decoded, then found in the tree, which is let go.
        {"a uuid inside an array", R"({"type":"FRIEND_LIST","friends":[],"onlineUuids":[")" + big + R"("]})",
         static_cast<std::int64_t>(big.size() * 5 / 4),
         "\"onlineUuids\" of 4194304 bytes is longer than a uuid can be (36 bytes)"},
        {"a text", R"({"type":"NEW_MESSAGE","message":{"id":"m","content":")" + big + R"("}})",
         static_cast<std::int64_t>(big.size() * 5 / 4), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocialFrameRead read;
        const std::int64_t peak = testing::peak_while([&] { read = read_social_frame(c.frame); });
        EXPECT_LT(peak, c.peak_below);
        EXPECT_EQ(read.refusal.value_or(""), c.refusal);
        if (*c.refusal) {
            EXPECT_TRUE(read.value.is_discarded());
            EXPECT_LT(counted_allocations::live_bytes.load(), 1024);
        } else {
            EXPECT_EQ(read.value["message"]["content"], big);
        }
    }
}

TEST(OutsideJson, CutUtf8ReadsAsOneMarkPerCharacter) {
    struct Case {
        const char* name;
        std::string json;
        std::string value;
    };
    const Case cases[] = {
        {"an emoji cut after three bytes", "\"cut \xF0\x9F\x98\"", "cut " + MARK},
        {"cut after one byte, then more text", "\"\xE2 ok\"", MARK + " ok"},
        {"a stray continuation byte",
         "\"a\x80"
         "b\"",
         "a" + MARK + "b"},
        {"a byte UTF-8 never uses", "\"\xFF\"", MARK},
        {"a cut character, then a lone escape", "\"\xC3\\ud83d\"", MARK + MARK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = parse_outside_json(c.json);
        ASSERT_TRUE(value.is_string());
        EXPECT_EQ(value.get<std::string>(), c.value);
    }
    EXPECT_FALSE(mend_outside_text("\"\xF0\x9F\x98\x80 whole\""));
}

// The answers read into typed records: one text cut inside an emoji costs
// that character, not the server list, the ban status or the game profile.
TEST(OutsideJson, TypedAnswersKeepEverythingButTheCutCharacter) {
    struct Case {
        const char* answer;
        std::string body;  // CUT marks where the cut character stands
        std::function<std::string(const std::string&)> read;
        std::string kept;
    };
    const Case cases[] = {
        {"server list", R"([{"id":"a","name":"A","description":"Best CUT"},{"id":"b","name":"BCUT"}])",
         [](const std::string& body) {
             auto list = parse_server_list(body);
             if (!list)
                 return list.error();
             return fmt::format("{} {}|{} {}", list->at(0).id, list->at(0).description.value_or("-"), list->at(1).id,
                                list->at(1).name);
         },
         "a Best " + MARK + "|b B" + MARK},
        {"ban status", R"({"banned":true,"reason":"spam CUT","blockChat":true})",
         [](const std::string& body) {
             auto info = parse_ban_info(body);
             if (!info)
                 return info.error();
             return fmt::format("{} {} {}", info->banned, info->reason.value_or("-"), info->block_chat.value_or(false));
         },
         "true spam " + MARK + " true"},
        {"game profile",
         R"({"id":"i","name":"nCUT","skins":[{"id":"s","state":"ACTIVE","url":"u","variant":"CUT"}],)"
         R"("capes":[{"id":"c","state":"ACTIVE","url":"v","alias":"xCUT"}]})",
         [](const std::string& body) {
             auto profile = parse_game_profile(body);
             if (!profile)
                 return profile.error();
             return fmt::format("{} {}|{}|{} {}", profile->id, profile->name,
                                profile->skins.at(0).variant.value_or("-"), profile->capes.at(0).url,
                                profile->capes.at(0).alias.value_or("-"));
         },
         "i n" + MARK + "|" + MARK + "|v x" + MARK},
    };
    for (const auto& c : cases) {
        for (const std::string cut : {"\\ud83d", "\\uDE00", "\xF0\x9F\x98", "\xE2\x9C"}) {
            SCOPED_TRACE(fmt::format("{}, cut as {}", c.answer, cut));
            std::string body = c.body;
            for (std::size_t at = body.find("CUT"); at != std::string::npos; at = body.find("CUT", at))
                body.replace(at, 3, cut);
            EXPECT_EQ(c.read(body), c.kept);
        }
    }
}

}  // namespace
}  // namespace kestrune::records
