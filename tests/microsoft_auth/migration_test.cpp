/*
 * Tests the one-time rewrite of the saved accounts file, in which accounts are refreshed through
 * fake sign-in servers and their new tokens are written back encrypted. Each test first writes the
 * file in the older shape with write_properties under a scoped home directory. It then sets up the
 * fakes' answers and calls migrate_account_tokens once. Afterwards it checks two things: which
 * refresh tokens reached the token endpoint, and which keys the file holds when read back.
 */
#include "microsoft_auth/migration.hpp"

#include <gtest/gtest.h>

#include "account_manager/account_manager.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "security/token_cipher.hpp"
#include "support/temp_env.hpp"

namespace kestrune::microsoft_auth {
namespace {

using fakes::MicrosoftFakes;
using fakes::Reply;

class Migration : public ::testing::Test {
  protected:
    // Every accounts_file_path() call in these tests resolves under this scoped home, so
    // WithoutAFileNothingHappens can rely on no file existing at the start.
    testing::ScopedHome home;
    MicrosoftFakes fakes;

    // Writes the file as an older version left it.
    void write_file(const PropertiesMap& map) {
        // An ASSERT in a void helper only returns from the helper, so a failed write still lets
        // the calling test run on.
        ASSERT_TRUE(write_properties(accounts_file_path(), map, ACCOUNTS_FILE_HEADER).ok());
    }
    // value() expects the file to be readable, so this is only used after a migration that is
    // expected to have written it.
    PropertiesMap file() { return read_properties(accounts_file_path()).value(); }
    // Collects the refresh_token form field of each token request in the order sent, which is how
    // the tests see which accounts were picked.
    std::vector<std::string> refreshed_tokens() {
        std::vector<std::string> out;
        for (const auto& request : fakes.token_requests())
            out.push_back(request.param("refresh_token"));
        return out;
    }
};

// aaaa keeps its non-blank access token and is skipped, while bbbb's whitespace-only access token
// counts as absent. cccc's 19-character token is too short, but dddd's 20 characters are enough.
// eeee's unencrypted token is still used.
TEST_F(Migration, SelectsAccountsWithoutAccessTokenAndAWorkableRefreshToken) {
    const std::string t19(19, 'c'), t20(20, 'd');
    write_file({
        {"accounts", "aaaa,bbbb,cccc,dddd,eeee"},
        {"active", "cccc"},
        {"aaaa.name", "HasAccess"},
        {"aaaa.token", encrypt_string("refresh-token-of-aaaa-long")},
        {"aaaa.accessToken", encrypt_string("existing-access")},
        {"bbbb.name", "BlankAccess"},
        {"bbbb.token", encrypt_string("refresh-token-of-bbbb-long")},
        {"bbbb.accessToken", "   "},
        {"cccc.name", "Short"},
        {"cccc.token", t19},
        {"dddd.name", "JustLongEnough"},
        {"dddd.token", t20},
        {"eeee.name", "Plain"},
        {"eeee.token", "refresh-token-of-eeee-plain"},
        {"foreign.key", "kept"},
    });
    // Each refresh answers with the profile of the account being refreshed.
    fakes.game.on("GET", "/minecraft/profile", [&](const auto&) {
        // Maps each refresh token to its own uuid so that every result matches the account it came
        // from and nothing is moved to another key.
        static const std::map<std::string, std::string> by_token = {{"refresh-token-of-bbbb-long", "bbbb"},
                                                                    {std::string(20, 'd'), "dddd"},
                                                                    {"refresh-token-of-eeee-plain", "eeee"}};
        // back() is the token request just made for this refresh, and at() throws if a token
        // outside the expected three was refreshed.
        std::string uuid = by_token.at(fakes.token_requests().back().param("refresh_token"));
        return Reply::json(R"({"id":")" + uuid + R"(","name":"N"})");
    });
    // One answer serves every refresh_token grant, so each refreshed account ends up with the same
    // rotated token.
    fakes.token_answers("refresh_token", {MicrosoftFakes::tokens("ms-access", "rotated-refresh")});

    migrate_account_tokens(fakes.endpoints());

    // Refreshes follow the order of the accounts list.
    EXPECT_EQ(refreshed_tokens(),
              (std::vector<std::string>{"refresh-token-of-bbbb-long", t20, "refresh-token-of-eeee-plain"}));
    auto map = file();
    for (const char* uuid : {"bbbb", "dddd", "eeee"}) {
        SCOPED_TRACE(uuid);
        // rfind with position 0 is a prefix test, so the new access token must be stored in the
        // ENC: form.
        EXPECT_EQ(map.at(std::string(uuid) + ".accessToken").rfind("ENC:", 0), 0u);
        EXPECT_EQ(decrypt_string(map.at(std::string(uuid) + ".accessToken")), fakes::FAKE_GAME_TOKEN);
        EXPECT_EQ(decrypt_string(map.at(std::string(uuid) + ".token")), "rotated-refresh");
    }
    EXPECT_EQ(decrypt_string(map.at("aaaa.accessToken")), "existing-access");
    // An account that was not refreshed keeps its token exactly as written, still unencrypted.
    EXPECT_EQ(map.at("cccc.token"), t19);
    // The active entry, the account order and unknown keys all survive the rewrite.
    EXPECT_EQ(map.at("active"), "cccc");
    EXPECT_EQ(map.at("accounts"), "aaaa,bbbb,cccc,dddd,eeee");
    EXPECT_EQ(map.at("foreign.key"), "kept");
}

// No refresh succeeds, so nothing is written and even the header and the plain bbbb token stay as
// they were.
TEST_F(Migration, AllRefreshesFailingLeavesTheFileByteForByte) {
    write_file({{"accounts", "aaaa,bbbb"},
                {"active", "aaaa"},
                {"aaaa.name", "A"},
                {"aaaa.token", encrypt_string("refresh-token-of-aaaa-long")},
                {"bbbb.name", "B"},
                {"bbbb.token", "refresh-token-of-bbbb-plain"}});
    const std::string before = testing::read_text(accounts_file_path());
    fakes.token_answers("refresh_token", {MicrosoftFakes::token_error("invalid_grant")});

    migrate_account_tokens(fakes.endpoints());

    // A failure on the first account does not stop the attempt on the second.
    EXPECT_EQ(fakes.token_requests().size(), 2u);
    EXPECT_EQ(testing::read_text(accounts_file_path()), before);
}

// The profile answer names FAKE_PROFILE_ID instead of aaaa, and bbbb is skipped because its token
// is short.
TEST_F(Migration, ResultUnderAnotherUuidIsStoredUnderThatUuid) {
    write_file({{"accounts", "bbbb, aaaa"},
                {"active", "aaaa"},
                {"aaaa.name", "A"},
                {"aaaa.token", "refresh-token-of-aaaa-plain"},
                {"aaaa.extra", "kept"},
                {"bbbb.name", "B"},
                {"bbbb.token", "short"}});
    // The answer has no refresh_token, so the account's existing refresh token is kept and stored
    // encrypted.
    fakes.token_answers("refresh_token", {Reply::json(R"({"access_token":"ms-access"})")});

    migrate_account_tokens(fakes.endpoints());

    auto map = file();
    const std::string other = fakes::FAKE_PROFILE_ID;
    EXPECT_EQ(decrypt_string(map.at(other + ".token")), "refresh-token-of-aaaa-plain");
    EXPECT_EQ(decrypt_string(map.at(other + ".accessToken")), fakes::FAKE_GAME_TOKEN);
    // The token is no longer kept in clear under the old uuid; the account is
    // listed, and active, under the profile it belongs to.
    for (const char* gone : {"aaaa.token", "aaaa.name", "aaaa.accessToken"})
        EXPECT_EQ(map.count(gone), 0u) << gone;
    // Only the moved keys are removed, and any other key under the old uuid remains.
    EXPECT_EQ(map.at("aaaa.extra"), "kept");
    // The new uuid takes the old entry's place in the list, and the space after the comma is not
    // written back.
    EXPECT_EQ(map.at("accounts"), "bbbb," + other);
    EXPECT_EQ(map.at("active"), other);
    EXPECT_EQ(map.at(other + ".name"), fakes::FAKE_PROFILE_NAME);
    // load_accounts decrypts, so the refresh token comes back in plain form.
    auto accounts = load_accounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].uuid, other);
    EXPECT_EQ(accounts[1].refresh_token, "refresh-token-of-aaaa-plain");
}

