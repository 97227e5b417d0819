/*
 * Checks upload_crash_log against a FakeServer that stands in for the paste service. Each case
 * registers an answer for POST /1/log, uploads a log, and reads either the link or the error text
 * from the result. Further tests look at the request itself, where the masked log is sent
 * form-encoded and untrimmed, and at mask_crash_log's rules when no usable token is given.
 */
#include "crash_upload/crash_upload.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"

namespace kestrune {
namespace {

using fakes::FakeServer;
using fakes::Reply;

// Only the paste address points at the fake server; the other endpoints stay default-constructed.
net::Endpoints paste_at(const FakeServer& server) {
    net::Endpoints endpoints;
    endpoints.paste_api = server.origin();
    return endpoints;
}

TEST(CrashUpload, AnswerDecidesLinkOrError) {
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        std::string text;
    };
    // A url string wins over error and success fields, and any 2xx status is accepted. Failing
    // that, a string error is returned, and after that a fixed invalid-response text. A status
    // outside 2xx gives its HTTP line, even when the body holds a link.
    const Case cases[] = {
        {"url", Reply::json(R"({"success":true,"id":"a1","url":"https://paste.test/a1"})"), true,
         "https://paste.test/a1"},
        {"url wins over error", Reply::json(R"({"error":"ignored","url":"https://paste.test/b2"})"), true,
         "https://paste.test/b2"},
        {"any 2xx", Reply::json(R"({"url":"https://paste.test/c3"})", 201), true, "https://paste.test/c3"},
        {"error", Reply::json(R"({"success":false,"error":"Content too long."})"), false, "Content too long."},
        {"url not a string", Reply::json(R"({"url":42,"error":"bad url"})"), false, "bad url"},
        {"neither", Reply::json(R"({"success":true})"), false, "Invalid response from mclo.gs"},
        {"error not a string either", Reply::json(R"({"url":null,"error":7})"), false, "Invalid response from mclo.gs"},
        {"array", Reply::json(R"(["https://paste.test/x"])"), false, "Invalid response from mclo.gs"},
        {"500 with a link in the body", Reply::json(R"({"url":"https://paste.test/x"})", 500), false,
         "HTTP 500 Internal Server Error"},
        {"429", Reply::text("slow down", 429), false, "HTTP 429 Too Many Requests"},
    };
    FakeServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case registers its reply on the one shared server before uploading.
        server.on("POST", "/1/log", c.reply);
        auto result = upload_crash_log("log", {}, paste_at(server));
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result.value() : result.error());
        EXPECT_EQ(result.ok() ? result.value() : result.error(), c.text);
    }
}

TEST(CrashUpload, NonJsonAnswerAndNoServiceAreErrors) {
    FakeServer server;
    server.on("POST", "/1/log", Reply::text("<html>gateway</html>"));
    auto html = upload_crash_log("log", {}, paste_at(server));
    ASSERT_FALSE(html.ok());
    // An HTML body is reported as not JSON, and a refused connection names the request path in its
    // error.
    EXPECT_NE(html.error().find("not JSON"), std::string::npos) << html.error();

    net::Endpoints nowhere;
    nowhere.paste_api = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto refused = upload_crash_log("log", {}, nowhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("/1/log"), std::string::npos) << refused.error();
}

TEST(CrashUpload, ServiceReceivesTheMaskedLogUntrimmed) {
    FakeServer server;
    server.on("POST", "/1/log", Reply::json(R"({"url":"https://paste.test/ok"})"));
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.session-token.signature";
    const std::string log =
        "  \n[12:00:00] [Client thread/INFO]: Setting user: Steve\n"
        "[12:00:00] [Client thread/INFO]: (Session ID is token:" +
        token +
        ":0123abcd)\n"
        "java -cp a.jar net.minecraft.client.main.Main --username Steve --accessToken " +
        token +
        " --version 1.8.9\n"
        "{\"access_token\": \"other-secret\", \"name\": \"Steve\"}\n"
        "echo " +
        token + "&x=1+2 é\n\n";
    auto result = upload_crash_log(log, token, paste_at(server));
    ASSERT_TRUE(result.ok()) << result.error();

    auto seen = server.requests_to("/1/log");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("content-type"), "application/x-www-form-urlencoded");
    // The decoded content field keeps the leading blanks and trailing empty lines. Each occurrence
    // of the token becomes [REDACTED], and the access_token value is masked even though it is not
    // the token. The &, + and é come back intact.
    EXPECT_EQ(seen[0].param("content"),
              "  \n[12:00:00] [Client thread/INFO]: Setting user: Steve\n"
              "[12:00:00] [Client thread/INFO]: (Session ID is token:[REDACTED]:0123abcd)\n"
              "java -cp a.jar net.minecraft.client.main.Main --username Steve --accessToken [REDACTED] --version "
              "1.8.9\n"
              "{\"access_token\": \"[REDACTED]\", \"name\": \"Steve\"}\n"
              "echo [REDACTED]&x=1+2 é\n\n");
    // The raw encoded body contains no copy of the token.
    EXPECT_EQ(seen[0].body.find(token), std::string::npos);
}

TEST(CrashUpload, EmptyLogIsAnEmptyContentField) {
    FakeServer server;
    server.on("POST", "/1/log", Reply::json(R"({"url":"https://paste.test/empty"})"));
    ASSERT_TRUE(upload_crash_log("", {}, paste_at(server)).ok());
    // An empty log still sends the field, with nothing after its '='.
    EXPECT_EQ(server.requests_to("/1/log").at(0).body, "content=");
}

TEST(CrashUpload, MaskingWithoutAUsableSessionToken) {
    // Without the session's token the word rules still catch both forms.
    EXPECT_EQ(mask_crash_log("(Session ID is token:abc.def:uuid)\n--accessToken abc.def"),
              "(Session ID is token:[REDACTED]:uuid)\n--accessToken [REDACTED]");
    // An offline placeholder token must not blank out every "0" in the log.
    EXPECT_EQ(mask_crash_log("Loaded 10 chunks in 0 ms", "0"), "Loaded 10 chunks in 0 ms");
}

}  // namespace
}  // namespace kestrune
