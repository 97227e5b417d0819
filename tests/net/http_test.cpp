/*
 * Drives the HTTP client against in-process fake servers and checks what it sends and how it
 * treats what it gets back. The checks cover request encoding, status text, redirects and the
 * rules for following them, time-outs, body caps, streaming with progress, memory use while
 * reading, URL parsing, loopback hosts and the endpoints file's address rules. FakeServer routes
 * method and path to a Reply and records each request, so tests send first and then inspect what
 * the server saw. set_timeouts_percent and set_caps_percent change state for the whole process;
 * the tests that lower them set 100 again before ending, since later tests would otherwise run
 * with shortened limits.
 */
#include "net/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"
#include "support/memory_probe.hpp"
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
    // form_body percent-encodes keys and values, including ':', ' ', '/', '?', '=' and '&', and
    // writes a space as %20 rather than '+', as the expected body below shows.
    form.body =
        form_body({{"client_id", "abc"}, {"scope", "service::a b::MBI_SSL"}, {"redirect", "https://h/p?q=1&r"}});
    auto r = send(form);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"ok":true})");
    EXPECT_EQ(r->header("Content-Type").value_or(""), "application/json");
    // The fake decodes what it received: param() gives the original scope text back, header()
    // finds "User-Agent" when asked for "user-agent", and the URL's query x=1 is visible through
    // param() too.
    auto seen = server.requests_to("/token").at(0);
    EXPECT_EQ(seen.body,
              "client_id=abc&scope=service%3A%3Aa%20b%3A%3AMBI_SSL&redirect=https%3A%2F%2Fh%2Fp%3Fq%3D1%26r");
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
    // Each part is name, data, filename and content type. A plain field leaves the last two empty.
    multipart.multipart = {{"content", "line1\nline2", "", ""}, {"file", "PNGDATA", "skin.png", "image/png"}};
    ASSERT_TRUE(send(multipart).ok());
    auto parts = server.requests_to("/upload").at(0).parts;
    ASSERT_EQ(parts.size(), 2u);
    // Sorted by name so the checks do not depend on the order in which the fake reports parts.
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

    // The redirect "/there" is relative and resolved against the origin. effective_url names the
    // final URL, not the one asked for.
    auto r = send({.url = server.origin() + "/moved"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->body, "arrived");
    EXPECT_EQ(r->effective_url, server.origin() + "/there");

    // A 404 is still ok(): a status is an answer, not a transport failure, and is_success() is
    // what tells them apart.
    r = send({.url = server.origin() + "/missing"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status_text(), "404 Not Found");
    // A code with no known phrase gets a fixed placeholder.
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_FALSE(r->is_success());

    // The reply waits 800 ms but the time-out is 200 ms, so the call fails with an error naming
    // the URL.
    r = send({.url = server.origin() + "/slow", .timeout = 200ms});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("error sending request for url (" + server.origin() + "/slow): "), std::string::npos);

    r = send({.url = fmt::format("http://127.0.0.1:{}/x", fakes::refused_port())});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("error sending request"), std::string::npos);

    // 10000 bytes against a 100-byte cap.
    r = send({.url = server.origin() + "/big", .max_body_bytes = 100});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("larger than 100 bytes"), std::string::npos);

    // Only http and https are spoken, also after a redirect.
    r = send({.url = "file:///etc/passwd"});
    // This URL is refused before any request is made, since the client speaks only http and https.
    EXPECT_FALSE(r.ok());
}

