// The jobs of the online pages: social commands, players and reports, the
// backend health chain, settings and privacy, skins and capes, the server
// list. Same conventions as tasks.cpp: copies only, one message per job,
// network work as Blocking (a friend list's many fetches as Background),
// waits as Task::after.
//
// Index:
//   social commands      ensure, mark read, open chat, older page, send, accept, decline, dismiss
//   players and reports  lookup, friend request, friend avatar, report
//   backend              check, reconnect, probe, wait, token refresh
//   settings             Java picker, data export
//   skins                current skin, capes, skin file (read and checked), fetch, reset, upload,
//                        cape preview, equip, hide
//   servers              server list
#include <filesystem>
#include <system_error>

#include "common/fs.hpp"
#include "imaging/imaging.hpp"
#include "logger/logger.hpp"
#include "profile/profile.hpp"
#include "server_browser/server_list.hpp"
#include "skin_library/skin_library.hpp"
#include "social/backend.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

namespace {

// A command job: the body queues on the client; nothing comes back.
template <class Body>
Task command_task(const char* name, Body body) {
    // Runs the command body and always answers Noop. The error handler answers Noop as well, so a
    // command that throws ends the same way as one that succeeded. No job kind is passed here, so
    // Task::job's own default applies rather than Blocking or Background.
    return Task::job(
        name,
        [body = std::move(body)]() -> AppMessage {
            // Whatever the body returns is discarded. Only its side effect on the shared client
            // counts.
            body();
            return msg::Noop{};
        },
        [](std::string) -> AppMessage { return msg::Noop{}; });
}

// Shared error handler for jobs whose failure has nothing to tell the page. When friend_request or
// backend_probe throws, the page gets Noop and no PlayerLookedUp or health result.
AppMessage noop_on_error(std::string) {
    return msg::Noop{};
}

// An open dialog on its own thread: M made by `chosen` from the chosen path
// (in the same job), or M without a path when the user cancelled or no
// dialog could be shown (logged).
template <class M, class Chosen>
Task open_dialog_task(const char* name, FileDialogRequest request, ServicesRef services, Chosen chosen) {
    // name is a string literal pointer and services a shared reference, so both are copied.
    // request and chosen are moved into the job. choose_file's answer has three outcomes: an error
    // (no dialog at all), an empty value (the user cancelled), or a path.
    auto pick = [name, request = std::move(request), services, chosen = std::move(chosen)]() -> AppMessage {
        PickedFile picked = services->ports.choose_file(request);
        // The dialog itself could not be shown. The log line names the job, so the failing picker
        // can be told apart from the others.
        if (!picked) {
            log("WARN", std::string("No file dialog could be shown (") + name + "): " + picked.error());
            // Starts as the same message a cancel produces, with no path. Only the chooser fields
            // are added below.
            M failed{std::nullopt};
            // Where the page can say why nothing appeared, it is told.
            if constexpr (requires { failed.chooser_failure; }) {
                // An error text that begins with NO_FILE_DIALOG is reported as Missing. Every
                // other error text is reported as Failed. The full text is kept next to it either
                // way.
                failed.chooser_failure =
                    picked.error().starts_with(NO_FILE_DIALOG) ? HelperFailure::Missing : HelperFailure::Failed;
                failed.chooser_error = picked.error();
            }
            return failed;
        }
        // A cancel is neither logged nor marked as a chooser failure.
        if (!*picked)
            return M{std::nullopt};
        // The path becomes a string before chosen sees it. chosen runs inside this job, so any
        // file reading it does stays off the window's thread.
        return chosen((*picked)->string());
    };
    // If anything in pick throws, including chosen, the message carries no path and no chooser
    // fields. The job runs as Blocking.
    return Task::job(
        name, pick, [](std::string) -> AppMessage { return M{std::nullopt}; }, ui::JobKind::Blocking);
}

// For pickers that need only the path: the message is built from the path string alone, with no
// reading step.
template <class M>
Task open_dialog_task(const char* name, FileDialogRequest request, ServicesRef services) {
    return open_dialog_task<M>(name, std::move(request), std::move(services),
                               [](std::string path) { return M{std::move(path)}; });
}

// The chosen skin file, read and checked in the dialog's job.
msg::SkinFileSelected read_chosen_skin(std::string path) {
    // The file is read through path before path is moved into the message on the next line.
    // Swapping these two lines would read from a moved-from string.
    SkinFile file = read_skin_file(path);
    msg::SkinFileSelected chosen{std::move(path)};
    // All four fields are copied as read_skin_file left them, whether or not it set a refusal.
    chosen.png = std::move(file.png);
    chosen.refusal = file.refusal;
    chosen.width = file.width;
    chosen.height = file.height;
    return chosen;
}

}  // namespace

