#include "policy/policy.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fakes/kestrune_fakes.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using fakes::KestruneFakes;
using fakes::Reply;
using testing::read_text;
using testing::TempDir;

std::string describe(const Result<std::int32_t>& version) {
    return version ? std::to_string(*version) : version.error();
}

TEST(PolicyVersion, StrictNumbersWhateverTheStatus) {
    struct Case {
        Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        {Reply::text("3\n"), "3"},
        {Reply::text(" +7 "), "7"},
        {Reply::text("-5"), "-5"},
        {Reply::text("\t0012\r\n"), "12"},
        {Reply::text("\xc2\xa0"
                     "7\xe2\x80\x83"),
         "7"},
        {Reply::text("2147483647"), "2147483647"},
        {Reply::text("-2147483648"), "-2147483648"},
        {Reply::text("4", 500), "4"},
        {Reply::text("x1"), "Invalid format"},
        {Reply::text(""), "Invalid format"},
        {Reply::text(" \n"), "Invalid format"},
        {Reply::text("2147483648"), "Invalid format"},
        {Reply::text("-2147483649"), "Invalid format"},
        {Reply::text("99999999999999999999"), "Invalid format"},
        {Reply::text("12abc"), "Invalid format"},
        {Reply::text("1 2"), "Invalid format"},
        {Reply::text("+"), "Invalid format"},
        {Reply::text("+-5"), "Invalid format"},
        {Reply::text("3.0"), "Invalid format"},
    };
    KestruneFakes site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        site.site.on("GET", "/privacy_version.txt", c.reply);
        site.site.on("GET", "/tos_version.txt", c.reply);
        EXPECT_EQ(describe(fetch_policy_version(PolicyDocument::Privacy, site.endpoints())), c.expected);
        EXPECT_EQ(describe(fetch_policy_version(PolicyDocument::Terms, site.endpoints())), c.expected);
    }

    net::Endpoints nowhere = site.endpoints();
    nowhere.kestrune_site = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
    auto refused = fetch_policy_version(PolicyDocument::Terms, nowhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind(
                  fmt::format("error sending request for url ({}/tos_version.txt): ", nowhere.kestrune_site), 0),
              0u)
        << refused.error();
}

// A save dialog that answers in the user's place and remembers what it was asked.
struct FakeChooser {
    PickedFile answer = std::optional<fs::path>{};
    std::vector<FileDialogRequest> asked;

    FileChooser chooser() {
        return [this](const FileDialogRequest& request) {
            asked.push_back(request);
            return answer;
        };
    }
};

TEST(DataExport, RequestAndSavedText) {
    EXPECT_EQ(data_export_body("0123-uuid", "tok\"en", {true, false, true}),
              R"({"options":{"cosmetics":true,"social":false,"telemetry":true},"token":"tok\"en","uuid":"0123-uuid"})");

    const std::string not_json = "name,value\r\n\xff\xfe raw \n";
    const std::pair<std::string, std::string> answers[] = {
        {R"({"uuid":"u"})", "{\n  \"uuid\": \"u\"\n}"},
        // Members stay in the order they came.
        {R"({"friends":[1,{"a":null}],"empty":{}})",
         "{\n  \"friends\": [\n    1,\n    {\n      \"a\": null\n    }\n  ],\n  \"empty\": {}\n}"},
        {not_json, not_json},
        {"", ""},
    };
    KestruneFakes services;
    TempDir dir;
    for (const auto& [body, saved] : answers) {
        services.api.on("POST", "/api/export-data", Reply::json(body));
        FakeChooser dialog;
        dialog.answer = std::optional<fs::path>{dir / "export.json"};
        EXPECT_EQ(export_user_data("0123-uuid", "token", "unavailable", {true, false, true}, services.endpoints(),
                                   dialog.chooser()),
                  std::nullopt);
        EXPECT_EQ(read_text(dir / "export.json"), saved);
        ASSERT_EQ(dialog.asked.size(), 1u);
        EXPECT_TRUE(dialog.asked[0].save);
        EXPECT_EQ(dialog.asked[0].suggested_name, "kestrune_data_export.json");
        ASSERT_EQ(dialog.asked[0].filters.size(), 1u);
        EXPECT_EQ(dialog.asked[0].filters[0].name, "JSON");
        EXPECT_EQ(dialog.asked[0].filters[0].extensions, std::vector<std::string>{"json"});
    }
    auto seen = services.api.requests_to("/api/export-data").at(0);
    EXPECT_EQ(seen.body, data_export_body("0123-uuid", "token", {true, false, true}));
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("user-agent"), "Kestrune/2.1.0");
}

