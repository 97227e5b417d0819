// Index
//   [SECTION] Navigation filter
//   [SECTION] Redirect parsing
//   [SECTION] Code exchange and chain
//   [SECTION] Parent side: the sign-in child

#include "microsoft_auth/web_login.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/text.hpp"
#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "microsoft_auth/constants.hpp"
#include "microsoft_auth/service_json.hpp"
#include "net/http.hpp"
#include "platform/spawn.hpp"
#include "records/auth_result.hpp"
#include "strings/utf8.hpp"

namespace kestrune::microsoft_auth {

//-----------------------------------------------------------------------------
// [SECTION] Navigation filter
//-----------------------------------------------------------------------------

namespace {

int effective_port(const net::UrlParts& url) {
    if (url.port != 0)
        return url.port;
    if (url.scheme == "https")
        return 443;
    if (url.scheme == "http")
        return 80;
    return 0;
}

}  // namespace

bool is_login_redirect(std::string_view address, const net::Endpoints& endpoints) {
    auto target = net::parse_url(address);
    auto expected = net::parse_url(login_redirect_uri(endpoints));
    if (!target || !expected)
        return false;
    if (target->scheme != expected->scheme || target->host != expected->host ||
        effective_port(*target) != effective_port(*expected) || target->path != expected->path)
        return false;
    for (const std::string* part : {&target->query, &target->fragment}) {
        if (part->find("code=") != std::string::npos || part->find("access_token=") != std::string::npos)
            return true;
    }
    return false;
}

bool intercept_login_redirect(std::string_view address,
                              const net::Endpoints& endpoints,
                              const std::function<void(std::string)>& post) {
    if (!is_login_redirect(address, endpoints))
        return true;
    post(std::string(address));
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Redirect parsing
//-----------------------------------------------------------------------------

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

RedirectTokens parse_login_redirect(std::string_view address) {
    std::string_view params;
    if (auto q = address.find('?'); q != std::string_view::npos)
        params = address.substr(q + 1);  // a fragment stays part of the last value
    else if (auto h = address.find('#'); h != std::string_view::npos)
        params = address.substr(h + 1);

    RedirectTokens tokens;
    while (!params.empty()) {
        auto amp = params.find('&');
        std::string_view piece = params.substr(0, amp);
        params = amp == std::string_view::npos ? std::string_view{} : params.substr(amp + 1);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view name = piece.substr(0, eq);
        std::string_view value = piece.substr(eq + 1);
        // Only the first two parts count: "a=b=c" has the value "b".
        value = value.substr(0, value.find('='));
        if (name == "access_token") {
            tokens.access_token = std::string(value);
        } else if (name == "refresh_token") {
            tokens.refresh_token = std::string(value);
        } else if (name == "code") {
            std::string decoded = percent_decode(value);
            tokens.code = is_valid_utf8(decoded) ? std::move(decoded) : std::string();
        }
    }
    return tokens;
}

//-----------------------------------------------------------------------------
// [SECTION] Code exchange and chain
//-----------------------------------------------------------------------------

Result<AuthResult> complete_web_login(const net::Endpoints& endpoints, std::string_view address) {
    RedirectTokens tokens = parse_login_redirect(address);
    if (!tokens.code.empty()) {
        auto response = post_form(token_endpoint(endpoints),
                                  {{"client_id", std::string(MICROSOFT_CLIENT_ID)},
                                   {"code", tokens.code},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", login_redirect_uri(endpoints)},
                                   {"scope", std::string(WEB_LOGIN_SCOPE)}},
                                  DEFAULT_HTTP_TIMEOUT);
        if (!response)
            return make_error("Token exchange from code failed: " + response.error());
        // An answer that is not JSON, or carries an "error", leaves the
        // tokens of the address as they are.
        if (auto answer = parse_service_json(response->body)) {
            if (auto access = string_field(*answer, "access_token"))
                tokens.access_token = *access;
            if (auto refresh = string_field(*answer, "refresh_token"))
                tokens.refresh_token = *refresh;
        }
    }
    if (tokens.access_token.empty())
        return make_error("Failed to extract access token or code from redirect");
    // An account stored without a refresh token is dropped at the next start:
    // better to say so now than to sign in for one session only.
    if (tokens.refresh_token.empty())
        return make_error("Missing refresh_token");
    return login_with_microsoft_token(endpoints, tokens.access_token, tokens.refresh_token);
}

//-----------------------------------------------------------------------------
// [SECTION] Parent side: the sign-in child
//-----------------------------------------------------------------------------

namespace {

// Enough for any answer line; a child that prints more keeps being drained.
constexpr std::size_t MAX_CHILD_STDOUT = 1 << 20;
// The message a failing child prints comes last: keep the tail.
constexpr std::size_t MAX_CHILD_STDERR = 64 * 1024;

struct ChildOutput {
    std::string out;
    std::string err;
    ExitStatus status;
};

void close_if_open(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// Keeps about the last `limit` bytes, starting at a line so that no half
// line of noise is taken for the message.
void keep_tail(std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return;
    std::size_t cut = text.size() - limit;
    std::size_t line = text.find('\n', cut);
    text.erase(0, line == std::string::npos ? cut : line + 1);
}

// Starts argv with stdin empty and reads both output streams until they
// close, so that a chatty child never blocks on a full pipe.
Result<ChildOutput> run_and_capture(const std::vector<std::string>& argv) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    const bool piped = ::pipe2(out_pipe, O_CLOEXEC) == 0 && ::pipe2(err_pipe, O_CLOEXEC) == 0;
    const int pipe_errno = errno;
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Result<std::shared_ptr<ChildProcess>> child = make_error(std::strerror(pipe_errno));
    if (piped) {
        SpawnOptions options;
        options.argv = argv;
        options.stdin_fd = null_fd;
        options.stdout_fd = out_pipe[1];
        options.stderr_fd = err_pipe[1];
        child = start_process(options);
    }
    // Our copies of the write ends go, so that the reads below see the end.
    for (int fd : {null_fd, out_pipe[1], err_pipe[1]})
        close_if_open(fd);
    if (!child) {
        close_if_open(out_pipe[0]);
        close_if_open(err_pipe[0]);
        return make_error(child.error());
    }

    ChildOutput output;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::array<char, 16384> buffer{};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            if (i == 0) {
                std::size_t room = MAX_CHILD_STDOUT - std::min(MAX_CHILD_STDOUT, output.out.size());
                output.out.append(buffer.data(), std::min(static_cast<std::size_t>(n), room));
            } else {
                output.err.append(buffer.data(), static_cast<std::size_t>(n));
                if (output.err.size() > 2 * MAX_CHILD_STDERR)
                    keep_tail(output.err, MAX_CHILD_STDERR);
            }
        }
    }
    for (const auto& f : fds)
        close_if_open(f.fd);
    output.status = (*child)->wait();
    keep_tail(output.err, MAX_CHILD_STDERR);
    return output;
}

// How the log shows a path: quoted, with backslashes and quotes escaped.
std::string log_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "(prog:1234): " at the start: a program name without parentheses, a colon
// and a process id.
bool starts_with_process_tag(std::string_view line) {
    if (line.empty() || line[0] != '(')
        return false;
    size_t close = line.find_first_of("()", 1);
    if (close == std::string_view::npos || line[close] != ')' || line.substr(close + 1, 2) != ": ")
        return false;
    size_t digits = close;
    while (digits > 1 && is_digit(line[digits - 1]))
        --digits;
    return digits < close && line[digits - 1] == ':';
}

// "<Domain>-<LEVEL>: " or "<Domain>-<LEVEL> **: " at the start; the domain
// (letters, digits and "_.+-") may itself hold dashes, as in GLib-GIO.
bool starts_with_domain_level(std::string_view line) {
    static constexpr std::string_view levels[] = {"ERROR", "CRITICAL", "WARNING", "Message", "INFO", "DEBUG"};
    auto domain_char = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '.' || c == '+' ||
               c == '-';
    };
    for (size_t dash = 1; dash < line.size() && domain_char(line[dash - 1]); ++dash) {
        if (line[dash] != '-')
            continue;
        std::string_view rest = line.substr(dash + 1);
        for (auto level : levels) {
            if (!rest.starts_with(level))
                continue;
            std::string_view after = rest.substr(level.size());
            if (after.starts_with(": ") || after.starts_with(" **: "))
                return true;
        }
    }
    return false;
}