// A world of local fakes that stalls or trickles on purpose shortens every
// time-out alike; each is still met, and 100 is the time-out as written.
TEST(Http, TimeOutsAreMetAtTheProcessPercent) {
    // The reply waits 1500 ms and every call allows 5 s. At 100% that is met; at 10% (500 ms) and
    // 1% (50 ms) the call must time out.
    FakeServer server;
    server.on("GET", "/late", [](const auto&) {
        Reply r = Reply::text("late");
        r.delay = 1500ms;
        return r;
    });
    struct Case {
        int percent;
        bool answered;
    };
    for (const Case c : {Case{100, true}, Case{10, false}, Case{1, false}}) {
        set_timeouts_percent(c.percent);
        // Zero means no limit and stays zero at any percent.
        EXPECT_EQ(scaled_timeout(0ms), 0ms) << "no limit stays no limit";
        auto r = send({.url = server.origin() + "/late", .timeout = 5s});
        EXPECT_EQ(r.ok(), c.answered) << c.percent << "%: " << (r.ok() ? r->body : r.error());
    }
    set_timeouts_percent(10);
    // 15 s at 10% is 1500 ms.
    EXPECT_EQ(scaled_timeout(15s), 1500ms);
    // 5 ms at 10% would be 0.5 ms. It is kept at 1 ms, because 0 would mean no limit at all.
    EXPECT_EQ(scaled_timeout(5ms), 1ms) << "never shortened to no limit";
    set_timeouts_percent(100);
    EXPECT_EQ(scaled_timeout(15s), 15s);
}

// A world of local fakes that answers without end lowers every cap alike;
// each is still met, and 100 is the cap as written.
TEST(Http, CapsAreMetAtTheProcessPercent) {
    FakeServer server;
    // A 3 MiB body, 3145728 bytes.
    server.on("GET", "/three", Reply::bytes(std::string(3 << 20, 'a')));
    struct Case {
        int percent;
        std::uint64_t written, met;
    };
    // Worked cases: 268435456 bytes at 5% is 13421772.8, taken as 13421772. 1 byte at 50% and 99
    // bytes at 1% stay at 1 rather than 0, and 0 stays 0. ~0 at 50% gives ~0/2, so the largest
    // value is scaled without overflowing.
    for (const Case c : {Case{100, 256ull << 20, 256ull << 20}, Case{5, 256ull << 20, 13421772}, Case{50, 1, 1},
                         Case{1, 99, 1}, Case{1, 0, 0}, Case{50, ~0ull, ~0ull / 2}}) {
        set_caps_percent(c.percent);
        EXPECT_EQ(scaled_cap(c.written), c.met) << c.percent << "% of " << c.written;
    }
    // At 50% the default cap becomes 2097152 bytes, below the 3 MiB body. An explicit 8 MiB
    // becomes 4 MiB and admits it. A streamed 4 MiB cap becomes 2 MiB and does not.
    set_caps_percent(50);
    auto r = send({.url = server.origin() + "/three"});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("answer too large (body larger than 2097152 bytes)"), std::string::npos) << r.error();
    r = send({.url = server.origin() + "/three", .max_body_bytes = 8 << 20});
    EXPECT_TRUE(r.ok()) << r.error();
    auto streamed = send_streaming({.url = server.origin() + "/three", .max_body_bytes = 4 << 20},
                                   [](const char*, std::size_t) { return true; });
    EXPECT_FALSE(streamed.ok()) << "a streamed download's cap is lowered too";
    set_caps_percent(100);
    EXPECT_TRUE(send({.url = server.origin() + "/three"}).ok());
}

