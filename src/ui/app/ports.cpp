// The real effects and services of a running launcher.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <system_error>

#include "common/fs.hpp"
#include "common/game_end.hpp"
#include "logger/logger.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop.hpp"
#include "platform/process_control.hpp"
#include "strings/utf8.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/app/state.hpp"
#include "ui/tray/tray.hpp"
#include "updater/updater.hpp"

namespace kestrune {

namespace {

// Why the data folder could not keep a report is the agent's error text: a
// line or so, never what a planted file makes it.
constexpr std::size_t NOT_KEPT_MAX_BYTES = 1024;

CrashFileRead take_crash_file(const std::filesystem::path& path) {
    // Read without waiting and bounded (the agent's report is a few hundred
    // KiB), before the first frame too: a FIFO or a huge file at the name is
    // left unread, never waited on or held whole.
    FileRefusal why = FileRefusal::None;
    auto text = read_small_file(path, PENDING_CRASH_MAX_BYTES, why);
    if (!text && why == FileRefusal::Missing) {
        // A link that leads nowhere still holds the name the agent needs.
        std::error_code ec;
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::symlink)
            return {};
    }
    if (!text) {
        // The agent puts its report in place only where none stands: what
        // cannot be read here would hold the name, and the next crash, for good.
        auto aside = move_aside(path);
        if (aside)
            log("WARN", fmt::format("[Crash] Moved the unreadable crash report aside to {} ({})", aside->string(),
                                    text.error()));
        else if (first_notice(path.string()))
            log("WARN", fmt::format("[Crash] {}; {}", text.error(), aside.error()));
        return {CrashFileState::Unreadable, {}};
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a failed delete is tried again next time
    nlohmann::json report = nlohmann::json::parse(*text, nullptr, false);
    if (report.is_discarded())
        return {CrashFileState::NotJson, {}};
    CrashFileRead read{CrashFileState::Read, {}};
    if (report.is_object()) {
        if (auto it = report.find("title"); it != report.end() && it->is_string())
            read.crash.title = it->get<std::string>();
        if (auto it = report.find("log"); it != report.end() && it->is_string())
            read.crash.log = it->get<std::string>();
        if (auto it = report.find("pid"); it != report.end() && it->is_number_unsigned() &&
                                          it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
            read.crash.pid = static_cast<std::uint32_t>(it->get<std::uint64_t>());
        // Seconds since the epoch; past the year 2200 it is no start time
        // (and would not fit the clock's nanoseconds).
        constexpr std::uint64_t LATEST_START = 7'258'118'400;
        if (auto it = report.find("start_time");
            it != report.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= LATEST_START)
            read.crash.started = static_cast<std::int64_t>(it->get<std::uint64_t>());
        if (auto it = report.find("not_kept"); it != report.end() && it->is_string())
            read.crash.not_kept = cut_utf8(it->get<std::string>(), NOT_KEPT_MAX_BYTES);
    }
    return read;
}

}  // namespace

CrashFileRead take_pending_crash_file(const std::filesystem::path& data_dir) {
    CrashFileRead read = take_crash_file(data_dir / "pending_crash.json");
    if (read.state != CrashFileState::Absent)
        return read;
    // A report the data folder could not take (a full disk) waits there.
    if (auto fallback = pending_crash_fallback_path(data_dir))
        return take_crash_file(*fallback);
    return read;
}

AppPorts::AppPorts()
    : save_settings([](const LauncherSettings& s) { return store_settings(s); }),
      save_accounts([](const std::vector<Account>& accounts,
                       const std::string& active,
                       const std::optional<std::string>& access_token) {
          std::optional<std::string_view> token;
          if (access_token)
              token = *access_token;
          return store_accounts(accounts, active, token);
      }),
      store_signed_in_account([](const Account& account, const std::string& access_token) {
          return kestrune::store_signed_in_account(account, access_token);
      }),
      set_start_on_boot([](bool on) { return kestrune::set_start_on_boot(on); }),
      take_pending_crash(take_pending_crash_file),
      find_running_game_pid([] { return kestrune::find_running_game_pid(); }),
      is_process_alive([](std::uint32_t pid) { return kestrune::is_process_alive(pid); }),
      kill_process([](std::uint32_t pid) { return kill_game_process(pid); }),
      trim_working_set([] { kestrune::trim_working_set(); }),
      open_url([](const std::string& url) { return kestrune::open_url(url); }),
      hand_over_update(
          [](bool in_app_updater, const std::optional<std::string>& version, const net::Endpoints& endpoints) {
              kestrune::hand_over_update(in_app_updater, version, endpoints);
          }),
      show_notification([](ui::ChatNotification notification) { ui::show_notification(std::move(notification)); }),
      choose_file([](const FileDialogRequest& request) { return show_file_dialog(request); }),
      send_telemetry([](const std::string& uuid,
                        const std::string& token,
                        const LauncherSettings& settings,
                        const net::Endpoints& endpoints) { spawn_telemetry_send(uuid, token, settings, endpoints); }),
      delete_telemetry([](const std::string& uuid, const std::string& token, const net::Endpoints& endpoints) {
          spawn_telemetry_delete(uuid, token, endpoints);
      }),
      now([] { return ui::Clock::now(); }) {}

Services::Services(net::Endpoints endpoints, std::filesystem::path data_dir)
    : endpoints(std::move(endpoints)), data_dir(std::move(data_dir)) {}

LaunchEnvironment Services::launch_environment() const {
    LaunchEnvironment environment;
    environment.endpoints = endpoints;
    environment.pins = pins;
    environment.java_search = java_search;
    environment.companions = companions;
    return environment;
}

SocialConfig Services::social_config() const {
    SocialConfig config = social;
    config.endpoints = endpoints;
    return config;
}

ServicesRef production_services() {
    auto services = std::make_shared<Services>(net::endpoints(), app_data_dir(APP_DIR_NAME));
    services->pins = net::game_file_pins();
    return services;
}

const Services& services_of(const LauncherApp& app) {
    if (!app.services)
        throw std::logic_error("the application state was made without build_app: it has no services");
    return *app.services;
}

bool SocialEventChannel::has_room() const {
    return waiting_.empty() || (waiting_.size() < SOCIAL_EVENTS_WAITING && waiting_bytes_ < SOCIAL_BYTES_WAITING);
}

void SocialEventChannel::deliver(SocialEvent event) {
    std::lock_guard lock(gate_);
    const std::size_t bytes = event.bytes;
    // Sent under the gate, so the weights stay in the channel's order.
    if (!send(std::move(event)))
        return;
    waiting_.push_back(bytes);
    waiting_bytes_ += bytes;
}

void SocialEventChannel::when_room(std::function<void()> resume) {
    {
        std::lock_guard lock(gate_);
        if (!has_room()) {
            resumes_.push_back(std::move(resume));
            return;
        }
    }
    resume();
}

void SocialEventChannel::handled() {
    std::vector<std::function<void()>> resumes;
    {
        std::lock_guard lock(gate_);
        if (waiting_.empty())
            return;
        waiting_bytes_ -= waiting_.front();
        waiting_.pop_front();
        if (has_room())
            resumes.swap(resumes_);
    }
    for (auto& resume : resumes)
        resume();
}

SocialEventSink social_event_sender(const LauncherApp& app) {
    SocialEventSink sink([channel = app.social_events](SocialEvent event) { channel->deliver(std::move(event)); });
    sink.when_room = [channel = app.social_events](std::function<void()> resume) {
        channel->when_room(std::move(resume));
    };
    return sink;
}

}  // namespace kestrune
