/*
 * Drives the sign-in chain from a Microsoft token to a game profile against MicrosoftFakes. Its
 * fake servers record each request and give default answers that a test can replace per method and
 * path. The first tests check the body and headers sent to each step, and that a bad answer or an
 * unreachable host at any step ends the chain with that step's own message. The Refresh fixture
 * adds a ScopedHome so that what refresh_account writes to the accounts file can be read back and
 * compared.
 */
#include "microsoft_auth/chain.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "microsoft_auth/constants.hpp"
#include "net/http.hpp"
#include "security/token_cipher.hpp"
#include "support/temp_env.hpp"

namespace kestrune::microsoft_auth {
namespace {

using fakes::FakeServer;
using fakes::MicrosoftFakes;
using fakes::Reply;
using nlohmann::json;

// The refresh token passed in comes back unchanged in the result, while the id, name and game
// token come from the fakes' default answers.
TEST(XboxChain, SendsEachStepAsTheServicesExpect) {
    MicrosoftFakes fakes;
    auto result = login_with_microsoft_token(fakes.endpoints(), "ms-access", "ms-refresh");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result,
              (AuthResult{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, fakes::FAKE_GAME_TOKEN, "ms-refresh"}));

    auto xbox = fakes.xbox.requests_to("/user/authenticate").at(0);
    // The bodies are compared as exact strings, so key order and the lack of whitespace in the
    // sent JSON are part of what is checked.
    EXPECT_EQ(xbox.body,
              R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"ms-access","SiteName":"user.auth.xboxlive.com"},)"
              R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(xbox.header("content-type"), "application/json");
    EXPECT_EQ(xbox.header("accept"), "application/json");

    auto xsts = fakes.xsts.requests_to("/xsts/authorize").at(0);
    // "xbl-token" is the token from the fake Xbox answer, which shows the first step's token
    // carried into the second step's UserTokens.
    EXPECT_EQ(xsts.body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
                         R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    EXPECT_EQ(xsts.header("content-type"), "application/json");
    EXPECT_EQ(xsts.header("accept"), "application/json");

    // The user hash first, the XSTS token second.
    auto game = fakes.game.requests_to("/authentication/login_with_xbox").at(0);
    // The identity token is "XBL3.0 x=", then the user hash from the Xbox step, a semicolon and
    // the XSTS token.
    EXPECT_EQ(game.body, R"({"identityToken":"XBL3.0 x=user-hash-7;xsts-token"})");
    EXPECT_EQ(game.header("content-type"), "application/json");
    // Unlike the two Xbox steps, this request must not carry an Accept of application/json.
    EXPECT_NE(game.header("accept"), "application/json");

    auto profile = fakes.game.requests_to("/minecraft/profile").at(0);
    EXPECT_EQ(profile.method, "GET");
    // The profile request uses the game token returned by the login step, sent as a Bearer
    // authorization header.
    EXPECT_EQ(profile.header("authorization"), std::string("Bearer ") + fakes::FAKE_GAME_TOKEN);
}

struct ChainFailure {
    const char* name;
    // A pointer to member picks which of the fakes' servers the case overrides, so one table can
    // reach all three servers.
    FakeServer MicrosoftFakes::*server;
    const char* method;
    const char* path;
    Reply reply;
    std::string expected;  // a trailing "*" matches any detail text
};

// Each case breaks one step, and the chain stops there, so the expected text is that step's. For
// example, "xbox empty xui" has a Token but no element to take uhs from and gives the user-hash
// message, while a JSON array instead of an object is reported as a missing token.
TEST(XboxChain, FailuresEndTheChainWithTheStepsText) {
    const std::vector<ChainFailure> cases = {
        {"xbox not json", &MicrosoftFakes::xbox, "POST", "/user/authenticate", Reply::text("<html>", 500),
         "Failed to parse Xbox response: *"},
        {"xbox no token", &MicrosoftFakes::xbox, "POST", "/user/authenticate", Reply::json("{}", 400),
         "Missing Xbox Token"},
        {"xbox token not a string", &MicrosoftFakes::xbox, "POST", "/user/authenticate",
         Reply::json(R"({"Token":7,"DisplayClaims":{"xui":[{"uhs":"h"}]}})"), "Missing Xbox Token"},
        {"xbox empty xui", &MicrosoftFakes::xbox, "POST", "/user/authenticate",
         Reply::json(R"({"Token":"t","DisplayClaims":{"xui":[]}})"), "Missing Xbox user hash"},
        {"xbox not an object", &MicrosoftFakes::xbox, "POST", "/user/authenticate", Reply::json("[1,2]"),
         "Missing Xbox Token"},
        {"xsts error answer", &MicrosoftFakes::xsts, "POST", "/xsts/authorize",
         Reply::json(R"({"Identity":"0","XErr":2148916233,"Message":""})", 401), "Missing XSTS Token"},
        {"xsts not json", &MicrosoftFakes::xsts, "POST", "/xsts/authorize", Reply::text(""),
         "Failed to parse XSTS response: *"},
        {"game no token", &MicrosoftFakes::game, "POST", "/authentication/login_with_xbox",
         Reply::json(R"({"error":"UnauthorizedOperationException"})", 401), "Missing Minecraft access_token"},
        {"game not json", &MicrosoftFakes::game, "POST", "/authentication/login_with_xbox", Reply::text("busy", 503),
         "Failed to parse Minecraft auth response: *"},
        {"no profile", &MicrosoftFakes::game, "GET", "/minecraft/profile",
         Reply::json(R"({"error":"NOT_FOUND","path":"/minecraft/profile"})", 404), "Missing profile id"},
        {"profile without name", &MicrosoftFakes::game, "GET", "/minecraft/profile",
         Reply::json(R"({"id":"0123abcd"})"), "Missing profile name"},
        {"profile not json", &MicrosoftFakes::game, "GET", "/minecraft/profile", Reply::text("x"),
         "Failed to parse profile response: *"},
        {"profile id not hex", &MicrosoftFakes::game, "GET", "/minecraft/profile",
         Reply::json(R"({"id":"../../evil","name":"Steve"})"), "Invalid profile id"},
        {"profile id with a newline", &MicrosoftFakes::game, "GET", "/minecraft/profile",
         Reply::json(R"({"id":"abc\nactive=x","name":"Steve"})"), "Invalid profile id"},
    };
    // One fakes object serves every case; install_defaults runs first in each round so that the
    // previous case's override does not carry into the next.
    MicrosoftFakes fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.install_defaults();
        (fakes.*c.server).on(c.method, c.path, c.reply);
        auto result = login_with_microsoft_token(fakes.endpoints(), "a", "r");
        ASSERT_FALSE(result.ok());
        // A trailing "*" means the error must start with the text before it and be longer, so some
        // parser detail follows, as in "Failed to parse Xbox response: " plus a message.
        if (c.expected.back() == '*') {
            std::string prefix = c.expected.substr(0, c.expected.size() - 1);
            EXPECT_EQ(result.error().substr(0, prefix.size()), prefix) << result.error();
            EXPECT_GT(result.error().size(), prefix.size());
        } else {
            EXPECT_EQ(result.error(), c.expected);
        }
    }
}