TEST(Http, StreamingReportsProgressAndCutTransfersFail) {
    FakeServer server;
    std::string payload(300000, 'k');
    server.on("GET", "/whole", Reply::bytes(payload));
    server.on("GET", "/cut", [&](const auto&) {
        Reply r = Reply::bytes(payload);
        // The server stops after 1000 of the 300000 bytes. The streamed call must fail rather than
        // hand back a short body as complete.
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
            // The progress callback gets the bytes received so far and the total when it is known.
            // After the last call both equal the payload size.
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

// Redirects are checked hop by hop: a credential never leaves its origin and
// nothing is downgraded to plain http.
TEST(Http, RedirectsNeverCarryASecretToAnotherHost) {
    FakeServer api;
    FakeServer elsewhere;
    elsewhere.otherwise([](const auto&) { return Reply::json("{}"); });
    // A 307 keeps the method and the body, so the token in this POST body would reach the other
    // host. The client refuses that hop.
    api.on("POST", "/api/export-data", Reply::redirect(elsewhere.origin() + "/collect", 307));
    api.on("GET", "/profile", Reply::redirect(elsewhere.origin() + "/collect", 302));
    api.on("GET", "/list", Reply::redirect(elsewhere.origin() + "/list", 301));
    api.on("POST", "/moved-here", Reply::redirect("/here", 307));
    api.on("POST", "/see-other", Reply::redirect("/here", 303));
    api.on("*", "/here", Reply::json("{}"));
    api.on("GET", "/loop", Reply::redirect("/loop"));

    const std::string token_body = R"({"token":"eyJ-SECRET","uuid":"u"})";
    auto r = send({.method = "POST", .url = api.origin() + "/api/export-data", .body = token_body});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), fmt::format("error following redirect from {0}/api/export-data to {1}/collect: a request "
                                     "carrying credentials is not sent on to another host",
                                     api.origin(), elsewhere.origin()));
    // An Authorization header counts as a credential too, here on a GET with a 302.
    r = send({.url = api.origin() + "/profile", .headers = {{"Authorization", "Bearer eyJ-SECRET"}}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("not sent on to another host"), std::string::npos) << r.error();
    // Neither refused hop reached the other server at all.
    EXPECT_TRUE(elsewhere.requests().empty());

    // Without a credential the other host is reached.
    r = send({.url = api.origin() + "/list"});
    // Without a body or credential header, the 301 to another host is followed.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(elsewhere.count("/list"), 1u);

    // On the same origin a 307 repeats the POST with its body; a 303 asks with GET.
    r = send({.method = "POST", .url = api.origin() + "/moved-here", .body = token_body});
    ASSERT_TRUE(r.ok()) << r.error();
    r = send({.method = "POST", .url = api.origin() + "/see-other", .body = token_body});
    ASSERT_TRUE(r.ok()) << r.error();
    // here[0] is the POST repeated by the 307, with its body. here[1] is the GET that the 303
    // asked for, with no body.
    auto here = api.requests_to("/here");
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[0].method, "POST");
    EXPECT_EQ(here[0].body, token_body);
    EXPECT_EQ(here[1].method, "GET");
    EXPECT_EQ(here[1].body, "");

    r = send({.url = api.origin() + "/loop"});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("more than 10 redirects"), std::string::npos) << r.error();
    // 11 is the first request plus 10 followed redirects. The 11th redirect is refused.
    EXPECT_EQ(api.count("/loop"), 11u);
}

