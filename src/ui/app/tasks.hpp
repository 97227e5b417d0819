// Every job of the application is built here, and only here: a handler calls
// one start_*_task function and returns its task. A job owns copies of what
// it needs (identifiers, tokens, the settings, the shared services), never
// the state, and ends in exactly one message; an exception inside it becomes
// that message's error.
//
// Conventions: the job's name is the task's name without "start_" and
// "_task" (tests assert on it); network and account work runs as Blocking so
// that the start-up batch, with its many seconds of time-outs, never holds
// the small quick lane; the many fetches a friend list starts run as
// Background, so that they never hold up a sign-in or a launch; a wait is
// Task::after, never a job that sleeps. Sign-in jobs carry the generation of
// their sign-in (begin_sign_in) into their message.
//
// Index:
//   sign-in      refresh_auth_task and the start-up refreshes, the refreshes
//                before a launch and after a switch, device code, web sign-in,
//                the migration
//   accounts     avatars, ban status, dropping a logged-out account's connection
//   social       connecting the social client, the backend health probe
//   start-up     window id, the immediate clock, the update check, policy versions,
//                the download trees' stale temporaries, the recent servers' icons
//   window       drag without a known window id, opening links, the update hand-over
//   launch       the game (PLAY and quick join), the crash-log upload, Force Close
//   (tasks_online.cpp)
//   social commands, players and reports, backend health and reconnection,
//   settings and privacy, skins and capes, server browser
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "moderation/moderation.hpp"
#include "policy/policy.hpp"
#include "ui/app/app.hpp"

namespace kestrune {

// What a sign-in job's message carries when the job itself failed.
inline constexpr const char* THREAD_POOL_CRASHED = "Thread pool crashed";

// ---------------------------------------------------------------------------
// sign-in

// refresh_account for a stored account (or, with an empty uuid, a token that
// belongs to no stored account yet), ending in AuthCompleted.
Task refresh_auth_task(std::string name,
                       std::string uuid,
                       std::string refresh_token,
                       std::uint64_t generation,
                       ServicesRef services);

// The old single-account file's token.
Task start_legacy_token_task(std::string refresh_token, std::uint64_t generation, ServicesRef services);
// The active account's refresh at start.
Task start_startup_auth_task(std::string uuid,
                             std::string refresh_token,
                             std::uint64_t generation,
                             ServicesRef services);
// Stored accounts from older versions get their token pair; ends in Noop.
Task start_migration_task(ServicesRef services);
// PLAY, or a quick join, without a session: the shown account's refresh.
// Nothing is launched when it ends; the user presses again.
Task start_launch_auth_task(std::string uuid,
                            std::string refresh_token,
                            std::uint64_t generation,
                            ServicesRef services);
Task start_quick_join_auth_task(std::string uuid,
                                std::string refresh_token,
                                std::uint64_t generation,
                                ServicesRef services);
// A switch: the previous account's social sender is dropped (its connection
// then ends itself), then the chosen account is refreshed.
Task start_switch_auth_task(SocialClientHandle client,
                            std::string uuid,
                            std::string refresh_token,
                            std::uint64_t generation,
                            ServicesRef services);
// A device code to show (DeviceCodeReceived), then the poll that waits for
// the user to approve it elsewhere (AuthCompleted); both of one sign-in.
Task start_device_code_task(std::uint64_t generation, ServicesRef services);
Task start_device_poll_task(DeviceCodeInfo info, std::uint64_t generation, ServicesRef services);
// The web sign-in: this program again as the sign-in window, waited for.
Task start_web_login_task(std::uint64_t generation);

// ---------------------------------------------------------------------------
// accounts

// A stored account's head image: ProfileLoaded, with nothing when none came.
Task start_avatar_task(std::string uuid, std::string name, ServicesRef services);
// The account's ban status, stamped with the epoch it was asked under.
Task start_ban_status_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services);
// A logout of the shown account: its social sender is dropped; Noop.
Task start_social_disconnect_task(SocialClientHandle client);

// ---------------------------------------------------------------------------
// social

