// JSON from outside: half of a surrogate pair reads as U+FFFD and costs
// nothing else of the document.
#include <gtest/gtest.h>

#include <string>

#include "records/outside_json.hpp"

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

}  // namespace
}  // namespace kestrune::records
