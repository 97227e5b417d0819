// build_app over data folders as a user's machine holds them, and the whole
// start through the real runtime against the fake sign-in services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "account_manager/account_manager.hpp"
#include "common/game_end.hpp"
#include "config/properties.hpp"
#include "fakes/profile_fakes.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "security/base64.hpp"
#include "security/machine_key.hpp"
#include "security/token_cipher.hpp"
#include "servers/nbt_writer.hpp"
#include "support/memory_probe.hpp"
#include "support/planted_files.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui/style/theme.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::as;
using testing::read_text;
using testing::write_text;

Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

// A stored token that opens to the empty text: what an account whose sign-in
// was lost looks like once loaded.
std::string sealed_empty_token() {
    const MachineKey& key = machine_key();
    unsigned char nonce[NONCE_LEN];
    unsigned char tag[TAG_LEN];
    RAND_bytes(nonce, sizeof nonce);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), nonce);
    EVP_EncryptFinal_ex(ctx, tag, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_LEN, tag);
    EVP_CIPHER_CTX_free(ctx);
    std::string message(reinterpret_cast<char*>(nonce), NONCE_LEN);
    message.append(reinterpret_cast<char*>(tag), TAG_LEN);
    return std::string(ENC_PREFIX) + base64_encode(message);
}

TEST(Startup, BatchAndSignInStateFollowTheDataFolder) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& data)> store;
        std::vector<std::string> args;
        std::vector<std::string> jobs;
        bool login_in_progress;
        bool login_modal;
        std::string status;
    } cases[] = {
        {"nothing stored",
         [](auto&) {},
         {"kestrune"},
         {"update_check", "privacy_version", "tos_version", "sweep_temporaries", "migration", "health_probe"},
         false,
         false,
         ""},
        {"the old single-account file",
         [](auto& data) { write_text(data / "auth.properties", "refreshToken=legacy-1\n"); },
         {"kestrune"},
         {"legacy_token", "update_check", "privacy_version", "tos_version", "sweep_temporaries", "migration",
          "health_probe"},
         true,
         false,
         ""},
        {"an active account",
         [](auto&) { save_accounts({account("a1", "Alex", "r-a")}, "a1"); },
         {"kestrune"},
         {"update_check", "privacy_version", "tos_version", "sweep_temporaries", "startup_auth", "migration", "avatar",
          "ban_status", "health_probe"},
         true,
         false,
         "Authenticating Alex..."},
        {"an active account whose token opens to nothing",
         [](auto& data) {
             write_text(data / "accounts.properties",
                        "accounts=a1\nactive=a1\na1.name=Alex\na1.token=" + sealed_empty_token() + "\n");
         },
         {"kestrune"},
         {"update_check", "privacy_version", "tos_version", "sweep_temporaries", "migration", "avatar", "ban_status",
          "health_probe"},
         false,
         true,
         "Account Alex was disconnected. Session expired."},
        {"--debug-loading holds the sign-in back but not the old file's token",
         [](auto& data) {
             save_accounts({account("a1", "Alex", "r-a")}, "a1");
             write_text(data / "auth.properties", "refreshToken=legacy-1\n");
         },
         {"kestrune", "--debug-loading"},
         {"legacy_token", "update_check", "privacy_version", "tos_version", "sweep_temporaries", "migration", "avatar",
          "ban_status", "health_probe"},
         true,
         false,
         "Debug Loading Mode (--debug-loading active)..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        c.store(f.home.data_dir());
        auto [app, task] = f.start(c.args);
        EXPECT_EQ(task.job_names(), c.jobs);
        // The window id is asked for and the clock ticks at once, whatever is stored.
        ASSERT_EQ(task.actions().size(), 1u);
        EXPECT_TRUE(std::holds_alternative<ui::action::QueryWindowId<AppMessage>>(task.actions()[0]));
        ASSERT_EQ(task.ready().size(), 1u);
        EXPECT_TRUE(as<msg::ClockTick>(task.ready()[0]));
        EXPECT_EQ(app.login_in_progress, c.login_in_progress);
        EXPECT_EQ(app.login_modal_open, c.login_modal);
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_FALSE(app.signed_in_ready);
        // The old file is read once, whatever it held.
        EXPECT_FALSE(std::filesystem::exists(f.home.data_dir() / "auth.properties"));
    }
}

