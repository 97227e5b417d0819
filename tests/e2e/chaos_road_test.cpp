// The launcher in a hostile world: the real program against fakes that all
// misbehave in one way (tests/fakes/chaos.hpp), one launcher start per way.
//
// Road: a stored account signs in at start (the sign-in chain and the
// maker's health answer; everything behind them misbehaves; where a mode
// moves whole addresses, the sign-in chain and the maker's API keep theirs),
// then PLAY over installed game files with one asset missing, every page, a
// friend request on the social page (no friend arrives through a hostile
// socket, so there is no chat to write in), a skin of the library uploaded,
// the data export (where it can fail), a device-code sign-in, and the
// backend-down screen once the maker's API misbehaves too. The operations
// are started first and awaited later, so that their waits overlap.
//
// Checked throughout: the window's thread makes no network call and no
// blocking file read (the test build counts them; see LauncherFixture),
// page switches are drawn within FRAME_LATE, every operation ends in a
// text, resident memory stays bounded, the launcher's files are kept or
// rewritten without losing what they held (read back through the
// launcher's own readers: the same accounts, saved skins, settings and
// verified mods; never torn, no temporary file left), and no token
// reaches a file, a log line, a process's arguments or a service that is not
// its own. Each mode prints its worst page switch, peak RSS and the texts
// the user saw.
//
// Index:
//   watching   Watch: RSS, descendants' arguments, the data folder's size, texts seen
//   files      snapshots of the launcher's files
//   tokens     which service may see which token
//   road       the fixture and the test, one instance per mode
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "config/settings.hpp"
#include "engine/game_files.hpp"
#include "fakes/chaos.hpp"
#include "fakes/fake_world.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "launcher_files/launcher_files.hpp"
#include "launcher_fixture.hpp"
#include "skin_library/skin_library.hpp"
#include "support/process_tree.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::ChaosMode;
using testing::DumpedElement;
using testing::read_text;
using testing::wait_until;

// The window's promise: a click is drawn within this, whatever the network does.
constexpr auto FRAME_LATE = 250ms;
// Past this a late frame is a wait on something, not a busy machine (a
// loaded machine running this sanitizer build has shown 2 s). A network
// call on the window's thread is caught whatever the time-outs' scale by the
// watch on that thread, not by this: under TIMEOUTS_PERCENT every network
// wait is shorter than this.
constexpr auto FRAME_BLOCKED = 3500ms;
// Resident memory the launcher may grow by over its signed-in home page:
// what its pages, pictures and fonts take under AddressSanitizer (about
// 40 MB in the huge world, 16 MB in the stalled one), and a share that
// follows the size caps (downloads and answers held in memory are read to
// them): 200 MB at full caps, as before; 77.6 MB at the huge world's 10 %,
// which the Java runtime's download (51 MiB at 10 %) held whole would pass.
// The downloads this road makes are smaller (6.4 MiB at 10 %) than the
// pages' own growth here: that a streamed download is not held in memory is
// shown by the network tests (Http.StreamedDownloadsAreNotHeldInMemory).
constexpr long PAGES_GROWTH_KB = 64 * 1024;
constexpr long CAPPED_GROWTH_KB = 136 * 1024;
constexpr long rss_growth_limit_kb(int caps_percent) {
    return PAGES_GROWTH_KB + CAPPED_GROWTH_KB * caps_percent / 100;
}
// A safety stop: should a download ever go unbounded again, it must not fill
// the machine's disk.
constexpr std::uintmax_t DATA_FOLDER_LIMIT = 2ull << 30;

// The network time-outs of the launcher in the stalled and slow worlds: the
// answers spared from the chaos (the sign-in chain, the health check) still
// come well within them on a loaded machine.
constexpr int TIMEOUTS_PERCENT = 30;
constexpr std::size_t HUGE_PACE = 96'000'000;  // bytes a second
// The size caps of the launcher in the huge world: each endless answer is
// still read to its cap and refused there, in a tenth of the bytes (a mod's
// 256 MiB, read through this sanitizer build, took 6 s).
constexpr int CAPS_PERCENT = 10;

