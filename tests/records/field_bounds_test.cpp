// Ids, times and uuids from outside are bounded by their form in the records
// that keep them: one byte over is an error of the reader, the bound itself
// reads.
#include "records/field_bounds.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "records/alert.hpp"
#include "records/ban.hpp"

namespace kestrune {
namespace {

std::string with_field(std::string json, std::size_t bytes) {
    return json.replace(json.find('@'), 1, std::string(bytes, '7'));
}

TEST(FieldBounds, AlertAndBanFieldsLongerThanTheirFormAreErrors) {
    // `read` gives the record's error, or "" when it reads and keeps the field whole.
    using Read = std::string (*)(const std::string& json, std::size_t bytes);
    const Read alert = [](const std::string& json, std::size_t bytes) -> std::string {
        auto read = global_alert_from_json(nlohmann::json::parse(json));
        if (!read)
            return read.error();
        const std::string kept = read->id + read->dismissed_by + read->expires_at.value_or("");
        return kept.find(std::string(bytes, '7')) != std::string::npos ? "" : "cut";
    };
    // The backend's answer is read from its text: errors carry a position.
    const Read ban = [](const std::string& json, std::size_t bytes) -> std::string {
        auto read = parse_ban_info(json);
        if (!read)
            return read.error();
        const std::string kept = read->uuid.value_or("") + read->duration.value_or("") + read->expires_at.value_or("") +
                                 read->expires_reports_at.value_or("");
        return kept.find(std::string(bytes, '7')) != std::string::npos ? "" : "cut";
    };
    struct Case {
        const char* json;  // "@" marks the field
        Read read;
        TextBound bound;
        const char* position;  // of the error: the character after the field
    };
    const Case cases[] = {
        {R"({"id":"@","content":"c","isActive":true})", alert, ID_TEXT, ""},
        {R"({"id":"a","content":"c","isActive":true,"dismissedBy":"@"})", alert, ID_TEXT, ""},
        {R"({"id":"a","content":"c","isActive":true,"expiresAt":"@"})", alert, TIME_TEXT, ""},
        {R"(["a","c",true,true,true,"","@"])", alert, TIME_TEXT, ""},
        {R"({"banned":true,"uuid":"@"})", ban, UUID_TEXT, " at line 1 column {}"},
        {R"({"banned":true,"duration":"@"})", ban, ID_TEXT, " at line 1 column {}"},
        {R"({"banned":true,"expiresAt":"@"})", ban, TIME_TEXT, " at line 1 column {}"},
        {R"([true,false,null,null,{},null,null,null,null,null,null,null,null,"@"])", ban, TIME_TEXT,
         " at line 1 column {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::size_t over = c.bound.max_bytes + 1;
        const std::string long_one = with_field(c.json, over);
        const std::string position = fmt::format(fmt::runtime(c.position), long_one.find('7') + over + 2);
        EXPECT_EQ(c.read(long_one, over), fmt::format("invalid length {}, expected {} of at most {} bytes{}", over,
                                                      c.bound.form, c.bound.max_bytes, position));
        EXPECT_EQ(c.read(with_field(c.json, c.bound.max_bytes), c.bound.max_bytes), "");
    }
    // Absent and null stay absent.
    ASSERT_TRUE(parse_ban_info(R"({"uuid":null})"));
    EXPECT_FALSE(parse_ban_info(R"({"uuid":null})")->uuid);
}

}  // namespace
}  // namespace kestrune
