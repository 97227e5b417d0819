// A state made the way the launcher makes it (build_app over the private
// home's data folder), with services that reach only the given fakes and
// ports that record instead of touching the desktop, the process table or
// the telemetry service. File ports stay real: they write into the private
// home.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "fakes/fake_world.hpp"
#include "support/temp_env.hpp"
#include "ui/app/app.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::testing {

struct PortLog {
    std::optional<std::uint32_t> running_game;  // what the process table shows
    int game_lookups = 0;
    std::set<std::uint32_t> alive;
    std::vector<std::uint32_t> killed;
    bool kill_refused = false;  // the id no longer names the game, or the signal failed
    std::vector<std::string> opened_urls;
    UrlOpened open_outcome = UrlOpened::Yes;                                    // what each hand-over ends in
    std::vector<std::pair<bool, std::optional<std::string>>> update_handovers;  // (in-app updater, version)
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::pair<std::string, std::string>> notification_senders;  // (sender, language)
    std::vector<std::string> telemetry_sends;                               // uuids
    std::vector<bool> start_on_boot;
    int poll_sleeps = 0;                         // device-code polls waited for (without waiting)
    std::vector<std::string> telemetry_deletes;  // uuids
    int settings_saves = 0;                      // each still writes the file
    // The file dialogs asked for, and what the user picks in turn (a cancel
    // once none is left).
    std::vector<FileDialogRequest> dialogs;
    std::deque<PickedFile> dialog_answers;
    ui::Clock::time_point now = ui::Clock::time_point(std::chrono::hours(1000));
};

inline std::shared_ptr<Services> recording_services(std::shared_ptr<PortLog> log,
                                                    net::Endpoints endpoints = fakes::nowhere_endpoints()) {
    auto services = std::make_shared<Services>(std::move(endpoints), app_data_dir(APP_DIR_NAME));
    AppPorts& p = services->ports;
    p.find_running_game_pid = [log] {
        ++log->game_lookups;
        return log->running_game;
    };
    p.is_process_alive = [log](std::uint32_t pid) { return log->alive.count(pid) > 0; };
    p.kill_process = [log](std::uint32_t pid) {
        log->killed.push_back(pid);
        return !log->kill_refused;
    };
    p.trim_working_set = [] {};
    p.open_url = [log](const std::string& url) {
        log->opened_urls.push_back(url);
        return log->open_outcome;
    };
    p.hand_over_update = [log](bool in_app, const std::optional<std::string>& version, const net::Endpoints&) {
        log->update_handovers.emplace_back(in_app, version);
    };
    p.show_notification = [log](const ui::ChatNotification& n) {
        log->notifications.emplace_back(n.title, n.body);
        log->notification_senders.emplace_back(n.sender, n.language);
    };
    p.send_telemetry = [log](const std::string& uuid, const std::string&, const LauncherSettings&,
                             const net::Endpoints&) { log->telemetry_sends.push_back(uuid); };
    p.delete_telemetry = [log](const std::string& uuid, const std::string&, const net::Endpoints&) {
        log->telemetry_deletes.push_back(uuid);
    };
    p.save_settings = [log](const LauncherSettings& settings) {
        ++log->settings_saves;
        return store_settings(settings);
    };
    p.choose_file = [log](const FileDialogRequest& request) -> PickedFile {
        log->dialogs.push_back(request);
        if (log->dialog_answers.empty())
            return std::optional<std::filesystem::path>();
        PickedFile answer = std::move(log->dialog_answers.front());
        log->dialog_answers.pop_front();
        return answer;
    };
    p.set_start_on_boot = [log](bool on) -> Status {
        log->start_on_boot.push_back(on);
        return {};
    };
    p.now = [log] { return log->now; };
    services->device_poll_sleep = [log](std::chrono::seconds) { ++log->poll_sleeps; };
    return services;
}

struct AppFixture {
    ScopedHome home;
    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();

    std::pair<LauncherApp, Task> start(std::vector<std::string> args = {"kestrune"},
                                       std::uint64_t memory = 8ULL << 30,
                                       net::Endpoints endpoints = fakes::nowhere_endpoints()) {
        return build_app(StartupInputs{std::move(args), memory, recording_services(log, std::move(endpoints))});
    }
    LauncherApp app() { return start().first; }

    // A runtime's init: the state as at start, with its start-up batch or without.
    std::function<std::pair<LauncherApp, Task>()> init(bool with_batch,
                                                       net::Endpoints endpoints = fakes::nowhere_endpoints()) {
        return [log = log, with_batch, endpoints] {
            auto [app, task] = build_app(StartupInputs{{"kestrune"}, 8ULL << 30, recording_services(log, endpoints)});
            return std::pair<LauncherApp, Task>{std::move(app), with_batch ? std::move(task) : Task::none()};
        };
    }
};

// A runtime host without a window: the window id it answers is 9.
class QuietHost : public ui::Host {
  public:
    void wake() override {}
    void write_clipboard(const std::string&) override {}
    void begin_drag() override {}
    std::optional<std::uint32_t> window_id() const override { return 9; }
    void show_window() override {}
    void hide_window() override {}
    void exit(int) override {}
};

template <class M>
const M* as(const AppMessage& m) {
    return get_if<M>(&m);
}

}  // namespace kestrune::testing
