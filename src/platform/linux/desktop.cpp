/*
 * Answers the launcher's questions about the desktop by running helper programs found with
 * find_program: gsettings for the colour scheme, read within a time limit, and xdg-open for links,
 * started from argv in a new session. is_web_address decides what open_url will hand over, and
 * open_url reports each refusal or failure on stderr as well as in the UrlOpened value it returns.
 */
#include "platform/desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "common/console.hpp"
#include "platform/spawn.hpp"

namespace kestrune {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

void report_open_failure(std::string_view url, std::string_view reason) {
    console_error_line(fmt::format("Failed to open URL {}: {}", url, reason));
}

}  // namespace

bool color_scheme_is_dark(std::string_view answer) {
    answer = trim(answer);
    // gsettings prints the value quoted and followed by a newline; after trimming, anything other
    // than exactly 'prefer-light', including 'default' or empty output, counts as dark.
    return answer != "'prefer-light'";
}

bool system_uses_dark_theme(std::chrono::milliseconds timeout) {
    auto gsettings = find_program("gsettings");
    if (!gsettings)
        return true;
    auto answer = capture_output({gsettings->string(), "get", "org.gnome.desktop.interface", "color-scheme"}, timeout);
    if (!answer || !answer->status.success())
        return true;
    return color_scheme_is_dark(answer->out);
}

bool is_web_address(std::string_view url) {
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://"))
        return false;
    // Bytes from 0x80 up pass, so UTF-8 in an address is kept, while tabs, newlines and DEL are
    // refused.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

UrlOpened open_url(std::string_view url) {
    if (!is_web_address(url)) {
        report_open_failure(url, "only http and https addresses are opened");
        return UrlOpened::NotAWebAddress;
    }
    auto opener = find_program("xdg-open");
    if (!opener) {
        report_open_failure(url, "xdg-open was not found");
        return UrlOpened::NoOpener;
    }
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    SpawnOptions options;
    options.argv = {opener->string(), std::string(url)};
    options.new_session = true;  // the browser must not die with the launcher
    options.stdin_fd = null;
    options.remove_env = launcher_render_env_names();
    auto child = start_process(options);
    // The launcher's own descriptor is closed once start_process returns, whether or not it
    // succeeded.
    if (null >= 0)
        ::close(null);
    if (!child) {
        report_open_failure(url, child.error());
        return UrlOpened::Failed;
    }
    // xdg-open hands the address over and ends; waiting briefly lets a refusal
    // reach the user, while a browser that xdg-open runs in the foreground
    // doesn't hold the caller up.
    auto status = (*child)->wait_for(std::chrono::seconds(2));
    // Without a status the hand-over counts as done; only a known signal or a non-zero exit code
    // counts as a failure.
    if (status && status->signal != 0) {
        report_open_failure(url, fmt::format("xdg-open was ended by signal {}", status->signal));
        return UrlOpened::Failed;
    }
    if (status && status->code != 0) {
        report_open_failure(url, fmt::format("xdg-open ended with status {}", status->code));
        return UrlOpened::Failed;
    }
    return UrlOpened::Yes;
}

}  // namespace kestrune
