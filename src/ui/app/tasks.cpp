/*
 * Builds the Task values that the app's update hands to the runtime. Each wraps one piece of work
 * (sign-in, account data, the social connection, start-up checks and sweeps, opening links, update
 * handover, game launch, crash upload, force close, skin previews) and turns its outcome into one
 * AppMessage. Most go through Task::job, which takes a work lambda and a failure lambda; the
 * failure lambda gets an error string and still returns a message. Task::attempt instead hands a
 * Result to one mapper, and Task::perform and Task::done need no job at all. Generations, epochs,
 * crash numbers and ids are captured by value and sent back with the result, so the handler can
 * tell a stale answer from a current one.
 */
#include "ui/app/tasks.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/game_end.hpp"
#include "crash_upload/crash_upload.hpp"
#include "imaging/imaging.hpp"
#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "microsoft_auth/device_code.hpp"
#include "microsoft_auth/migration.hpp"
#include "microsoft_auth/web_login.hpp"
#include "moderation/moderation.hpp"
#include "platform/process_control.hpp"
#include "policy/policy.hpp"
#include "profile/profile.hpp"
#include "servers/recent_servers.hpp"
#include "skin_library/skin_library.hpp"
#include "social/backend.hpp"
#include "updater/updater.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// sign-in

namespace {

// Every sign-in and refresh ends in AuthCompleted of its generation; a job
// that fails says so with a fixed text.
Task sign_in_job(std::string name, std::uint64_t generation, std::function<Result<AuthResult>()> work) {
    // The failure lambda ignores the runtime's error text. It keeps only the generation, so a
    // crashed job is still matched to, or dropped by, the same check as a finished one.
    return Task::job(
        std::move(name),
        [work = std::move(work), generation]() -> AppMessage {
            // work() runs on the job's thread, and its Result is passed on whether it holds an
            // account or an error.
            return msg::AuthCompleted{work(), generation};
        },
        [generation](std::string) -> AppMessage {
            return msg::AuthCompleted{make_error(THREAD_POOL_CRASHED), generation};
        },
        ui::JobKind::Blocking);
}

}  // namespace

// Shared by the legacy, start-up, launch and quick-join wrappers below. They differ only in the
// job name, and the legacy one also differs in its empty uuid.
Task refresh_auth_task(std::string name,
                       std::string uuid,
                       std::string refresh_token,
                       std::uint64_t generation,
                       ServicesRef services) {
    return sign_in_job(std::move(name), generation,
                       [uuid = std::move(uuid), token = std::move(refresh_token), services] {
                           // uuid and token were moved into the lambda, so the job owns its copies
                           // once the caller's strings are gone.
                           return microsoft_auth::refresh_account(services->endpoints, uuid, token);
                       });
}

Task start_legacy_token_task(std::string refresh_token, std::uint64_t generation, ServicesRef services) {
    // A legacy token comes with no account id yet, so an empty uuid is passed through to
    // refresh_account.
    return refresh_auth_task("legacy_token", "", std::move(refresh_token), generation, std::move(services));
}

Task start_startup_auth_task(std::string uuid,
                             std::string refresh_token,
                             std::uint64_t generation,
                             ServicesRef services) {
    return refresh_auth_task("startup_auth", std::move(uuid), std::move(refresh_token), generation,
                             std::move(services));
}