// Opens the social connection for the session (replacing any other); Noop.
Task start_social_connect_task(SocialClientHandle client,
                               SocialEventSink sink,
                               std::string uuid,
                               std::string access_token,
                               ServicesRef services);
// Whether the backend answers: BackendHealthResult.
Task start_health_probe_task(ServicesRef services);

// ---------------------------------------------------------------------------
// start-up

// Asks the runtime for the main window's id (WindowIdReceived).
Task start_window_id_task();
// A clock tick at once, so that the game watch and the crash file are looked
// at before the first second has passed.
Task start_immediate_clock_task();
// UpdateCheckFinished with a newer version, else Noop.
Task start_update_check_task(ServicesRef services);
// The current privacy-policy and terms versions: PrivacyVersionLoaded, TosVersionLoaded.
Task start_privacy_version_task(ServicesRef services);
Task start_tos_version_task(ServicesRef services);
// Removes what downloads killed mid-way left in the libraries and the assets,
// and a Java runtime left half unpacked (the flat folders are swept before
// the window opens; these trees hold thousands of files, so they are walked
// off the window's thread), and the end files of games that have ended
// (game_ids_in_play keeps those a running game or its crash agent needs); Noop.
Task start_sweep_temporaries_task(ServicesRef services);
// The recent servers' icons (address and encoded bytes), once the window
// shows: each bounded as a server icon (imaging::PictureKind::ServerIcon), a
// larger one refused by its header before any pixel is decoded;
// RecentServerIconsDecoded.
Task start_recent_server_icons_task(std::vector<std::pair<std::string, Bytes>> icons);

// ---------------------------------------------------------------------------
// window

// Drags the main window when its id is not known yet.
Task start_window_drag_task();
// An address in the browser. Handing it over may take a while (the opener
// runs as a program and is waited for briefly), so never on the window's
// thread; Noop, or OpenUrl with the failure when nothing could open it.
Task start_open_url_task(std::string url, ServicesRef services);
// The update banner's download: the updater, or the download page; Noop
// (the updater ends the launcher).
Task start_update_handover_task(bool in_app_updater, std::optional<std::string> version, ServicesRef services);

// ---------------------------------------------------------------------------
// launch

// What LaunchFinished and CrashUploadResult carry when their job itself failed.
inline constexpr const char* LAUNCH_JOB_FAILED = "Task execution failed: {}";  // with the failure
inline constexpr const char* UPLOAD_JOB_FAILED = "Task execution failed";

// The game for the request's session (a quick join: with its server);
// LaunchFinished with the game's process id.
Task start_launch_task(LaunchRequest request, ProgressCell progress, ServicesRef services);
Task start_quick_join_task(LaunchRequest request, ProgressCell progress, ServicesRef services);
// The crash log on the paste service, masked (also of the session's own
// token, when one is given); CrashUploadResult with the link, for `crash`.
Task start_crash_upload_task(std::string log, std::string access_token, std::uint64_t crash, ServicesRef services);
// Kills the game `pid` (only while that id is still the game's) and waits a
// little for it to end; ForceCloseFinished, stopped once it has ended.
Task start_force_close_task(std::uint32_t pid, ServicesRef services);

// ---------------------------------------------------------------------------
// social commands (tasks_online.cpp from here on). Each queues its command on
// the shared client and ends in Noop; none waits on the network.

// Connects only when no connection is alive (opening the social page); Noop.
Task start_ensure_social_task(SocialClientHandle client,
                              SocialEventSink sink,
                              std::string uuid,
                              std::string access_token,
                              ServicesRef services);
Task start_mark_read_task(SocialClientHandle client, std::string friend_uuid);
// MARK_READ, then the newest history page.
Task start_open_chat_task(SocialClientHandle client, std::string friend_uuid);
Task start_older_messages_task(SocialClientHandle client, std::string friend_uuid, std::string cursor);
Task start_send_chat_task(SocialClientHandle client, std::string receiver_uuid, std::string content);
Task start_accept_friend_task(SocialClientHandle client, std::string friendship_id);
Task start_decline_friend_task(SocialClientHandle client, std::string friend_uuid);
Task start_dismiss_alert_task(SocialClientHandle client, std::string alert_id);

