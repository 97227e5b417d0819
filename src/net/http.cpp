/*
 * Sends blocking HTTP requests through libcurl and supplies the URL, form and status-text helpers
 * they use. send and send_streaming fill a TransferState and pass it to perform. perform calls
 * perform_once for the first exchange and again for each redirect hop that redirect_refusal
 * accepts. perform_once borrows an easy handle from a process-wide pool and registers on_header
 * and on_body with the state as user data. on_header records status and headers per response, and
 * on_body uses that status to discard, cap, stream or buffer bytes. Two process-wide atomic
 * percentages shrink every time-out and size cap before they reach libcurl.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/window_thread_watch.hpp"

namespace kestrune::net {

// Index
//   Easy-handle pool       connection reuse across calls and threads
//   Transfer               one request on one handle
//   Helpers                reason phrases, URL and form encoding, URL parsing

namespace {

// ---------------------------------------------------------------------------
// Easy-handle pool: libcurl keeps live connections in each easy handle, so
// returning handles to a pool keeps them warm for the next request.

struct HandleDeleter {
    // Lets unique_ptr free an easy handle with curl_easy_cleanup, so a handle dropped anywhere
    // (pool full, error path) releases its connections.
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using HandlePtr = std::unique_ptr<CURL, HandleDeleter>;

// A shared stack of idle easy handles guarded by one mutex; take and give_back may be called from
// any thread.
class HandlePool {
public:
    // Pops the most recently returned handle, so the warmest connection goes first.
    // curl_easy_reset clears every option of the previous transfer, including pointers to that
    // transfer's stack error buffer and TransferState, while keeping its live connections. On an
    // empty pool a fresh handle is made outside the lock; it is null if curl_easy_init fails.
    HandlePtr take() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!free_.empty()) {
                HandlePtr handle = std::move(free_.back());
                free_.pop_back();
                curl_easy_reset(handle.get());
                return handle;
            }
        }
        return HandlePtr(curl_easy_init());
    }
    void give_back(HandlePtr handle) {
        std::lock_guard<std::mutex> guard(lock_);
        // Keeps at most 32 idle handles; a 33rd is not stored and is cleaned up by HandleDeleter
        // when the parameter goes out of scope.
        if (free_.size() < 32)
            free_.push_back(std::move(handle));
    }

private:
    std::mutex lock_;
    std::vector<HandlePtr> free_;
};

HandlePool& pool() {
    // The first call runs curl_global_init once, before any handle exists, under the thread-safe
    // initialisation of a function-local static. The pool is allocated and never deleted, so no
    // cleanup runs at process exit.
    static HandlePool* instance = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return new HandlePool();
    }();
    return *instance;
}

// ---------------------------------------------------------------------------
// Transfer

constexpr std::uint64_t STREAMED_ERROR_BODY_BYTES = 64 * 1024;

// Per-request scratch shared by on_header and on_body through libcurl's user pointer, and by
// perform across redirect hops. send sets body and send_streaming sets sink.
struct TransferState {
    const std::function<bool(const char*, std::size_t)>* sink = nullptr;
    const ProgressFn* progress = nullptr;
    std::string* body = nullptr;
    // Zero means no cap; otherwise the received total may not exceed it.
    std::size_t max_body = 0;
    // Body bytes counted for the current hop only; perform resets it before each hop.
    std::uint64_t received = 0;
    bool over_cap = false;
    // Redirects are followed here, not by libcurl, so that each hop is
    // checked first: the body of a redirect answer is nobody's download.
    bool following = false;
    // Status parsed from the latest status line, so on_body can judge each chunk before libcurl's
    // own response code is read.
    long status = 0;
    bool has_location = false;
    Headers headers;
    std::optional<std::uint64_t> content_length;
    // A streamed answer outside 2xx was cut short once its status was known.
    bool error_answer_ended = false;

    // True only while following redirects and the current answer is a 3xx with a Location header,
    // that is, a hop perform will take or refuse.
    bool is_redirect_answer() const { return following && status >= 300 && status < 400 && has_location; }
};

// Write callback. Returning anything other than n makes libcurl abort with a write error;
// perform_once tells the causes apart through over_cap and error_answer_ended.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    size_t n = size * count;
    // Redirect bodies are accepted and dropped, so neither the sink, the buffer nor the cap sees
    // them.
    if (state->is_redirect_answer())
        return n;
    // A streamed answer outside 2xx is nobody's file: its body goes nowhere,
    // and one longer than an error page ends the transfer, the status kept.
    if (state->sink && !(state->status >= 200 && state->status < 300)) {
        // Counts bytes without using max_body. A 10 KiB error page ends normally, one growing past
        // 65536 bytes is stopped, and progress is never reported for either.
        state->received += n;
        if (state->received > STREAMED_ERROR_BODY_BYTES) {
            state->error_answer_ended = true;
            return 0;
        }
        return n;
    }
    state->received += n;
    // Example: with max_body 4194304 and 16384-byte chunks, the chunk that brings received past
    // 4194304 is refused whole, so the buffer never holds more than the cap.
    if (state->max_body && state->received > state->max_body) {
        state->over_cap = true;
        return 0;
    }
    if (state->sink) {
        // A false from the sink aborts the transfer; over_cap stays false, so it surfaces as a
        // libcurl write error.
        if (!(*state->sink)(data, n))
            return 0;
    } else {
        state->body->append(data, n);
    }
    // The outer check skips a null pointer, the inner one an empty std::function.
    if (state->progress && *state->progress)
        (*state->progress)(state->received, state->content_length);
    return n;
}

// Casting to unsigned char keeps isspace defined for bytes above 127. This strips spaces and the
// trailing CRLF from header values.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// Header callback, called once per line, including the status line and the blank line ending each
// response; the blank line has no colon and is ignored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    std::string_view line(data, size * count);
    // A status line starts each response, interim or final, and each redirect hop.
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim 1xx): only the last one's headers count.
        state->headers.clear();
        state->content_length.reset();
        state->has_location = false;
        size_t blank = line.find(' ');
        state->status = 0;
        // Example: "HTTP/1.1 404 Not Found\r\n" has its first space at 8 and yields 404, and
        // "HTTP/2 200\r\n" yields 200. A line without three digits after the space leaves status
        // 0.
        if (blank != std::string_view::npos && line.size() >= blank + 4) {
            std::string_view code = line.substr(blank + 1, 3);
            if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                state->status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        }
        return size * count;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = trim(line.substr(colon + 1));
        if (name == "content-length") {
            try {
                // A value stoull cannot parse leaves content_length empty, so progress reports an
                // unknown total.
                state->content_length = std::stoull(value);
            } catch (...) {
            }
            // An announced body over the cap is refused before it arrives.
            if (state->content_length && state->max_body && *state->content_length > state->max_body &&
                !(state->status >= 300 && state->status < 400)) {
                state->over_cap = true;
                return 0;
            }
        }
        if (name == "location")
            state->has_location = true;
        // Names are stored lower-cased, which HttpResponse::header relies on.
        state->headers.emplace_back(std::move(name), std::move(value));
    }
    return size * count;
}

// One exchange, without following a redirect; `redirect_to` receives the
// absolute target of a redirect answer.
Result<HttpResponse> perform_once(const HttpRequest& request, TransferState& state, std::string& redirect_to) {
    // Every later path returns the handle to the pool. Only the early error below skips this, and
    // a null handle has nothing to return.
    HandlePtr handle = pool().take();
    if (!handle)
        return make_error("HTTP client error: cannot create a transfer");
    CURL* h = handle.get();
    // libcurl writes its detailed error text here. The buffer lives in this stack frame, which is
    // why take resets the option before the handle is reused.
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Stops libcurl from using signals for time-outs, which it needs when transfers run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits this URL to http and https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to perform so that each hop first passes redirect_refusal.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty string offers every encoding libcurl supports and has it decode the body before
    // on_body sees it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(scaled_timeout(request.timeout).count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(scaled_timeout(request.connect_timeout).count()));
    if (request.low_speed_bytes > 0) {
        // libcurl counts this window in whole seconds.
        const auto window = scaled_timeout(request.low_speed_time);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
        // Rounds up to whole seconds, with a minimum of one: a scaled window of 3000 ms gives 3,
        // 500 ms gives 1, and 0 ms still gives 1.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, static_cast<long>((window.count() + 999) / 1000)));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    // state belongs to perform's caller and outlives curl_easy_perform, which both callbacks need.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
    // libcurl would otherwise send "Expect: 100-continue" and wait on large bodies.
    headers = curl_slist_append(headers, "Expect:");
    // The list must live until the transfer ends, so it is freed only after curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = nullptr;
    if (!request.multipart.empty()) {
        mime = curl_mime_init(h);
        for (const auto& part : request.multipart) {
            curl_mimepart* p = curl_mime_addpart(mime);
            curl_mime_name(p, part.name.c_str());
            curl_mime_data(p, part.data.data(), part.data.size());
            if (!part.filename.empty())
                curl_mime_filename(p, part.filename.c_str());
            if (!part.content_type.empty())
                curl_mime_type(p, part.content_type.c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
        // CURLOPT_MIMEPOST implies POST; any other method name replaces the verb and keeps the
        // multipart body.
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // NOBODY sends HEAD and tells libcurl to expect no body, so on_body is not called.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // POST, PUT, DELETE, PATCH ... all may carry a body.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Setting the size first sends a body containing zero bytes whole, rather than cutting it
        // at the first zero byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        // Replaces the POST verb for PUT, DELETE, PATCH and others, keeping the body set above.
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Blocks until the exchange ends, fails or is aborted by a callback; both callbacks run on
    // this thread.
    CURLcode code = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (mime)
        curl_mime_free(mime);

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The effective URL and the redirect target point into memory owned by the handle, so both are
    // copied into strings before give_back lets another thread reuse it.
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.effective_url = effective ? effective : request.url;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    // CURLINFO_REDIRECT_URL gives a 3xx answer's Location resolved to an absolute URL, or null;
    // perform treats an empty string as no redirect.
    redirect_to = location ? location : "";
    // The handle goes back even after a failure, so its connection can be reused.
    pool().give_back(std::move(handle));

    // Checked before the libcurl code because a cap abort surfaces from libcurl as a write error;
    // this message names the real reason.
    if (state.over_cap)
        return make_error(fmt::format("error reading response from {}: answer too large (body larger than {} bytes)",
                                      request.url, state.max_body));
    // A streamed error answer cut short is not a failure: the response still returns with its
    // status and headers and no body.
    if (code != CURLE_OK && !state.error_answer_ended) {
        std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
        return make_error(fmt::format("error sending request for url ({}): {}", request.url, detail));
    }
    response.status = status;
    response.headers = std::move(state.headers);
    return response;
}

// The method and body of the next hop: 303 turns anything but HEAD into a
// GET, 301 and 302 turn a POST into a GET (as browsers do), 307 and 308 repeat
// the request as it was.
void adapt_for_redirect(HttpRequest& hop, long status) {
    // Example: a POST answered with 302 becomes a GET without body or parts. A PUT answered with
    // 302, or a POST answered with 307, is repeated unchanged.
    const bool to_get = (status == 303 && hop.method != "HEAD") ||
                        ((status == 301 || status == 302) && hop.method == "POST");
    if (!to_get)
        return;
    hop.method = "GET";
    hop.body.clear();
    hop.multipart.clear();
}

Result<HttpResponse> perform(const HttpRequest& request, TransferState& state) {
    state.following = request.follow_redirects;
    // Computed once from the original request, so a chain that began with credentials stays
    // same-origin even after a 303 drops the body.
    const bool secret = request_carries_secret(request);
    std::string redirect_to;
    auto response = perform_once(request, state, redirect_to);
    if (!request.follow_redirects)
        return response;
    std::optional<HttpRequest> hop;
    // Runs while the last answer is a 3xx with a Location. A transport error or any other status
    // ends the loop and is returned as it is.
    for (int redirects = 0; response && response->status >= 300 && response->status < 400 && !redirect_to.empty();
         ++redirects) {
        // The URL of the hop that produced the current answer.
        const std::string& from = hop ? hop->url : request.url;
        // With MAX_REDIRECTS at 10, ten hops are taken and an eleventh redirect answer in a row
        // fails.
        if (redirects == MAX_REDIRECTS)
            return make_error(fmt::format("error following redirects from {}: more than {} redirects", request.url,
                                          MAX_REDIRECTS));
        if (auto refused = redirect_refusal(from, redirect_to, secret))
            return make_error(fmt::format("error following redirect from {} to {}: {}", from, redirect_to, *refused));
        // The first hop copies the original request. Later hops keep adapting that copy, so a
        // method turned into GET stays GET.
        if (!hop)
            hop = request;
        adapt_for_redirect(*hop, response->status);
        hop->url = redirect_to;
        // Drops bytes buffered from the previous answer. Headers need no clearing, because the
        // next status line clears them.
        if (state.body)
            state.body->clear();
        // Counters are reset so the cap and the 64 KiB error limit count each hop afresh.
        state.received = 0;
        state.status = 0;
        state.error_answer_ended = false;
        response = perform_once(*hop, state, redirect_to);
    }
    return response;
}

// Time-outs and caps: a percent each for the whole process, set once before
// any request.
std::atomic<int> g_timeouts_percent{100};
// Both are read with an atomic load on every request.
std::atomic<int> g_caps_percent{100};

}  // namespace

void set_timeouts_percent(int percent) {
    // Clamped to 1..100, so 0 becomes 1 and 150 becomes 100; time-outs can only be shortened.
    g_timeouts_percent = std::clamp(percent, 1, 100);
}

std::chrono::milliseconds scaled_timeout(std::chrono::milliseconds length) {
    const int percent = g_timeouts_percent.load();
    // Zero and negative lengths, meaning no limit, pass through untouched.
    if (percent == 100 || length.count() <= 0)
        return length;
    // Example: 30000 ms at 10 percent gives 3000 ms. 5 ms at 10 percent gives 0, which is raised
    // to 1 ms so that a limit never turns into no limit.
    return std::max(std::chrono::milliseconds(1), length * percent / 100);
}

void set_caps_percent(int percent) {
    g_caps_percent = std::clamp(percent, 1, 100);
}

std::uint64_t scaled_cap(std::uint64_t bytes) {
    const int percent = g_caps_percent.load();
    if (percent == 100 || bytes == 0)
        return bytes;
    // Splitting bytes into hundreds and a remainder keeps bytes times percent from overflowing.
    // Example: 4194304 at 50 percent gives 41943*50 + 4*50/100 = 2097150 + 2 = 2097152.
    return std::max<std::uint64_t>(1, bytes / 100 * percent + bytes % 100 * percent / 100);
}

bool request_carries_secret(const HttpRequest& request) {
    // Any body or multipart part counts as a secret, whatever it holds.
    if (request.carries_secret || !request.body.empty() || !request.multipart.empty())
        return true;
    return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Names are compared lower-cased, so "AUTHORIZATION" counts too.
        return name == "authorization";
    });
}

// The rules are checked in order, and the first one that fails supplies the message.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to, bool carries_secret) {
    auto source = parse_url(from);
    auto target = parse_url(to);
    // This also covers relative or malformed targets that parse_url rejects.
    if (!source || !target || (target->scheme != "http" && target->scheme != "https"))
        return "the redirect leads to an address that is not http or https";
    if (source->scheme == "https" && target->scheme == "http")
        return "a secure request is not followed to plain http";
    if (target->scheme == "http" && !is_loopback_host(target->host))
        return "plain http is followed only on this machine";
    auto port_of = [](const UrlParts& url) { return url.port ? url.port : (url.scheme == "https" ? 443 : 80); };
    const bool same_origin =
        source->scheme == target->scheme && source->host == target->host && port_of(*source) == port_of(*target);
    // Without a secret, a hop to another host over https is allowed.
    if (carries_secret && !same_origin)
        return "a request carrying credentials is not sent on to another host";
    return std::nullopt;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A linear scan that returns the first match in arrival order. Lookup is case-insensitive
    // because the stored names are lower-case.
    for (const auto& [n, v] : headers)
        if (n == lower)
            return v;
    return std::nullopt;
}

std::string HttpResponse::status_text() const {
    return net::status_text(status);
}

Result<HttpResponse> send(const HttpRequest& request) {
    watch_window_thread("net::send", request.url);
    std::string body;
    TransferState state;
    state.body = &body;
    // A zero max_body_bytes takes the 4 MiB default; either value then goes through scaled_cap.
    state.max_body = scaled_cap(request.max_body_bytes ? request.max_body_bytes : DEFAULT_MAX_BODY_BYTES);
    auto result = perform(request, state);
    if (result)
        result->body = std::move(body);
    return result;
}

Result<HttpResponse> send_streaming(const HttpRequest& request,
                                    const std::function<bool(const char*, std::size_t)>& sink,
                                    const ProgressFn& progress) {
    watch_window_thread("net::send_streaming", request.url);
    TransferState state;
    state.sink = &sink;
    state.progress = &progress;
    // Zero stays zero through scaled_cap, so a streaming request without its own cap has none.
    state.max_body = scaled_cap(request.max_body_bytes);
    return perform(request, state);
}

// ---------------------------------------------------------------------------
// Helpers

std::string_view reason_phrase(long status) {
    // Each phrase is a view of a string literal, valid for the whole process; unknown codes give
    // an empty view.
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

std::string status_text(long status) {
    std::string_view reason = reason_phrase(status);
    // Example: 404 gives "404 Not Found", and 599 gives "599 <unknown status code>".
    return fmt::format("{} {}", status, reason.empty() ? "<unknown status code>" : reason);
}

std::string url_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reserves for the worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // Every other byte becomes % and two upper-case hex digits: "a b/c" encodes as
            // "a%20b%2Fc", and byte 0xC3 as "%C3".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Example: {{"a","1"},{"b c","2"}} gives "a=1&b%20c=2"; spaces become %20, not +.
        if (!out.empty())
            out.push_back('&');
        out += url_encode(name);
        out.push_back('=');
        out += url_encode(value);
    }
    return out;
}

std::optional<UrlParts> parse_url(std::string_view url) {
    size_t scheme_end = url.find("://");
    // A URL with no "://" or with an empty scheme is rejected, so relative URLs fail.
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = std::string(url.substr(0, scheme_end));
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = url.substr(scheme_end + 3);
    size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // Everything up to the last '@' is dropped as userinfo; the host is what follows.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 literal, whose address itself contains colons: "[::1]:8080" gives host ::1
    // and port 8080.
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            std::string port(after.substr(1));
            // The port must be one to five digits, so stoi cannot throw.
            if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
                return std::nullopt;
            parts.port = std::stoi(port);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string port(authority.substr(colon + 1));
        // Same rule as for bracketed hosts: one to five digits.
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
            return std::nullopt;
        parts.port = std::stoi(port);
    }
    if (host.empty())
        return std::nullopt;
    parts.host = std::string(host);
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(fragment + 1));
        rest = rest.substr(0, fragment);
    }
    size_t query = rest.find('?');
    if (query != std::string_view::npos) {
        parts.query = std::string(rest.substr(query + 1));
        rest = rest.substr(0, query);
    }
    parts.path = rest.empty() ? "/" : std::string(rest);
    return parts;
}

bool is_loopback_host(std::string_view host) {
    // Exact match only; callers going through parse_url pass an already lower-cased host.
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8
    if (host.rfind("127.", 0) != 0)
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

}  // namespace kestrune::net
