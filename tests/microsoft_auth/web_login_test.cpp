/*
 * Tests the browser sign-in path from start to finish. It checks the authorize address, the filter
 * that picks the login redirect out of page navigations, and the parsing of a code or tokens from
 * that redirect. It also covers the exchange of a code against fake endpoints and the cleanup of a
 * login child's stderr. Finally it runs the parent side of the login child with /bin/sh scripts in
 * place of the real child. Pure functions are checked with case tables, and each network or
 * process case asserts both the result and the requests or error text it produced.
 */
#include "microsoft_auth/web_login.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/microsoft_fakes.hpp"
#include "microsoft_auth/constants.hpp"
#include "net/http.hpp"

namespace kestrune::microsoft_auth {
namespace {

using fakes::MicrosoftFakes;
using fakes::Reply;

// Default Endpoints give the production address, and the golden string fixes how scope and
// redirect_uri are percent-encoded.
TEST(WebLogin, AuthorizeAddress) {
    net::Endpoints production;
    EXPECT_EQ(authorize_url(production),
              "https://login.live.com/oauth20_authorize.srf?client_id=000000004C12AE6F&response_type=code"
              "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL%20offline_access"
              "&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf&prompt=select_account");
}

// intercept_login_redirect returns true when the page should load. It returns false when it took
// the address, which it then hands to the callback exactly once.
TEST(WebLogin, NavigationFilterTrustsOnlyTheConfiguredRedirect) {
    net::Endpoints production;
    struct Case {
        std::string address;
        bool intercepted;
    };
    // The host is compared without regard to case, and an explicit 443 is accepted. Scheme, other
    // ports, path and userinfo must match exactly. A redirect with an error but no code is left to
    // load.
    const std::vector<Case> cases = {
        {"https://login.live.com/oauth20_desktop.srf?code=M.C1&lc=1033", true},
        {"https://login.live.com/oauth20_desktop.srf#access_token=a&refresh_token=b", true},
        {"https://LOGIN.live.com:443/oauth20_desktop.srf?code=M.C1", true},
        // An error redirect carries no code: the page loads.
        {"https://login.live.com/oauth20_desktop.srf?error=access_denied&error_description=x", false},
        // The authorize page names the redirect inside its own query.
        {authorize_url(production), false},
        {"https://evil.example/oauth20_desktop.srf?code=x", false},
        {"https://evil.example/p?next=https://login.live.com/oauth20_desktop.srf?code=x", false},
        {"https://login.live.com.evil.example/oauth20_desktop.srf?code=x", false},
        {"https://login.live.com@evil.example/oauth20_desktop.srf?code=x", false},
        {"http://login.live.com/oauth20_desktop.srf?code=x", false},
        {"https://login.live.com:8443/oauth20_desktop.srf?code=x", false},
        {"https://login.live.com/oauth20_desktop.srf/x?code=x", false},
        {"https://login.live.com/x/oauth20_desktop.srf?code=x", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::string> posted;
        bool load = intercept_login_redirect(c.address, production, [&](std::string a) { posted.push_back(a); });
        EXPECT_EQ(load, !c.intercepted);
        EXPECT_EQ(posted.size(), c.intercepted ? 1u : 0u);
        // The size guard stops posted[0] from reading past the end when the count check has
        // already failed.
        if (c.intercepted && posted.size() == 1) {
            EXPECT_EQ(posted[0], c.address);
        }
    }
}

// A query code is percent-decoded, while fragment tokens are kept exactly as written. The query
// runs to the end of the address, so "#frag" stays in the code. A second "=" ends a value, a
// repeated key takes the last value, and key names are case-sensitive.
TEST(WebLogin, RedirectParsing) {
    struct Case {
        const char* address;
        RedirectTokens expected;
    };
    const std::string base = "https://login.live.com/oauth20_desktop.srf";
    const std::vector<Case> cases = {
        {"?code=M.C1%2Fb%3d&lc=1033", {"M.C1/b=", "", ""}},
        {"#access_token=a%2B+b&refresh_token=r%20&token_type=bearer", {"", "a%2B+b", "r%20"}},
        // Only the part after "?" counts; the fragment stays in the last value.
        {"?code=abc#frag", {"abc#frag", "", ""}},
        {"?code=abc#access_token=z", {"abc#access_token", "", ""}},
        {"?code=first&code=second", {"second", "", ""}},
        {"?code=%FF%FE", {"", "", ""}},  // not UTF-8
        {"?code=a+b%2&x", {"a+b%2", "", ""}},
        {"?code=c=d&flag&=v", {"c", "", ""}},
        {"?Code=upper", {"", "", ""}},
        {"", {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        RedirectTokens got = parse_login_redirect(base + c.address);
        EXPECT_EQ(got.code, c.expected.code);
        EXPECT_EQ(got.access_token, c.expected.access_token);
        EXPECT_EQ(got.refresh_token, c.expected.refresh_token);
    }
}

// The result takes its profile and game token from the fake chain and its refresh token from the
// code exchange.
TEST(WebLogin, CodeIsExchangedThenTheChainRuns) {
    MicrosoftFakes fakes;
    fakes.token_answers("authorization_code", {MicrosoftFakes::tokens("ms-access", "ms-refresh")});
    auto result =
        complete_web_login(fakes.endpoints(), fakes.login.origin() + "/oauth20_desktop.srf?code=M.C1%21x&lc=1033");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result,
              (AuthResult{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, fakes::FAKE_GAME_TOKEN, "ms-refresh"}));
    auto exchange = fakes.token_requests().at(0);
    // The exchange body lists its fields in alphabetical order. The decoded code is encoded again,
    // and redirect_uri is the fake login origin, not production.
    EXPECT_EQ(exchange.body, "client_id=000000004C12AE6F&code=M.C1%21x&grant_type=authorization_code&redirect_uri=" +
                                 net::url_encode(fakes.login.origin() + "/oauth20_desktop.srf") +
                                 "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL%20offline_access");
}

// Tokens in the fragment skip the exchange. A successful exchange replaces any tokens found in the
// address, and a failed exchange falls back to them. The refresh token is required either way.
TEST(WebLogin, OutcomeTable) {
    struct Case {
        const char* name;
        std::string suffix;    // after the redirect address
        Reply exchange;        // the token endpoint's answer to the code
        std::string expected;  // error text, or "ok:<refresh token>"
        std::size_t exchanges;
    };
    const std::vector<Case> cases = {
        {"tokens in the fragment skip the exchange", "#access_token=fa&refresh_token=fr", Reply::json("{}"), "ok:fr",
         0},
        {"exchange answer overrides the address", "?code=c&access_token=x&refresh_token=y",
         MicrosoftFakes::tokens("a", "exchanged"), "ok:exchanged", 1},
        {"exchange error keeps the address tokens", "?code=c&access_token=x&refresh_token=y",
         MicrosoftFakes::token_error("invalid_grant"), "ok:y", 1},
        {"exchange not json and no token", "?code=c", Reply::text("<html>", 500),
         "Failed to extract access token or code from redirect", 1},
        {"no refresh token anywhere", "?code=c", Reply::json(R"({"access_token":"a"})"), "Missing refresh_token", 1},
        {"no code and no token", "?code=%FF&x=1", Reply::json("{}"),
         "Failed to extract access token or code from redirect", 0},
    };
    MicrosoftFakes fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are cleared between cases so that each case's exchange count starts from zero.
        fakes.login.clear_requests();
        fakes.token_answers("authorization_code", {c.exchange});
        auto result = complete_web_login(fakes.endpoints(), fakes.login.origin() + "/oauth20_desktop.srf" + c.suffix);
        if (c.expected.rfind("ok:", 0) == 0) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->refresh_token, c.expected.substr(3));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected);
        }
        EXPECT_EQ(fakes.token_requests().size(), c.exchanges);
    }
    auto endpoints = fakes.endpoints();
    // A port that refuses connections makes the exchange fail at the network level, which gives a
    // different error than an unusable answer.
    endpoints.microsoft_login = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto unreachable = complete_web_login(endpoints, endpoints.microsoft_login + "/oauth20_desktop.srf?code=c");
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Token exchange from code failed: ", 0), 0u) << unreachable.error();
}

