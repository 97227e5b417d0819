// The restriction check and the gate, against the fake web site.
#include <gtest/gtest.h>

#include "fakes/kestrune_fakes.hpp"
#include "launch/launch.hpp"
#include "launch_test_support.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using fakes::KestruneFakes;
using fakes::Reply;

// The refusal texts are compared whole against what launch_gate returns, so any change to their
// wording has to be made here as well.
const std::string STAFF_DENIED = "Access Denied: Your account is not authorized to access Kestrune Beta builds.";
const std::string UNVERIFIED =
    "Unable to securely verify Beta Tester authorization with Kestrune servers. Please check your internet "
    "connection.";
// This text refuses only a quick join. A plain PLAY under the same block goes ahead and carries
// the block as a flag instead.
const std::string NO_MULTIPLAYER = "Multiplayer access has been disabled for your account by staff.";

// check_restrictions removes the dashes from the UUID and percent-encodes the rest. So "ab-c d&e"
// is sent as abc%20d%26e, which the fake decodes back to "abc d&e".
TEST(RestrictionCheck, UuidIsSentBareAndEncoded) {
    KestruneFakes fakes;
    auto endpoints = fakes.endpoints();
    (void)check_restrictions(testing::SESSION_UUID, endpoints);
    (void)check_restrictions("ab-c d&e", endpoints);
    auto requests = fakes.ban_requests();
    // Each call makes exactly one ban request, so two calls leave two requests in call order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, std::string("/api/bans?uuid=") + testing::SESSION_BARE_UUID);
    EXPECT_EQ(requests[1].target, "/api/bans?uuid=abc%20d%26e");
    EXPECT_EQ(requests[1].param("uuid"), "abc d&e");
}

// Each row sends one fake answer through check_restrictions and then launch_gate. The last two
// fields are checked only when the gate lets the launch through.
TEST(RestrictionGate, TruthTable) {
    struct Case {
        const char* name;
        Reply answer;
        bool is_beta;
        bool quick_join;
        std::optional<std::string> refusal;
        bool multiplayer_flag = false;
        // An unbanned check must yield nullopt here, whatever its reason field holds, because the
        // loop reports the reason only when banned is set.
        std::optional<std::string> reason = std::nullopt;
    };
    // The reason is passed as raw JSON: "\"Cheating\"" is a JSON string and is kept, while "42" is
    // a number and is replaced by "Access restricted by staff".
    const auto ban = [](const char* restrictions, const char* reason = "\"Cheating\"", bool tester = false) {
        return KestruneFakes::ban_answer(true, tester, restrictions, reason);
    };
    // The rows show the order of the gate's checks. A launch block wins over every other block,
    // and a beta block refuses only beta launches. A string "true" counts as false. A server error
    // or a reply that is not JSON blocks only beta.
    const std::vector<Case> cases = {
        {"clean release", KestruneFakes::ban_answer(false, false), false, false, std::nullopt},
        {"clean beta, not a tester", KestruneFakes::ban_answer(false, false), true, false, STAFF_DENIED},
        {"clean beta tester", KestruneFakes::ban_answer(false, true), true, false, std::nullopt},
        {"flags without a ban count for nothing",
         KestruneFakes::ban_answer(false, false, R"({"blockGameLaunch":true,"blockMultiplayer":true})"), false, true,
         std::nullopt},
        {"ban without restrictions keeps the reason", ban(""), false, false, std::nullopt, false, "Cheating"},
        {"ban without a reason text", ban("", "42"), false, false, std::nullopt, false, "Access restricted by staff"},
        {"launch block wins over everything",
         ban(R"({"blockGameLaunch":true,"blockBetaVersions":true,"blockMultiplayer":true})"), true, true,
         "Game launch blocked by staff: Cheating"},
        {"beta block for a tester", ban(R"({"blockBetaVersions":true})", "\"Leaks\"", true), true, false,
         "Beta version access blocked by staff: Leaks"},
        {"beta block leaves release alone", ban(R"({"blockBetaVersions":true})", "\"Leaks\"", true), false, false,
         std::nullopt, false, "Leaks"},
        {"multiplayer block refuses a quick join", ban(R"({"blockMultiplayer":true})"), false, true, NO_MULTIPLAYER},
        {"multiplayer block only flags PLAY", ban(R"({"blockMultiplayer":true})"), false, false, std::nullopt, true,
         "Cheating"},
        {"a string true is false",
         Reply::json(R"({"banned":"true","isBetaTester":"true","restrictions":{"blockGameLaunch":true}})"), true, false,
         STAFF_DENIED},
        {"a string true flag is false", ban(R"({"blockGameLaunch":"true"})"), false, false, std::nullopt, false,
         "Cheating"},
        {"server error: release goes on", Reply::json(R"({"isBetaTester":true})", 500), false, false, std::nullopt},
        {"server error: beta cannot be verified", Reply::json(R"({"isBetaTester":true})", 500), true, false,
         UNVERIFIED},
        {"not JSON: beta cannot be verified", Reply::text("<html>", 200), true, false, UNVERIFIED},
    };
    // One fake server and one data folder serve every row, and set_ban_answer replaces the answer
    // before each check.
    KestruneFakes fakes;
    auto endpoints = fakes.endpoints();
    testing::TempDir data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.set_ban_answer(c.answer);
        RestrictionCheck check = check_restrictions(testing::SESSION_UUID, endpoints);
        EXPECT_EQ(launch_gate(check, c.is_beta, c.quick_join, data.path()), c.refusal);
        if (!c.refusal) {
            EXPECT_EQ(check.block_multiplayer, c.multiplayer_flag);
            EXPECT_EQ(check.banned ? std::optional<std::string>(check.reason) : std::nullopt, c.reason);
        }
    }
}

