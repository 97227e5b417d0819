// The one HTTP client of the launcher (libcurl). Blocking calls, each with its
// own time-outs; connections are reused between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace kestrune::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
    std::string name;
    std::string data;
    std::string filename;      // empty: a plain form field
    std::string content_type;  // empty: none sent
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // When not empty the body is multipart/form-data built from these parts.
    std::vector<MultipartPart> multipart;
    // Whole exchange; zero means no limit (downloads use the low-speed abort instead).
    std::chrono::milliseconds timeout{30000};
    std::chrono::milliseconds connect_timeout{10000};
    // Up to MAX_REDIRECTS, within the rules of redirect_refusal.
    bool follow_redirects = true;
    // Abort when fewer than low_speed_bytes per second arrive for low_speed_time.
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    // A body larger than this fails the request as too large. Zero: for
    // `send`, which holds the body in memory, DEFAULT_MAX_BODY_BYTES; for
    // `send_streaming`, whose sink writes a file of a known size, no cap.
    std::size_t max_body_bytes = 0;
    // The request carries a credential that no header or body shows (in its
    // query, say). Requests with a body or an Authorization header count as
    // carrying one anyway.
    bool carries_secret = false;
};

// Every network time-out of the process (whole exchange, connect, low-speed
// window, WebSocket handshake) is met at this percent of its length: 100
// unless an endpoints file of local fakes asks for less (endpoints.hpp).
void set_timeouts_percent(int percent);
// The time-out as this process meets it; zero (no limit) stays zero.
std::chrono::milliseconds scaled_timeout(std::chrono::milliseconds length);
// Every size cap of the process on what it reads (an answer's body, a
// download) is met at this percent of its size: 100 unless an endpoints file
// of local fakes asks for less (endpoints.hpp).
void set_caps_percent(int percent);
// The cap as this process meets it; zero (no cap) stays zero.
std::uint64_t scaled_cap(std::uint64_t bytes);

// An API answer is small: a host that streams without end must not grow the
// launcher's memory without end.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = 4 * 1024 * 1024;
inline constexpr int MAX_REDIRECTS = 10;

struct HttpResponse {
    long status = 0;
    Headers headers;  // names lower-cased, in arrival order (last response of a redirect chain)
    std::string body;
    std::string effective_url;

    std::optional<std::string> header(std::string_view name) const;
    bool is_success() const { return status >= 200 && status < 300; }
    // "404 Not Found", "599 <unknown status code>"
    std::string status_text() const;
};

// Bytes received so far and the announced length when known.
using ProgressFn = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Sends the request and reads the whole answer. An error only when no answer
// arrived (connection, time-out, TLS, body cap); any HTTP status is an answer.
Result<HttpResponse> send(const HttpRequest& request);

// Like send, but streams the body into `sink` (already opened by the caller)
// instead of keeping it in memory. Returning false from the sink aborts.
// Only a 2xx answer's body reaches the sink; another answer comes back with
// its status and no body.
Result<HttpResponse> send_streaming(const HttpRequest& request,
                                    const std::function<bool(const char*, std::size_t)>& sink,
                                    const ProgressFn& progress = {});

// Standard reason phrase of a status code ("Not Found"); empty when unknown.
std::string_view reason_phrase(long status);
// The status as error texts and logs show it: "404 Not Found", or
// "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

// RFC 3986 percent-encoding of everything but unreserved characters.
std::string url_encode(std::string_view text);
// application/x-www-form-urlencoded body, pairs in the given order.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

// Scheme and host of an absolute URL ("https", "login.example.com"); empty parts when malformed.
struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;  // 0 when absent
    std::string path;  // from the first "/" up to "?" or "#", "/" when absent
    std::string query;
    std::string fragment;
};
std::optional<UrlParts> parse_url(std::string_view url);

bool is_loopback_host(std::string_view host);

// Why a redirect from `from` to `to` is not followed, or nothing when it may
// be. Never from https down to http, and plain http only between loopback
// hosts (the local fakes); a request that carries a secret (`carries_secret`)
// stays on its own origin (scheme, host and port), so that no token in a
// header or body is handed to another host.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to, bool carries_secret);

// Whether the request holds a credential: a body, an Authorization header or
// its own `carries_secret`.
bool request_carries_secret(const HttpRequest& request);

}  // namespace kestrune::net
