// What the launcher asks of the desktop: its colour scheme and the user's browser.
#pragma once

#include <chrono>
#include <string_view>

namespace kestrune {

// The freedesktop colour-scheme preference (gsettings
// org.gnome.desktop.interface color-scheme). Light only for an explicit
// 'prefer-light': 'default' says no preference (many desktops leave it so
// under a dark look), and a missing, failing or slow helper counts as dark
// too. Never waits longer than `timeout`.
bool system_uses_dark_theme(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// Maps one answer of the preference to dark (true) or light (false).
bool color_scheme_is_dark(std::string_view answer);

// True for an http or https address (scheme in any case) without control
// characters: the only kind of link the launcher hands to the desktop.
bool is_web_address(std::string_view url);

// How a hand-over ended, so that a press that opened nothing can say why.
enum class UrlOpened {
    Yes,
    NotAWebAddress,
    NoOpener,  // xdg-open is not installed
    Failed,    // xdg-open could not start, or refused (no browser, for one)
};

// Hands an http/https address to xdg-open (argv, no shell). Anything else,
// and any failure, prints "Failed to open URL <url>: <reason>" to stderr.
UrlOpened open_url(std::string_view url);

}  // namespace kestrune