// What downloads killed mid-way left in the libraries and the assets goes at
// start, off the window's thread; a running download's temporary stays.
TEST(Startup, TheDownloadTreesLoseWhatKilledDownloadsLeft) {
    pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    AppFixture f;
    const std::filesystem::path game = f.home.data_dir().parent_path() / ".minecraft";
    const std::filesystem::path stale[] = {
        f.home.data_dir() / "libraries/org/lwjgl" / (".lwjgl.jar.tmp-" + dead + "-0"),
        game / "assets/objects/ab" / (".ab12.tmp-" + dead + "-4"),
    };
    const std::filesystem::path running = game / "assets/objects/cd" / (".cd34.tmp-" + alive + "-1");
    for (const auto& file : stale)
        write_text(file, "partial");
    write_text(running, "arriving");

    auto [app, task] = f.start();
    for (const auto& job : task.jobs()) {
        if (job.name != "sweep_temporaries")
            continue;
        EXPECT_EQ(job.kind, ui::JobKind::Background);
        EXPECT_TRUE(as<msg::Noop>(job.run()));
    }
    for (const auto& file : stale)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(running));
}

// The end files of a game that has ended go with the other leftovers (which
// ones a running game keeps is shown beside the game's process).
TEST(Startup, EndedGamesLoseTheirEndFiles) {
    pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ::waitpid(gone, nullptr, 0);
    AppFixture f;
    const auto pid = static_cast<std::uint32_t>(gone);
    const std::filesystem::path ended[] = {game_exit_status_path(f.home.data_dir(), pid),
                                           game_stop_request_path(f.home.data_dir(), pid)};
    for (const auto& file : ended)
        write_text(file, "exit 0\n");
    auto [app, task] = f.start();
    for (const auto& job : task.jobs()) {
        if (job.name == "sweep_temporaries")
            job.run();
    }
    for (const auto& file : ended)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST(Startup, AccountsComeInStoredOrderWithTheActiveOneCurrent) {
    AppFixture f;
    const std::string bea = "bbbbbbbb-0000-0000-0000-000000000002", alex = "aaaaaaaa-0000-0000-0000-000000000001";
    save_accounts({account(bea, "Bea", "r-b"), account(alex, "Alex", "r-a")}, alex);
    fakes::FakeServer heads;
    // A head, told apart by what follows its image.
    heads.on_prefix("GET", "/avatar/", [](const fakes::RecordedRequest& r) {
        return fakes::Reply::bytes(fakes::fake_png("head of " + r.path));
    });
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    endpoints.avatars = heads.origin();
    auto [app, task] = f.start({"kestrune"}, 8ULL << 30, endpoints);
    ASSERT_EQ(app.accounts.size(), 2u);
    EXPECT_EQ(app.accounts[0].uuid, bea);
    EXPECT_EQ(app.accounts[1].uuid, alex);
    ASSERT_TRUE(app.current_account);
    EXPECT_EQ(app.current_account->uuid, alex);
    EXPECT_EQ(app.current_account->refresh_token, "r-a");

    // One avatar job per stored account, in stored order; each head lands on its account.
    std::vector<std::string> avatar_uuids;
    for (const auto& job : task.jobs()) {
        if (job.name != "avatar")
            continue;
        AppMessage m = job.run();
        const auto* loaded = as<msg::ProfileLoaded>(m);
        ASSERT_TRUE(loaded && loaded->avatar);
        avatar_uuids.push_back(loaded->avatar->first);
        update_app(app, std::move(m));
    }
    EXPECT_EQ(avatar_uuids, (std::vector<std::string>{bea, alex}));
    const std::string alex_head = fakes::fake_png("head of /avatar/aaaaaaaa000000000000000000000001/32");
    EXPECT_EQ(app.current_account->avatar, Bytes(alex_head.begin(), alex_head.end()));
    EXPECT_TRUE(app.accounts[0].avatar);
}

TEST(Startup, MemorySliderMaximum) {
    struct Case {
        std::uint64_t bytes;
        double mb;
    } cases[] = {
        {0, 2048},                        // unknown
        {3ULL << 29, 2048},               // 1.5 GiB
        {2147483648ULL, 2048},            // exactly 2 GiB
        {2147483648ULL + 1048575, 2048},  // a part of a MiB is dropped
        {16ULL << 30, 16384},
    };
    for (const auto& c : cases) {
        AppFixture f;
        EXPECT_EQ(f.start({"kestrune"}, c.bytes).first.total_ram_mb, c.mb) << c.bytes;
    }
    EXPECT_EQ(parse_meminfo_total("MemTotal:       16318412 kB\nMemFree: 1 kB\n"), 16318412ULL * 1024);
    EXPECT_EQ(parse_meminfo_total("MemFree: 1 kB\nMemTotal: 2048 kB"), 2048ULL * 1024);
    EXPECT_EQ(parse_meminfo_total("MemFree: 1 kB\n"), 0u);
    EXPECT_EQ(parse_meminfo_total("MemTotal: lots\n"), 0u);
    EXPECT_GT(total_memory_bytes(), 0u);
}

TEST(Startup, PendingCrashFileOpensTheCrashModal) {
    struct Case {
        const char* name;
        std::string file;
        bool open;
        std::string title;
        std::string log;
    } cases[] = {
        {"a report", R"j({"title":"Game crashed (exit 1)","log":"line 1\nline 2"})j", true, "Game crashed (exit 1)",
         "line 1\nline 2"},
        {"no title", R"({"log":"trace"})", true, "Game Crash Detected", "trace"},
        {"a title that is not text", R"({"title":7})", true, "Game Crash Detected", ""},
        {"not JSON", "exit code 1", false, "Game Crash Detected", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        auto path = f.home.data_dir() / "pending_crash.json";
        write_text(path, c.file);
        LauncherApp app = f.app();
        EXPECT_EQ(app.crash_modal_open, c.open);
        EXPECT_EQ(app.crash_title, c.title);
        EXPECT_EQ(app.crash_log, c.log);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// What anyone may put at the names the window reads before its first frame
// (its settings, its accounts, both servers.dat, skins.json, the autostart
// entry, pending_crash.json) costs no wait and no memory, and the start is
// the one of a data folder without them, but for what the user refused:
// telemetry stays off, and stays so in the next save. What stands at the
// launcher's own files is moved aside with what it holds, and the window
// says so and where it went; at pending_crash.json the next crash's report
// can be put.
TEST(Startup, PlantedFilesAreMovedAsideWholeAndSaid) {
    std::vector<std::string> clean_jobs;
    {
        AppFixture f;
        clean_jobs = f.start().second.job_names();
    }
    const testing::PeakGrowth peak;
    for (const auto& c : testing::PLANTED_FILES) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        const auto data = f.home.data_dir();
        const auto pending = data / "pending_crash.json";
        for (const auto& name :
             {data / "launcher.properties", data / "accounts.properties", data / "servers.dat",
              f.home.root() / "appdata" / ".minecraft" / "servers.dat", data / "saved_skins" / "skins.json",
              f.home.root() / "config" / "autostart" / "kestrune.desktop", pending})
            testing::plant(name, c.kind);
        std::pair<LauncherApp, Task> started;
        {
            testing::HangGuard guard(c.what, 20);
            started = f.start();
        }
        LauncherApp& app = started.first;
        EXPECT_EQ(started.second.job_names(), clean_jobs);
        EXPECT_TRUE(app.recent_servers.empty());
        EXPECT_TRUE(app.saved_skins.empty());
        EXPECT_FALSE(app.current_account);
        EXPECT_FALSE(app.crash_modal_open);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pending)));
        const auto aside = testing::kept_aside(data, "pending_crash.json");
        // Garbage is read and dropped as before: not JSON, nothing to show.
        ASSERT_EQ(aside.size(), testing::unreadable(c.kind) ? 1u : 0u);
        if (!aside.empty())
            EXPECT_TRUE(testing::still_planted(aside[0], c.kind));

        // Garbage too is no settings, accounts or library of ours.
        ASSERT_EQ(app.file_notices.size(), 2u);
        EXPECT_EQ(app.file_notices[0].kind, FileNoticeKind::SettingsUnreadable);
        EXPECT_EQ(app.file_notices[1].kind, FileNoticeKind::AccountsUnreadable);
        for (const auto& notice : app.file_notices) {
            EXPECT_TRUE(notice.kept);
            // The refusal's file written at start is no save of the user's.
            EXPECT_FALSE(notice.saved_since);
            EXPECT_TRUE(testing::still_planted(notice.detail, c.kind)) << notice.detail;
        }
        ASSERT_TRUE(app.skin_library_unreadable && app.skin_library_unreadable->kept);
        EXPECT_TRUE(testing::still_planted(*app.skin_library_unreadable->kept, c.kind));
        EXPECT_FALSE(app.settings.telemetryEnabled);
        update_app(app, msg::SaveSettings{});
        EXPECT_EQ(read_properties(data / "launcher.properties").value().at("telemetryEnabled"), "false");
        EXPECT_EQ(app.file_notices.size(), 2u);  // read, it stays until dismissed
        EXPECT_TRUE(app.file_notices[0].saved_since);
        update_app(app, msg::DismissFileNotice{FileNoticeKind::SettingsUnreadable});
        ASSERT_EQ(app.file_notices.size(), 1u);
        EXPECT_EQ(app.file_notices[0].kind, FileNoticeKind::AccountsUnreadable);
    }
    if (const auto grown = peak.bytes()) {
        EXPECT_LT(*grown, std::int64_t{64} << 20);
    } else {
        GTEST_SKIP() << peak.why_unmeasured() << ": the memory the planted files took was not checked (the "
                     << "waits, the start's jobs and the files moved aside were)";
    }
}