// Lines in the toolkit log formats are dropped, as shown by the warning, critical, message and
// libEGL lines. Lines that only look similar are kept, such as a non-numeric pid or Gtk-Notice.
// The remaining text is trimmed, and a bad byte becomes U+FFFD.
TEST(WebLogin, ChildErrorTextDropsToolkitNoise) {
    struct Case {
        std::string captured;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"  Login cancelled by user \n", "Login cancelled by user"},
        {"(kestrune:4242): Gtk-WARNING **: 10:00:00.123: cannot open display\n"
         "** (WebKitWebProcess:77): CRITICAL **: 10:00:01.000: something\n"
         "(kestrune:4242): GLib-GIO-CRITICAL **: 10:00:02.000: g_dbus\n"
         "Gtk-Message: 10:00:03.000: Failed to load module \"canberra-gtk-module\"\n"
         "** Message: 10:00:04.000: hello\n"
         "libEGL warning: DRI3: failed\n"
         "Missing XSTS Token\n",
         "Missing XSTS Token"},
        {"Login error: WARNING: kept\n", "Login error: WARNING: kept"},
        {"(no pid here): kept\n(prog:12a): kept too\nGtk-Notice: kept\n",
         "(no pid here): kept\n(prog:12a): kept too\nGtk-Notice: kept"},
        // Long lines cost a scan, not a stack frame per character.
        {"(" + std::string(40000, 'a') + "\n", "(" + std::string(40000, 'a')},
        {std::string(40000, '-') + "WARNING\n", std::string(40000, '-') + "WARNING"},
        {"bad \xff byte\n", "bad \xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(child_error_text(c.captured), c.expected);
}

// The parent side against stand-in children run by the system shell.
class LoginChild : public ::testing::Test {
  protected:
    // The argv replaces the real child, so each script plays its stdout, stderr and exit status.
    static Result<AuthResult> run(const std::string& script) { return run_login_child({"/bin/sh", "-c", script}); }
    // The one-line JSON object a successful child prints on stdout.
    static constexpr const char* LINE =
        R"({"uuid":"0123abcd","name":"Steve","access_token":"mc","refresh_token":"ms"})";
};

TEST_F(LoginChild, ReadsTheResultLine) {
    // Parsing starts at the first "{" on stdout, so the brace in this noise line makes the whole
    // output invalid.
    auto result = run(fmt::format("echo 'Gtk-Message: noise {{ on stdout'; echo '{}'", LINE));
    // Text before the first "{" is skipped; this noise holds one, so it fails...
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Invalid auth data: ", 0), 0u) << result.error();

    // ...while plain leading text and trailing white space are fine.
    result = run(fmt::format("printf 'starting up\\n%s\\n  \\n' '{}'", LINE));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (AuthResult{"0123abcd", "Steve", "mc", "ms"}));
}