TEST(XboxChain, UnreachableServicesAreNamedByStep) {
    // Only the endpoint named by each case is pointed at refused_port; the others stay on working
    // fakes, so the error prefix shows which step's call failed.
    const std::string refused = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    struct Case {
        std::string net::Endpoints::*origin;
        const char* prefix;
    };
    // The cases go in chain order: the XSTS case gets past the Xbox step and the game case gets
    // past both, so each prefix belongs to the first step that fails.
    for (const auto& c : {Case{&net::Endpoints::xbox_user_auth, "Xbox Live auth failed: "},
                          Case{&net::Endpoints::xsts, "XSTS auth failed: "},
                          Case{&net::Endpoints::game_services, "Minecraft auth failed: "}}) {
        MicrosoftFakes fakes;
        auto endpoints = fakes.endpoints();
        endpoints.*c.origin = refused;
        auto result = login_with_microsoft_token(endpoints, "a", "r");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind(c.prefix, 0), 0u) << result.error();
    }
    // The profile is the only step left on the game services after sign-in.
    MicrosoftFakes fakes;
    // The id is 32 hex digits, so the body would pass the id check if delivered whole; with the
    // reply cut after 5 it is the fetch that fails, which needs "Profile fetch failed: " rather
    // than a parse message.
    Reply cut = Reply::json(R"({"id":"0123456789abcdef0123456789abcdef","name":"Steve"})");
    cut.cut_after = 5;
    fakes.game.on("GET", "/minecraft/profile", cut);
    auto result = login_with_microsoft_token(fakes.endpoints(), "a", "r");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Profile fetch failed: ", 0), 0u) << result.error();
}

// --- Refresh -----------------------------------------------------------------

class Refresh : public ::testing::Test {
  protected:
    // ScopedHome gives each test its own home, so accounts_file_path points into a fresh folder
    // and no test sees another test's accounts.
    testing::ScopedHome home;
    MicrosoftFakes fakes;

    // A second stored account, saved as the active one, lets the tests tell a write to one
    // account's token apart from a change of the active account.
    static constexpr const char* OTHER_UUID = "fedcba9876543210fedcba9876543210";

    void store_two_accounts() {
        save_accounts({Account{fakes::FAKE_PROFILE_ID, "Steve", "stored-refresh", std::nullopt},
                       Account{OTHER_UUID, "Alex", "alex-refresh", std::nullopt}},
                      OTHER_UUID);
    }
    // value() throws when the file cannot be read, which fails the test instead of comparing
    // against an empty map.
    PropertiesMap file() { return read_properties(accounts_file_path()).value(); }
};