// A telemetry refusal holds at every start, whatever form it takes in the
// file: one that cannot be read (a hand edit left a Latin-1 byte), or a
// value other than exactly "true". The sign-in at each of two starts sends
// nothing; the file that says "true" sends at both.
TEST(Startup, ATelemetryRefusalHoldsOverTwoStarts) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    const struct {
        const char* what;
        std::string file;
        std::size_t sent;
    } cases[] = {
        {"unreadable", "# r\xE9glages\ntelemetryEnabled=false\n", 0},
        {"False", "telemetryEnabled=False\n", 0},
        {"no", "telemetryEnabled=no\n", 0},
        {"true", "telemetryEnabled=true\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        write_text(f.home.data_dir() / "launcher.properties", c.file);
        const std::size_t before = world.kestrune.telemetry_requests().size();
        for (int start = 0; start < 2; ++start) {
            auto services = testing::recording_services(f.log, world.endpoints());
            services->ports.send_telemetry = AppPorts().send_telemetry;
            LauncherApp app = build_app(StartupInputs{{"kestrune"}, 8ULL << 30, services}).first;
            const std::uint64_t generation = begin_sign_in(app, std::nullopt, true);
            update_app(app, msg::AuthCompleted{AuthResult{fakes::FAKE_PROFILE_ID, "Steve", fakes::FAKE_GAME_TOKEN, "r"},
                                               generation});
            const auto deadline = ui::Clock::now() + 30s;
            while (!telemetry_idle() && ui::Clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(telemetry_idle());
        }
        EXPECT_EQ(world.kestrune.telemetry_requests().size() - before, c.sent);
    }
}

TEST(Startup, SavedLookAndEditBuffers) {
    AppFixture f;
    write_text(f.home.data_dir() / "launcher.properties",
               "themeMode=light\naccentColor=emerald\nmaxRam=4096\nlanguage=fr\nshowFpsCounter=true\n");
    f.log->running_game = 4242;
    LauncherApp app = f.app();
    EXPECT_TRUE(ui::is_light_theme());
    EXPECT_EQ(ui::current_accent_color(), ui::accent_color_by_name("emerald"));
    EXPECT_EQ(app.ram_input, "4096");
    EXPECT_EQ(app.pending_ram_mb, 4096);
    EXPECT_EQ(app.language_choice, "fr");
    EXPECT_TRUE(app.fps_counter_on);
    EXPECT_EQ(app.game_running, 4242u);
    EXPECT_EQ(app.last_frame_instant, f.log->now);
    ui::set_theme_mode("");
    ui::set_accent_color("");
}

// The recent servers' icons wait for the first frame: start-up decodes none,
// the first frame is drawn without them, and then a job decodes them off the
// window's thread. An icon whose header announces 4096 x 4096 is
// refused there without its pixels being decoded; a broken one is left out.
TEST(Startup, RecentServerIconsAreDecodedAfterTheFirstFrame) {
    AppFixture f;
    const Bytes small = testing::png_bytes(64, 64, {200, 10, 10, 255});
    const Bytes big = testing::png_one_bit(4096, 4096);
    const auto icon = [](const Bytes& png) {
        return "data:image/png;base64," + base64_encode(testing::as_string(png));
    };
    testing::write_text(f.home.data_dir() / "servers.dat",
                        testing::gzip(testing::servers_dat({{"Small", "small.example.net", icon(small)},
                                                            {"Big", "big.example.net", icon(big)},
                                                            {"Broken", "broken.example.net", icon(Bytes(40, 'x'))},
                                                            {"Plain", "plain.example.net", std::nullopt}})));

    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{f.init(false), update_app, app_subscription, view});
    const std::uint64_t decodes = ui::kit::image_decodes();
    auto window = ui::OffscreenWindow::open(runtime, 900, 600);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(runtime.state().recent_servers.size(), 4u);
    EXPECT_TRUE(runtime.state().recent_server_icons.empty());
    EXPECT_EQ(ui::kit::image_decodes(), decodes);

    (*window)->draw_frame();
    EXPECT_TRUE(runtime.state().recent_server_icons.empty());

    ASSERT_TRUE(testing::reset_peak_resident());
    const std::int64_t before = testing::resident_bytes();
    const auto deadline = ui::Clock::now() + 30s;
    while (runtime.state().recent_server_icons.empty() && ui::Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        (*window)->draw_frame();
    }
    const auto& icons = runtime.state().recent_server_icons;
    ASSERT_EQ(icons.size(), 1u);
    const auto pixels = icons.at("small.example.net").pixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 64);
    EXPECT_EQ(pixels->height, 64);
    // The 4096 x 4096 picture would take 64 MiB decoded.
    EXPECT_LT(testing::peak_resident_bytes() - before, 16 << 20);
    // The bytes went with the job; nothing keeps them in the state.
    for (const RecentServer& server : runtime.state().recent_servers)
        EXPECT_FALSE(server.icon) << server.ip;
}