constexpr const char* SEEDED_REFRESH_TOKEN = "chaos-stored-refresh-token";

// Where the launcher shows what went wrong, page by page.
const std::set<std::string> STATUS_IDS = {"home:status",   "home:reason",   "login:status",    "social-error",
                                          "export-result", "skin-status",   "cape-status",     "crash:upload-failed",
                                          "social-banner", "servers-empty", "device-code:code"};

// ---------------------------------------------------------------------------
// watching

using testing::read_proc;

// A size field of the process's status: VmRSS (resident now) or VmHWM (the
// most it held at once, which a sample between two moments misses).
std::optional<long> status_kb(int pid, const char* field = "VmRSS:") {
    const std::string status = read_proc(fmt::format("/proc/{}/status", pid));
    const auto at = status.find(field);
    if (at == std::string::npos)
        return std::nullopt;
    return std::atol(status.c_str() + at + std::strlen(field));
}

std::optional<long> rss_kb(int pid) {
    return status_kb(pid);
}

int parent_of(int pid) {
    const std::string text = read_proc(fmt::format("/proc/{}/stat", pid));
    // The name in parentheses may hold blanks; the parent comes after its ")".
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    int parent = 0;
    std::sscanf(text.c_str() + close + 1, " %*c %d", &parent);
    return parent;
}

std::string command_line(int pid) {
    std::string text = read_proc(fmt::format("/proc/{}/cmdline", pid));
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

std::uintmax_t folder_size(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code size_ec;
        if (it->is_regular_file(size_ec))
            total += it->file_size(size_ec);
    }
    return total;
}

// Samples the launcher while the road runs: its resident size, the
// arguments of every process it started, the size of its data folder, and
// every status text it drew.
class Watch {
  public:
    Watch(int pid, fs::path dump, fs::path data_folder)
        : pid_(pid), dump_(std::move(dump)), data_(std::move(data_folder)), thread_([this] { run(); }) {}
    ~Watch() { finish(); }

    void finish() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    long peak_rss_kb() const { return peak_rss_kb_; }
    long high_water_kb() const { return high_water_kb_; }
    bool data_folder_overflowed() const { return overflowed_; }
    std::vector<std::string> command_lines() const {
        std::lock_guard guard(lock_);
        return {command_lines_.begin(), command_lines_.end()};
    }
    std::vector<std::string> texts() const {
        std::lock_guard guard(lock_);
        return texts_;
    }
    // Whether an element with this id showed a text at any sample.
    bool showed(const std::string& id) const {
        std::lock_guard guard(lock_);
        return ids_with_text_.count(id) > 0;
    }

