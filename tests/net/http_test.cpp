#include "net/http.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"
#include "support/temp_env.hpp"

namespace kestrune::net {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using namespace std::chrono_literals;

TEST(Http, RequestsReachTheServerAsBuilt) {
    FakeServer server;
    server.on("POST", "/token", Reply::json(R"({"ok":true})"));
    server.on("DELETE", "/api/telemetry", Reply::json("{}", 202));
    server.on("POST", "/upload", Reply::json("{}"));

    HttpRequest form;
    form.method = "POST";
    form.url = server.origin() + "/token?x=1";
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "Kestrune/2.0.1"}};
    form.body = form_body({{"client_id", "abc"}, {"scope", "service::a b::MBI_SSL"}, {"redirect", "https://h/p?q=1&r"}});
    auto r = send(form);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"ok":true})");
    EXPECT_EQ(r->header("Content-Type").value_or(""), "application/json");
    auto seen = server.requests_to("/token").at(0);
    EXPECT_EQ(seen.body, "client_id=abc&scope=service%3A%3Aa%20b%3A%3AMBI_SSL&redirect=https%3A%2F%2Fh%2Fp%3Fq%3D1%26r");
    EXPECT_EQ(seen.param("scope"), "service::a b::MBI_SSL");
    EXPECT_EQ(seen.header("user-agent"), "Kestrune/2.0.1");
    EXPECT_EQ(seen.param("x"), "1");

    HttpRequest del;
    del.method = "DELETE";
    del.url = server.origin() + "/api/telemetry";
    del.headers = {{"Content-Type", "application/json"}};
    del.body = R"({"uuid":"u"})";
    r = send(del);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status_text(), "202 Accepted");
    EXPECT_EQ(server.requests_to("/api/telemetry").at(0).body, R"({"uuid":"u"})");

    HttpRequest multipart;
    multipart.method = "POST";
    multipart.url = server.origin() + "/upload";
    multipart.multipart = {{"content", "line1\nline2", "", ""}, {"file", "PNGDATA", "skin.png", "image/png"}};
    ASSERT_TRUE(send(multipart).ok());
    auto parts = server.requests_to("/upload").at(0).parts;
    ASSERT_EQ(parts.size(), 2u);
    std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(parts[0].name, "content");
    EXPECT_EQ(parts[0].data, "line1\nline2");
    EXPECT_EQ(parts[1].filename, "skin.png");
    EXPECT_EQ(parts[1].content_type, "image/png");
    EXPECT_EQ(parts[1].data, "PNGDATA");
}

TEST(Http, StatusesRedirectsAndFailures) {
    FakeServer server;
    server.on("GET", "/moved", Reply::redirect("/there"));
    server.on("GET", "/there", Reply::text("arrived"));
    server.on("GET", "/slow", [](const auto&) {
        Reply r = Reply::text("late");
        r.delay = 800ms;
        return r;
    });
    server.on("GET", "/big", Reply::bytes(std::string(10000, 'x')));

    auto r = send({.url = server.origin() + "/moved"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->body, "arrived");
    EXPECT_EQ(r->effective_url, server.origin() + "/there");

    r = send({.url = server.origin() + "/missing"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status_text(), "404 Not Found");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_FALSE(r->is_success());

    r = send({.url = server.origin() + "/slow", .timeout = 200ms});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("error sending request for url (" + server.origin() + "/slow): "), std::string::npos);

    r = send({.url = fmt::format("http://127.0.0.1:{}/x", fakes::refused_port())});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("error sending request"), std::string::npos);

    r = send({.url = server.origin() + "/big", .max_body_bytes = 100});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("larger than 100 bytes"), std::string::npos);

    // Only http and https are spoken, also after a redirect.
    r = send({.url = "file:///etc/passwd"});
    EXPECT_FALSE(r.ok());
}

TEST(Http, StreamingReportsProgressAndCutTransfersFail) {
    FakeServer server;
    std::string payload(300000, 'k');
    server.on("GET", "/whole", Reply::bytes(payload));
    server.on("GET", "/cut", [&](const auto&) {
        Reply r = Reply::bytes(payload);
        r.cut_after = 1000;
        return r;
    });
    std::string got;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    auto r = send_streaming(
        {.url = server.origin() + "/whole"},
        [&](const char* d, std::size_t n) {
            got.append(d, n);
            return true;
        },
        [&](std::uint64_t received, std::optional<std::uint64_t> t) {
            last = received;
            total = t;
        });
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(got, payload);
    EXPECT_EQ(last, payload.size());
    EXPECT_EQ(total.value_or(0), payload.size());

    r = send_streaming({.url = server.origin() + "/cut"}, [](const char*, std::size_t) { return true; });
    EXPECT_FALSE(r.ok());
}

TEST(Url, ParseAndLoopback) {
    auto p = parse_url("https://Login.Live.com/oauth20_desktop.srf?code=M.1&x=2#frag");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scheme, "https");
    EXPECT_EQ(p->host, "login.live.com");
    EXPECT_EQ(p->path, "/oauth20_desktop.srf");
    EXPECT_EQ(p->query, "code=M.1&x=2");
    EXPECT_EQ(p->fragment, "frag");
    p = parse_url("http://[::1]:8080");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "::1");
    EXPECT_EQ(p->port, 8080);
    EXPECT_EQ(p->path, "/");
    EXPECT_FALSE(parse_url("no-scheme"));
    EXPECT_FALSE(parse_url("http://host:99999999/"));
    EXPECT_FALSE(parse_url("http://:80/"));

    for (const char* host : {"127.0.0.1", "127.5.6.7", "localhost", "::1"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char* host : {"127.0.0.1.evil.com", "10.0.0.1", "localhost.evil", "128.0.0.1"})
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

TEST(Endpoints, FileAcceptsPlainHttpOnlyForLoopback) {
    testing::TempDir tmp;
    auto file = tmp / "endpoints.properties";
    testing::write_text(file,
                        "microsoft_login=http://127.0.0.1:4000\n"
                        "kestrune_websocket=ws://localhost:4001/ws\n"
                        "library_mirrors=http://127.0.0.1:1/a http://127.0.0.1:2/b/\n");
    auto e = load_endpoints_file(file);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->endpoints.microsoft_login, "http://127.0.0.1:4000");
    EXPECT_EQ(e->endpoints.xsts, Endpoints{}.xsts);
    EXPECT_EQ(e->endpoints.library_mirrors, (std::vector<std::string>{"http://127.0.0.1:1/a/", "http://127.0.0.1:2/b/"}));

    testing::write_text(file, "microsoft_login=http://login.example.com\n");
    e = load_endpoints_file(file);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "endpoints file: microsoft_login: refused address http://login.example.com");

    testing::write_text(file, "nonsense=https://x\n");
    EXPECT_EQ(load_endpoints_file(file).error(), "endpoints file: unknown key nonsense");
}

}  // namespace
}  // namespace kestrune::net
