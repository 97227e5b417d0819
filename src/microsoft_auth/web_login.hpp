// The logic of the web sign-in: which navigations the embedded page may
// follow, what the desktop redirect carries, the code exchange, and the
// parent side that starts the sign-in child and reads its answer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "records/auth_result.hpp"

namespace kestrune::microsoft_auth {

// True when `address` is the configured desktop redirect address (same
// scheme, host, port and path; a page that merely mentions it elsewhere does
// not count) and carries "code=" or "access_token=" after the path.
bool is_login_redirect(std::string_view address, const net::Endpoints& endpoints);

// The navigation filter: a login redirect is handed to `post` and its load
// cancelled (false); every other address loads (true).
bool intercept_login_redirect(std::string_view address,
                              const net::Endpoints& endpoints,
                              const std::function<void(std::string)>& post);

// What a redirect address carries, read from the part after the first "?"
// (else after the first "#"). Tokens are taken as they stand; the code is
// percent-decoded and counts as empty when it is not valid UTF-8.
struct RedirectTokens {
    std::string code;
    std::string access_token;
    std::string refresh_token;
};
RedirectTokens parse_login_redirect(std::string_view address);

// "%XX" (either case) becomes a byte; a lone "%" and "+" stay as they are.
std::string percent_decode(std::string_view text);

// Everything the sign-in child does with an intercepted redirect: the code
// exchange when there is a code, then the Xbox Live chain. The error texts
// are the ones the child prints.
Result<AuthResult> complete_web_login(const net::Endpoints& endpoints, std::string_view address);

// The parent side: starts the launcher's own program with "--webview-auth"
// and reads its answer.
Result<AuthResult> run_interactive_login();

// The same with an explicit program and arguments (tests use a stand-in).
// Standard output and error are read while the child runs.
Result<AuthResult> run_login_child(const std::vector<std::string>& argv);

// The child's standard error without GLib and WebKit noise, trimmed: what
// the user sees as the error of a failed sign-in.
std::string child_error_text(std::string_view captured_stderr);

}  // namespace kestrune::microsoft_auth