// A non-zero exit reports the trimmed stderr even when stdout holds a valid object. If stderr is
// empty, the exit status or signal is reported instead.
TEST_F(LoginChild, OutcomeTable) {
    struct Case {
        const char* name;
        std::string script;
        std::string expected;  // a trailing "*" matches any detail text
    };
    const std::vector<Case> cases = {
        {"trailing junk", fmt::format("echo '{} done'", LINE), "Invalid auth data: trailing characters*"},
        {"no output", "exit 0", "No valid auth result returned"},
        {"no object", "echo hello", "No valid auth result returned"},
        {"failure is trimmed", "printf '  Login cancelled by user\\n\\n' >&2; exit 1", "Login cancelled by user"},
        {"failure with stdout ignored", fmt::format("echo '{}'; echo 'Missing profile id' >&2; exit 3", LINE),
         "Missing profile id"},
        {"silent failure", "exit 4", "Auth process failed with exit status 4"},
        {"killed", "kill -9 $$", "Auth process ended by signal 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(c.script);
        ASSERT_FALSE(result.ok());
        // A trailing '*' turns the expectation into a prefix match.
        if (c.expected.back() == '*')
            EXPECT_EQ(result.error().rfind(c.expected.substr(0, c.expected.size() - 1), 0), 0u) << result.error();
        else
            EXPECT_EQ(result.error(), c.expected);
    }
    // A path that cannot be run fails at spawn, before any output is read.
    auto missing = run_login_child({"/nonexistent/kestrune", std::string(WEBVIEW_AUTH_FLAG)});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Failed to spawn auth process: ", 0), 0u) << missing.error();
}

// Stderr is read while the child runs. Otherwise the child would block on a full pipe and never
// exit, and only the final non-noise line is reported.
TEST_F(LoginChild, ChattyChildNeitherHangsNorDrownsItsMessage) {
    // 200 KiB of toolkit warnings on stderr while the child runs, far more than
    // a pipe holds, then the real outcome.
    const std::string noise =
        "i=0; while [ $i -lt 2600 ]; do "
        "echo '(kestrune:1): Gtk-WARNING **: 10:00:00.000: a warning line that is long enough to fill pipes' >&2; "
        "i=$((i+1)); done; ";
    auto ok = run(noise + fmt::format("echo '{}'", LINE));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->name, "Steve");

    auto failed = run(noise + "echo 'Login cancelled by user' >&2; exit 1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Login cancelled by user");
}

}  // namespace
}  // namespace kestrune::microsoft_auth