// ---------------------------------------------------------------------------
// social commands

Task start_ensure_social_task(SocialClientHandle client,
                              SocialEventSink sink,
                              std::string uuid,
                              std::string access_token,
                              ServicesRef services) {
    // social_config() is read when the job runs, not when the task is created. A connect therefore
    // uses the settings current at that moment.
    return command_task("ensure_social", [client = std::move(client), sink = std::move(sink), uuid = std::move(uuid),
                                          token = std::move(access_token), services] {
        ensure_social_connected(client, services->social_config(), uuid, token, sink);
    });
}

Task start_mark_read_task(SocialClientHandle client, std::string friend_uuid) {
    // The friend's uuid is moved into the job. The client handle is what the command is queued on.
    return command_task("mark_read", [client = std::move(client), friend_uuid = std::move(friend_uuid)] {
        send_mark_read(client, friend_uuid);
    });
}

Task start_open_chat_task(SocialClientHandle client, std::string friend_uuid) {
    // The history request is queued on the client here; no page of messages comes back through
    // this job.
    return command_task("open_chat", [client = std::move(client), friend_uuid = std::move(friend_uuid)] {
        open_chat(client, friend_uuid);
    });
}

Task start_older_messages_task(SocialClientHandle client, std::string friend_uuid, std::string cursor) {
    // The cursor is passed through unchanged. This job never reads or checks it.
    return command_task("older_messages",
                        [client = std::move(client), friend_uuid = std::move(friend_uuid), cursor = std::move(cursor)] {
                            fetch_older_messages(client, friend_uuid, cursor);
                        });
}

Task start_send_chat_task(SocialClientHandle client, std::string receiver_uuid, std::string content) {
    // The content is queued exactly as given. It is not trimmed or checked here.
    return command_task("send_chat", [client = std::move(client), receiver = std::move(receiver_uuid),
                                      content = std::move(content)] { send_chat_message(client, receiver, content); });
}

Task start_accept_friend_task(SocialClientHandle client, std::string friendship_id) {
    // Accepting is keyed by the friendship id.
    return command_task("accept_friend", [client = std::move(client), id = std::move(friendship_id)] {
        send_accept_friend(client, id);
    });
}

Task start_decline_friend_task(SocialClientHandle client, std::string friend_uuid) {
    // Declining is sent as a cancel of the request, keyed by the friend's uuid rather than by a
    // friendship id as accepting is.
    return command_task("decline_friend", [client = std::move(client), uuid = std::move(friend_uuid)] {
        send_cancel_friend_request(client, uuid);
    });
}

Task start_dismiss_alert_task(SocialClientHandle client, std::string alert_id) {
    // The alert id is moved in and queued as it stands.
    return command_task("dismiss_alert",
                        [client = std::move(client), id = std::move(alert_id)] { send_dismiss_alert(client, id); });
}

// ---------------------------------------------------------------------------
// players and reports

Task start_lookup_player_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services) {
    // uuid is copied rather than moved because the error handler below needs its own copy. The job
    // runs on the Background lane, since a friend list starts many of these.
    auto lookup = [uuid, account_epoch, services]() -> AppMessage {
        auto found = lookup_player_name(uuid, services->endpoints);
        // When no player is found, the answer keeps the uuid and epoch with no name. That is the
        // same message the error handler sends, so the page cannot tell a failed lookup from an
        // unknown player.
        if (!found)
            return msg::PlayerLookedUp{uuid, std::nullopt, account_epoch};
        return msg::PlayerLookedUp{uuid, std::move(found->name), account_epoch};
    };
    return Task::job(
        "lookup_player", lookup,
        [uuid, account_epoch](std::string) -> AppMessage {
            return msg::PlayerLookedUp{uuid, std::nullopt, account_epoch};
        },
        ui::JobKind::Background);
}

