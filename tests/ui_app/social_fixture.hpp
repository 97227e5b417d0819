// What the social handling tests share: a signed-in app, the social
// connection's frames and events, the console lines of the social client.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "fakes/fake_websocket.hpp"
#include "fakes/health_fakes.hpp"
#include "social/commands.hpp"
#include "ui/app/input_glue.hpp"
#include "ui/app/reports.hpp"
#include "ui/app/tasks.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune::social_fixture {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

// The fake world's player, so that a refresh there signs in as the same account.
inline const std::string ME = fakes::FAKE_PROFILE_ID;
inline const std::string BEA = "bbbbbbbb-0000-4000-8000-000000000002";
inline const std::string CY = "cccccccc-0000-4000-8000-000000000003";

// Console lines of the social and backend handling, kept instead of printed.
// A connection's own lines come from the network thread.
struct Console {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    Console() {
        set_social_console_writer([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    ~Console() { set_social_console_writer({}); }
    std::vector<std::string> copy() const {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool has(std::string_view part) const {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// Signed in as Alex (ME), with Bea's name known.
// A connection for the commands to go out over: one local fake for the
// whole program (never destroyed: connections may outlive a test).
inline void connect_social(LauncherApp& app) {
    static fakes::FakeWebSocket* server = new fakes::FakeWebSocket();
    SocialConfig config;
    config.endpoints.kestrune_websocket = server->origin();
    config.heartbeat_interval = std::chrono::hours(1);
    config.handshake_timeout = std::chrono::seconds(10);
    app.social_client->connect(config, ME, "acc-me", [](SocialEvent) {});
}

inline LauncherApp signed_in(AppFixture& f, net::Endpoints endpoints = fakes::nowhere_endpoints()) {
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, std::move(endpoints)).first;
    app.current_account = Account{ME, "Alex", "r-me", std::nullopt};
    app.accounts = {*app.current_account};
    app.session = AuthResult{ME, "Alex", "acc-me", "r-me"};
    app.player_names[BEA] = "Bea";
    return app;
}

inline AppMessage event(const LauncherApp& app, decltype(SocialEvent::kind) kind) {
    return msg::SocialEventReceived{SocialEvent{std::move(kind), social_generation(*app.social_client), ME}};
}

inline Task frame(LauncherApp& app, const std::string& json) {
    return update_app(app, event(app, social_event::Message{nlohmann::json::parse(json)}));
}

// A frame handled as the connection delivers it; the name lookups it
// started are added to `lookups`.
inline void handle_frame(LauncherApp& app, nlohmann::json value, std::size_t* lookups = nullptr) {
    Task task = update_app(app, event(app, social_event::Message{std::move(value)}));
    if (lookups) {
        const auto names = task.job_names();
        *lookups += static_cast<std::size_t>(std::count(names.begin(), names.end(), "lookup_player"));
    }
}

inline ChatMessage chat(std::string id, std::string sender, std::string content, bool read = false) {
    return ChatMessage{std::move(id), std::move(sender), std::move(content), "2024-01-01T00:00:00Z", read};
}

// What the jobs of a task answer, run on this thread.
inline std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

// The command texts the jobs queue, read from the client's console lines
// (no connection is needed for that).
inline Names queued_commands(const Task& task) {
    Console console;
    run_jobs(task);
    Names out;
    constexpr std::string_view PREFIX = "[Social] send_message called with: ";
    for (const auto& line : console.copy()) {
        if (line.rfind(PREFIX, 0) == 0)
            out.push_back(line.substr(PREFIX.size()));
    }
    return out;
}

}  // namespace kestrune::social_fixture