// The file is read again before writing, so an account added during the network wait is merged
// rather than overwritten.
TEST_F(Migration, ChangesMadeMeanwhileAreKept) {
    const std::string uuid = fakes::FAKE_PROFILE_ID;
    write_file(
        {{"accounts", uuid}, {"active", uuid}, {uuid + ".name", "Steve"}, {uuid + ".token", "old-refresh-token-long"}});
    // While the migrator waits on the network, the user signs in with a
    // second account, which becomes active.
    fakes.token_answers("refresh_token", {MicrosoftFakes::tokens("ms-access", "old-refresh-token-long")});
    // Hooking the xsts step adds the second account partway through the migration's own sign-in
    // chain.
    fakes.xsts.on("POST", "/xsts/authorize", [&](const auto&) {
        add_signed_in_account(Account{"beef", "Alex", "alex-refresh", std::nullopt}, std::string("alex-access"));
        return Reply::json(R"({"Token":"xsts-token"})");
    });

    migrate_account_tokens(fakes.endpoints());

    auto map = file();
    EXPECT_EQ(map.at("accounts"), uuid + ",beef");
    EXPECT_EQ(map.at("active"), "beef");
    EXPECT_EQ(decrypt_string(map.at("beef.accessToken")), "alex-access");
    EXPECT_EQ(decrypt_string(map.at(uuid + ".accessToken")), fakes::FAKE_GAME_TOKEN);
}

// With no accounts file, no request is made and no file is created.
TEST_F(Migration, WithoutAFileNothingHappens) {
    migrate_account_tokens(fakes.endpoints());
    EXPECT_TRUE(fakes.login.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(accounts_file_path()));
}

}  // namespace
}  // namespace kestrune::microsoft_auth
