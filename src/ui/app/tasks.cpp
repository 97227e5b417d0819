#include "ui/app/tasks.hpp"

#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "microsoft_auth/migration.hpp"
#include "updater/updater.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// sign-in

Task refresh_auth_task(std::string name, std::string uuid, std::string refresh_token, ServicesRef services) {
    return Task::job(
        std::move(name),
        [uuid = std::move(uuid), token = std::move(refresh_token), services]() -> AppMessage {
            return msg::AuthCompleted{microsoft_auth::refresh_account(services->endpoints, uuid, token)};
        },
        [](std::string) -> AppMessage { return msg::AuthCompleted{make_error(THREAD_POOL_CRASHED)}; },
        ui::JobKind::Blocking);
}

Task start_legacy_token_task(std::string refresh_token, ServicesRef services) {
    return refresh_auth_task("legacy_token", "", std::move(refresh_token), std::move(services));
}

Task start_startup_auth_task(std::string uuid, std::string refresh_token, ServicesRef services) {
    return refresh_auth_task("startup_auth", std::move(uuid), std::move(refresh_token), std::move(services));
}

Task start_migration_task(ServicesRef services) {
    auto migrate = [services]() -> AppMessage {
        microsoft_auth::migrate_account_tokens(services->endpoints);
        return msg::Noop{};
    };
    return Task::job(
        "migration", migrate, [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// start-up

Task start_window_id_task() {
    return Task::perform(ui::action::QueryWindowId<AppMessage>{
        [](std::optional<std::uint32_t> id) -> AppMessage { return msg::WindowIdReceived{id}; }});
}

Task start_immediate_clock_task() {
    return Task::done(msg::ClockTick{});
}

Task start_update_check_task(ServicesRef services) {
    auto check = [services]() -> AppMessage {
        if (auto newer = check_for_launcher_update(LAUNCHER_VERSION, services->endpoints))
            return msg::UpdateCheckFinished{std::move(*newer)};
        return msg::Noop{};
    };
    return Task::job(
        "update_check", check, [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// window

Task start_window_drag_task() {
    // The runtime's drag without an id moves the main window.
    return Task::perform(ui::action::DragWindow{std::nullopt});
}

}  // namespace kestrune