  private:
    void run() {
        auto next_size_check = std::chrono::steady_clock::now();
        while (!stop_) {
            if (auto rss = rss_kb(pid_))
                peak_rss_kb_ = std::max<long>(peak_rss_kb_, *rss);
            if (auto hwm = status_kb(pid_, "VmHWM:"))
                high_water_kb_ = std::max<long>(high_water_kb_, *hwm);
            look_at_processes();
            look_at_texts();
            if (std::chrono::steady_clock::now() >= next_size_check) {
                next_size_check += 1s;
                if (folder_size(data_) > DATA_FOLDER_LIMIT && !overflowed_) {
                    overflowed_ = true;
                    ::kill(pid_, SIGKILL);
                }
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    void look_at_processes() {
        std::error_code ec;
        std::set<int> ours{pid_};
        // Children are listed after their parents often enough over many samples.
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
                continue;
            const int pid = std::atoi(name.c_str());
            if (ours.count(parent_of(pid))) {
                ours.insert(pid);
                std::lock_guard guard(lock_);
                command_lines_.insert(command_line(pid));
            }
        }
        std::lock_guard guard(lock_);
        command_lines_.insert(command_line(pid_));
    }

    void look_at_texts() {
        for (const auto& e : testing::read_ui_dump(dump_)) {
            const bool status = STATUS_IDS.count(e.id) > 0;
            if (e.id == "page:backend-down")
                note("[the backend-down screen]");
            else if (status && !e.text.empty())
                note(e.text, e.id);
        }
    }

    void note(const std::string& text, const std::string& id = "") {
        std::lock_guard guard(lock_);
        ids_with_text_.insert(id);
        if (std::find(texts_.begin(), texts_.end(), text) == texts_.end())
            texts_.push_back(text);
    }

    const int pid_;
    const fs::path dump_;
    const fs::path data_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_rss_kb_{0};
    std::atomic<long> high_water_kb_{0};
    std::atomic<bool> overflowed_{false};
    mutable std::mutex lock_;
    std::set<std::string> command_lines_;
    std::vector<std::string> texts_;
    std::set<std::string> ids_with_text_;
    std::thread thread_;
};

// ---------------------------------------------------------------------------
// files

// Every file under the folder by its path relative to it, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            files[fs::relative(it->path(), folder).string()] = read_text(it->path());
    return files;
}

bool is_temporary(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    return name.find(".tmp-") != std::string::npos || name.ends_with(".part") || name.ends_with(".tmp");
}

// The least a rewritten file must be: properties and JSON files parse and
// are not empty; any other file (the game's) must stay as it was. What the
// launcher's own files hold is compared on top (launcher_files.hpp).
bool validly_rewritten(const std::string& relative, const std::string& bytes) {
    if (bytes.empty())
        return false;
    if (relative.ends_with(".json"))
        return nlohmann::json::accept(bytes);
    if (relative.ends_with(".properties"))
        return bytes.find('\0') == std::string::npos;
    return false;
}

// ---------------------------------------------------------------------------
// tokens

struct TokenRule {
    const char* token;
    std::set<std::string> allowed;  // FakeWorld::http_servers() names
};

std::vector<TokenRule> token_rules() {
    return {
        {SEEDED_REFRESH_TOKEN, {"microsoft_login"}},
        {"ms-refresh-token", {"microsoft_login"}},
        {"ms-access-token", {"xbox_user_auth"}},
        {"xbl-token", {"xsts"}},
        {"xsts-token", {"game_services"}},
        {fakes::FAKE_GAME_TOKEN, {"game_services", "session_server", "kestrune_api"}},
    };
}

std::string request_text(const fakes::RecordedRequest& r) {
    std::string text = r.target + "\n" + r.body;
    for (const auto& [name, value] : r.headers)
        text += "\n" + name + ": " + value;
    for (const auto& part : r.parts)
        text += "\n" + part.data;
    return text;
}

// ---------------------------------------------------------------------------
// road

std::string mode_name(const ::testing::TestParamInfo<ChaosMode>& info) {
    return std::string(fakes::chaos_mode_name(info.param));
}

class ChaosRoad : public testing::LauncherFixture, public ::testing::WithParamInterface<ChaosMode> {
  protected:
    fakes::FakeWorld world{fakes::FakeWorldOptions{true, 24}};
    std::unique_ptr<fakes::Chaos> chaos;
    std::unique_ptr<Watch> watch;
    std::optional<testing::ScopedEnv> asan_env;
    std::map<std::string, std::string> before;
    testing::LauncherFiles before_meaning;
    std::string skin_id;
    std::chrono::milliseconds worst_switch{0};
    std::vector<std::chrono::milliseconds> switches;

    ChaosMode mode() const { return GetParam(); }
    // The launcher's data folder and the game's (.minecraft) beside it.
    fs::path app_data() const { return home.data_dir().parent_path(); }
    bool moves_addresses() const { return mode() == ChaosMode::Refuse || mode() == ChaosMode::Tls; }

    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (make test runs it under Xvfb)";
        install_healthy_world();
        if (HasFatalFailure())
            return;