// The whole start: the immediate clock tick is handled before any slow
// answer arrives, and the start-up refresh signs the stored account in and
// stores its new tokens sealed.
TEST(Startup, RuntimeSignsTheStoredAccountInAgainstTheFakes) {
    AppFixture f;
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    fakes::Reply tokens = fakes::MicrosoftFakes::tokens("ms-access-2", "ms-refresh-2");
    tokens.delay = 3s;
    world.microsoft.token_answers("refresh_token", {tokens});
    fakes::Reply version = fakes::Reply::text(fakes::FAKE_LATEST_LAUNCHER);
    version.delay = 3s;
    world.download_host().on("GET", "/launcher_version.txt", version);
    const std::string uuid = fakes::FAKE_PROFILE_ID;
    save_accounts({account(uuid, "Steve", "ms-refresh-1")}, uuid);

    auto log = f.log;
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{f.init(true, world.endpoints()), update_app, app_subscription, view});
    testing::QuietHost host;
    runtime.start(host);
    runtime.process(ui::Clock::now());
    EXPECT_EQ(log->game_lookups, 2);  // one at start, one by the immediate tick
    EXPECT_FALSE(runtime.state().session);
    EXPECT_TRUE(runtime.state().login_in_progress);
    EXPECT_EQ(runtime.state().window_id, 9u);

    auto deadline = ui::Clock::now() + 60s;
    while (!runtime.state().session && ui::Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        runtime.process(ui::Clock::now());
    }
    const LauncherApp& app = runtime.state();
    ASSERT_TRUE(app.session) << app.status_text;
    EXPECT_EQ(app.session->access_token, fakes::FAKE_GAME_TOKEN);
    EXPECT_TRUE(app.signed_in_ready);
    EXPECT_FALSE(app.login_in_progress);
    EXPECT_EQ(app.status_text, "");
    EXPECT_EQ(log->telemetry_sends, std::vector<std::string>{uuid});

    auto stored = read_properties(accounts_file_path());
    ASSERT_TRUE(stored) << stored.error();
    const std::string access = stored->at(uuid + ".accessToken");
    EXPECT_EQ(access.rfind("ENC:", 0), 0u) << access;
    EXPECT_EQ(decrypt_string(access), fakes::FAKE_GAME_TOKEN);
    EXPECT_EQ(decrypt_string(stored->at(uuid + ".token")), "ms-refresh-2");
    EXPECT_EQ(stored->at("active"), uuid);

    // The ban check and the health probe of the batch reached the maker's fakes.
    auto deadline2 = ui::Clock::now() + 30s;
    while ((world.kestrune.ban_requests().size() < 2 || world.kestrune.api.count("/health") < 1) &&
           ui::Clock::now() < deadline2) {
        std::this_thread::sleep_for(20ms);
        runtime.process(ui::Clock::now());
    }
    EXPECT_EQ(world.kestrune.ban_requests().size(), 2u);  // at start, and after the sign-in
    EXPECT_GE(world.kestrune.api.count("/health"), 1u);
}

}  // namespace
}  // namespace kestrune