// GLib's message formats ("(prog:1234): Gtk-WARNING **: ...", "** (prog:1234):
// CRITICAL **: ...", "Gtk-Message: ...") and the graphics stack's chatter.
// Plain scans, linear in the line: a child's stderr is not trusted input.
bool is_toolkit_noise(std::string_view line) {
    for (std::string_view prefix : {"** ", "libEGL warning", "MESA-LOADER", "MESA: ", "Xlib: "})
        if (line.starts_with(prefix))
            return true;
    return starts_with_process_tag(line) || starts_with_domain_level(line);
}

}  // namespace

std::string child_error_text(std::string_view captured_stderr) {
    std::string decoded = utf8_lossy(captured_stderr);
    std::string kept;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (is_toolkit_noise(line))
            continue;
        kept.append(line);
        kept.push_back('\n');
    }
    return std::string(trim_unicode_white_space(kept));
}

Result<AuthResult> run_login_child(const std::vector<std::string>& argv) {
    log("DEBUG", "[Auth] Spawning interactive auth process: " + log_quoted(argv.empty() ? "" : argv.front()));
    auto child = run_and_capture(argv);
    if (!child)
        return make_error("Failed to spawn auth process: " + child.error());

    const ExitStatus status = child->status;
    if (!status.success()) {
        std::string error = child_error_text(child->err);
        if (error.empty()) {
            // The child died without a word (a crash or a kill): still say something.
            error = status.signal != 0 ? fmt::format("Auth process ended by signal {}", status.signal)
                                       : fmt::format("Auth process failed with exit status {}", status.code);
        }
        log("DEBUG", "[Auth] Webview auth process failed with error: " + error);
        return make_error(error);
    }

    log("DEBUG", "[Auth] Webview auth process exited cleanly.");
    std::string out = utf8_lossy(child->out);
    auto brace = out.find('{');
    if (brace == std::string::npos) {
        log("DEBUG", "[Auth] No JSON object found in webview auth stdout.");
        return make_error("No valid auth result returned");
    }
    auto result = parse_auth_result(std::string_view(out).substr(brace));
    if (!result) {
        log("DEBUG", "[Auth] Failed to parse auth result JSON: " + result.error());
        return make_error("Invalid auth data: " + result.error());
    }
    log("DEBUG", "[Auth] Login successful for user: " + result->name);
    return std::move(*result);
}

Result<AuthResult> run_interactive_login() {
    auto self = current_executable_path();
    if (!self)
        return make_error("Failed to spawn auth process: " + self.error());
    return run_login_child({self->string(), std::string(WEBVIEW_AUTH_FLAG)});
}

}  // namespace kestrune::microsoft_auth
