/*
 * Tests device-code sign-in in three parts against MicrosoftFakes. It requests a code and reads
 * the interval and verification address from the answer. It polls the token endpoint with an
 * injected sleep that records each wait, and it draws the verification address as an RGBA QR
 * image. The poll tests queue answers for the device grant, so that a known sequence of pending,
 * slow_down and final answers can be traced against the waits. The QR tests read pixels back to
 * check the size, quiet zone, finder pattern and error-correction level.
 */
#include "microsoft_auth/device_code.hpp"
#include "microsoft_auth/constants.hpp"

#include <gtest/gtest.h>

#include "fakes/microsoft_fakes.hpp"

namespace kestrune::microsoft_auth {
namespace {

using fakes::MicrosoftFakes;
using fakes::Reply;
using std::chrono::seconds;

// Answers are queued by grant type, and the poll requests send this one.
constexpr const char* DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";

TEST(DeviceCode, RequestSendsTheFormAndReadsTheAnswer) {
    MicrosoftFakes fakes;
    auto info = request_device_code(fakes.endpoints());
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->device_code, "device-code-1");
    EXPECT_EQ(info->user_code, "ABCD1234");
    EXPECT_EQ(info->verification_uri, fakes.device_page.origin() + "/link");
    EXPECT_EQ(info->interval, 5u);
    auto request = fakes.login.requests_to("/oauth20_connect.srf").at(0);
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    // The form fields come in the order client_id, scope, response_type, with the scope
    // url-encoded.
    EXPECT_EQ(request.body,
              "client_id=000000004C12AE6F&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL"
              "&response_type=device_code");
}

TEST(DeviceCode, IntervalAndVerificationAddressTable) {
    struct Case {
        const char* interval_json;  // nullptr: key absent
        std::uint64_t expected;
    };
    // Only a non-negative JSON integer is taken, capped at 300: "12" gives 12, "0" stays 0, and
    // "301" and "99999999999" give 300. Absent, negative, fractional, string and null values all
    // give 5, and "5.0" also comes out as 5.
    const std::vector<Case> cases = {
        {nullptr, 5}, {"12", 12},  {"0", 0},     {"-3", 5},    {"2.5", 5},           {"5.0", 5},
        {"\"7\"", 5}, {"null", 5}, {"300", 300}, {"301", 300}, {"99999999999", 300},
    };
    MicrosoftFakes fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval_json ? c.interval_json : "absent");
        std::string body = R"({"device_code":"d","user_code":"u")";
        if (c.interval_json)
            body += std::string(R"(,"interval":)") + c.interval_json;
        body += "}";
        // The connect answer is replaced each round. The body never has verification_uri, so each
        // case also checks the fallback address.
        fakes.login.on("POST", "/oauth20_connect.srf", Reply::json(body));
        auto info = request_device_code(fakes.endpoints());
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->interval, c.expected);
        // Without "verification_uri" the device-login page of the configured host.
        EXPECT_EQ(info->verification_uri, fakes.device_page.origin() + "/link");
    }
}

TEST(DeviceCode, RequestFailures) {
    MicrosoftFakes fakes;
    struct Case {
        Reply reply;
        std::string expected;
    };
    // A missing or mistyped field is named in the error. An error answer without device_code
    // reports the missing code, not the server's error text.
    for (const auto& c : {Case{Reply::json(R"({"error":"invalid_client"})", 400), "Missing device_code"},
                          Case{Reply::json(R"({"device_code":"d","user_code":1})"), "Missing user_code"},
                          Case{Reply::json(R"({"user_code":"u"})"), "Missing device_code"}}) {
        fakes.login.on("POST", "/oauth20_connect.srf", c.reply);
        auto info = request_device_code(fakes.endpoints());
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error(), c.expected);
    }
    fakes.login.on("POST", "/oauth20_connect.srf", Reply::text("<html>", 500));
    auto garbled = request_device_code(fakes.endpoints());
    ASSERT_FALSE(garbled.ok());
    EXPECT_EQ(garbled.error().rfind("Failed to parse device code response: ", 0), 0u) << garbled.error();

    auto endpoints = fakes.endpoints();
    endpoints.microsoft_login = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto unreachable = request_device_code(endpoints);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Device code request failed: ", 0), 0u) << unreachable.error();
}

