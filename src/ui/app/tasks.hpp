// Every job of the application is built here, and only here: a handler calls
// one start_*_task function and returns its task. A job owns copies of what
// it needs (identifiers, tokens, the settings, the shared services), never
// the state, and ends in exactly one message; an exception inside it becomes
// that message's error.
//
// Conventions: the job's name is the task's name without "start_" and
// "_task" (tests assert on it); network and account work runs as Blocking
// (a thread of its own) so that the start-up batch, with its many seconds of
// time-outs, never holds the small quick pool; a wait is Task::after, never a
// job that sleeps.
//
// Index:
//   sign-in      refresh_auth_task and the start-up refreshes, the migration
//   accounts     avatars, ban status
//   social       connecting the social client, the backend health probe
//   start-up     window id, the immediate clock, the update check, policy versions
//   window       drag without a known window id
#pragma once

#include <cstdint>
#include <string>

#include "ui/app/app.hpp"

namespace kestrune {

// What a sign-in job's message carries when the job itself failed.
inline constexpr const char* THREAD_POOL_CRASHED = "Thread pool crashed";

// ---------------------------------------------------------------------------
// sign-in

// refresh_account for a stored account (or, with an empty uuid, a token that
// belongs to no stored account yet), ending in AuthCompleted.
Task refresh_auth_task(std::string name, std::string uuid, std::string refresh_token, ServicesRef services);

// The old single-account file's token.
Task start_legacy_token_task(std::string refresh_token, ServicesRef services);
// The active account's refresh at start.
Task start_startup_auth_task(std::string uuid, std::string refresh_token, ServicesRef services);
// Stored accounts from older versions get their token pair; ends in Noop.
Task start_migration_task(ServicesRef services);

// ---------------------------------------------------------------------------
// accounts

// A stored account's head image: ProfileLoaded, with nothing when none came.
Task start_avatar_task(std::string uuid, std::string name, ServicesRef services);
// The account's ban status, stamped with the epoch it was asked under.
Task start_ban_status_task(std::string uuid, std::uint64_t account_epoch, ServicesRef services);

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

// ---------------------------------------------------------------------------
// window

// Drags the main window when its id is not known yet.
Task start_window_drag_task();

}  // namespace kestrune
