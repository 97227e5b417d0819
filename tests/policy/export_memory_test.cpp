// A large export is saved without the answer ever being held whole: the
// memory that the export's own thread allocates is counted while it runs.
//
// Only the export's own thread is counted (support/counted_allocations.hpp):
// the fake server's copies of the answer, made on its own threads, are not
// the export's and are left out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "fakes/kestrune_fakes.hpp"
#include "policy/policy.hpp"
#include "support/counted_allocations.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using fakes::KestruneFakes;
using fakes::Reply;
using testing::peak_while;
using testing::TempDir;

// Every event a parser reports, folded into one number: two texts with the
// same number hold the same values in the same order. Nothing is kept.
class EventDigest {
  public:
    using json = nlohmann::json;

    bool null() { return add("n"); }
    bool boolean(bool value) { return add(value ? "t" : "f"); }
    bool number_integer(json::number_integer_t value) { return add(fmt::format("i{}", value)); }
    bool number_unsigned(json::number_unsigned_t value) { return add(fmt::format("u{}", value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(fmt::format("d{}", value)); }
    bool string(json::string_t& value) { return add("s") && add(value); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return add("{"); }
    bool key(json::string_t& name) { return add("k") && add(name); }
    bool end_object() { return add("}"); }
    bool start_array(std::size_t) { return add("["); }
    bool end_array() { return add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::uint64_t value = 14695981039346656037ull;
    std::uint64_t events = 0;

  private:
    bool add(std::string_view text) {
        ++events;
        for (unsigned char c : text)
            value = (value ^ c) * 1099511628211ull;
        value = (value ^ 0xff) * 1099511628211ull;  // ends the event
        return true;
    }
};

std::optional<EventDigest> digest_of_file(const fs::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    EventDigest digest;
    if (!file || !nlohmann::json::sax_parse(file.get(), &digest))
        return std::nullopt;
    return digest;
}

std::optional<EventDigest> digest_of_text(const std::string& text) {
    EventDigest digest;
    if (!nlohmann::json::sax_parse(text, &digest))
        return std::nullopt;
    return digest;
}

// An export the shape of a long history: many small records, each with texts
// that need escaping, numbers of every kind, and empty containers.
std::string large_answer(std::size_t at_least) {
    std::string body = R"({"uuid":"0123-uuid","records":[)";
    for (std::size_t i = 0; body.size() < at_least; ++i) {
        if (i > 0)
            body += ',';
        body += fmt::format(
            R"({{"id":{},"name":"Player-{}","note":"a \"quoted\" line\nwith \u00e9, ✓ and \u0007","score":-{}.5e-3,)"
            R"("big":18446744073709551615,"ok":true,"none":null,"tags":["x","y"],"empty":{{}},"list":[]}})",
            i, i, i % 1000);
    }
    body += "]}";
    return body;
}

struct FakeChooser {
    fs::path answer;
    FileChooser chooser() {
        return [this](const FileDialogRequest&) -> PickedFile { return std::optional<fs::path>{answer}; };
    }
};

TEST(DataExportMemory, SixtyMebibytesSavedWhileHoldingLittle) {
    const std::string body = large_answer(60u << 20);
    KestruneFakes services;
    // Sent as plain bytes: the fake would compress a JSON type, at a cost
    // that is its own and not the export's.
    services.api.on("POST", "/api/export-data", Reply::bytes(body));
    TempDir dir;
    FakeChooser dialog{dir / "export.json"};

    std::optional<std::string> result = std::string("not run");
    const std::int64_t peak = peak_while([&] {
        result = export_user_data("0123-uuid", "token", "unavailable", {true, true, true}, services.endpoints(),
                                  dialog.chooser());
    });
    EXPECT_EQ(result, std::nullopt);
    std::printf("[ figures  ] a %.1f MiB export held at most %.1f MiB at once (%.2f times its size)\n",
                body.size() / 1048576.0, peak / 1048576.0, static_cast<double>(peak) / body.size());
    // A document of this answer costs about ten times its size, and even a
    // copy of the text one time it: the export holds less than one copy.
    EXPECT_LT(peak, static_cast<std::int64_t>(body.size()));

    // The saved file holds the same values in the same order, pretty-printed.
    auto sent = digest_of_text(body);
    auto saved = digest_of_file(dir / "export.json");
    ASSERT_TRUE(sent);
    ASSERT_TRUE(saved) << "the saved file is not JSON";
    EXPECT_GT(sent->events, 1000000u);
    EXPECT_EQ(saved->events, sent->events);
    EXPECT_EQ(saved->value, sent->value);
    EXPECT_GT(fs::file_size(dir / "export.json"), body.size());  // indented
}

// Indents grow with the depth: this 1 MB answer, nested 500 deep, would print
// to about 500 MB. It is saved as it came, without the printed copy being
// made anywhere, in memory or on disk.
TEST(DataExportMemory, AnAnswerWhosePrintedCopyWouldPassTheBoundIsSavedAsItCame) {
    const std::size_t depth = 500;
    std::string body(depth, '[');
    while (body.size() < (1u << 20))
        body += "1,";
    body += "1";
    body.append(depth, ']');
    KestruneFakes services;
    services.api.on("POST", "/api/export-data", Reply::bytes(body));
    TempDir dir;
    FakeChooser dialog{dir / "export.json"};

    std::optional<std::string> result = std::string("not run");
    const std::int64_t peak = peak_while([&] {
        result = export_user_data("0123-uuid", "token", "unavailable", {true, true, true}, services.endpoints(),
                                  dialog.chooser());
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_LT(peak, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(fs::file_size(dir / "export.json"), body.size());
    EXPECT_TRUE(testing::read_text(dir / "export.json") == body) << "not the answer as it came";
    // Nothing else was left where it went.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestrune
