/*
 * Tests run fetch_server_list against fake HTTP hosts whose replies are set per case, and check
 * server_image_url. The primary host's list is used when it answers 2xx with JSON. A non-2xx
 * status, a time-out or a refused connection moves on to the fallback host. Once either host's
 * answer is taken, a body that is not JSON is an error. Network failures and oversized bodies give
 * "Network error loading servers:" messages. server_image_url picks one logo and routes the
 * mappings host through the API's proxy path.
 */
#include "server_browser/server_list.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/server_fakes.hpp"

namespace kestrune {
namespace {

using fakes::Reply;
using fakes::server_entry_json;
using namespace std::chrono_literals;

std::vector<std::string> ids(const std::vector<VuvadServer>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers)
        out.push_back(s.id);
    return out;
}

// Joins entries with commas inside brackets. body.size() > 1 means something already follows "[",
// so {"x","y"} gives "[x,y]".
std::string list_of(std::initializer_list<std::string> entries) {
    std::string body = "[";
    for (const auto& e : entries)
        body += (body.size() > 1 ? "," : "") + e;
    return body + "]";
}

// The fourth argument true marks "gone" as inactive, and the expected ids show it dropped. A
// fallback answering 500 is still parsed when its body is a list. A primary 2xx body that is not
// JSON fails without trying the fallback.
TEST(ServerList, PrimaryThenFallback) {
    const std::string primary_list = list_of(
        {server_entry_json("a", "A"), server_entry_json("gone", "Gone", "", true), server_entry_json("b", "B")});
    const std::string fallback_list = list_of({server_entry_json("f", "F")});
    Reply stalled = Reply::json(primary_list);
    // The 3 s delay outlasts the 1 s time-out passed to fetch_server_list, so this case must reach
    // the fallback.
    stalled.delay = 3s;
    struct Case {
        const char* name;
        Reply primary;
        Reply fallback;
        std::vector<std::string> ids;
        std::string error;  // start of the error text; empty for success
    };
    const Case cases[] = {
        {"primary, inactive dropped", Reply::json(primary_list), Reply::json(fallback_list), {"a", "b"}, ""},
        {"primary 503", Reply::text("busy", 503), Reply::json(fallback_list), {"f"}, ""},
        {"primary not 2xx, fallback 500 with a list",
         Reply::json(primary_list, 404),
         Reply::json(fallback_list, 500),
         {"f"},
         ""},
        {"primary stalls past the time-out", stalled, Reply::json(fallback_list), {"f"}, ""},
        {"fallback 404 not JSON",
         Reply::text("busy", 503),
         Reply::text("<html>Not Found</html>", 404),
         {},
         "Failed to parse servers.json: "},
        {"primary 200 not JSON: no fallback",
         Reply::text("oops"),
         Reply::json(fallback_list),
         {},
         "Failed to parse servers.json: "},
        {"empty list", Reply::json("[]"), Reply::json(fallback_list), {}, ""},
    };
    fakes::ServerBrowserFakes fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.set_list(c.primary);
        fakes.set_fallback_list(c.fallback);
        auto result = fetch_server_list(fakes.endpoints(), 1s);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(ids(*result), c.ids);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
            // The error must carry a detail after the expected prefix, not the prefix alone.
            EXPECT_GT(result.error().size(), c.error.size());
        }
    }
}

// Hosts that stream without end: the list fails with a clear text (the
// memory this keeps is measured by the HTTP layer's own test).
TEST(ServerList, EndlessAnswersFail) {
    Reply endless = Reply::json("");
    // A 1 GiB body with a 20 s limit: the expected "answer too large" shows the size cap ends the
    // fetch, not the time-out.
    endless.filler_bytes = 1ull << 30;
    fakes::ServerBrowserFakes fakes;
    fakes.set_list(endless);
    fakes.set_fallback_list(endless);
    auto result = fetch_server_list(fakes.endpoints(), 20s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Network error loading servers: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("answer too large"), std::string::npos) << result.error();
}

TEST(ServerList, BothHostsRefused) {
    net::Endpoints nowhere;
    nowhere.kestrune_api = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
    nowhere.server_mappings = fmt::format("http://localhost:{}", fakes::refused_port());
    auto result = fetch_server_list(nowhere, 2s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Network error loading servers: ", 0), 0u) << result.error();
    // The error names the requested path, so the user can tell which fetch failed.
    EXPECT_NE(result.error().find("/servers.json"), std::string::npos) << result.error();
}

TEST(ServerImageUrl, ChoiceAndProxy) {
    net::Endpoints endpoints;
    endpoints.kestrune_api = "https://api.kestrune.test";
    endpoints.server_mappings = "https://mappings.example.com";
    const std::string proxy = "https://api.kestrune.test/api/vuvad/cdn";
    struct Case {
        const char* name;
        std::optional<VuvadServerImages> images;
        std::optional<std::string> url;
    };
    auto images = [](std::optional<std::string> l64, std::optional<std::string> l128, std::optional<std::string> l) {
        VuvadServerImages i;
        i.logo_64 = std::move(l64);
        i.logo_128 = std::move(l128);
        i.logo = std::move(l);
        // logo_256 is filled in every case, so a case would fail if it were ever picked.
        i.logo_256 = "https://mappings.example.com/never.png";
        return i;
    };
    const Case cases[] = {
        {"no images", std::nullopt, std::nullopt},
        {"no logo of the three", images({}, {}, {}), std::nullopt},
        {"logo-64 first", images("https://img.example.org/64.png", "https://img.example.org/128.png", "x"),
         "https://img.example.org/64.png"},
        {"then logo-128", images({}, "https://img.example.org/128.png", "https://img.example.org/l.png"),
         "https://img.example.org/128.png"},
        {"then logo", images({}, {}, "https://img.example.org/l.png"), "https://img.example.org/l.png"},
        {"mappings host through the proxy", images("https://mappings.example.com/logos/a/64.png?v=3", {}, {}),
         proxy + "/logos/a/64.png?v=3"},
        {"every occurrence", images("https://mappings.example.com/r?u=https://mappings.example.com/x", {}, {}),
         proxy + "/r?u=" + proxy + "/x"},
        {"host named elsewhere only", images("https://cdn.other.org/mappings.example.com.png", {}, {}),
         "https://cdn.other.org/mappings.example.com.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VuvadServer server;
        server.id = "s";
        server.images = c.images;
        EXPECT_EQ(server_image_url(server, endpoints), c.url);
    }
}

}  // namespace
}  // namespace kestrune
