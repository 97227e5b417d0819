/*
 * Runs each profile-service call (fetch profile, skin upload, skin reset, cape equip and cape
 * hide), the player-skin download and the cape preview against local fake servers, and compares
 * the outcomes as exact strings. Each test builds its own ProfileFakes, whose endpoints() aim the
 * calls at the fakes, and the fakes log every request so the test can check method, path, headers
 * and multipart parts afterwards. An answer is changed for one method and path, with on() or
 * set_profile_answer(), before the call that should see it. Connection failures come from pointing
 * a single origin at refused_origin() while the other endpoints stay on the fakes.
 */
#include "profile/profile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "fakes/profile_fakes.hpp"
#include "imaging/imaging.hpp"

namespace kestrune {
namespace {

using fakes::fake_png;
using fakes::FakeServer;
using fakes::PROFILE_TOKEN;
using fakes::ProfileFakes;
using fakes::Reply;

// Turns a Status into "ok" or its error text, so that every operation's outcome compares as one
// string.
std::string text_of(const Status& s) {
    return s ? "ok" : s.error();
}
template <class T>
std::string text_of(const Result<T>& r) {
    return r ? "ok" : r.error();
}

// Copies the string's chars one by one into Bytes, for the calls that take Bytes.
Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A loopback origin on fakes::refused_port(). The tests use it where a request must fail before
// any answer comes back.
std::string refused_origin() {
    return fmt::format("http://127.0.0.1:{}", fakes::refused_port());
}

// Each operation of the profile service against every kind of answer: the
// exact text the skins page shows.
TEST(ProfileService, FailureTexts) {
    using Run = std::function<std::string(const std::string& token, const net::Endpoints&)>;
    // The text for an answer with this status text and body.
    using Refusal = std::function<std::string(const std::string& status, const std::string& body)>;
    // method and path must match the fake's route exactly, because on() replaces the answer only
    // for that pair. refusal builds the expected text from a status text and a body. unsent_prefix
    // starts the text given when the request never reaches a server.
    struct Operation {
        const char* name;
        const char* method;
        const char* path;
        Run run;
        Refusal refusal;
        const char* unsent_prefix;
    };
    // The profile and reset texts ignore the body, while the upload, equip and hide texts add " :
    // body" only when the body is non-empty. Equip and hide share a path and differ only by
    // method.
    const Operation operations[] = {
        {"profile", "GET", "/minecraft/profile", [](auto& t, auto& e) { return text_of(fetch_game_profile(t, e)); },
         [](auto& s, auto&) { return "Profile request failed: HTTP " + s; }, "Failed to fetch profile: "},
        {"upload", "POST", "/minecraft/profile/skins",
         [](auto& t, auto& e) { return text_of(upload_skin(t, bytes_of(fake_png("s")), false, e)); },
         [](auto& s, auto& b) { return "Skin change failed (" + s + ")" + (b.empty() ? "" : " : " + b); }, "Network request failed: "},
        {"reset", "DELETE", "/minecraft/profile/skins/active",
         [](auto& t, auto& e) { return text_of(reset_skin(t, e)); },
         [](auto& s, auto&) { return "Reset skin failed: HTTP " + s; }, "Network request failed: "},
        {"equip", "PUT", "/minecraft/profile/capes/active",
         [](auto& t, auto& e) { return text_of(equip_cape(t, "cape-2", e)); },
         [](auto& s, auto& b) { return "Equip cape failed (" + s + ")" + (b.empty() ? "" : " : " + b); }, "Network request failed: "},
        {"hide", "DELETE", "/minecraft/profile/capes/active", [](auto& t, auto& e) { return text_of(hide_cape(t, e)); },
         [](auto& s, auto& b) { return "Unequip cape failed (" + s + ")" + (b.empty() ? "" : " : " + b); }, "Network request failed: "},
    };
    // 599 has no standard reason phrase, so its expected status text carries "<unknown status
    // code>".
    const std::pair<int, const char*> statuses[] = {
        {404, "404 Not Found"},
        {500, "500 Internal Server Error"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        // Fresh fakes for each operation keep the request count at zero and stop the previous
        // operation's overrides from leaking in.
        ProfileFakes fakes;
        EXPECT_EQ(op.run(PROFILE_TOKEN, fakes.endpoints()), "ok");
        // An expired token gets the service's refusal; nothing is retried.
        EXPECT_EQ(op.run("expired", fakes.endpoints()), op.refusal("401 Unauthorized", R"({"error":"UNAUTHORIZED"})"));
        // Each on() replaces the answer installed by the one before, so each run sees only its own
        // status.
        for (const auto& [status, text] : statuses) {
            fakes.game.on(op.method, op.path, Reply::text("denied", status));
            EXPECT_EQ(op.run(PROFILE_TOKEN, fakes.endpoints()), op.refusal(text, "denied"));
        }
        // An answer without words ends at its status: no dangling " : ".
        for (const char* wordless : {"", " \r\n"}) {
            fakes.game.on(op.method, op.path, Reply::text(wordless, 503));
            EXPECT_EQ(op.run(PROFILE_TOKEN, fakes.endpoints()), op.refusal("503 Service Unavailable", ""));
        }
        // 1 accepted + 1 expired + 3 statuses + 2 wordless answers = 7, which shows that each run
        // sent exactly one request.
        EXPECT_EQ(fakes.game.requests().size(), 7u);

        // Only game_services is swapped. The copy keeps every other origin.
        net::Endpoints nowhere = fakes.endpoints();
        nowhere.game_services = refused_origin();
        std::string unsent = op.run(PROFILE_TOKEN, nowhere);
        EXPECT_EQ(unsent.rfind(fmt::format("{}error sending request for url ({}{}): ", op.unsent_prefix,
                                           nowhere.game_services, op.path),
                               0),
                  0u)
            << unsent;
    }
}

// Checks both the request value built before sending and what the fake server actually received.
TEST(ProfileService, RequestsAsSent) {
    ProfileFakes fakes;
    const auto endpoints = fakes.endpoints();

    // The variant part goes first; the file is skin.png, image/png, byte for byte.
    const std::string png = fake_png(std::string("\0\r\n--x", 6));
    for (bool slim : {false, true}) {
        // skin_upload_request builds the request without sending it. Here the order is fixed:
        // variant first, then file.
        auto request = skin_upload_request(PROFILE_TOKEN, bytes_of(png), slim, endpoints);
        ASSERT_EQ(request.multipart.size(), 2u);
        EXPECT_EQ(request.multipart[0].name, "variant");
        EXPECT_EQ(request.multipart[0].data, slim ? "slim" : "classic");
        EXPECT_EQ(request.multipart[1].name, "file");
        ASSERT_TRUE(upload_skin(PROFILE_TOKEN, bytes_of(png), slim, endpoints));
        // The loop uploads twice, so back() picks this iteration's request.
        auto seen = fakes.game.requests_to("/minecraft/profile/skins").back();
        EXPECT_EQ(seen.header("authorization"), std::string("Bearer ") + PROFILE_TOKEN);
        ASSERT_EQ(seen.parts.size(), 2u);
        // The received parts are matched by name, not by position.
        for (const auto& part : seen.parts) {
            if (part.name == "variant") {
                EXPECT_EQ(part.data, slim ? "slim" : "classic");
            } else {
                EXPECT_EQ(part.name, "file");
                EXPECT_EQ(part.filename, "skin.png");
                EXPECT_EQ(part.content_type, "image/png");
                EXPECT_EQ(part.data, png);
            }
        }
    }

    // The quotes in the id make sure the JSON body escapes it. On success equip_cape returns the
    // id it was given.
    auto equipped = equip_cape(PROFILE_TOKEN, "cape-\"2\"", endpoints);
    ASSERT_TRUE(equipped) << equipped.error();
    EXPECT_EQ(*equipped, "cape-\"2\"");
    // Equip and hide share this path, so at(0) is the equip and at(1) below is the hide. This
    // holds only while equip is sent first.
    auto equip = fakes.game.requests_to("/minecraft/profile/capes/active").at(0);
    EXPECT_EQ(equip.method, "PUT");
    EXPECT_EQ(equip.body, R"({"capeId":"cape-\"2\""})");
    EXPECT_EQ(equip.header("content-type"), "application/json");

    ASSERT_TRUE(hide_cape(PROFILE_TOKEN, endpoints));
    ASSERT_TRUE(reset_skin(PROFILE_TOKEN, endpoints));
    auto hide = fakes.game.requests_to("/minecraft/profile/capes/active").at(1);
    auto reset = fakes.game.requests_to("/minecraft/profile/skins/active").at(0);
    EXPECT_EQ(hide.method, "DELETE");
    EXPECT_EQ(reset.method, "DELETE");
    EXPECT_EQ(hide.body, "");
    EXPECT_EQ(reset.header("authorization"), std::string("Bearer ") + PROFILE_TOKEN);
}

// The default fake profile has two capes, the first with an alias and the second inactive.
TEST(ProfileService, ProfileCapesAndBadBodies) {
    ProfileFakes fakes;
    auto profile = fetch_game_profile(PROFILE_TOKEN, fakes.endpoints());
    ASSERT_TRUE(profile) << profile.error();
    ASSERT_EQ(profile->capes.size(), 2u);
    EXPECT_EQ(profile->capes[0].id, "cape-1");
    EXPECT_EQ(profile->capes[0].alias.value_or(""), "One");
    EXPECT_EQ(profile->capes[1].state, "INACTIVE");

    // A profile without a "capes" key still reads, with an empty cape list.
    fakes.set_profile_answer(Reply::json(R"({"id":"a","name":"Steve"})"));
    profile = fetch_game_profile(PROFILE_TOKEN, fakes.endpoints());
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_TRUE(profile->capes.empty());

    // Non-JSON, an object without "id" and an empty body must all fail as parse errors.
    for (const char* body : {"<html>down</html>", R"({"name":"Steve"})", ""}) {
        fakes.set_profile_answer(Reply::json(body));
        profile = fetch_game_profile(PROFILE_TOKEN, fakes.endpoints());
        ASSERT_FALSE(profile) << body;
        EXPECT_EQ(profile.error().rfind("Failed to parse profile: ", 0), 0u) << profile.error();
        // The length check demands some parser detail after the fixed prefix.
        EXPECT_GT(profile.error().size(), std::string("Failed to parse profile: ").size());
    }
}

// The typed name is trimmed first: "  Notch\n" finds the player added as "Notch", and the fake
// serves fake_png("skin:Notch") for that player.
TEST(PlayerSkin, TypedNameIsOnePathSegment) {
    ProfileFakes fakes;
    fakes.add_player("0123456789abcdef0123456789abcdef", "Notch");
    auto skin = download_player_skin("  Notch\n", fakes.endpoints());
    ASSERT_TRUE(skin) << skin.error();
    EXPECT_EQ(*skin, bytes_of(fake_png("skin:Notch")));

    // The name goes into the path as one percent-encoded segment: '/', '?' and '#' become %2F, %3F
    // and %23, while '.' stays as it is. The error quotes the name as typed.
    auto missing = download_player_skin("../a/b?c#d", fakes.endpoints());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Player skin not found for '../a/b?c#d'");
    auto seen = fakes.skins.requests().back();
    EXPECT_EQ(seen.target, "/skin/..%2Fa%2Fb%3Fc%23d");

    // Only the skins origin is refused, and the call gives the same "Network request failed: "
    // prefix as the profile calls.
    net::Endpoints nowhere = fakes.endpoints();
    nowhere.skins = refused_origin();
    auto refused = download_player_skin("Notch", nowhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Network request failed: error sending request", 0), 0u) << refused.error();
}

TEST(CapePreview, KeepsTheIdAndRendersOnlyADownloadedTexture) {
    // A 64 by 32 RGBA sheet. The loop steps by 4 and sets the red and alpha bytes of every pixel
    // to 255.
    imaging::Pixels sheet = imaging::blank_pixels(64, 32);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4)
        sheet.rgba[i] = sheet.rgba[i + 3] = 255;
    auto texture = imaging::encode_png(sheet);
    ASSERT_TRUE(texture) << texture.error();
    FakeServer textures;
    textures.on("GET", "/texture/cape-1", Reply::bytes(std::string(texture->begin(), texture->end())));
    // The preview must equal render_cape_preview applied to the same downloaded bytes.
    CapePreview ok = fetch_cape_preview("cape-1", textures.origin() + "/texture/cape-1");
    EXPECT_EQ(ok.cape_id, "cape-1");
    ASSERT_TRUE(ok.preview);
    EXPECT_EQ(ok.preview, render_cape_preview(*texture));

    // No texture, or one that is not an image: the id alone.
    textures.on("GET", "/texture/broken", Reply::bytes(std::string("\x89PNG\r\n\x1a\n", 8) + "not really"));
    // Three ways to get no image: a path with no route, the broken bytes, and a refused origin.
    // Each one keeps the id and gives no preview.
    for (const std::string& url : {textures.origin() + "/texture/missing", textures.origin() + "/texture/broken",
                                   refused_origin() + "/texture/cape-2"}) {
        CapePreview none = fetch_cape_preview("cape-2", url);
        EXPECT_EQ(none.cape_id, "cape-2");
        EXPECT_FALSE(none.preview) << url;
    }
}

}  // namespace
}  // namespace kestrune
