// The application core as the runtime sees it: the state record, the message
// set and the four functions of the Elm cycle.
//
// Layout of src/ui/app:
//   messages.hpp        AppMessage: the 146 messages in their fixed order
//   state.hpp           LauncherApp, Services and AppPorts, value functions, list operations
//   update.cpp          update_app: drops stale results, then one handler per message
//   handlers.hpp        handle::on, one overload per message, grouped by file
//   handle_*.cpp        the handlers: signin, launch (with window and timers), social,
//                       settings, skins, servers
//   tasks.hpp/.cpp      start_*_task: the only place jobs are built
//   subscriptions.cpp   app_subscription and the window-event mapping
//   startup.cpp         new_app / build_app and the start-up batch
//   ports.cpp           the real AppPorts and Services
//   input_glue.hpp      control values to messages, for the views
//   app_styles.hpp      the styles that read the state
//   view.cpp, main_window.cpp   the root view and the window
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/app/messages.hpp"
#include "ui/app/state.hpp"
#include "ui/kit/element.hpp"
#include "ui/runtime/frame.hpp"
#include "ui/runtime/subscription.hpp"
#include "ui/runtime/task.hpp"

namespace kestrune {

using Task = ui::Task<AppMessage>;
using Subscriptions = ui::Subscriptions<AppMessage>;
using Element = ui::kit::Element<AppMessage>;

// What build_app starts from besides the files of the data folder.
struct StartupInputs {
    std::vector<std::string> args;  // the command line, program path first
    std::uint64_t total_memory_bytes = 0;
    ServicesRef services;
};

// The state and the start-up batch. Reads the settings, the accounts, the
// skin library, the recent servers and the crash file; never fails.
std::pair<LauncherApp, Task> build_app(StartupInputs inputs);
// "--debug-loading" among the arguments (the program path included): every
// sign-in result is then held back and the spinner keeps turning.
bool has_debug_loading_flag(const std::vector<std::string>& args);

// build_app with this process's command line, the machine's memory and the
// production services.
std::pair<LauncherApp, Task> new_app();

Task update_app(LauncherApp& app, AppMessage message);
Subscriptions app_subscription(const LauncherApp& app);
Element view(const LauncherApp& app);

// The window events the application listens to.
std::optional<AppMessage> map_window_event(const ui::WindowEvent& event);

// The "social" subscription's source: each event of the channel becomes
// SocialEventReceived, a closed channel Noop. Made once, by build_app.
std::shared_ptr<ui::EventStream<AppMessage>> make_social_stream(std::shared_ptr<SocialEventChannel> channel);

// Whether update_app drops `message` before any handler sees it: an
// account-bound result of an earlier account epoch, or a social event of a
// connection that is no longer the current account's current one.
bool is_stale(const LauncherApp& app, const AppMessage& message);

// MemTotal of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t total_memory_bytes();
std::uint64_t parse_meminfo_total(std::string_view meminfo);

}  // namespace kestrune
