// The sign-in child ("--webview-auth"): a window with the Microsoft sign-in
// page that ends the process at the first desktop redirect, printing one
// AuthResult line on success and one error line on failure.
//
// It is a program of its own, WEBVIEW_AUTH_PROGRAM beside the launcher, which
// `kestrune --webview-auth` execs: only that program links WebKitGTK. This
// header names no GTK type, so the launcher may include it for the name.
#pragma once

#include "common/result.hpp"
#include "net/endpoints.hpp"

namespace kestrune::webview_auth {

inline constexpr const char* WEBVIEW_AUTH_PROGRAM = "KestruneWebviewAuth";

inline constexpr const char* LOGIN_WINDOW_TITLE = "Microsoft Login";
inline constexpr int LOGIN_WINDOW_WIDTH = 600;
inline constexpr int LOGIN_WINDOW_HEIGHT = 700;

// Returns only when the window or the web view cannot be created; otherwise
// the process ends inside the event loop (0 after printing the result, 1
// after printing an error or when the user closes the window).
Status run_webview_login(const net::Endpoints& endpoints);

// main's sign-in child mode: runs the sign-in against the process-wide
// endpoints and returns the exit status when it could not start (the error
// is already on stderr).
int run_webview_auth_mode();

}  // namespace kestrune::webview_auth