// Records every wait together with how many polls had been sent before it.
struct RecordingSleep {
    const MicrosoftFakes* fakes;
    std::vector<std::pair<long, std::size_t>> waits;

    PollSleep fn() {
        return [this](seconds s) { waits.emplace_back(s.count(), fakes->token_requests().size()); };
    }
};

TEST(DevicePoll, WaitsOneIntervalBeforeEachPollAndFiveMoreOnSlowDown) {
    MicrosoftFakes fakes;
    // With interval 7 the trace runs: wait 7, poll 1 is pending, wait 7, poll 2 is slow_down,
    // waits 5 and 7, poll 3 is slow_down, waits 5 and 7, and poll 4 gets the tokens. That makes
    // six waits and four polls.
    fakes.token_answers(DEVICE_GRANT,
                        {MicrosoftFakes::token_error("authorization_pending"), MicrosoftFakes::token_error("slow_down"),
                         MicrosoftFakes::token_error("slow_down"), MicrosoftFakes::tokens("ms-access", "ms-refresh")});
    RecordingSleep sleep{&fakes, {}};
    auto result = poll_device_code_token(fakes.endpoints(), {"dev-1", "USER", "https://x/link", 7}, sleep.fn());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->refresh_token, "ms-refresh");
    EXPECT_EQ(result->uuid, fakes::FAKE_PROFILE_ID);

    // (seconds, polls sent before the wait): the first poll comes only after
    // one interval; a slow_down adds 5 s and leaves the interval as it was.
    const std::vector<std::pair<long, std::size_t>> expected = {{7, 0}, {7, 1}, {5, 2}, {7, 2}, {5, 3}, {7, 3}};
    EXPECT_EQ(sleep.waits, expected);

    auto polls = fakes.token_requests();
    // The tokens answer ends the loop, so no fifth poll follows.
    ASSERT_EQ(polls.size(), 4u);
    EXPECT_EQ(polls[0].body,
              "client_id=000000004C12AE6F&device_code=dev-1"
              "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    // The access token from the final poll is the ticket handed to the Xbox step.
    EXPECT_NE(fakes.xbox.requests().at(0).body.find(R"("RpsTicket":"ms-access")"), std::string::npos);
}

TEST(DevicePoll, AnIntervalFromElsewhereIsClampedToo) {
    MicrosoftFakes fakes;
    fakes.token_answers(DEVICE_GRANT, {MicrosoftFakes::tokens("a", "r")});
    RecordingSleep sleep{&fakes, {}};
    // 86400 comes from the caller's info, not from a server answer, yet the single wait before the
    // poll is still 300.
    ASSERT_TRUE(poll_device_code_token(fakes.endpoints(), {"d", "u", "v", 86400}, sleep.fn()).ok());
    ASSERT_EQ(sleep.waits.size(), 1u);
    EXPECT_EQ(sleep.waits[0].first, 300);
}

TEST(DevicePoll, EndingAnswers) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // a trailing "*" matches any detail text
    };
    // Error codes are compared exactly as sent, so "Authorization_Pending" is not taken as pending
    // and ends the poll with a login error.
    const std::vector<Case> cases = {
        {"expired", MicrosoftFakes::token_error("expired_token"), "Login timed out. Please try again."},
        {"declined", MicrosoftFakes::token_error("access_denied"), "Login error: access_denied"},
        {"codes are case-sensitive", MicrosoftFakes::token_error("Authorization_Pending"),
         "Login error: Authorization_Pending"},
        {"no refresh token", Reply::json(R"({"access_token":"a","token_type":"bearer"})"), "Missing refresh_token"},
        {"no access token", Reply::json(R"({"refresh_token":"r"})"), "Missing access_token"},
        {"not json", Reply::text("oops", 502), "Failed to parse poll response: *"},
    };
    MicrosoftFakes fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case queues one pending answer first, so the ending answer arrives on the second
        // poll. Two requests afterwards show that the loop stopped there instead of polling again.
        fakes.token_answers(DEVICE_GRANT, {MicrosoftFakes::token_error("authorization_pending"), c.reply});
        // The previous case's requests are dropped so that token_requests counts this case only.
        fakes.login.clear_requests();
        auto result = poll_device_code_token(fakes.endpoints(), {"d", "u", "v", 5}, [](seconds) {});
        ASSERT_FALSE(result.ok());
        if (c.expected.back() == '*')
            EXPECT_EQ(result.error().rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << result.error();
        else
            EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(fakes.token_requests().size(), 2u);
    }
    auto endpoints = fakes.endpoints();
    endpoints.microsoft_login = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto unreachable = poll_device_code_token(endpoints, {"d", "u", "v", 5}, [](seconds) {});
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Token poll failed: ", 0), 0u) << unreachable.error();
}