Task start_friend_request_task(std::string name,
                               SocialClientHandle client,
                               std::uint64_t account_epoch,
                               ServicesRef services) {
    // The answer's uuid and name come from what send_friend_request_by_name returns, not from the
    // typed name.
    auto request = [name = std::move(name), client = std::move(client), account_epoch, services]() -> AppMessage {
        PlayerLookup target = send_friend_request_by_name(name, client, services->endpoints);
        return msg::PlayerLookedUp{std::move(target.uuid), std::move(target.name), account_epoch};
    };
    // Blocking, unlike the Background lookups. If it throws, noop_on_error means no PlayerLookedUp
    // arrives at all.
    return Task::job("friend_request", request, noop_on_error, ui::JobKind::Blocking);
}

Task start_friend_avatar_task(std::string uuid, std::string name, std::uint64_t account_epoch, ServicesRef services) {
    // uuid is copied for the error handler; name is needed only here, so it is moved.
    auto fetch = [uuid, name = std::move(name), account_epoch, services]() -> AppMessage {
        auto avatar = fetch_friend_avatar(uuid, name, services->endpoints, services->data_dir);
        // Checked here, off the window's thread: a head far larger than a
        // head is refused by its header, a larger one arrives at a head's size.
        auto head = avatar ? imaging::picture_bytes(avatar->png, imaging::PictureKind::Head)
                           : make_error("no head");
        // A missing avatar and a refused picture both arrive here as errors. Both give an
        // AvatarLoaded without an image, and the error text is dropped.
        if (!head)
            return msg::AvatarLoaded{uuid, std::nullopt, account_epoch};
        // Only bytes that passed the Head check reach the message.
        return msg::AvatarLoaded{uuid, std::move(*head), account_epoch};
    };
    return Task::job(
        "friend_avatar", fetch,
        [uuid, account_epoch](std::string) -> AppMessage {
            return msg::AvatarLoaded{uuid, std::nullopt, account_epoch};
        },
        ui::JobKind::Background);
}

