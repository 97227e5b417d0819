/*
 * global_alert_from_json reads a GlobalAlert from a value nlohmann has already parsed, and these
 * cases fix its defaults, its array form and its exact error texts. Because the input is a tree
 * rather than text, no error carries a line or column.
 */
#include "records/alert.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

TEST(GlobalAlert, ReadsFromAParsedFrameValue) {
    // want lists id, content, isActive, persistent, dismissible, dismissedBy and expiresAt in that
    // order. persistent and dismissible default to true, dismissedBy to "", and expiresAt to
    // nullopt. An explicit null expiresAt also means absent, and unknown keys such as "other" are
    // skipped.
    const struct {
        const char* json;
        GlobalAlert want;
    } cases[] = {
        {R"({"id":"a","content":"c","isActive":true})", {"a", "c", true, true, true, "", std::nullopt}},
        {R"({"id":"a","content":"c","isActive":false,"persistent":false,"dismissible":false,
             "dismissedBy":"mod","expiresAt":"2026-01-01T00:00:00Z","other":[1,{}]})",
         {"a", "c", false, false, false, "mod", "2026-01-01T00:00:00Z"}},
        {R"({"id":"a","content":"c","isActive":true,"expiresAt":null})",
         {"a", "c", true, true, true, "", std::nullopt}},
        {R"({"id":"a","id":"b","content":"c","isActive":true})", {"b", "c", true, true, true, "", std::nullopt}},
        {R"(["a","c",true])", {"a", "c", true, true, true, "", std::nullopt}},
        {R"(["a","c",true,false,true,"x","e"])", {"a", "c", true, false, true, "x", "e"}},
    };
    // A repeated "id" reads as "b" because nlohmann's parse keeps the last value. A short array
    // fills the leading fields and defaults the rest.
    for (const auto& c : cases) {
        auto alert = global_alert_from_json(nlohmann::json::parse(c.json));
        ASSERT_TRUE(alert.ok()) << c.json << " -> " << alert.error();
        EXPECT_EQ(*alert, c.want) << c.json;
    }
}

// Integers and strings are quoted in the text, containers are named only by kind, a 2-element
// array states the 7 it needs, and an 8-element array asks for fewer.
TEST(GlobalAlert, ErrorTextsHaveNoPosition) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"id":"a","content":"c"})", "missing field `isActive`"},
        {R"({"isActive":true})", "missing field `id`"},
        {R"({"id":"a","content":"c","isActive":true,"dismissedBy":["x"]})",
         "invalid type: sequence, expected a string"},
        {R"({"id":"a","content":"c","isActive":true,"persistent":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","content":"c","isActive":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"id":-3,"content":"c","isActive":true})", "invalid type: integer `-3`, expected a string"},
        {R"({"id":{},"content":"c","isActive":true})", "invalid type: map, expected a string"},
        {"5", "invalid type: integer `5`, expected struct GlobalAlert"},
        {"null", "invalid type: null, expected struct GlobalAlert"},
        {R"(["a","c"])", "invalid length 2, expected struct GlobalAlert with 7 elements"},
        {R"(["a","c",true,true,true,"x",null,1])", "invalid length 8, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto alert = global_alert_from_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(alert.ok()) << c.json;
        EXPECT_EQ(alert.error(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace kestrune
