// Index:
//   fixtures   accounts, avatars, friends and chat, servers and their icons, skins
//   rows       the screens the benchmark times
#include "screens.hpp"

#include <cmath>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "fakes/fake_world.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "sample_view.hpp"
#include "server_browser/server_icons.hpp"

namespace kestrune::bench {

namespace {

// ---------------------------------------------------------------------------
// fixtures

constexpr const char* ME = "11111111-2222-3333-4444-555555555555";
constexpr int FRIENDS = 50;
constexpr int MESSAGES = 200;
constexpr int SKINS = 30;
constexpr int HEAD_FRIENDS = 40;

std::string friend_uuid(int i) {
    return fmt::format("aaaaaaaa-bbbb-cccc-dddd-{:012d}", i);
}

void sign_in(LauncherApp& app) {
    Account me{ME, "Steve_Builder", "", gallery::avatar_png(0)};
    app.accounts = {me, Account{"0f1e2d3c-0000-4000-8000-000000000002", "Alexandrinaaaa", "", gallery::avatar_png(1)}};
    app.current_account = me;
    app.signed_in_ready = true;
}

// Lines of a crash report: a header, then a stack trace of long lines.
std::string crash_log(int lines) {
    // The header text spans two lines (the banner and the exception), so the trace loop starts at
    // 2 and the log has exactly `lines` lines; crash_log(400) gives 2 + 398 = 400, with trace line
    // numbers 1002 to 1399.
    std::string log =
        "---- Minecraft Crash Report ----\n"
        "java.lang.NullPointerException: Cannot invoke \"net.minecraft.client.render.Window.getWidth()\" "
        "because \"window\" is null\n";
    for (int i = 2; i < lines; ++i)
        log += fmt::format(
            "\tat net.minecraft.client.renderer.EntityRenderer.updateCameraAndRender"
            "(EntityRenderer.java:{}) ~[client-1.8.9.jar:?] line {}\n",
            1000 + i, i);
    return log;
}

// A chat of `count` lines with the first friend over four days (one
// separator per day), both sides, some in other scripts.
std::vector<ChatMessage> chat(int count = MESSAGES) {
    // Six texts taken in turn by i % 6, some in Cyrillic, Greek, Japanese or with an emoji; the
    // index appended below keeps every line distinct.
    const char* texts[] = {"gg last night",          "again today? 🙂",
                           "Привет, как дела?",      "sure, after dinner",
                           "Γειά σου! 今日はどう？", "ok see you then, bring the others and the map"};
    std::vector<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        // Spreads the messages evenly over days 1 to 4: with count 200, messages 0 to 49 fall on
        // day 1 and 150 to 199 on day 4. The "0{}" format holds because day never passes 4; hours
        // run 8 to 19 and minutes 0 to 59.
        int day = 1 + i * 4 / count;
        std::string at = fmt::format("2024-03-0{}T{:02d}:{:02d}:00Z", day, 8 + i % 12, i % 60);
        // Every third message (i % 3 == 0) is sent by "You", the others by the first friend.
        messages.push_back(ChatMessage{fmt::format("m{}", i), i % 3 == 0 ? "You" : friend_uuid(0),
                                       fmt::format("{} ({})", texts[i % 6], i), at, true});
    }
    return messages;
}

// `friends` friends, each with a head of its own, the last three asking.
void social(LauncherApp& app, int friends = FRIENDS, int messages = MESSAGES) {
    sign_in(app);
    app.social_open = true;
    app.backend_status = BackendStatus::Online;
    for (int i = 0; i < friends; ++i) {
        const std::string uuid = friend_uuid(i);
        // The last three friendships point from the friend to ME and stay PENDING; all others go
        // from ME and are ACCEPTED. With fewer than three friends, every one is incoming.
        const bool incoming = i >= friends - 3;
        app.friendships.push_back(Friendship{fmt::format("f{}", i), incoming ? uuid : ME, incoming ? ME : uuid,
                                             incoming ? "PENDING" : "ACCEPTED"});
        // Friends 3, 10, 17 and so on get Cyrillic names; the rest are zero-padded, e.g.
        // Friend_07.
        app.player_names[uuid] = i % 7 == 3 ? fmt::format("Игрок_{}", i) : fmt::format("Friend_{:02d}", i);
        // Pictures start at index 2 so no friend's head repeats the two accounts' avatars 0 and 1.
        app.friend_avatars[uuid] = ui::kit::ImageHandle::from_encoded(gallery::avatar_png(i + 2));
        // Every third friend is online, and each friend with i % 5 == 1 has i unread messages,
        // e.g. friend 6 has 6.
        if (i % 3 == 0)
            app.online_uuids.insert(uuid);
        if (i % 5 == 1)
            app.unread_counts[uuid] = static_cast<std::uint64_t>(i);
    }
    // The first friend is selected, the one the generated chat is with.
    app.selected_friend = friend_uuid(0);
    app.chat_messages = chat(messages);
}

enum class Big { Word, Words, Cluster };

// A message of `bytes` from the first friend: one word, words and blanks, or
// one letter under combining accents (one cluster).
void big_message(LauncherApp& app, std::size_t bytes, Big kind) {
    // Word repeats the alphabet, Words repeats a phrase with blanks, and Cluster repeats a
    // two-byte mark.
    const std::string_view pattern = kind == Big::Words  ? "lorem ipsum dolor sit amet "
                                     : kind == Big::Word ? "abcdefghijklmnopqrstuvwxyz"
                                                         : "\xCC\x81";
    // The cluster begins with one base letter, which every following mark attaches to.
    std::string content = kind == Big::Cluster ? "a" : "";
    content.reserve(bytes);
    // Whole marks: a cluster never ends in half a character.
    while (content.size() + (kind == Big::Cluster ? pattern.size() : 1) <= bytes)
        content.append(pattern.substr(0, bytes - content.size()));
    app.chat_messages.push_back(
        ChatMessage{"big", friend_uuid(0), std::move(content), std::string("2024-03-04T21:00:00Z"), true});
}

// Icons as the store keeps them on disk: "<id>.png" in its folder.
void write_server_icons(int count) {
    std::filesystem::path folder = server_icon_dir();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        // Each file is named after the id that server(i) gives, so servers 0 to count - 1 find an
        // icon and later ones find none.
        auto png = gallery::avatar_png(100 + i, 64);
        std::ofstream(folder / fmt::format("bench-server-{}.png", i), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

VuvadServer server(int i) {
    VuvadServer s;
    s.id = fmt::format("bench-server-{}", i);
    // Server 0 has a long name with accents and a dash; the rest are short. Regions alternate EU
    // and NA.
    s.name = i == 0 ? "Épée Craft Network — Practice & Ranked" : fmt::format("Server {}", i);
    s.primary_address = fmt::format("play{}.example.net", i);
    s.primary_region = i % 2 ? "NA" : "EU";
    s.primary_minecraft_version = "1.8.9";
    s.game_types = {"PvP", "Practice", "Bedwars"};
    return s;
}

void skins(LauncherApp& app, int count = SKINS) {
    sign_in(app);
    app.skins_open = true;
    app.skins_tab = 1;
    for (int i = 0; i < count; ++i) {
        std::string id = fmt::format("skin-{}", i);
        // Every odd skin is flagged, and the timestamps rise by one per skin, so each has a
        // distinct time.
        app.saved_skins.push_back(SavedSkinEntry{id, fmt::format("Skin {}", i), id + ".png", i % 2 == 1,
                                                 1700000000u + static_cast<std::uint64_t>(i), std::string(ME),
                                                 std::string("Steve_Builder")});
        // Pictures cycle every 200 skins: in the library of 300, skin 200 gets the same bytes as
        // skin 0.
        app.skin_previews[id] = ui::kit::ImageHandle::from_bytes(gallery::avatar_png(200 + i % 200, 64));
    }
}

// The animation tick's work, every frame: the spinner turns, the glow
// pulses, the progress moves.
void animate(LauncherApp& app, int i) {
    // The angle wraps at 360 (frame 100 gives 400, then 40), the opacity stays within 0 to 1, and
    // the progress climbs from 0 to 0.99 and restarts every 100 frames.
    app.animation_angle = std::fmod(static_cast<float>(i) * 4.0f, 360.0f);
    app.pulse_phase = static_cast<float>(i) * 0.02f;
    app.home_opacity = std::sin(app.pulse_phase * 1.2f) * 0.5f + 0.5f;
    app.launch_progress = static_cast<double>(i % 100) / 100.0;
}

void launching(LauncherApp& app) {
    sign_in(app);
    app.settings.enableAnimations = true;
    // Both flags are set, so the screen shows a launch underway while animate moves its progress.
    app.launch_busy = app.launching = true;
    app.status_text = "Downloading assets";
}

void most_alerts(LauncherApp& app) {
    const std::string words = "Servers restart tonight for maintenance, one after the other. ";
    // Fills the stack with MAX_ALERTS alerts, each built from whole copies of the sentence, so its
    // content never passes ALERT_KEPT_BYTES.
    for (std::size_t i = 0; i < MAX_ALERTS; ++i) {
        GlobalAlert alert;
        alert.id = fmt::format("alert-{}", i);
        while (alert.content.size() + words.size() <= ALERT_KEPT_BYTES)
            alert.content += words;
        app.alerts.push_back(std::move(alert));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// rows

LauncherApp fresh_state(const std::filesystem::path& data_dir) {
    // Each call builds a new Services on the fake endpoints and the given data folder, so no row
    // sees state left by another. Only the app, the first half of build_app's pair, is kept.
    auto services = std::make_shared<Services>(fakes::nowhere_endpoints(), data_dir);
    return build_app(StartupInputs{{"kestrune"}, 8ULL << 30, services}).first;
}

std::vector<ScreenRow> screen_rows() {
    // Written once when the rows are listed, before any setup runs, so 15 of the 30 servers in the
    // browser row have an icon on disk.
    write_server_icons(15);
    // Each row holds a name, a setup run once, and a step run before every frame; an empty step
    // leaves the state still.
    return {
        {"home modern, ready", sign_in, {}},
        {"home modern, animating", launching, animate},
        {"home legacy, animating",
         [](LauncherApp& app) {
             launching(app);
             app.settings.legacyUi = true;
         },
         animate},
        // However many alerts come, the state keeps MAX_ALERTS of them (each
        // cut to ALERT_KEPT_BYTES): the stack at its fullest, animating under
        // it, and one of them opened.
        {"home legacy, animating, the most alerts kept",
         [](LauncherApp& app) {
             launching(app);
             app.settings.legacyUi = true;
             most_alerts(app);
         },
         animate},
        {"home modern, animating, an alert opened",
         [](LauncherApp& app) {
             launching(app);
             most_alerts(app);
             // most_alerts has just filled the list, so front() has an alert to open.
             app.open_alert = app.alerts.front().id;
         },
         animate},
        {"crash modal, 400-line log",
         [](LauncherApp& app) {
             sign_in(app);
             app.crash_modal_open = true;
             app.crash_log = crash_log(400);
         },
         {}},
        {"social, 50 friends, 200 messages", [](LauncherApp& app) { social(app); }, {}},
        {"social, 500 friends with heads", [](LauncherApp& app) { social(app, 500); }, {}},
        {"social, 5,000 friends with heads", [](LauncherApp& app) { social(app, 5'000); }, {}},
        {"social, 1,000 messages", [](LauncherApp& app) { social(app, FRIENDS, 1'000); }, {}},
        {"social, 10,000 messages", [](LauncherApp& app) { social(app, FRIENDS, 10'000); }, {}},
        {"social, 200 + a 1 MiB word",
         [](LauncherApp& app) {
             social(app);
             big_message(app, 1 << 20, Big::Word);
         },
         {}},
        {"social, 200 + 1 MiB of words",
         [](LauncherApp& app) {
             social(app);
             big_message(app, 1 << 20, Big::Words);
         },
         {}},
        {"social, 200 + a 16 MiB word",
         [](LauncherApp& app) {
             social(app);
             big_message(app, 16 << 20, Big::Word);
         },
         {}},
        {"social, 200 + 4 words of 8 MiB",
         [](LauncherApp& app) {
             social(app);
             for (int i = 0; i < 4; ++i)
                 big_message(app, 8 << 20, Big::Word);
         },
         {}},
        {"social, 200 + a 4 MiB cluster",
         [](LauncherApp& app) {
             social(app);
             big_message(app, 4 << 20, Big::Cluster);
         },
         {}},
        {"report, full view of 200",
         [](LauncherApp& app) {
             social(app);
             // The report quotes message 100, which exists because social() makes 200 messages.
             app.report = ReportTarget{friend_uuid(0), "Friend_00", app.chat_messages[100].content, "m100"};
             app.report_full_view = true;
         },
         {}},
        {"server browser, icons",
         [](LauncherApp& app) {
             sign_in(app);
             app.servers_open = true;
             for (int i = 0; i < 30; ++i)
                 app.servers.push_back(server(i));
         },
         {}},
        {"skin library of 30", [](LauncherApp& app) { skins(app); }, {}},
        {"skin library of 300", [](LauncherApp& app) { skins(app, 300); }, {}},
        {"settings, Java tab",
         [](LauncherApp& app) {
             sign_in(app);
             app.settings_open = true;
             app.settings_tab = 1;
         },
         {}},
        {"about",
         [](LauncherApp& app) {
             sign_in(app);
             app.settings_open = true;
             app.settings_tab = 4;
         },
         {}},
    };
}

// 40 friends' heads arrive through the handler, as from their tasks; every
// other one, with `oversized`, a 1-bit 4096 x 4096 PNG of 2 KB.
void heads_arrive(LauncherApp& app, bool oversized) {
    // Static, so the large PNG is built only once however many rows call this.
    static const std::vector<std::uint8_t> huge = testing::png_one_bit(4096, 4096);
    for (int i = 0; i < HEAD_FRIENDS; ++i) {
        // With `oversized`, the odd-numbered friends (20 of the 40) get the large picture and the
        // even-numbered ones get an ordinary head.
        auto png = oversized && i % 2 ? huge : gallery::avatar_png(i + 2);
        // Each head goes through update_app tagged with the app's current account_epoch, the same
        // path a finished task's message takes.
        update_app(app, msg::AvatarLoaded{friend_uuid(i), std::move(png), app.account_epoch});
    }
}

std::vector<ArrivalRow> arrival_rows() {
    // The message rows start from the default page of 50 friends and 200 messages, and the big
    // message is added only at arrival.
    auto setup = [](LauncherApp& app) { social(app); };
    auto headless = [](LauncherApp& app) {
        // Exactly HEAD_FRIENDS friends, so every arriving head has its friend. Clearing the
        // avatars makes these heads the first to be loaded.
        social(app, HEAD_FRIENDS);
        app.friend_avatars.clear();
    };
    return {
        {"a 1 MiB word arrives", setup, [](LauncherApp& app) { big_message(app, 1 << 20, Big::Word); }},
        {"1 MiB of words arrives", setup, [](LauncherApp& app) { big_message(app, 1 << 20, Big::Words); }},
        {"a 16 MiB word arrives", setup, [](LauncherApp& app) { big_message(app, 16 << 20, Big::Word); }},
        {"a 4 MiB cluster arrives", setup, [](LauncherApp& app) { big_message(app, 4 << 20, Big::Cluster); }},
        {"40 heads of 32 x 32 arrive", headless, [](LauncherApp& app) { heads_arrive(app, false); }},
        {"20 heads of 4096 x 4096 arrive beside 20", headless, [](LauncherApp& app) { heads_arrive(app, true); }},
    };
}

}  // namespace kestrune::bench