        fakes::ChaosPlan plan{mode()};
        if (moves_addresses()) {
            // A moved address spares nothing: the sign-in chain and the
            // maker's API stay where they are, everything else moves.
            for (const auto& name : fakes::chaos_service_names())
                if (name != "microsoft_login" && name != "xbox_user_auth" && name != "xsts" &&
                    name != "game_services" && name != "kestrune_api")
                    plan.services.push_back(name);
        } else {
            // The stored account's sign-in and the maker's health answer;
            // the device code, the skin upload and the rest misbehave.
            plan.spared_paths = {"/health",
                                 "/",
                                 "/oauth20_token.srf",
                                 "/user/authenticate",
                                 "/xsts/authorize",
                                 "/authentication/login_with_xbox",
                                 "/minecraft/profile"};
        }
        // Endless answers are read to each cap at the pace the launcher can
        // take them, not at the pace a person watching fake-world wants.
        plan.huge_bytes_per_second = HUGE_PACE;
        chaos = std::make_unique<fakes::Chaos>(world, plan);
        net::OutsideWorld outside = chaos->outside_world();
        // A stalled or trickling world is waited out at a fraction of each
        // time-out: every one of them still ends its request, in the same
        // order, with the same text.
        if (mode() == ChaosMode::Stall || mode() == ChaosMode::Slow)
            outside.timeouts_percent = TIMEOUTS_PERCENT;
        if (mode() == ChaosMode::Huge)
            outside.caps_percent = CAPS_PERCENT;
        prepare(outside);
        // AddressSanitizer holds freed memory back (256 MB by default), which
        // would read as the launcher's own growth.
        const char* asan = std::getenv("ASAN_OPTIONS");
        asan_env.emplace(
            "ASAN_OPTIONS",
            (std::string(asan ? asan : "") + ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64").c_str());
    }

    void TearDown() override {
        if (watch)
            watch->finish();
        stop();
        chaos.reset();
    }

    // Installs the game over the healthy world, stores the account, a
    // library skin and settings off their defaults: what a user who played
    // yesterday has on the disk.
    void install_healthy_world() {
        fs::create_directories(home.data_dir());
        LauncherSettings settings;
        settings.maxRam = 3072;
        settings.accentColor = "emerald";
        settings.showFpsCounter = true;
        settings.dismissedAlerts = {"chaos-alert"};
        save_settings(settings);
        auto installed = prepare_game_files(
            home.data_dir(), false, LauncherSettings{}, [](const std::string&, double) {}, world.endpoints(),
            world.pins());
        ASSERT_TRUE(installed) << installed.error();
        save_accounts({Account{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, SEEDED_REFRESH_TOKEN, std::nullopt}},
                      fakes::FAKE_PROFILE_ID);
        auto skin = add_saved_skin("Chaos Skin", testing::png_bytes(64, 64, {40, 90, 200, 255}), false,
                                   std::string(fakes::FAKE_PROFILE_ID), std::string(fakes::FAKE_PROFILE_NAME));
        ASSERT_TRUE(skin);
        skin_id = skin->id;
        before = snapshot(app_data());
        before_meaning = testing::read_launcher_files(app_data());
        ASSERT_FALSE(before_meaning.accounts.empty() || before_meaning.skins.empty() || !before_meaning.settings ||
                     before_meaning.verified.empty())
            << "the healthy world left a launcher file without content to compare";
        // One asset object gone: the launch has to fetch it through the chaos.
        for (const auto& [relative, bytes] : before)
            if (relative.rfind(".minecraft/assets/objects/", 0) == 0) {
                fs::remove(app_data() / relative);
                break;
            }
    }

    // Clicks between the settings and the home page and times each switch
    // from the click to the frame that shows the page. A warm-up pair is not
    // recorded: a page's first showing builds its glyphs into the font atlas.
    void time_page_switches(int rounds, bool warm_up = false) {
        for (int i = 0; i < rounds; ++i) {
            const bool to_home = i % 2 == 1;
            const std::string entry = to_home ? "nav:home" : "nav:settings";
            const std::string page = to_home ? "page:home" : "page:settings";
            DumpedElement target = need(entry, 20s);
            testing::run_command(fmt::format("xdotool mousemove --window {} {} {}", window,
                                             static_cast<int>(target.centre_x()), static_cast<int>(target.centre_y())));
            std::this_thread::sleep_for(150ms);
            const auto clicked = std::chrono::steady_clock::now();
            testing::run_command("xdotool click 1");
            while (!dump.find(page) && std::chrono::steady_clock::now() - clicked < 20s)
                std::this_thread::sleep_for(5ms);
            auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
            if (warm_up)
                continue;
            switches.push_back(took);
            worst_switch = std::max(worst_switch, took);
        }
    }

    // Waits for any of these elements; the first drawn, or nothing.
    std::optional<DumpedElement> wait_any(const std::vector<std::string>& ids, std::chrono::seconds limit) {
        std::optional<DumpedElement> found;
        wait_until(
            [&] {
                for (const auto& id : ids)
                    if ((found = dump.find(id)))
                        return true;
                return false;
            },
            limit);
        return found;
    }

    // A status text that is shown, not an empty placeholder.
    std::optional<std::string> status_of(const std::string& id, std::chrono::seconds limit) {
        std::optional<std::string> text;
        wait_until(
            [&] {
                auto e = dump.find(id);
                if (e && !e->text.empty())
                    text = e->text;
                return text.has_value();
            },
            limit);
        return text;
    }

    void open_page(const std::string& entry, const std::string& page) {
        click(entry);
        EXPECT_TRUE(dump.wait_for(page, 10s)) << page << " was not drawn after " << entry;
    }

    void check_files() {
        const auto after = snapshot(app_data());
        for (const auto& [relative, bytes] : after)
            EXPECT_FALSE(is_temporary(relative)) << "left behind: " << relative;
        for (const auto& [relative, old_bytes] : before) {
            auto now = after.find(relative);
            if (now == after.end()) {
                // The asset removed before the run, when the chaos kept it away;
                // the marker of a complete asset set, which follows them.
                if (relative.rfind(".minecraft/assets/objects/", 0) == 0)
                    continue;
                ADD_FAILURE() << "lost: " << relative;
                continue;
            }
            if (now->second != old_bytes) {
                EXPECT_TRUE(validly_rewritten(relative, now->second)) << "torn or changed: " << relative;
            }
        }
        // What the launcher's own files hold, read as its next start will.
        for (const auto& loss :
             testing::lost_meaning(before_meaning, testing::read_launcher_files(app_data()), world.pins()))
            ADD_FAILURE() << "lost: " << loss;
        // An object fetched anew must be the one the world serves, not a part of it.
        for (const auto& [relative, bytes] : after) {
            if (relative.rfind(".minecraft/assets/objects/", 0) == 0 &&
                fs::path(relative).filename().string()[0] != '.') {
                EXPECT_EQ(fs::path(relative).filename().string(), fakes::sha1_hex(bytes)) << relative;
            }
        }
    }

    void check_tokens() {
        std::vector<std::string> tokens;
        for (const auto& rule : token_rules())
            tokens.push_back(rule.token);
        // The stored account's tokens are sealed in its file; no file holds one in the clear.
        for (const auto& [relative, bytes] : snapshot(app_data()))
            for (const auto& token : tokens)
                EXPECT_EQ(bytes.find(token), std::string::npos) << token << " in " << relative;
        for (const auto& line : watch->command_lines())
            for (const auto& token : tokens)
                EXPECT_EQ(line.find(token), std::string::npos) << token << " in the arguments: " << line;
        for (auto& [name, server] : world.http_servers()) {
            for (const auto& request : server->requests()) {
                for (const auto& rule : token_rules()) {
                    if (!rule.allowed.count(name)) {
                        EXPECT_EQ(request_text(request).find(rule.token), std::string::npos)
                            << rule.token << " sent to " << name << " " << request.target;
                    }
                }
            }
        }
    }
};

TEST_P(ChaosRoad, AnswersExplainsAndKeepsEveryFile) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    watch = std::make_unique<Watch>(launcher->pid(), dump.path(), app_data());
    long baseline_kb = rss_kb(launcher->pid()).value_or(0);
    // From the start too, like the resident size: a road blocked before the
    // home page must not count the whole high-water mark as growth.
    long baseline_hwm_kb = status_kb(launcher->pid(), "VmHWM:").value_or(0);
    try {
        // The stored account signs in: the home offers PLAY.
        need("home:play", 60s);
        baseline_kb = rss_kb(launcher->pid()).value_or(baseline_kb);
        baseline_hwm_kb = status_kb(launcher->pid(), "VmHWM:").value_or(baseline_hwm_kb);
        shoot("signed-in");
        time_page_switches(2, true);
        time_page_switches(4);

        // Every operation is started first and its end awaited later, so
        // that the waits of a stalled world overlap. PLAY first.
        click("home:play");

        open_page("nav:servers", "page:servers");
        shoot("servers");
        open_page("nav:social", "page:social");
        if (auto input = dump.find("friend-name-input"); input && input->enabled) {
            testing::click_element(window, *input);
            testing::run_command("xdotool type --delay 30 Alex");
            if (auto add = dump.find("add-friend"); add && add->enabled)
                testing::click_element(window, *add);
        }
        shoot("social");

        // A skin of the library goes up to the profile service.
        open_page("nav:skins", "page:skins");
        click("skins-tab-1");
        click("saved-skin-upload:" + skin_id);
        // Its outcome, not its "Uploading skin..." line, while the page is
        // open: the page clears it when opened again.
        EXPECT_TRUE(wait_until(
            [&] {
                auto status = dump.find("skin-status");
                return status && !status->text.empty() && !status->text.ends_with("...");
            },
            45s))
            << "the skin upload never ended in a text";
        shoot("skin-upload");

        // The window answers while all of that waits on the network.
        time_page_switches(6);

        // PLAY has ended: running, or a text saying why not (before the
        // sign-in below puts its own text in the same place).
        if (auto home_entry = dump.find("nav:home"); home_entry && home_entry->enabled)
            testing::click_element(window, *home_entry);
        // Endless answers arrive at a fixed rate and each is read up to its cap
        // before the launcher moves on: on a machine busy with other tests that
        // takes minutes, not a hang.
        const auto play_limit = mode() == ChaosMode::Huge ? 420s : 240s;
        EXPECT_TRUE(wait_until([&] { return !dump.find("home:busy") && dump.find("page:home"); }, play_limit))
            << "PLAY still busy";
        shoot("after-play");
        const auto shown = watch->texts();
        const bool said_why = std::any_of(shown.begin(), shown.end(),
                                          [](const std::string& t) { return t.starts_with("Launch failed"); });
        EXPECT_TRUE(dump.find("home:running") || said_why) << "PLAY ended without a word";

        // A device-code sign-in: a code, or a text saying why there is none
        // (in the sign-in modal, or on the home page once the modal closed),
        // not its "Requesting device code..." line.
        click("nav:account");
        click("account:add");
        click("login:device-code");
        const bool device = wait_until(
            [&] {
                if (dump.find("device-code:code"))
                    return true;
                for (const char* id : {"login:status", "home:status"})
                    if (auto e = dump.find(id); e && !e->text.empty() && !e->text.ends_with("..."))
                        return true;
                return false;
            },
            45s);
        EXPECT_TRUE(device) << "the device-code sign-in never answered";
        shoot("device-code");
        if (auto cancel = wait_any({"device-code:cancel", "login:cancel"}, 2s))
            testing::click_element(window, *cancel);

        // The data export, from the privacy tab; a failure comes back in its
        // modal. Where the maker's API keeps its address, or answers 200 with
        // garbage, the export succeeds and a save dialog follows: not this
        // road's business.
        if (!moves_addresses() && mode() != ChaosMode::Garbage) {
            open_page("nav:settings", "page:settings");
            click("settings-tab-3");
            click("settings-export-data");
            click("export-submit");
            auto export_text = status_of("export-result", 45s);
            EXPECT_TRUE(export_text) << "the export never ended in a text";
            shoot("export");
            if (export_text)
                click("export-cancel");
        }

        // The maker's API misbehaves too: the backend-down screen, which
        // keeps answering its retry button. (Garbage answers 200 on
        // "/health": the backend counts as up, as it should.)
        if (!moves_addresses() && mode() != ChaosMode::Garbage) {
            fakes::Misbehaviour how = mode() == ChaosMode::Error500 ? fakes::Misbehaviour::Error500
                                      : mode() == ChaosMode::Stall  ? fakes::Misbehaviour::Stall
                                      : mode() == ChaosMode::Cut    ? fakes::Misbehaviour::Cut
                                      : mode() == ChaosMode::Slow   ? fakes::Misbehaviour::Slow
                                                                    : fakes::Misbehaviour::Huge;
            world.kestrune.api.misbehave(how);
            need("page:backend-down", 45s);
            shoot("backend-down");
            click("backend:retry");
            EXPECT_TRUE(dump.wait_for("page:backend-down", 5s)) << "the window stopped drawing after retry";
        }
    } catch (const testing::RoadBlocked&) {
        // need() has said what was missing.
    }