// The connection to refused_port() is refused, so check_restrictions gets no answer at all and
// answered stays false.
TEST(RestrictionGate, UnreachableSiteBlocksOnlyBeta) {
    net::Endpoints endpoints;
    endpoints.kestrune_site = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    RestrictionCheck check = check_restrictions(testing::SESSION_UUID, endpoints);
    EXPECT_FALSE(check.answered);
    testing::TempDir data;
    // Without an answer, a release quick join still starts, but a beta launch is refused as
    // unverifiable.
    EXPECT_EQ(launch_gate(check, false, true, data.path()), std::nullopt);
    EXPECT_EQ(launch_gate(check, true, false, data.path()), UNVERIFIED);
}

TEST(RestrictionGate, RefusedBetaRemovesTheBetaJarInBothPlaces) {
    testing::TempDir data;
    fs::create_directories(data / "mods");
    // Both beta refusals are tried: a non-tester, which gets STAFF_DENIED, and a banned tester
    // with blockBetaVersions set.
    for (bool tester : {false, true}) {
        // The jars are rewritten on each pass because the refusal of the previous pass deleted the
        // beta ones.
        testing::write_text(data / "KestruneMixinBeta.jar", "PK");
        testing::write_text(data / "mods/KestruneMixinBeta.jar", "PK");
        // The release jar must survive, so the beta jar is removed by its exact name, from the
        // folder's root and from mods.
        testing::write_text(data / "mods/KestruneMixin.jar", "PK");
        RestrictionCheck check;
        check.answered = true;
        check.is_beta_tester = tester;
        check.banned = tester;
        check.block_beta_versions = tester;
        ASSERT_TRUE(launch_gate(check, true, false, data.path()).has_value());
        EXPECT_FALSE(fs::exists(data / "KestruneMixinBeta.jar"));
        EXPECT_FALSE(fs::exists(data / "mods/KestruneMixinBeta.jar"));
        EXPECT_TRUE(fs::exists(data / "mods/KestruneMixin.jar"));
    }
}

}  // namespace
}  // namespace kestrune