// redirect_refusal gives no value when a hop may be followed and a reason text otherwise. The
// rules shown below: an explicit :443 on https is the same origin; another port or host with a
// secret is refused; https is never followed to http, even on loopback; plain http is followed
// between loopback hosts; from loopback it goes to an outside host only over https; a file URL is
// never followed.
TEST(Http, RedirectRules) {
    struct Case {
        const char* from;
        const char* to;
        bool secret;
        bool followed;
    } cases[] = {
        {"https://api.kestrune.net/a", "https://cdn.kestrune.net/b", false, true},
        {"https://api.kestrune.net/a", "https://cdn.kestrune.net/b", true, false},
        {"https://api.kestrune.net/a", "https://api.kestrune.net:443/b", true, true},
        {"https://api.kestrune.net/a", "https://api.kestrune.net:8443/b", true, false},
        // Never down to plain http, not even to this machine.
        {"https://api.kestrune.net/a", "http://api.kestrune.net/b", false, false},
        {"https://api.kestrune.net/a", "http://127.0.0.1:8080/b", false, false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", false, true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", true, false},
        {"http://127.0.0.1:8080/a", "http://example.com/b", false, false},
        {"http://127.0.0.1:8080/a", "https://example.com/b", false, true},
        {"https://api.kestrune.net/a", "file:///etc/passwd", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!redirect_refusal(c.from, c.to, c.secret), c.followed) << c.from << " -> " << c.to << " " << c.secret;
    EXPECT_EQ(redirect_refusal("https://a.example/x", "http://a.example/x", false),
              "a secure request is not followed to plain http");
}

// A host that answers without end fails the call with a clear text, and the
// launcher's memory stays where it was.
TEST(Http, AnswersHeldInMemoryAreBounded) {
    FakeServer server;
    server.on("GET", "/endless", [](const auto&) {
        Reply r = Reply::json("");
        // Announces nothing and sends a gigabyte of filler, so only the client's own cap can stop
        // the read.
        r.filler_bytes = 1ull << 30;
        return r;
    });
    // One byte over the default cap.
    server.on("GET", "/announced", Reply::bytes(std::string(DEFAULT_MAX_BODY_BYTES + 1, 'a')));

    // The first exchange sets up the client and the fake's threads: not counted.
    auto r = send({.url = server.origin() + "/missing"});
    // resident_bytes() is not positive where the system doesn't report it. The memory check is
    // then left out, but the refusal is still checked.
    const std::int64_t before = testing::resident_bytes();
    const bool measured = before > 0;
    r = send({.url = server.origin() + "/endless"});
    const std::int64_t growth = testing::resident_bytes() - before;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), fmt::format("error reading response from {}/endless: answer too large (body larger than {} "
                                     "bytes)",
                                     server.origin(), DEFAULT_MAX_BODY_BYTES));
    RecordProperty("resident_growth_bytes", std::to_string(growth));
    // The fake serves from this process, and under the address sanitizer
    // every chunk it sent stays counted for a while: far below the gigabyte
    // that would be held without the cap.
    if (measured) {
        // 128 MiB is far below the gigabyte the filler would take if held.
        EXPECT_LT(growth, 128 * 1024 * 1024);
    }

    r = send({.url = server.origin() + "/announced"});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("too large"), std::string::npos);
    // A caller that expects more says so.
    r = send({.url = server.origin() + "/announced", .max_body_bytes = 2 * DEFAULT_MAX_BODY_BYTES});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body.size(), DEFAULT_MAX_BODY_BYTES + 1);
    // A download streams to its file: no cap unless asked for.
    std::uint64_t streamed = 0;
    // With no cap given, a streamed body of the same size goes through.
    r = send_streaming({.url = server.origin() + "/announced"}, [&](const char*, std::size_t n) {
        streamed += n;
        return true;
    });
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(streamed, DEFAULT_MAX_BODY_BYTES + 1);
    // Skipped only at the end, so every check above has already run.
    if (!measured)
        GTEST_SKIP() << "this system does not show the process's resident memory (VmRSS in /proc/self/status): "
                        "what the endless answer took was not checked (its refusal was)";
}