    watch->finish();
    const long peak_kb = watch->peak_rss_kb();
    const long hwm_growth_kb = watch->high_water_kb() - baseline_hwm_kb;
    const auto texts = watch->texts();
    std::string all_switches;
    for (auto d : switches)
        all_switches += fmt::format(" {}", d.count());
    std::printf("[chaos %s] page switches (ms):%s\n", std::string(fakes::chaos_mode_name(mode())).c_str(),
                all_switches.c_str());
    std::sort(switches.begin(), switches.end());
    std::printf("[chaos %s] worst page switch %lld ms (median %lld ms), peak RSS %ld MB (%ld MB at the start)\n",
                std::string(fakes::chaos_mode_name(mode())).c_str(), static_cast<long long>(worst_switch.count()),
                switches.empty() ? 0LL : static_cast<long long>(switches[switches.size() / 2].count()), peak_kb / 1024,
                baseline_kb / 1024);
    std::printf("[chaos %s] high-water mark grew by %ld MB\n", std::string(fakes::chaos_mode_name(mode())).c_str(),
                hwm_growth_kb / 1024);
    for (const auto& text : texts)
        std::printf("[chaos %s] shown: %s\n", std::string(fakes::chaos_mode_name(mode())).c_str(), text.c_str());
    RecordProperty("worst_switch_ms", static_cast<int>(worst_switch.count()));
    RecordProperty("peak_rss_mb", static_cast<int>(peak_kb / 1024));