TEST_F(Refresh, SendsTheRefreshGrant) {
    // An empty uuid is the legacy refresh, with no stored account to update.
    auto result = refresh_account(fakes.endpoints(), "", "old-refresh");
    ASSERT_TRUE(result.ok()) << result.error();
    auto request = fakes.token_requests().at(0);
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    // The form fields come in this order; redirect_uri is built from the fake login origin and
    // url-encoded, and the colons in the scope appear as %3A.
    EXPECT_EQ(request.body,
              "client_id=000000004C12AE6F&refresh_token=old-refresh&grant_type=refresh_token"
              "&redirect_uri=" +
                  net::url_encode(fakes.login.origin() + "/oauth20_desktop.srf") +
                  "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL");
    // The chain received the new Microsoft token.
    EXPECT_NE(fakes.xbox.requests().at(0).body.find(R"("RpsTicket":"ms-access-token")"), std::string::npos);
}

// Only the refresh grant's answer changes per case. An "error" string wins even next to an access
// token, and invalid_grant is the one code with its own message, while a non-string error is
// ignored. When the answer has no refresh_token, the token given to the call comes back in the
// result.
TEST_F(Refresh, AnswerTable) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected_error;  // empty: success
        std::string expected_refresh;
    };
    const std::vector<Case> cases = {
        {"rotated", MicrosoftFakes::tokens("a", "new-refresh"), "", "new-refresh"},
        {"no refresh token keeps the given one", Reply::json(R"({"access_token":"a"})"), "", "given"},
        {"error that is not a string is ignored", Reply::json(R"({"error":5,"access_token":"a"})"), "", "given"},
        {"invalid_grant", MicrosoftFakes::token_error("invalid_grant"), "Session expired. Please log in again.", ""},
        {"other error code", MicrosoftFakes::token_error("temporarily_unavailable"),
         "Refresh failed: temporarily_unavailable", ""},
        {"error wins over a token", Reply::json(R"({"error":"invalid_grant","access_token":"a"})"),
         "Session expired. Please log in again.", ""},
        {"no access token", Reply::json(R"({"refresh_token":"r"})"), "Missing access_token in refresh response", ""},
        {"access token not a string", Reply::json(R"({"access_token":null})"),
         "Missing access_token in refresh response", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.token_answers("refresh_token", {c.reply});
        auto result = refresh_account(fakes.endpoints(), "", "given");
        if (c.expected_error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->refresh_token, c.expected_refresh);
            EXPECT_EQ(result->uuid, fakes::FAKE_PROFILE_ID);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected_error);
        }
    }
    // Nothing was stored for the empty uuid of the legacy refresh.
    EXPECT_FALSE(std::filesystem::exists(accounts_file_path()));

    // A non-JSON body with an error status ends in the parse message, not in a message about the
    // status.
    fakes.token_answers("refresh_token", {Reply::text("<html>oops</html>", 502)});
    auto garbled = refresh_account(fakes.endpoints(), "", "given");
    ASSERT_FALSE(garbled.ok());
    EXPECT_EQ(garbled.error().rfind("Failed to parse refresh response: ", 0), 0u) << garbled.error();

    // A login origin on refused_port fails before any answer is read, so the error carries the
    // request prefix.
    auto endpoints = fakes.endpoints();
    endpoints.microsoft_login = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto unreachable = refresh_account(endpoints, "", "given");
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Token refresh failed: ", 0), 0u) << unreachable.error();
}

// XSTS is made to fail after the token grant succeeds. The rotated refresh token must already be
// in the file, stored encrypted under the account's uuid, while active still names the other
// account and that account's token is untouched.
TEST_F(Refresh, RotatedTokenIsStoredBeforeTheChainWithoutChangingTheActiveAccount) {
    store_two_accounts();
    fakes.token_answers("refresh_token", {MicrosoftFakes::tokens("a", "rotated-refresh")});
    fakes.xsts.on("POST", "/xsts/authorize", Reply::json("{}", 401));

    auto result = refresh_account(fakes.endpoints(), fakes::FAKE_PROFILE_ID, "stored-refresh");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Missing XSTS Token");

    auto map = file();
    EXPECT_EQ(decrypt_string(map.at(std::string(fakes::FAKE_PROFILE_ID) + ".token")), "rotated-refresh");
    EXPECT_EQ(map.at("active"), OTHER_UUID);
    EXPECT_EQ(decrypt_string(map.at(std::string(OTHER_UUID) + ".token")), "alex-refresh");
}

// Three refreshes that must not write: the grant returns the token that is already stored, the
// uuid has no stored account, and the uuid is empty. The file is then compared byte for byte with
// its earlier text.
TEST_F(Refresh, UnrotatedOrUnknownAccountsLeaveTheFileAlone) {
    store_two_accounts();
    const std::string before = testing::read_text(accounts_file_path());

    fakes.token_answers("refresh_token", {MicrosoftFakes::tokens("a", "stored-refresh")});
    ASSERT_TRUE(refresh_account(fakes.endpoints(), fakes::FAKE_PROFILE_ID, "stored-refresh").ok());
    fakes.token_answers("refresh_token", {MicrosoftFakes::tokens("a", "rotated")});
    ASSERT_TRUE(refresh_account(fakes.endpoints(), "00000000000000000000000000000000", "x").ok());
    ASSERT_TRUE(refresh_account(fakes.endpoints(), "", "x").ok());

    EXPECT_EQ(testing::read_text(accounts_file_path()), before);
}

}  // namespace
}  // namespace kestrune::microsoft_auth
