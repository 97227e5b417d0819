// Publishing a crashed game's log on the public paste service.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

inline constexpr std::chrono::seconds CRASH_UPLOAD_TIMEOUT{15};
// Named in the error of an answer that holds neither a link nor an error.
inline constexpr std::string_view PASTE_SERVICE_NAME = "mclo.gs";

// The log as it leaves the machine: JSON token values and the word after
// --accessToken (mask_secrets), the game's "(Session ID is token:<token>:...)"
// line, and every literal occurrence of the session's own access token become
// "[REDACTED]". A session token shorter than MIN_LITERAL_SECRET_LENGTH (an
// offline session's placeholder) is not searched for: it would shred the log.
inline constexpr std::size_t MIN_LITERAL_SECRET_LENGTH = 16;
std::string mask_crash_log(std::string_view log, std::string_view session_access_token = {});

// POSTs the masked log as the form field "content" to <paste_api>/1/log and
// returns the link, or an error text: the client's own text when no answer
// came, "HTTP <status> <reason>" for a status outside 2xx, the answer's
// "error" string, or "Invalid response from mclo.gs". Blocking.
Result<std::string> upload_crash_log(std::string_view log,
                                     std::string_view session_access_token = {},
                                     const net::Endpoints& endpoints = net::endpoints());

// What the crash-upload job runs on its own thread: exactly one result
// whatever happens, an escaping exception included.
Result<std::string> run_crash_upload_job(std::string log,
                                         std::string session_access_token = {},
                                         const net::Endpoints& endpoints = net::endpoints());

}  // namespace kestrune
