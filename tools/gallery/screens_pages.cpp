// Scenes of the pages: restricted account, server browser, skins, social,
// report, settings with its export modal, and about. Each starts from the
// state as made at start and sets only what its page reads.
#include <string>

#include "screens.hpp"

#include <fmt/format.h>

#include "imaging/imaging.hpp"

namespace kestrune::gallery {

namespace {

constexpr const char* ME = "11111111-2222-3333-4444-555555555555";
constexpr const char* FRIEND = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

void sign_in(LauncherApp& app) {
    app.current_account = Account{ME, "Steve_Builder", "", std::nullopt};
    app.signed_in_ready = true;
}

void ban(LauncherApp& app, bool launch_blocked, bool everything) {
    sign_in(app);
    PlayerBanInfo info;
    info.banned = true;
    info.reason = "Spamming the chat with links";
    info.duration = "7d";
    info.restrictions.block_chat = true;
    if (everything)
        info.restrictions = BanRestrictions{true, true, true, true, true, true};
    else if (launch_blocked)
        info.restrictions.block_game_launch = true;
    app.ban_info = info;
}

VuvadServer directory_entry(int i) {
    VuvadServer s;
    s.id = "server-" + std::to_string(i);
    // Beyond Latin-1: Cyrillic and symbols must show their glyphs, not "?".
    s.name = i == 0   ? "Épée Craft Network — Practice & Ranked"
             : i == 1 ? "Сервер ★ Выживание ⚔ №1"
                      : "Server " + std::to_string(i);
    s.primary_address = "play" + std::to_string(i) + ".example.net";
    s.primary_region = i % 2 ? "NA" : "EU";
    s.primary_minecraft_version = "1.8.9";
    s.game_types = {"PvP", "Practice"};
    return s;
}

void recent(LauncherApp& app) {
    const char* names[] = {"Hub Network", "Skyblock Central", "Сервер Выживания", "Practice Arena", "Minigames"};
    int i = 0;
    for (const char* name : names)
        app.recent_servers.push_back(RecentServer{name, "mc" + std::to_string(i++) + ".example.org", std::nullopt});
}

void social(LauncherApp& app) {
    sign_in(app);
    app.social_open = true;
    app.backend_status = BackendStatus::Online;
    app.friendships = {Friendship{"f1", ME, FRIEND, "ACCEPTED"},
                       Friendship{"f2", "99999999-0000-0000-0000-000000000001", ME, "PENDING"},
                       Friendship{"f3", ME, "99999999-0000-0000-0000-000000000002", "PENDING"},
                       Friendship{"f4", "99999999-0000-0000-0000-000000000003", ME, "ACCEPTED"}};
    app.player_names = {{FRIEND, "Alex"},
                        {"99999999-0000-0000-0000-000000000001", "Émilie"},
                        {"99999999-0000-0000-0000-000000000002", "Kenji"},
                        {"99999999-0000-0000-0000-000000000003", "zoe"}};
    app.online_uuids = {FRIEND};
    app.selected_friend = FRIEND;
    app.chat_messages = {
        ChatMessage{"m1", FRIEND, "gg last night", std::string("2024-03-03T20:15:00Z"), true},
        ChatMessage{"m2", "You", "thanks! again today?", std::string("2024-03-03T20:16:00Z"), true},
        ChatMessage{"m3", FRIEND, "sure, after dinner 🙂", std::string("2099-01-01T18:01:00Z"), true},
        ChatMessage{"", "You", "see you then", std::string("2099-01-01T18:02:00Z"), false},
    };
}

// Thousands of friends, each with a head of its own, and a chat of ten
// thousand messages over weeks, some long enough to wrap.
void social_many(LauncherApp& app) {
    social(app);
    for (int i = 0; i < 5'000; ++i) {
        const std::string uuid = fmt::format("aaaaaaaa-0000-4000-8000-{:012d}", i);
        app.friendships.push_back(Friendship{fmt::format("m{}", i), ME, uuid, "ACCEPTED"});
        app.player_names[uuid] = i % 9 == 4 ? fmt::format("Joueur_{}", i) : fmt::format("Friend_{:04d}", i);
        imaging::Pixels head{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
        // Dark hair over a pale face: a head that stands out on both themes.
        for (std::size_t p = 0; p < head.rgba.size(); p += 4) {
            const bool hair = p < 3 * 8 * 4;
            head.rgba[p] = static_cast<std::uint8_t>(hair ? 30 : 190 + i * 37 % 60);
            head.rgba[p + 1] = static_cast<std::uint8_t>(hair ? 25 : 170 + i * 11 % 60);
            head.rgba[p + 2] = static_cast<std::uint8_t>(hair ? 20 : 150 + i * 5 % 60);
        }
        app.friend_avatars[uuid] = ui::kit::ImageHandle::from_encoded(*imaging::encode_png(head));
        if (i % 4 == 0)
            app.online_uuids.insert(uuid);
    }
    const char* texts[] = {"gg",
                           "again tonight?",
                           "sure, after dinner 🙂",
                           "did you see the new map? the spawn is huge and there is a parkour bit behind the castle "
                           "that took me an hour",
                           "Привет, как дела?",
                           "ok"};
    app.chat_messages.clear();
    for (int i = 0; i < 10'000; ++i)
        app.chat_messages.push_back(ChatMessage{
            fmt::format("h{}", i), i % 3 == 1 ? std::string("You") : std::string(FRIEND),
            fmt::format("{} ({})", texts[i % 6], i),
            fmt::format("2024-{:02d}-{:02d}T{:02d}:{:02d}:00Z", 1 + i / 2'000, 1 + i / 80 % 25, 8 + i % 12, i % 60),
            true});
}

// One name too long for its card (cut), one that just fits (whole).
std::string skin_name(int i) {
    if (i == 0)
        return "Summer Tournament Champion Edition";
    if (i == 2)
        return "Crimson_Knight_v2";
    return "Skin " + std::to_string(i);
}

}  // namespace

std::vector<Scene> page_scenes() {
    std::vector<Scene> scenes{
        {"restricted-chat", [](LauncherApp& app) { ban(app, false, false); }},
        {"restricted-launch", [](LauncherApp& app) { ban(app, true, false); }},
        {"restricted-all", [](LauncherApp& app) { ban(app, true, true); }},
        {"servers-loading",
         [](LauncherApp& app) {
             app.servers_open = true;
             app.servers_loading = true;
         }},
        {"servers-list",
         [](LauncherApp& app) {
             sign_in(app);
             app.servers_open = true;
             for (int i = 0; i < 15; ++i)
                 app.servers.push_back(directory_entry(i));
         }},
        {"servers-empty", [](LauncherApp& app) { app.servers_open = true; }},
        {"servers-recent",
         [](LauncherApp& app) {
             sign_in(app);
             app.servers_open = true;
             app.recent_tab = true;
             recent(app);
         }},
        {"home-recent-servers",
         [](LauncherApp& app) {
             sign_in(app);
             recent(app);
         }},
        {"social-chat", [](LauncherApp& app) { social(app); }},
        {"social-many", social_many},
        {"social-blocked",
         [](LauncherApp& app) {
             social(app);
             PlayerBanInfo info;
             info.banned = true;
             info.restrictions.block_friends = true;
             app.ban_info = info;
             app.restricted_dismissed = true;
         }},
        {"social-chat-blocked",
         [](LauncherApp& app) {
             social(app);
             PlayerBanInfo info;
             info.banned = true;
             info.reason = "Repeated insults";
             info.restrictions.block_chat = true;
             app.ban_info = info;
             app.restricted_dismissed = true;
         }},
        {"social-error",
         [](LauncherApp& app) {
             social(app);
             app.friend_error = "Player not found: {} %s";
         }},
        {"report-context",
         [](LauncherApp& app) {
             social(app);
             app.report = ReportTarget{FRIEND, "Alex", "gg last night", "m1"};
         }},
        {"report-full",
         [](LauncherApp& app) {
             social(app);
             app.report = ReportTarget{FRIEND, "Alex", "gg last night", "m1"};
             app.report_full_view = true;
         }},
        {"settings-export",
         [](LauncherApp& app) {
             app.settings_open = true;
             app.export_modal_open = true;
         }},
    };
    for (std::uint8_t tab = 0; tab < 4; ++tab)
        scenes.push_back({"settings-tab-" + std::to_string(tab), [tab](LauncherApp& app) {
                              app.settings_open = true;
                              app.settings_tab = tab;
                          }});
    for (std::uint8_t section = 1; section < 3; ++section)
        scenes.push_back({"settings-tab-0-section-" + std::to_string(section), [section](LauncherApp& app) {
                              app.settings_open = true;
                              app.settings_section = section;
                          }});
    for (bool tester : {false, true})
        scenes.push_back({tester ? "about-tester" : "about", [tester](LauncherApp& app) {
                              sign_in(app);
                              app.settings_open = true;
                              app.settings_tab = 4;
                              app.is_beta_tester = tester;
                          }});
    for (std::uint8_t tab = 0; tab < 3; ++tab)
        scenes.push_back({"skins-tab-" + std::to_string(tab), [tab](LauncherApp& app) {
                              sign_in(app);
                              app.skins_open = true;
                              app.skins_tab = tab;
                              for (int i = 0; i < 7; ++i)
                                  app.saved_skins.push_back(SavedSkinEntry{
                                      "skin-" + std::to_string(i), skin_name(i), "skin-" + std::to_string(i) + ".png",
                                      i % 2 == 1, 0, std::string(ME), std::string("Steve_Builder")});
                              app.rename_skin_id = "skin-1";
                              app.rename_input = "Renamed skin";
                              app.capes = {MojangCape{"c1", "ACTIVE", "", std::string("Cherry_Blossom")},
                                           MojangCape{"c2", "INACTIVE", "", std::string("Migrator")}};
                          }});
    return scenes;
}

}  // namespace kestrune::gallery
