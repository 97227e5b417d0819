/*
 * Masks secrets in a game log and posts it to the paste service. mask_crash_log makes three passes
 * in order: every literal copy of the session token, then the value after the client's "Session ID
 * is token:" marker, then mask_secrets for the remaining patterns. upload_crash_log sends the
 * masked text as a form body and reads the link or the error out of the JSON answer.
 * run_crash_upload_job wraps the upload so that even a thrown exception yields one error result.
 */
#include "crash_upload/crash_upload.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logger/logger.hpp"
#include "net/http.hpp"
#include "records/outside_json.hpp"

namespace kestrune {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
// The service answers with a small JSON object; anything far larger is not it.
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

void replace_all(std::string& text, std::string_view needle, std::string_view replacement) {
    // An empty needle would match at every position without advancing, so the call does nothing.
    if (needle.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(needle, pos)) != std::string::npos) {
        text.replace(pos, needle.size(), replacement);
        // Searching resumes after the inserted text, so a replacement that itself contains the
        // needle is not matched again and the loop ends.
        pos += replacement.size();
    }
}

// The 1.8 client logs its session id, "token:<access token>:<uuid>", at start.
void mask_session_id_line(std::string& text) {
    constexpr std::string_view marker = "Session ID is token:";
    size_t pos = 0;
    while ((pos = text.find(marker, pos)) != std::string::npos) {
        size_t start = pos + marker.size();
        // The token ends at the next colon, parenthesis or blank, so "Session ID is
        // token:abc:uuid)" becomes "Session ID is token:[REDACTED]:uuid)" and the uuid stays
        // readable.
        size_t end = text.find_first_of(":) \t\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        text.replace(start, end - start, kRedacted);
        pos = start + kRedacted.size();
    }
}

}  // namespace

std::string mask_crash_log(std::string_view log, std::string_view session_access_token) {
    std::string text(log);
    // The game and its mods may print the token anywhere, not only where the
    // word rules below look for it.
    if (session_access_token.size() >= MIN_LITERAL_SECRET_LENGTH)
        replace_all(text, session_access_token, kRedacted);
    mask_session_id_line(text);
    return mask_secrets(text);
}

Result<std::string> upload_crash_log(std::string_view log,
                                     std::string_view session_access_token,
                                     const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = endpoints.paste_api + "/1/log";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = net::form_body({{"content", mask_crash_log(log, session_access_token)}});
    request.timeout = CRASH_UPLOAD_TIMEOUT;
    request.max_body_bytes = kMaxAnswerBytes;

    auto response = net::send(request);
    if (!response)
        return make_error(response.error());
    if (!response->is_success())
        return make_error("HTTP " + response->status_text());

    nlohmann::json answer = records::parse_outside_json(response->body);
    if (answer.is_discarded())
        return make_error(fmt::format("error decoding response body from {}: not JSON", request.url));
    // A "url" string wins over an "error" string. An answer that is JSON but not an object, or
    // that holds neither string, falls through to the generic error.
    if (answer.is_object()) {
        auto url = answer.find("url");
        if (url != answer.end() && url->is_string())
            return url->get<std::string>();
        auto error = answer.find("error");
        if (error != answer.end() && error->is_string())
            return make_error(error->get<std::string>());
    }
    return make_error(fmt::format("Invalid response from {}", PASTE_SERVICE_NAME));
}

Result<std::string> run_crash_upload_job(std::string log,
                                         std::string session_access_token,
                                         const net::Endpoints& endpoints) {
    try {
        return upload_crash_log(log, session_access_token, endpoints);
    } catch (...) {
        return make_error("Task execution failed");
    }
}

}  // namespace kestrune