TEST(DeviceCodeQr, ImageSizeQuietZoneAndModules) {
    // 20 bytes need version 2 at level M: 25 modules, (25 + 8) * 8 pixels.
    auto image = make_device_code_qr("https://ms.test/link");
    ASSERT_TRUE(image.has_value());
    // 264 = (25 + 8) * 8: 25 modules plus a quiet zone of 4 modules on each side, at 8 pixels per
    // module.
    EXPECT_EQ(image->width, 264u);
    EXPECT_EQ(image->height, 264u);
    ASSERT_EQ(image->pixels.size(), 264u * 264u * 4u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Four bytes per pixel in R, G, B, A order, in rows of width pixels from the top.
        const auto* p = &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(pixel(0, 0), white);
    EXPECT_EQ(pixel(31, 31), white);  // last quiet-zone pixel
    // The top-left finder pattern: dark outer ring, light ring, dark centre.
    EXPECT_EQ(pixel(32, 32), black);
    // Pixel 32 starts module 0 and 39 ends it; 40 starts module 1, on the light ring, and 48
    // starts module 2, inside the dark centre.
    EXPECT_EQ(pixel(39, 39), black);
    EXPECT_EQ(pixel(40, 40), white);
    EXPECT_EQ(pixel(48, 48), black);
    // The bottom-right pixel lies in the quiet zone, so it is white.
    EXPECT_EQ(pixel(263, 263), white);

    // 3000 bytes are more than the largest QR version holds at level M, so no image is made.
    EXPECT_FALSE(make_device_code_qr(std::string(3000, 'x')).has_value());
}

// The error-correction level as a scanner reads it: the two top bits of the
// format information, modules (0, 8) and (1, 8), masked with 0b10.
int qr_level_bits(const RgbaImage& image) {
    auto dark = [&](std::uint32_t mx, std::uint32_t my) {
        // Module coordinates are moved past the quiet zone and scaled to the module's top-left
        // pixel; a red value of 0 counts as dark.
        std::uint32_t x = (mx + QR_QUIET_MODULES) * QR_MODULE_PIXELS, y = (my + QR_QUIET_MODULES) * QR_MODULE_PIXELS;
        return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4] == 0;
    };
    // For example, medium shows as 10 in these two bits after the format mask, and 10 XOR 10 gives
    // 0, the value of MEDIUM.
    return ((dark(0, 8) ? 2 : 0) | (dark(1, 8) ? 1 : 0)) ^ 0b10;
}

TEST(DeviceCodeQr, LevelIsMediumEvenWhereAHigherOneWouldFit) {
    constexpr int MEDIUM = 0b00;
    // The default address and a short one leave room in their version for a
    // higher level; a long one and raw bytes take the other paths.
    const std::string texts[] = {default_verification_uri(net::Endpoints{}), "https://ms.test/link",
                                 "https://www.microsoft.com/link?otc=" + std::string(200, 'A'), std::string("a\0b", 3)};
    for (const auto& text : texts) {
        auto image = make_device_code_qr(text);
        ASSERT_TRUE(image.has_value()) << text;
        EXPECT_EQ(qr_level_bits(*image), MEDIUM) << text;
    }
}

}  // namespace
}  // namespace kestrune::microsoft_auth