// The printer writes what a document of the answer would have printed,
// members in the answer's order: escapes, integers, empty and nested
// containers, texts that are not JSON and answers cut short.
TEST(DataExport, PrintedAsADocumentWouldBe) {
    const std::string json_answers[] = {
        R"("just a text")",
        "  42 \n",
        R"([])",
        R"({})",
        R"([[],{},[[{}]],{"a":[]}])",
        R"({"z":1,"a":2,"m":{"y":[true,false,null],"b":{}}})",
        R"(["q\"uote","back\\slash","\b\f\n\r\t","\u0001\u001f\u007f","\u00e9\u2713\ud83d\ude00","é✓😀","/\/"])",
        R"([0,1,-1,9223372036854775807,-9223372036854775808,18446744073709551615])",
        "\xEF\xBB\xBF{\"bom\":1}",
    };
    for (const std::string& answer : json_answers) {
        SCOPED_TRACE(answer);
        auto text = export_file_text(answer);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, nlohmann::ordered_json::parse(answer).dump(2));
        EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(answer));
    }
    // A key given twice is printed twice; read back, the last one wins as before.
    auto twice = export_file_text(R"({"dup":1,"dup":2})");
    ASSERT_TRUE(twice) << twice.error();
    EXPECT_EQ(nlohmann::json::parse(*twice), nlohmann::json::parse(R"({"dup":2})"));
    const std::string kept_as_they_came[] = {
        "",
        "[1,2",
        R"({"a":1} trailing)",
        R"({"a":1e400})",
        "[\"\xff\"]",
        "{'a':1}",
        "[1,2]]",
        // JSON, but printed it would be 241 bytes: more than 8 times its 21.
        std::string(10, '[') + "1" + std::string(10, ']'),
    };
    for (const std::string& answer : kept_as_they_came) {
        SCOPED_TRACE(answer);
        auto text = export_file_text(answer);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, answer);
    }
}

// Every number is printed as the answer wrote it, never through a double:
// ids past 64 bits, exponents of every spelling, fractions longer than a
// double holds, a negative zero; alone, in an array and as a member.
TEST(DataExport, NumbersKeepTheirText) {
    const std::string numbers[] = {
        "123456789012345678901234567890",
        "-98765432109876543210",
        "18446744073709551616",
        "-9223372036854775809",
        "-0",
        "-0.0",
        "1.50",
        "1.0E5",
        "1e+02",
        "-2.5e-3",
        "6.02214076E+23",
        "1e300",
        "0.1000000000000000055511151231257827021181583404541015625",
        "3.14159265358979323846264338327950288419716939937510",
        "4.9e-324",
    };
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number);
        const std::pair<std::string, std::string> answers[] = {
            {number, number},
            {"[" + number + "," + number + "]", "[\n  " + number + ",\n  " + number + "\n]"},
            {R"({"id":)" + number + "}", "{\n  \"id\": " + number + "\n}"},
        };
        for (const auto& [answer, printed] : answers) {
            auto text = export_file_text(answer);
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text, printed);
        }
    }
}

TEST(DataExport, FailuresAndCancel) {
    KestruneFakes services;
    TempDir dir;
    services.api.on("POST", "/api/export-data", Reply::json(R"({"a":1})"));

    // The service fails: its failure text, and no dialog.
    for (const Reply& reply : {Reply::json(R"({"a":1})", 500), Reply::json("", 401)}) {
        services.api.on("POST", "/api/export-data", reply);
        FakeChooser dialog;
        EXPECT_EQ(export_user_data("u", "t", "service_unavailable", {}, services.endpoints(), dialog.chooser()),
                  "service_unavailable");
        EXPECT_TRUE(dialog.asked.empty());
    }
    // A host that streams without end: refused at the cap, no dialog.
    Reply endless = Reply::json("");
    endless.filler_bytes = 1ull << 40;
    services.api.on("POST", "/api/export-data", endless);
    {
        FakeChooser dialog;
        EXPECT_EQ(export_user_data("u", "t", "service_unavailable", {}, services.endpoints(), dialog.chooser()),
                  "service_unavailable");
        EXPECT_TRUE(dialog.asked.empty());
    }
    net::Endpoints nowhere = services.endpoints();
    nowhere.kestrune_api = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
    FakeChooser unused;
    EXPECT_EQ(export_user_data("u", "t", "service_unavailable", {}, nowhere, unused.chooser()), "service_unavailable");
    EXPECT_TRUE(unused.asked.empty());

    services.api.on("POST", "/api/export-data", Reply::json(R"({"a":1})"));
    // Cancelled: nothing written, nothing to tell.
    FakeChooser cancel;
    EXPECT_EQ(export_user_data("u", "t", "x", {}, services.endpoints(), cancel.chooser()), std::nullopt);
    EXPECT_EQ(cancel.asked.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A file that cannot be written is reported with its path; nothing is left behind.
    FakeChooser unwritable;
    const fs::path target = dir / "missing-folder" / "export.json";
    unwritable.answer = std::optional<fs::path>{target};
    auto failed = export_user_data("u", "t", "x", {}, services.endpoints(), unwritable.chooser());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->rfind(fmt::format("Could not save {}: ", target.string()), 0), 0u) << *failed;
    EXPECT_NE(failed->find("No such file or directory"), std::string::npos) << *failed;
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // No dialog could be shown at all.
    FakeChooser broken;
    broken.answer = make_error("No file dialog is available");
    EXPECT_EQ(export_user_data("u", "t", "x", {}, services.endpoints(), broken.chooser()),
              "No file dialog is available");

    // An answer nested 100,000 deep would take the printer down with the
    // launcher: it is refused with a reason, and nothing is asked or saved.
    const std::size_t deep = 100000;
    services.api.on("POST", "/api/export-data", Reply::json(std::string(deep, '[') + std::string(deep, ']')));
    FakeChooser not_asked;
    EXPECT_EQ(export_user_data("u", "t", "x", {}, services.endpoints(), not_asked.chooser()),
              "The exported data is nested more than 512 levels deep and was not saved.");
    EXPECT_TRUE(not_asked.asked.empty());
    // Brackets inside texts are no nesting.
    auto text = export_file_text(R"({"a":")" + std::string(deep, '[') + R"("})");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "{\n  \"a\": \"" + std::string(deep, '[') + "\"\n}");
}

}  // namespace
}  // namespace kestrune