// Answers every connection with an endless body, written from one fixed
// buffer: the server itself takes no memory per byte sent, so that what the
// process grows by while a client reads is the client's.
class EndlessBody {
  public:
    // sin_port is left at 0, so the kernel picks a free port, and getsockname reads it back. On
    // any failure port_ stays 0: listening() is false and no thread starts.
    EndlessBody() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() rechecks stop_ at least every 100 ms, so the join returns soon. The listener is
    // closed only after the join, so the serving thread never polls a closed descriptor.
    ~EndlessBody() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }

    std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }
    bool listening() const { return port_ != 0; }

  private:
    // Polls in 100 ms slices until the descriptor is ready or stop_ is set. Returns true on
    // readiness, including error or hang-up events, which then make the next accept or send fail;
    // returns false on a poll error or stop.
    bool ready(int fd, short events) {
        pollfd p{fd, events, 0};
        while (!stop_) {
            int n = ::poll(&p, 1, 100);
            if (n != 0)
                return n > 0;
        }
        return false;
    }

    void serve() {
        // One 64 KiB block is sent again and again, so the server's memory stays fixed however
        // long it writes.
        static const std::string block(64 * 1024, 'x');
        while (ready(listener_, POLLIN)) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char request[4096];
            // The request is read once and ignored: every path gets the same endless body.
            [[maybe_unused]] auto got = ::recv(client, request, sizeof request, 0);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            // MSG_NOSIGNAL turns a client that has closed into a failed send rather than a SIGPIPE
            // that would end the test process.
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            // Writes until the client closes or stop_ is set.
            while (open && ready(client, POLLOUT))
                open = ::send(client, block.data(), block.size(), MSG_NOSIGNAL) > 0;
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A download goes to its file as it arrives: an endless body read to a cap
// sixteen times the in-memory one leaves the process within a few megabytes.
TEST(Http, StreamedDownloadsAreNotHeldInMemory) {
    if (testing::resident_bytes() == 0)
        GTEST_SKIP() << "this system does not show the process's resident memory (VmRSS in /proc/self/status)";
    EndlessBody server;
    ASSERT_TRUE(server.listening());
    // Sixteen times the in-memory default cap.
    const std::uint64_t cap = 16 * DEFAULT_MAX_BODY_BYTES;
    // The first exchange sets up the client: not counted.
    auto sink_nothing = [](const char*, std::size_t) { return true; };
    // The 1 MiB cap is hit on the endless body, so this call fails by design. It only sets up the
    // client.
    ASSERT_FALSE(send_streaming({.url = server.origin() + "/warm", .max_body_bytes = 1 << 20}, sink_nothing).ok());

    const std::int64_t before = testing::resident_bytes();
    std::int64_t most = before;
    std::uint64_t streamed = 0, next_sample = 0;
    // Sampled while the body flows: a copy held until the end shows here
    // even when it is given back before the call returns.
    auto r =
        send_streaming({.url = server.origin() + "/endless", .max_body_bytes = cap}, [&](const char*, std::size_t n) {
            streamed += n;
            // Sampled once per MiB streamed, so a copy that grows with the body shows in most.
            if (streamed >= next_sample) {
                most = std::max(most, testing::resident_bytes());
                next_sample += 1 << 20;
            }
            return true;
        });
    most = std::max(most, testing::resident_bytes());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
    // The last read may end short of the cap by up to one 64 KiB block.
    EXPECT_GE(streamed, cap - 64 * 1024);
    RecordProperty("resident_growth_bytes", std::to_string(most - before));
    // 8 MiB is a small fraction of the amount streamed.
    EXPECT_LT(most - before, 8 << 20) << "grew by " << (most - before) / 1024 << " KB over " << streamed << " bytes";
}

TEST(Url, ParseAndLoopback) {
    // The host is lower-cased, and the query and fragment are split off without '?' and '#'.
    auto p = parse_url("https://Login.Live.com/oauth20_desktop.srf?code=M.1&x=2#frag");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scheme, "https");
    EXPECT_EQ(p->host, "login.live.com");
    EXPECT_EQ(p->path, "/oauth20_desktop.srf");
    EXPECT_EQ(p->query, "code=M.1&x=2");
    EXPECT_EQ(p->fragment, "frag");
    // A bracketed IPv6 host comes back without brackets, and an empty path becomes "/".
    p = parse_url("http://[::1]:8080");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "::1");
    EXPECT_EQ(p->port, 8080);
    EXPECT_EQ(p->path, "/");
    // Refused: no scheme, a port out of range, an empty host.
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
    // ws to localhost is accepted. library_mirrors takes addresses separated by spaces and gives
    // each one a trailing slash.
    testing::write_text(file,
                        "microsoft_login=http://127.0.0.1:4000\n"
                        "kestrune_websocket=ws://localhost:4001/ws\n"
                        "library_mirrors=http://127.0.0.1:1/a http://127.0.0.1:2/b/\n");
    auto e = load_endpoints_file(file);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->endpoints.microsoft_login, "http://127.0.0.1:4000");
    // Keys the file leaves out keep the default Endpoints values.
    EXPECT_EQ(e->endpoints.xsts, Endpoints{}.xsts);
    EXPECT_EQ(e->endpoints.library_mirrors,
              (std::vector<std::string>{"http://127.0.0.1:1/a/", "http://127.0.0.1:2/b/"}));

    // Plain http to an outside host is refused with the key and address in the text.
    testing::write_text(file, "microsoft_login=http://login.example.com\n");
    e = load_endpoints_file(file);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "endpoints file: microsoft_login: refused address http://login.example.com");

    testing::write_text(file, "nonsense=https://x\n");
    EXPECT_EQ(load_endpoints_file(file).error(), "endpoints file: unknown key nonsense");
}

}  // namespace
}  // namespace kestrune::net