Task start_report_task(ReportRequest report, ServicesRef services) {
    // The report's Result, success or error text, goes into ReportResult unchanged.
    return Task::attempt<std::string>(
        "report", [report = std::move(report), services] { return submit_report(report, services->endpoints); },
        [](Result<std::string> result) -> AppMessage { return msg::ReportResult{std::move(result)}; },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// backend

Task start_check_backend_task(std::uint64_t round, ServicesRef services) {
    return Task::job(
        "check_backend",
        [round, services]() -> AppMessage {
            // round is carried into the answer so the result can be matched to the chain round
            // that asked for it.
            return msg::BackendHealthResult{check_backend_task(services->social_config()), round};
        },
        [round](std::string) -> AppMessage {
            // A thrown exception is reported as the backend being down, still for the same round.
            return msg::BackendHealthResult{false, round};
        },
        ui::JobKind::Blocking);
}

Task start_reconnect_social_task(SocialClientHandle client,
                                 SocialEventSink sink,
                                 std::string uuid,
                                 std::string access_token,
                                 std::uint64_t round,
                                 ServicesRef services) {
    auto reconnect = [client = std::move(client), sink = std::move(sink), uuid = std::move(uuid),
                      token = std::move(access_token), round, services]() -> AppMessage {
        // reconnect_social_if_needed's return value is used directly as the health flag of the
        // answer.
        return msg::BackendHealthResult{
            reconnect_social_if_needed(client, services->social_config(), uuid, token, sink), round};
    };
    return Task::job(
        "reconnect_social", reconnect,
        [round](std::string) -> AppMessage {
            // As in check_backend, a failure counts as the backend being down for this round.
            return msg::BackendHealthResult{false, round};
        },
        ui::JobKind::Blocking);
}

Task start_backend_probe_task(SocialClientHandle client, bool offline_at_tick, bool signed_in, ServicesRef services) {
    auto probe = [client = std::move(client), offline_at_tick, signed_in, services]() -> AppMessage {
        // offline_at_tick and signed_in are the values from when the task was created, not read
        // again when the job runs.
        switch (probe_backend(client, services->social_config(), offline_at_tick, signed_in)) {
            case ProbeResult::CheckBackend:
                // This CheckBackend carries no round, unlike the one start_backend_wait_task
                // produces.
                return msg::CheckBackend{};
            case ProbeResult::BackendUp:
                return msg::BackendHealthResult{true};
            case ProbeResult::BackendDown:
                return msg::BackendHealthResult{false};
            case ProbeResult::Noop:
                // Noop falls through to the shared return below. Any value outside the four named
                // cases also ends up there.
                break;
        }
        return msg::Noop{};
    };
    return Task::job("backend_probe", probe, noop_on_error, ui::JobKind::Blocking);
}

Task start_backend_wait_task(std::chrono::milliseconds delay, std::uint64_t round) {
    // The message is already built and is only delivered once delay has passed. For example, 500
    // ms gives CheckBackend{round} half a second later.
    return Task::after(delay, msg::CheckBackend{round});
}

Task start_token_refresh_task(std::string uuid, std::string refresh_token, ServicesRef services) {
    return Task::job(
        "token_refresh",
        [uuid, token = std::move(refresh_token), services]() -> AppMessage {
            // The result is paired with uuid so the token can be applied to the account it was
            // asked for.
            return msg::TokenRefreshed{refresh_token_for_social(services->endpoints, uuid, token), uuid};
        },
        [uuid](std::string) -> AppMessage {
            // A thrown exception becomes a TokenRefreshed error with THREAD_POOL_CRASHED, still
            // for the same uuid.
            return msg::TokenRefreshed{make_error(THREAD_POOL_CRASHED), uuid};
        },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// settings

// Any file: on Linux the program is "java", and the launch checks it.
Task start_java_picker_task(ServicesRef services) {
    // The filter accepts any extension. The path alone becomes the message; nothing is read or
    // checked here.
    return open_dialog_task<msg::JavaPathPicked>(
        "java_picker", FileDialogRequest{false, "", {{"Executable", {ANY_EXTENSION}}}}, std::move(services));
}

Task start_export_task(std::string uuid,
                       std::string access_token,
                       std::string failure_text,
                       DataExportOptions options,
                       ServicesRef services) {
    // failure_text is copied rather than moved because the error handler needs it too. choose_file
    // is handed to export_user_data, so the save dialog opens inside this Blocking job.
    auto run = [uuid = std::move(uuid), token = std::move(access_token), failure_text, options,
                services]() -> AppMessage {
        return msg::ExportFinished{
            export_user_data(uuid, token, failure_text, options, services->endpoints, services->ports.choose_file)};
    };
    return Task::job(
        "export", run, [failure_text](std::string) -> AppMessage { return msg::ExportFinished{failure_text}; },
        ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// skins

Task start_current_skin_task(std::string player_name, std::uint64_t account_epoch, ServicesRef services) {
    auto download = [name = std::move(player_name), account_epoch, services]() -> AppMessage {
        auto skin = download_player_skin(name, services->endpoints);
        // A download error is collapsed into "no skin". Its text does not reach the page.
        if (!skin)
            return msg::CurrentSkinLoaded{std::nullopt, account_epoch};
        return msg::CurrentSkinLoaded{std::move(*skin), account_epoch};
    };
    return Task::job(
        "current_skin", download,
        [account_epoch](std::string) -> AppMessage {
            return msg::CurrentSkinLoaded{std::nullopt, account_epoch};
        },
        ui::JobKind::Blocking);
}

Task start_capes_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services) {
    // The whole Result, profile or error, reaches CapesLoaded stamped with the epoch.
    return Task::attempt<MojangProfile>(
        "capes", [token = std::move(access_token), services] { return fetch_game_profile(token, services->endpoints); },
        [account_epoch](Result<MojangProfile> profile) -> AppMessage {
            return msg::CapesLoaded{std::move(profile), account_epoch};
        },
        ui::JobKind::Blocking);
}

Task start_skin_file_task(ServicesRef services) {
    // read_chosen_skin is the chosen step, so the PNG is read and checked in the dialog's own job.
    return open_dialog_task<msg::SkinFileSelected>(
        "skin_file", FileDialogRequest{false, "Select Minecraft Skin", {{"Minecraft Skin PNG", {"png"}}}},
        std::move(services), read_chosen_skin);
}

Task start_fetch_skin_task(std::string player_name, ServicesRef services) {
    // There is no epoch here: the skin belongs to any named player, not to the signed-in account.
    return Task::attempt<Bytes>(
        "fetch_skin",
        [name = std::move(player_name), services] { return download_player_skin(name, services->endpoints); },
        [](Result<Bytes> skin) -> AppMessage { return msg::SkinFetched{std::move(skin)}; }, ui::JobKind::Blocking);
}

namespace {

// A change to the account's profile whose result is only done or an error
// text, for the account it was made for.
template <class M, class Work>
Task status_task(const char* name, std::uint64_t account_epoch, Work work) {
    // work()'s result becomes M's first field. A thrown exception has its text wrapped by
    // make_error into that same field, with the same epoch.
    return Task::job(
        name,
        [work = std::move(work), account_epoch]() -> AppMessage {
            return M{work(), account_epoch};
        },
        [account_epoch](std::string error) -> AppMessage {
            return M{make_error(std::move(error)), account_epoch};
        },
        ui::JobKind::Blocking);
}

}  // namespace

Task start_reset_skin_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services) {
    // The token is moved into the work, and services is copied for its endpoints.
    return status_task<msg::SkinResetResult>("reset_skin", account_epoch, [token = std::move(access_token), services] {
        return reset_skin(token, services->endpoints);
    });
}

Task start_upload_skin_task(std::string access_token,
                            Bytes png,
                            bool slim,
                            std::uint64_t account_epoch,
                            ServicesRef services) {
    // The PNG bytes are moved into the job. slim is passed through as given.
    return status_task<msg::SkinUploadResult>("upload_skin", account_epoch,
                                              [token = std::move(access_token), png = std::move(png), slim, services] {
                                                  return upload_skin(token, png, slim, services->endpoints);
                                              });
}

Task start_cape_preview_task(std::string cape_id, std::string texture_url, std::uint64_t account_epoch) {
    // cape_id is copied here, not moved, because it is moved into the error handler further down.
    // The reply uses the id that fetch_cape_preview returns. The job needs no services; only the
    // texture URL is fetched.
    auto fetch = [id = cape_id, url = std::move(texture_url), account_epoch]() -> AppMessage {
        CapePreview preview = fetch_cape_preview(id, url);
        return msg::CapePreviewLoaded{std::move(preview.cape_id), std::move(preview.preview), account_epoch};
    };
    return Task::job(
        "cape_preview", fetch,
        [id = std::move(cape_id), account_epoch](std::string) -> AppMessage {
            // On failure the reply keeps the requested id with no preview, so the page still knows
            // which cape it was.
            return msg::CapePreviewLoaded{id, std::nullopt, account_epoch};
        },
        ui::JobKind::Blocking);
}

Task start_equip_cape_task(std::string access_token,
                           std::string cape_id,
                           std::uint64_t account_epoch,
                           ServicesRef services) {
    return Task::attempt<std::string>(
        "equip_cape",
        [token = std::move(access_token), id = std::move(cape_id), services] {
            // The token and the cape id are moved into the job, along with a copy of services.
            return equip_cape(token, id, services->endpoints);
        },
        [account_epoch](Result<std::string> result) -> AppMessage {
            return msg::CapeEquipResult{std::move(result), account_epoch};
        },
        ui::JobKind::Blocking);
}

Task start_hide_cape_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services) {
    // Built the same way as reset_skin: only done or an error text, stamped with the epoch.
    return status_task<msg::CapeUnequipResult>("hide_cape", account_epoch, [token = std::move(access_token), services] {
        return hide_cape(token, services->endpoints);
    });
}

// ---------------------------------------------------------------------------
// servers

Task start_server_list_task(ServicesRef services) {
    // The list's Result goes to ServersLoaded unchanged, whether it holds servers or an error.
    return Task::attempt<std::vector<VuvadServer>>(
        "server_list", [services] { return fetch_server_list(services->endpoints); },
        [](Result<std::vector<VuvadServer>> servers) -> AppMessage { return msg::ServersLoaded{std::move(servers)}; },
        ui::JobKind::Blocking);
}

}  // namespace kestrune