// ---------------------------------------------------------------------------
// players and reports (stamped with the account epoch where the result
// lands in the account's friend data)

// PlayerLookedUp, without a name when none was found.
Task start_lookup_player_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services);
// Looks the typed name up and queues the request: PlayerLookedUp(target, name).
Task start_friend_request_task(std::string name,
                               SocialClientHandle client,
                               std::uint64_t account_epoch,
                               ServicesRef services);
// AvatarLoaded, without an image when none came.
Task start_friend_avatar_task(std::string uuid, std::string name, std::uint64_t account_epoch, ServicesRef services);
// ReportResult.
Task start_report_task(ReportRequest report, ServicesRef services);

// ---------------------------------------------------------------------------
// backend health and reconnection. `round` is the chain round the result
// answers (BackendHealthResult::chain, CheckBackend::chain).

// Only whether the backend answers: BackendHealthResult.
Task start_check_backend_task(std::uint64_t round, ServicesRef services);
// The health check, then a connect when the backend is up and no connection
// is alive: BackendHealthResult.
Task start_reconnect_social_task(SocialClientHandle client,
                                 SocialEventSink sink,
                                 std::string uuid,
                                 std::string access_token,
                                 std::uint64_t round,
                                 ServicesRef services);
// The backend tick's probe: CheckBackend, BackendHealthResult or Noop, all
// outside any round.
Task start_backend_probe_task(SocialClientHandle client, bool offline_at_tick, bool signed_in, ServicesRef services);
// CheckBackend of `round` once `delay` has passed (no thread waits for it).
Task start_backend_wait_task(std::chrono::milliseconds delay, std::uint64_t round);
// A new session for the social connection: TokenRefreshed for `uuid`.
Task start_token_refresh_task(std::string uuid, std::string refresh_token, ServicesRef services);

// ---------------------------------------------------------------------------
// settings and privacy

// The open dialog for the Java program: JavaPathPicked.
Task start_java_picker_task(ServicesRef services);
// The data export with its save dialog: ExportFinished.
Task start_export_task(std::string uuid,
                       std::string access_token,
                       std::string failure_text,
                       DataExportOptions options,
                       ServicesRef services);

// ---------------------------------------------------------------------------
// skins and capes

// The account's current skin for the preview: CurrentSkinLoaded.
Task start_current_skin_task(std::string player_name, std::uint64_t account_epoch, ServicesRef services);
// The profile with its capes: CapesLoaded.
Task start_capes_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services);
// The open dialog for a skin PNG: SkinFileSelected, with the chooser's
// failure when no dialog could be shown. The chosen file is read and checked
// in the same job, never on the window's thread: the message carries its
// bytes, or why it is no skin.
Task start_skin_file_task(ServicesRef services);
// Any player's skin by name: SkinFetched.
Task start_fetch_skin_task(std::string player_name, ServicesRef services);
// Changes to the account's profile, stamped with the epoch they were made
// under: SkinResetResult, SkinUploadResult.
Task start_reset_skin_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services);
Task start_upload_skin_task(std::string access_token,
                            Bytes png,
                            bool slim,
                            std::uint64_t account_epoch,
                            ServicesRef services);
// A library entry's preview from its file, rendered on the Background lane:
// SkinPreviewRendered.
Task start_skin_preview_task(std::string id, std::string filename, bool slim);
// A rendered preview at the size a library card draws it.
ui::kit::Pixels library_card_pixels(const imaging::Pixels& preview);
// One cape's front view: CapePreviewLoaded.
Task start_cape_preview_task(std::string cape_id, std::string texture_url, std::uint64_t account_epoch);
// CapeEquipResult, CapeUnequipResult, stamped like the skin changes.
Task start_equip_cape_task(std::string access_token,
                           std::string cape_id,
                           std::uint64_t account_epoch,
                           ServicesRef services);
Task start_hide_cape_task(std::string access_token, std::uint64_t account_epoch, ServicesRef services);

// ---------------------------------------------------------------------------
// server browser

// The public server list: ServersLoaded.
Task start_server_list_task(ServicesRef services);

}  // namespace kestrune