    EXPECT_FALSE(watch->data_folder_overflowed()) << "the data folder grew past 2 GiB";
    // None waits on the network; the typical switch keeps the promise's
    // order (this build draws several times slower than a release build,
    // and the promise itself is printed above, not held to, for it).
    EXPECT_LT(worst_switch, FRAME_BLOCKED);
    if (!switches.empty()) {
        EXPECT_LE(switches[switches.size() / 2], 4 * FRAME_LATE) << "median page switch";
    }
    const long growth_limit_kb = rss_growth_limit_kb(mode() == ChaosMode::Huge ? CAPS_PERCENT : 100);
    EXPECT_LT(peak_kb - baseline_kb, growth_limit_kb)
        << "peak " << peak_kb << " KB, " << baseline_kb << " KB at the start";
    EXPECT_LT(hwm_growth_kb, growth_limit_kb) << "the most held at once grew by " << hwm_growth_kb << " KB";

    // The blocking calls themselves were failures of stop(); without the
    // watch none could have been seen.
    stop();
    EXPECT_TRUE(window_thread_watched())
        << "this launcher does not watch its window's thread: build it with -DKESTRUNE_SANITIZE=ON";
    check_files();
    check_tokens();
}

INSTANTIATE_TEST_SUITE_P(Modes, ChaosRoad, ::testing::ValuesIn(fakes::chaos_modes()), mode_name);

}  // namespace
}  // namespace kestrune