Task start_migration_task(ServicesRef services) {
    // The migration's outcome is not reported: success and failure both end in Noop.
    auto migrate = [services]() -> AppMessage {
        microsoft_auth::migrate_account_tokens(services->endpoints);
        return msg::Noop{};
    };
    return Task::job(
        "migration", migrate, [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

Task start_launch_auth_task(std::string uuid,
                            std::string refresh_token,
                            std::uint64_t generation,
                            ServicesRef services) {
    return refresh_auth_task("launch_auth", std::move(uuid), std::move(refresh_token), generation, std::move(services));
}

Task start_quick_join_auth_task(std::string uuid,
                                std::string refresh_token,
                                std::uint64_t generation,
                                ServicesRef services) {
    return refresh_auth_task("quick_join_auth", std::move(uuid), std::move(refresh_token), generation,
                             std::move(services));
}

Task start_switch_auth_task(SocialClientHandle client,
                            std::string uuid,
                            std::string refresh_token,
                            std::uint64_t generation,
                            ServicesRef services) {
    // Unlike the plain refresh, this job first disconnects the old social client and only then
    // refreshes. Both steps run on the job's thread, so the window's thread does not wait on the
    // disconnect.
    return sign_in_job(
        "switch_auth", generation,
        [client = std::move(client), uuid = std::move(uuid), token = std::move(refresh_token), services] {
            // The handler already made the old connection's events stale; without
            // its sender it closes at its next frame.
            disconnect_social(client);
            return microsoft_auth::refresh_account(services->endpoints, uuid, token);
        });
}

Task start_device_code_task(std::uint64_t generation, ServicesRef services) {
    // Not built on sign_in_job, because its answer is DeviceCodeReceived, not AuthCompleted. It
    // follows the same pattern: generation kept and a fixed error on a crash.
    return Task::job(
        "device_code",
        [services, generation]() -> AppMessage {
            return msg::DeviceCodeReceived{microsoft_auth::request_device_code(services->endpoints), generation};
        },
        [generation](std::string) -> AppMessage {
            return msg::DeviceCodeReceived{make_error(THREAD_POOL_CRASHED), generation};
        },
        ui::JobKind::Blocking);
}

Task start_device_poll_task(DeviceCodeInfo info, std::uint64_t generation, ServicesRef services) {
    return sign_in_job("device_poll", generation, [info = std::move(info), services] {
        // The pause between polls comes from services->device_poll_sleep, not from a wait fixed
        // here.
        return microsoft_auth::poll_device_code_token(services->endpoints, info, services->device_poll_sleep);
    });
}

Task start_web_login_task(std::uint64_t generation) {
    // The interactive login needs no services and no account, only the generation captured by
    // sign_in_job.
    return sign_in_job("web_login", generation, [] { return microsoft_auth::run_interactive_login(); });
}

// ---------------------------------------------------------------------------
// accounts

Task start_avatar_task(std::string uuid, std::string name, ServicesRef services) {
    auto fetch = [uuid = std::move(uuid), name = std::move(name), services]() -> AppMessage {
        // The avatar is fetched with the data folder, which the fetch may use as its store.
        auto avatar = fetch_avatar(uuid, name, services->endpoints, services->data_dir);
        // As a friend's head: bounded here, off the window's thread.
        auto head = avatar ? imaging::picture_bytes(avatar->png, imaging::PictureKind::Head) : make_error("no head");
        // A failed fetch is turned into an error before this point, so a missing avatar and a
        // refused head both end in ProfileLoaded without a picture.
        if (!head)
            return msg::ProfileLoaded{std::nullopt};
        // avatar is known to hold a value here, since head succeeds only when it does. The uuid
        // sent back is the fetched avatar's, not the captured one.
        return msg::ProfileLoaded{std::pair<std::string, Bytes>{std::move(avatar->uuid), std::move(*head)}};
    };
    return Task::job(
        "avatar", fetch, [](std::string) -> AppMessage { return msg::ProfileLoaded{std::nullopt}; },
        ui::JobKind::Blocking);
}

Task start_ban_status_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services) {
    // Task::attempt gives the mapper the Result in both cases. So a failed lookup still reaches
    // the handler as BanStatusLoaded, with account_epoch to match it against the account shown
    // now.
    return Task::attempt<PlayerBanInfo>(
        "ban_status", [uuid = std::move(uuid), services] { return fetch_ban_status(uuid, services->endpoints); },
        [account_epoch](Result<PlayerBanInfo> result) -> AppMessage {
            return msg::BanStatusLoaded{std::move(result), account_epoch};
        },
        ui::JobKind::Blocking);
}

Task start_social_disconnect_task(SocialClientHandle client) {
    // No JobKind is given here, unlike the blocking jobs, so the runtime's default kind applies. A
    // failure is answered with Noop like a success.
    return Task::job(
        "social_disconnect",
        [client = std::move(client)]() -> AppMessage {
            disconnect_social(client);
            return msg::Noop{};
        },
        [](std::string) -> AppMessage { return msg::Noop{}; });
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
        // The sink is what the connection reports its events into; the task itself reports nothing
        // but Noop.
        connect_social(client, services->social_config(), uuid, token, sink);
        return msg::Noop{};
    };
    return Task::job("social_connect", connect, [](std::string) -> AppMessage { return msg::Noop{}; });
}

Task start_health_probe_task(ServicesRef services) {
    auto probe = [services]() -> AppMessage {
        // check_backend_task's answer is passed on as is. A crashed probe reports false, the same
        // as an unhealthy backend.
        return msg::BackendHealthResult{check_backend_task(services->social_config())};
    };
    return Task::job(
        "health_probe", probe, [](std::string) -> AppMessage { return msg::BackendHealthResult{false}; },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// start-up

Task start_window_id_task() {
    // A runtime action rather than a job: the answer may carry no id, and that optional is passed
    // on unchanged.
    return Task::perform(ui::action::QueryWindowId<AppMessage>{
        [](std::optional<std::uint32_t> id) -> AppMessage { return msg::WindowIdReceived{id}; }});
}

Task start_immediate_clock_task() {
    // Delivers a ClockTick at once instead of waiting a full second for the clock timer's first
    // tick.
    return Task::done(msg::ClockTick{});
}

Task start_update_check_task(ServicesRef services) {
    auto check = [services]() -> AppMessage {
        // Only a newer version produces UpdateCheckFinished; no update and an error alike end in
        // Noop.
        if (auto newer = check_for_launcher_update(LAUNCHER_VERSION, services->endpoints))
            return msg::UpdateCheckFinished{std::move(*newer)};
        return msg::Noop{};
    };
    return Task::job(
        "update_check", check, [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

namespace {

// M is the message type, built from the fetched Result<std::int32_t>. It lets the privacy and
// terms lookups share one body.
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

namespace {

// The end files of games that have ended and whose crash agent is gone. A
// process that ends while the table is read can make the reading fail: read
// again, and sweep nothing rather than what a running game may need.
int sweep_ended_games_end_files(const std::filesystem::path& data_dir) {
    // At most three readings of the process table are tried. A reading that throws is simply tried
    // again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::uint32_t> in_play;
        try {
            // The table is built with wants_game_end_details and gives the ids of games still in
            // play for this data folder.
            in_play = game_ids_in_play(SystemProcessTable(wants_game_end_details), data_dir);
        } catch (const std::exception&) {
            continue;
        }
        // The predicate marks a pid as still in play; std::binary_search assumes in_play is sorted
        // ascending. The returned count is the number of end files removed.
        return sweep_game_end_files(
            data_dir, [&](std::uint32_t pid) { return std::binary_search(in_play.begin(), in_play.end(), pid); });
    }
    // Three failed readings sweep nothing and report 0, which logs nothing below.
    return 0;
}

}  // namespace

Task start_sweep_temporaries_task(ServicesRef services) {
    auto sweep = [services]() -> AppMessage {
        // The game's folder sits beside the data folder, as app_data_dir puts them.
        const std::filesystem::path game_folder = services->data_dir.parent_path() / ".minecraft";
        std::vector<std::filesystem::path> linked;
        // linked is filled with the folders found to be links, which are logged below. The count
        // is logged only when something was removed.
        if (int removed = remove_stale_download_temporaries(services->data_dir, game_folder, &linked); removed > 0)
            log("DEBUG", fmt::format("[Startup] Removed {} unfinished download(s) of ended launchers", removed));
        for (const auto& folder : linked)
            log("INFO",
                fmt::format("[Startup] {} is a link: left out of the sweep of unfinished downloads", folder.string()));
        if (int removed = sweep_ended_games_end_files(services->data_dir); removed > 0)
            log("DEBUG", fmt::format("[Startup] Removed {} end file(s) of ended games", removed));
        return msg::Noop{};
    };
    // Background kind: nothing waits on the sweep, and both outcomes are Noop.
    return Task::job(
        "sweep_temporaries", sweep, [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Background);
}

Task start_recent_server_icons_task(std::vector<std::pair<std::string, Bytes>> icons) {
    auto decode = [icons = std::move(icons)]() -> AppMessage {
        msg::RecentServerIconsDecoded decoded;
        // Each icon is checked and decoded on its own, so one bad icon costs only that server's
        // picture.
        for (const auto& [ip, png] : icons) {
            // Bounded as every server icon is: a 2 KB file may announce
            // 4096 x 4096, and that picture is refused by its header.
            auto kept = imaging::picture_bytes(png, imaging::PictureKind::ServerIcon);
            // A refused icon is logged with its reason and skipped, so the message may hold fewer
            // icons than were given.
            if (!kept) {
                log("DEBUG", fmt::format("[RecentServers] The icon of {} was left out: {}", ip, kept.error()));
                continue;
            }
            // The bounded bytes are handed to the image handle still encoded, tagged with the same
            // picture kind.
            decoded.icons.emplace_back(
                ip, ui::kit::ImageHandle::from_encoded(std::move(*kept), imaging::PictureKind::ServerIcon));
        }
        return decoded;
    };
    // A crashed job answers with an empty RecentServerIconsDecoded rather than Noop.
    return Task::job(
        "recent_server_icons", std::move(decode),
        [](std::string) -> AppMessage { return msg::RecentServerIconsDecoded{}; }, ui::JobKind::Background);
}

// ---------------------------------------------------------------------------
// window

Task start_window_drag_task() {
    // The runtime's drag without an id moves the main window.
    return Task::perform(ui::action::DragWindow{std::nullopt});
}

Task start_open_url_task(std::string url, ServicesRef services) {
    return Task::job(
        "open_url",
        [url = std::move(url), services]() -> AppMessage {
            // The switch names each UrlOpened case. Only a missing opener is told apart; a non-web
            // address and a plain failure both fall through to the Failed message below.
            switch (services->ports.open_url(url)) {
                case UrlOpened::Yes:
                    return msg::Noop{};
                case UrlOpened::NoOpener:
                    // The url is sent back in the message, so the handler knows which link could
                    // not be opened.
                    return msg::OpenUrl{url, HelperFailure::Missing};
                case UrlOpened::NotAWebAddress:
                case UrlOpened::Failed:
                    break;
            }
            return msg::OpenUrl{url, HelperFailure::Failed};
        },
        [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

Task start_update_handover_task(bool in_app_updater, std::optional<std::string> version, ServicesRef services) {
    return Task::job(
        "update_handover",
        [in_app_updater, version = std::move(version), services]() -> AppMessage {
            // The handover is given the version, if any, and the endpoints, and its outcome is not
            // reported.
            services->ports.hand_over_update(in_app_updater, version, services->endpoints);
            return msg::Noop{};
        },
        [](std::string) -> AppMessage { return msg::Noop{}; }, ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// launch

namespace {

Task launch_job(const char* name,
                LaunchRequest request,
                std::optional<std::string> server,
                ProgressCell progress,
                ServicesRef services) {
    auto launch = [request = std::move(request), server = std::move(server), progress = std::move(progress),
                   services]() -> AppMessage {
        // The callback copies the shared progress cell, so reports made on the launch thread reach
        // the same cell the window reads.
        ProgressCallback report = [progress](const std::string& text, double fraction) {
            progress->report(text, fraction);
        };
        // launch_game fills session_saved through the pointer when it saves the session. It stays
        // empty otherwise, and is sent back beside the result.
        std::optional<Status> session_saved;
        LaunchResult result = launch_game(request.session, request.is_beta, request.settings, report, server,
                                          services->launch_environment(), &session_saved);
        return msg::LaunchFinished{std::move(result), std::move(session_saved)};
    };
    return Task::job(
        name, std::move(launch),
        [](std::string error) -> AppMessage {
            // The runtime's error text is put into LAUNCH_JOB_FAILED, so a crashed launch still
            // ends in LaunchFinished.
            return msg::LaunchFinished{make_error(fmt::format(LAUNCH_JOB_FAILED, error))};
        },
        ui::JobKind::Blocking);
}

}  // namespace

Task start_launch_task(LaunchRequest request, ProgressCell progress, ServicesRef services) {
    // A plain launch joins no server.
    return launch_job("launch", std::move(request), std::nullopt, std::move(progress), std::move(services));
}

Task start_quick_join_task(LaunchRequest request, ProgressCell progress, ServicesRef services) {
    // The server is copied before request is moved in the same call. Argument order is
    // unspecified, so reading request.server inside the call could see a moved-from request.
    std::optional<std::string> server = request.server;
    return launch_job("quick_join", std::move(request), std::move(server), std::move(progress), std::move(services));
}

Task start_crash_upload_task(std::string log, std::string access_token, std::uint64_t crash, ServicesRef services) {
    return Task::job(
        "crash_upload",
        [log = std::move(log), token = std::move(access_token), crash, services]() -> AppMessage {
            // The crash number returns with the result, so the handler can match the upload to the
            // crash it was for.
            return msg::CrashUploadResult{run_crash_upload_job(log, token, services->endpoints), crash};
        },
        [crash](std::string) -> AppMessage {
            return msg::CrashUploadResult{make_error(UPLOAD_JOB_FAILED), crash};
        },
        ui::JobKind::Blocking);
}

Task start_force_close_task(std::uint32_t pid, ServicesRef services) {
    auto stop = [pid, services]() -> AppMessage {
        const AppPorts& ports = services->ports;
        // If kill_process fails, the pid is checked; a process that had already ended also counts
        // as stopped. For example, with the game already gone, kill fails, alive is false, and
        // stopped is true.
        const bool stopped = ports.kill_process(pid) || !ports.is_process_alive(pid);
        return msg::ForceCloseFinished{pid, stopped};
    };
    return Task::job(
        "force_close", std::move(stop),
        [pid](std::string) -> AppMessage {
            // A crashed job reports the pid as not stopped.
            return msg::ForceCloseFinished{pid, false};
        },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// skin library

ui::kit::Pixels library_card_pixels(const imaging::Pixels& preview) {
    // Scaled as the card's image would scale it when drawn, so it looks the same.
    return ui::kit::resize_image(ui::kit::Pixels{preview.width, preview.height, preview.rgba}, LIBRARY_PREVIEW_WIDTH,
                                 LIBRARY_PREVIEW_HEIGHT, false);
}

Task start_skin_preview_task(std::string id, std::string filename, bool slim) {
    // id is copied, not moved, because the failure lambda below also needs it.
    auto render = [id, filename = std::move(filename), slim]() -> AppMessage {
        // Read as a chosen skin file is: a 1 GiB file, a FIFO or a 4096 x 4096
        // picture is refused before it is read or decoded.
        SkinFile file = read_saved_skin_file(filename);
        // A refused file is logged with its reason, and the preview is sent back empty without
        // reading the picture.
        if (file.refusal) {
            log("DEBUG",
                fmt::format("[SkinLibrary] No preview for {}: {}", filename, skin_file_refusal_text(*file.refusal)));
            return msg::SkinPreviewRendered{id, std::nullopt};
        }
        auto preview = render_skin_preview_pixels(file.png, slim);
        // A file that cannot be rendered also gets an empty preview; only a rendered one is scaled
        // to the card's size.
        if (!preview)
            return msg::SkinPreviewRendered{id, std::nullopt};
        return msg::SkinPreviewRendered{id, library_card_pixels(*preview)};
    };
    return Task::job(
        "skin_preview", std::move(render),
        [id](std::string) -> AppMessage {
            return msg::SkinPreviewRendered{id, std::nullopt};
        },
        ui::JobKind::Background);
}

}  // namespace kestrune
