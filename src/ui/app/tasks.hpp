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
//   start-up     window id, the immediate clock, the update check
//   window       drag without a known window id
#pragma once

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
// start-up

// Asks the runtime for the main window's id (WindowIdReceived).
Task start_window_id_task();
// A clock tick at once, so that the game watch and the crash file are looked
// at before the first second has passed.
Task start_immediate_clock_task();
// UpdateCheckFinished with a newer version, else Noop.
Task start_update_check_task(ServicesRef services);

// ---------------------------------------------------------------------------
// window

// Drags the main window when its id is not known yet.
Task start_window_drag_task();

}  // namespace kestrune
