#include "ui/app/tasks.hpp"

#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "microsoft_auth/migration.hpp"
#include "moderation/moderation.hpp"
#include "policy/policy.hpp"
#include "profile/profile.hpp"
#include "social/backend.hpp"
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
// accounts

Task start_avatar_task(std::string uuid, std::string name, ServicesRef services) {
    auto fetch = [uuid = std::move(uuid), name = std::move(name), services]() -> AppMessage {
        auto avatar = fetch_avatar(uuid, name, services->endpoints, services->data_dir);
        if (!avatar)
            return msg::ProfileLoaded{std::nullopt};
        return msg::ProfileLoaded{std::pair<std::string, Bytes>{std::move(avatar->uuid), std::move(avatar->png)}};
    };
    return Task::job(
        "avatar", fetch, [](std::string) -> AppMessage { return msg::ProfileLoaded{std::nullopt}; },
        ui::JobKind::Blocking);
}

Task start_ban_status_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services) {
    return Task::attempt<PlayerBanInfo>(
        "ban_status", [uuid = std::move(uuid), services] { return fetch_ban_status(uuid, services->endpoints); },
        [account_epoch](Result<PlayerBanInfo> result) -> AppMessage {
            return msg::BanStatusLoaded{std::move(result), account_epoch};
        },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// social

Task start_social_connect_task(SocialClientHandle client,
                               SocialEventSink sink,
                               std::string uuid,
                               std::string access_token,
                               ServicesRef services) {
    // connect only starts the connection on the networking thread: quick.
    auto connect = [client = std::move(client), sink = std::move(sink), uuid = std::move(uuid),
                    token = std::move(access_token), services]() -> AppMessage {
        connect_social(client, services->social_config(), uuid, token, sink);
        return msg::Noop{};
    };
    return Task::job("social_connect", connect, [](std::string) -> AppMessage { return msg::Noop{}; });
}

Task start_health_probe_task(ServicesRef services) {
    auto probe = [services]() -> AppMessage {
        return msg::BackendHealthResult{check_backend_task(services->social_config())};
    };
    return Task::job(
        "health_probe", probe, [](std::string) -> AppMessage { return msg::BackendHealthResult{false}; },
        ui::JobKind::Blocking);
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

namespace {

template <class M>
Task policy_version_task(const char* name, PolicyDocument document, ServicesRef services) {
    return Task::attempt<std::int32_t>(
        name, [document, services] { return fetch_policy_version(document, services->endpoints); },
        [](Result<std::int32_t> version) -> AppMessage { return M{std::move(version)}; }, ui::JobKind::Blocking);
}

}  // namespace

Task start_privacy_version_task(ServicesRef services) {
    return policy_version_task<msg::PrivacyVersionLoaded>("privacy_version", PolicyDocument::Privacy,
                                                          std::move(services));
}

Task start_tos_version_task(ServicesRef services) {
    return policy_version_task<msg::TosVersionLoaded>("tos_version", PolicyDocument::Terms, std::move(services));
}

// ---------------------------------------------------------------------------
// window

Task start_window_drag_task() {
    // The runtime's drag without an id moves the main window.
    return Task::perform(ui::action::DragWindow{std::nullopt});
}

}  // namespace kestrune
