// Telemetry, on until the user withdraws consent: a small usage record sent
// to the maker's API host after a sign-in or a launch (the Privacy switches
// limit what it holds), and its deletion when consent is withdrawn.
// Sends and deletes run one at a time on a thread of their own and never
// report back to the user interface; their traces are launcher.log and stderr.
//
// Index:
//   consent and queue     telemetry_consented, spawn_telemetry_send, spawn_telemetry_delete, telemetry_idle
//   blocking calls        send_telemetry, delete_telemetry
//   payload parts         telemetry_date, telemetry_mods, telemetry_payload
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

inline constexpr std::string_view TELEMETRY_PATH = "/api/telemetry";
inline constexpr std::string_view TELEMETRY_USER_AGENT = "Kestrune/2.0.1";
inline constexpr std::string_view TELEMETRY_DENIED = "Denied";
inline constexpr std::chrono::seconds TELEMETRY_TIMEOUT{15};
// Requests that may wait behind the one being sent; more are dropped.
inline constexpr std::size_t TELEMETRY_REQUESTS_WAITING = 8;

// The operating system this launcher was built for, as the payload names it.
#if defined(_WIN32)
inline constexpr std::string_view TELEMETRY_DEVICE_TYPE = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view TELEMETRY_DEVICE_TYPE = "macos";
#else
inline constexpr std::string_view TELEMETRY_DEVICE_TYPE = "linux";
#endif

// Nothing leaves the machine while the user has telemetry switched off.
bool telemetry_consented(const LauncherSettings& settings);

// Queues the send of the record allowed by the settings' three switches for
// the telemetry thread; returns at once. False (and nothing queued) without
// consent, or when TELEMETRY_REQUESTS_WAITING requests already wait or no
// thread could be made (said on stderr).
bool spawn_telemetry_send(const std::string& uuid,
                          const std::string& token,
                          const LauncherSettings& settings,
                          const net::Endpoints& endpoints = net::endpoints());

// Thread bodies: a failure prints "Telemetry send failed: ..." or
// "Telemetry delete failed: ..." to stderr.
void run_telemetry_send(const std::string& uuid,
                        const std::string& token,
                        bool hardware,
                        bool usage,
                        bool mods,
                        const net::Endpoints& endpoints = net::endpoints());
void run_telemetry_delete(const std::string& uuid,
                          const std::string& token,
                          const net::Endpoints& endpoints = net::endpoints());

// Queues run_telemetry_delete for the telemetry thread, behind the sends
// asked before it; returns at once. False as for a send.
bool spawn_telemetry_delete(const std::string& uuid,
                            const std::string& token,
                            const net::Endpoints& endpoints = net::endpoints());

// Nothing waits for the telemetry thread and it sends nothing.
bool telemetry_idle();

// One POST of the payload. Any HTTP status counts as sent; the payload (token
// masked), the status and the answer are appended to <data folder>/launcher.log
// when that is a regular file (or missing), never through a link.
Status send_telemetry(const std::string& uuid,
                      const std::string& token,
                      bool hardware,
                      bool usage,
                      bool mods,
                      const net::Endpoints& endpoints = net::endpoints());

// One DELETE of {"token","uuid"}; prints "Telemetry delete requested. Response
// Code: <status>" to stdout. Any HTTP status counts as done.
Status delete_telemetry(const std::string& uuid,
                        const std::string& token,
                        const net::Endpoints& endpoints = net::endpoints());

// "YYYY-MM-DD" (UTC) of a time in whole seconds since 1970; earlier times give 1970-01-01.
std::string telemetry_date(std::int64_t seconds_since_epoch);

// The in-house features switched on in kestrune.cfg (keys whose value is
// "true" in any letter case), then one "Quenlark" or "Wexa" per matching jar
// in mods/. Missing or unreadable files add nothing.
std::vector<std::string> telemetry_mods(const std::filesystem::path& data_folder);

// The compact JSON body, keys sorted.
std::string telemetry_payload(const std::string& uuid,
                              const std::string& token,
                              bool hardware,
                              bool usage,
                              bool mods,
                              const std::filesystem::path& data_folder);

}  // namespace kestrune
