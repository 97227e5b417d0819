// Scenes of the pages: restricted account, server browser, skins, social,
// report, settings with its export modal, and about. Each starts from the
// state as made at start and sets only what its page reads.
#include <string>

#include "imaging/imaging.hpp"
#include "screens.hpp"
#include "skin_library/skin_library.hpp"
#include "strings/translate.hpp"
#include "ui/app/tasks.hpp"

#include <fmt/format.h>

#include "imaging/imaging.hpp"

namespace kestrune::gallery {

namespace {

constexpr const char* ME = "11111111-2222-3333-4444-555555555555";
constexpr const char* FRIEND = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
// Where a user's data folder is, as the notices about its files name it.
constexpr const char* DATA = "/home/steve/.kestrune";
constexpr const char* NO_SPACE = "No space left on device";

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
    app.unread_counts = {{"99999999-0000-0000-0000-000000000003", 2}};
    app.chat_messages = {
        ChatMessage{"m1", FRIEND, "gg last night", std::string("2024-03-03T20:15:00Z"), true},
        ChatMessage{"m2", "You", "thanks! again today?", std::string("2024-03-03T20:16:00Z"), true},
        ChatMessage{"m3", FRIEND, "sure, after dinner 🙂", std::string("2099-01-01T18:01:00Z"), true},
        ChatMessage{"", "You", "see you then", std::string("2099-01-01T18:02:00Z"), false},
    };
}

// The social page before any friend list came over the connection.
void social_without_list(LauncherApp& app) {
    social(app);
    app.friendships.clear();
    app.selected_friend.reset();
    app.chat_messages.clear();
    app.unread_counts.clear();
}

// Thousands of friends, each with a head of its own, and a chat of ten
// thousand messages over weeks, some long enough to wrap.
void social_many(LauncherApp& app) {
    social(app);
    // The heads' colours repeat every 60 friends: each is encoded once, not
    // once per friend and drawing.
    static const auto heads = [] {
        std::vector<std::vector<std::uint8_t>> encoded;
        for (int i = 0; i < 60; ++i) {
            imaging::Pixels head{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
            // Dark hair over a pale face: a head that stands out on both themes.
            for (std::size_t p = 0; p < head.rgba.size(); p += 4) {
                const bool hair = p < 3 * 8 * 4;
                head.rgba[p] = static_cast<std::uint8_t>(hair ? 30 : 190 + i * 37 % 60);
                head.rgba[p + 1] = static_cast<std::uint8_t>(hair ? 25 : 170 + i * 11 % 60);
                head.rgba[p + 2] = static_cast<std::uint8_t>(hair ? 20 : 150 + i * 5 % 60);
            }
            encoded.push_back(*imaging::encode_png(head));
        }
        return encoded;
    }();
    for (int i = 0; i < 5'000; ++i) {
        const std::string uuid = fmt::format("aaaaaaaa-0000-4000-8000-{:012d}", i);
        app.friendships.push_back(Friendship{fmt::format("m{}", i), ME, uuid, "ACCEPTED"});
        app.player_names[uuid] = i % 9 == 4 ? fmt::format("Joueur_{}", i) : fmt::format("Friend_{:04d}", i);
        app.friend_avatars[uuid] = ui::kit::ImageHandle::from_encoded(heads[i % 60]);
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

// A skin sheet in plain colours per part (head, body, arms, legs), its hue
// moved by `seed`, previewed as the library shows it.
ui::kit::ImageHandle skin_preview_of(int seed, bool slim) {
    imaging::Pixels sheet = imaging::blank_pixels(64, 64);
    auto fill = [&](int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) {
                std::uint8_t* p = &sheet.rgba[(static_cast<std::size_t>(row) * 64 + col) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    };
    const auto shade = static_cast<std::uint8_t>(40 * seed);
    fill(0, 0, 64, 16, 226, 180, 140);                                        // head
    fill(8, 8, 8, 2, 90, 60, 30);                                             // hair
    fill(16, 16, 24, 16, shade, 120, 200);                                    // body
    fill(40, 16, 16, 16, shade, 100, 170);                                    // right arm
    fill(32, 48, 16, 16, shade, 100, 170);                                    // left arm
    fill(0, 16, 16, 16, 60, 60, static_cast<std::uint8_t>(90 + shade / 2));   // right leg
    fill(16, 48, 16, 16, 60, 60, static_cast<std::uint8_t>(90 + shade / 2));  // left leg
    auto png = imaging::encode_png(sheet);
    auto preview = png ? render_skin_preview_pixels(*png, slim) : std::nullopt;
    if (!preview)
        return {};
    return ui::kit::ImageHandle::from_pixels(
        ui::kit::Pixels{preview->width, preview->height, std::move(preview->rgba)});
}

void saved_skins(LauncherApp& app) {
    for (int i = 0; i < 7; ++i)
        app.saved_skins.push_back(SavedSkinEntry{"skin-" + std::to_string(i), skin_name(i),
                                                 "skin-" + std::to_string(i) + ".png", i % 2 == 1, 0, std::string(ME),
                                                 std::string("Steve_Builder")});
}

void skins(LauncherApp& app, std::uint8_t tab) {
    sign_in(app);
    app.skins_open = true;
    app.skins_tab = tab;
    saved_skins(app);
    app.rename_skin_id = "skin-1";
    app.rename_input = "Renamed skin";
    app.capes = {MojangCape{"c1", "ACTIVE", "", std::string("Cherry_Blossom")},
                 MojangCape{"c2", "INACTIVE", "", std::string("Migrator")}};
}

std::string text(const LauncherApp& app, std::string_view key, std::vector<std::string> args = {}) {
    return translate_args(key, app.settings.language, args);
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
        // A flood of friend requests: the newest kept, the page says how many went.
        {"social-requests-not-kept",
         [](LauncherApp& app) {
             social(app);
             for (int i = 0; i < 200; ++i)
                 app.friendships.push_back(Friendship{
                     fmt::format("r{}", i), fmt::format("bbbbbbbb-0000-4000-8000-{:012d}", i), ME, "PENDING"});
             app.players.incoming_requests_not_kept = 99'800;
         }},
        // A flood of accepted friendships past the bound: the page says how many went.
        {"social-friends-not-kept",
         [](LauncherApp& app) {
             social(app);
             app.players.friends_not_kept = 195'000;
         }},
        // Friendships of a status the page does not show, past their bound.
        {"social-others-not-kept",
         [](LauncherApp& app) {
             social(app);
             app.players.friends_not_kept = 195'000;
             app.players.others_not_kept = 1'990'000;
         }},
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
        // The connection ended before its friend list came: no list yet, and
        // the page says so rather than that there are no friends.
        {"social-list-unreadable",
         [](LauncherApp& app) {
             social_without_list(app);
             app.social_link.friend_list_unreadable = true;
         }},
        // The social connection never opened (the friends service is down
        // while the backend answers): no list yet, and the page says the
        // service cannot be reached rather than that there are no friends.
        {"social-unreachable",
         [](LauncherApp& app) {
             social_without_list(app);
             app.social_link.unreachable = true;
         }},
        // A message cut on either side of the chat: the line that says how
        // much is left out, on the friend's bubble (megabytes) and on ours
        // (kilobytes).
        {"social-cut-message",
         [](LauncherApp& app) {
             social(app);
             app.chat_messages = {
                 ChatMessage{"c1", FRIEND, "here is the whole server log, have a look",
                             std::string("2099-01-01T18:01:00Z"), true, 1'992'294},
                 ChatMessage{"c2", "You", "and the crash report", std::string("2099-01-01T18:02:00Z"), false, 3'700},
             };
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
        scenes.push_back({"skins-tab-" + std::to_string(tab), [tab](LauncherApp& app) { skins(app, tab); }});
    // Browse... pressed where the desktop has no file chooser, or one that
    // failed: the page says why.
    for (bool missing : {true, false})
        scenes.push_back({missing ? "skins-no-chooser" : "skins-chooser-failed", [missing](LauncherApp& app) {
                              sign_in(app);
                              app.skins_open = true;
                              app.skin_status_error = true;
                              app.skin_status = missing ? tr(app, "skin_chooser_missing")
                                                        : tr_args(app, "skin_chooser_failed",
                                                                  {"The file dialog (zenity) failed with status 255"});
                          }});
    // A skin chosen, then a file that is refused: the line under the label
    // names the refused file and why, through the page's own handler. The
    // wrong size carries a long name, as a file picked from a download would.
    struct Refused {
        const char* name;
        SkinFileRefusal why;
        const char* file;
        int width = 0, height = 0;
    };
    const Refused refused[] = {
        {"not-a-file", SkinFileRefusal::NotAFile, "Skins"},
        {"unreadable", SkinFileRefusal::Unreadable, "locked.png"},
        {"too-large", SkinFileRefusal::TooLarge,
         "IMG_20240612_183055_HDR_panorama_stitched_full_resolution_export.png"},
        {"not-png", SkinFileRefusal::NotPng, "notaskin.png"},
        {"wrong-size", SkinFileRefusal::WrongSize,
         "Steve_Builder's summer tournament skin - final version (2) - with hat layer.png", 64, 48},
        {"damaged", SkinFileRefusal::Damaged, "half-downloaded.png"},
    };
    for (const Refused& r : refused)
        scenes.push_back({std::string("skins-refused-") + r.name, [r](LauncherApp& app) {
                              sign_in(app);
                              app.skins_open = true;
                              app.skin_file_name = "/home/steve/Skins/My Blue Skin.png";
                              app.skin_file_bytes = Bytes{1};
                              app.skin_preview = skin_preview_of(2, false);
                              msg::SkinFileSelected chosen{std::string("/home/steve/Downloads/") + r.file};
                              chosen.refusal = r.why;
                              chosen.width = r.width;
                              chosen.height = r.height;
                              update_app(app, std::move(chosen));
                          }});
    // Accent fills, accent texts and switches: drawn in every accent.
    for (auto& scene : scenes)
        if (scene.name == "servers-recent" || scene.name == "social-chat" || scene.name == "settings-tab-0" ||
            scene.name == "settings-tab-2" || scene.name == "settings-tab-3" || scene.name == "skins-tab-0" ||
            scene.name == "skins-tab-1" || scene.name == "about")
            scene.accents = true;
    // The library as its previews arrive: most are in, one could not be made
    // (in the first row), one is on its way (the tab-1 scene shows only those).
    scenes.push_back({"skins-library-previews", [](LauncherApp& app) {
                          sign_in(app);
                          app.skins_open = true;
                          app.skins_tab = 1;
                          saved_skins(app);
                          app.selected_saved_skin_id = "skin-0";
                          for (int i = 0; i < 7; ++i)
                              if (i != 1 && i != 4)
                                  app.skin_previews["skin-" + std::to_string(i)] = skin_preview_of(i, i % 2 == 1);
                          app.skin_previews_rendering = {"skin-4"};
                          app.skin_previews_failed = {"skin-1"};
                      }});
    // Two thousand saved skins, as the page opens on them: the cards in view
    // have their previews (handed to the picture store as their renders
    // would be), the rest are only asked for once scrolled to.
    scenes.push_back({"skins-library-many", [](LauncherApp& app) {
                          sign_in(app);
                          app.skins_open = true;
                          for (int i = 0; i < 2000; ++i)
                              app.saved_skins.push_back(SavedSkinEntry{"many-" + std::to_string(i), skin_name(i),
                                                                       "many-" + std::to_string(i) + ".png", i % 2 == 1,
                                                                       0, std::string(i % 3 ? ME : FRIEND),
                                                                       std::string(i % 3 ? "Steve_Builder" : "Alex")});
                          update_app(app, msg::SkinsTabSelected{1});
                          for (int i = 0; i < 9; ++i)
                              if (auto shown = skin_preview_of(i, i % 2 == 1).pixels())
                                  update_app(app, msg::SkinPreviewRendered{
                                                      "many-" + std::to_string(i),
                                                      library_card_pixels({shown->width, shown->height, shown->rgba})});
                      }});
    return scenes;
}

std::vector<Scene> status_scenes() {
    return {
        {"status-skin-done",
         [](LauncherApp& app) {
             skins(app, 0);
             app.skin_status = text(app, "skin_success");
         },
         true},
        {"status-skin-failed",
         [](LauncherApp& app) {
             skins(app, 0);
             app.skin_status = text(app, "skin_failed", {"HTTP 400"});
             app.skin_status_error = true;
         },
         true},
        {"status-cape-done",
         [](LauncherApp& app) {
             skins(app, 2);
             app.cape_status = text(app, "cape_success");
         },
         true},
        {"status-cape-failed",
         [](LauncherApp& app) {
             skins(app, 2);
             app.cape_status = text(app, "cape_failed", {"HTTP 429"});
             app.cape_status_error = true;
         },
         true},
        // A request that went through is listed among the outgoing ones.
        {"status-friend-request-sent",
         [](LauncherApp& app) {
             social(app);
             app.friendships.push_back(Friendship{"f5", ME, "99999999-0000-0000-0000-000000000004", "PENDING"});
             app.player_names["99999999-0000-0000-0000-000000000004"] = "Jeb_";
         },
         true},
        {"status-friend-request-failed",
         [](LauncherApp& app) {
             social(app);
             app.friend_name_input = "Nobody_Here";
             app.friend_error = "Friend error: Player not found";
         },
         true},
        // A report that went through closes the dialog and says so at home.
        {"status-report-sent",
         [](LauncherApp& app) {
             sign_in(app);
             app.status_text = text(app, "report_success");
         },
         true},
        {"status-report-failed",
         [](LauncherApp& app) {
             social(app);
             app.report = ReportTarget{FRIEND, "Alex", "gg last night", "m1"};
             app.report_reason_input = "Spam";
             app.report_feedback = text(app, "report_cooldown", {"30"});
         },
         true},
        // An export that went through leaves the dialog closed.
        {"status-export-done",
         [](LauncherApp& app) {
             sign_in(app);
             app.settings_open = true;
             app.settings_tab = 3;
         },
         true},
        {"status-export-failed",
         [](LauncherApp& app) {
             sign_in(app);
             app.settings_open = true;
             app.settings_tab = 3;
             app.export_modal_open = true;
             app.export_result = text(app, "service_unavailable");
         },
         true},
        // The launcher's own files: what could not be read at start (and
        // where it went), and saves a full disk refused.
        {"status-settings-unreadable",
         [](LauncherApp& app) {
             sign_in(app);
             app.file_notices = {
                 {FileNoticeKind::SettingsUnreadable, std::string(DATA) + "/launcher.properties.unreadable-48213-0"}};
         }},
        {"status-files-unreadable",
         [](LauncherApp& app) {
             app.file_notices = {
                 {FileNoticeKind::SettingsUnreadable, std::string(DATA) + "/launcher.properties.unreadable-48213-0"},
                 {FileNoticeKind::AccountsUnreadable, std::string(DATA) + "/accounts.properties.unreadable-48213-1"}};
         }},
        {"status-settings-not-saved",
         [](LauncherApp& app) {
             sign_in(app);
             app.settings_open = true;
             app.file_notices = {
                 {FileNoticeKind::SettingsNotSaved,
                  std::string("cannot write ") + DATA + "/.launcher.properties.tmp-48213-4: " + NO_SPACE}};
         }},
        {"status-sign-out-not-saved",
         [](LauncherApp& app) {
             app.status_text = text(app, "not_logged_in");
             app.file_notices = {
                 {FileNoticeKind::SignOutNotSaved,
                  std::string("cannot write ") + DATA + "/.accounts.properties.tmp-48213-7: " + NO_SPACE}};
         }},
        {"status-skin-library-unreadable",
         [](LauncherApp& app) {
             sign_in(app);
             app.skins_open = true;
             app.skins_tab = 1;
             const std::string kept = std::string(DATA) + "/saved_skins/skins.json.unreadable-48213-2";
             app.skin_library_unreadable = UnreadableFile{kept, "not a skin library", kept, {}};
         }},
        {"status-skin-library-unreadable-added",
         [](LauncherApp& app) {
             skins(app, 1);
             app.rename_skin_id.reset();
             const std::string kept = std::string(DATA) + "/saved_skins/skins.json.unreadable-48213-2";
             app.skin_library_unreadable = UnreadableFile{kept, "not a skin library", kept, {}};
         }},
    };
}

}  // namespace kestrune::gallery
