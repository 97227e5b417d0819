// The sign-in child under a real X server (Xvfb): the web view opens the fake
// authorize page, which redirects to the desktop address with a code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "config/properties.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "microsoft_auth/web_login.hpp"
#include "support/temp_env.hpp"
#include "support/x11_close.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using fakes::MicrosoftFakes;
using fakes::Reply;

// One bound for every wait on the child, so a child that never finishes fails the test instead of
// blocking it.
constexpr auto GENEROUS = 180s;

// The sign-in program, and the launcher itself in its "--webview-auth" mode
// when it has been built (make test builds everything first).
class WebviewChild : public ::testing::TestWithParam<std::string> {
  protected:
    // The parameter picks the command. "launcher" runs the built launcher with --webview-auth and
    // skips when it has not been built. Any other value runs the program named by
    // WEBVIEW_AUTH_CHILD, which must then be set.
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (make test runs this under xvfb-run)";
        if (GetParam() == "launcher") {
            auto launcher = testing::build_dir() / "kestrune";
            if (!std::filesystem::exists(launcher))
                GTEST_SKIP() << "the launcher is not built";
            child_ = {launcher.string(), "--webview-auth"};
        } else {
            const char* helper = std::getenv("WEBVIEW_AUTH_CHILD");
            ASSERT_NE(helper, nullptr);
            child_ = {helper};
        }
        // The child finds the fakes through a properties file named by KESTRUNE_ENDPOINTS. The
        // fixture holds that setting, so it lasts until the test ends.
        auto e = fakes.endpoints();
        ASSERT_TRUE(write_properties(dir / "endpoints.properties",
                                     {{"microsoft_login", e.microsoft_login},
                                      {"microsoft_device_page", e.microsoft_device_page},
                                      {"xbox_user_auth", e.xbox_user_auth},
                                      {"xsts", e.xsts},
                                      {"game_services", e.game_services}},
                                     "test endpoints")
                        .ok());
        endpoints_env_.emplace("KESTRUNE_ENDPOINTS", (dir / "endpoints.properties").c_str());
    }

    // Runs the child on a thread of its own, so the test can bound the wait with wait_for and act
    // on the child's window meanwhile.
    std::future<Result<AuthResult>> start() {
        return std::async(std::launch::async, [this] { return microsoft_auth::run_login_child({child_}); });
    }

    testing::TempDir dir;
    MicrosoftFakes fakes;
    std::vector<std::string> child_;
    // Optional because the setting is made only once SetUp has written the file and has not
    // skipped.
    std::optional<testing::ScopedEnv> endpoints_env_;
};

TEST_P(WebviewChild, RedirectWithCodeSignsIn) {
    auto child = start();
    ASSERT_EQ(child.wait_for(GENEROUS), std::future_status::ready) << "the sign-in child did not finish";
    auto result = child.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (AuthResult{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, fakes::FAKE_GAME_TOKEN,
                                   "ms-refresh-token"}));

    // The first authorize request the web view sent carries the query the child built. Its
    // redirect_uri points back at the fake login server's own origin.
    auto authorize = fakes.login.requests_to("/oauth20_authorize.srf").at(0);
    EXPECT_EQ(authorize.param("client_id"), "000000004C12AE6F");
    EXPECT_EQ(authorize.param("response_type"), "code");
    EXPECT_EQ(authorize.param("scope"), "service::user.auth.xboxlive.com::MBI_SSL offline_access");
    EXPECT_EQ(authorize.param("redirect_uri"), fakes.login.origin() + "/oauth20_desktop.srf");
    EXPECT_EQ(authorize.param("prompt"), "select_account");

    // The code that came with the redirect is traded for tokens at the token endpoint.
    auto exchange = fakes.token_requests().at(0);
    EXPECT_EQ(exchange.param("grant_type"), "authorization_code");
    EXPECT_EQ(exchange.param("code"), fakes::FAKE_AUTH_CODE);
    // The redirect was cancelled, never loaded.
    EXPECT_EQ(fakes.login.count("/oauth20_desktop.srf"), 0u);
}

TEST_P(WebviewChild, ClosingTheWindowCancels) {
    // An authorize page that never redirects keeps the window open until the test closes it.
    fakes.login.on("GET", "/oauth20_authorize.srf", Reply{200, "<html><body>Sign in</body></html>", "text/html"});
    auto child = start();
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    // The search stops at the deadline or as soon as the child has ended on its own. A child that
    // quits without showing a window then does not hold the test for the full bound.
    bool closed = testing::close_window_when_shown("Microsoft Login", [&] {
        return std::chrono::steady_clock::now() < deadline && child.wait_for(0s) == std::future_status::timeout;
    });
    ASSERT_TRUE(closed) << "no login window appeared";
    ASSERT_EQ(child.wait_for(GENEROUS), std::future_status::ready) << "the sign-in child did not end";
    auto result = child.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Login cancelled by user");
    EXPECT_TRUE(fakes.token_requests().empty());
}

TEST(WebviewChildStart, WithoutADisplayTheChildFailsWithOneLine) {
    const char* helper = std::getenv("WEBVIEW_AUTH_CHILD");
    ASSERT_NE(helper, nullptr);
    // With neither display variable set, the child can open no window and must report that in a
    // single error line.
    testing::ScopedEnv no_x("DISPLAY", nullptr), no_wayland("WAYLAND_DISPLAY", nullptr);
    auto result = microsoft_auth::run_login_child({helper});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to create the login window: cannot open the display");
}

// The parameter value becomes the test name's suffix, as in
// Children/WebviewChild.RedirectWithCodeSignsIn/program and .../launcher.
INSTANTIATE_TEST_SUITE_P(Children, WebviewChild, ::testing::Values("program", "launcher"), [](const auto& info) {
    return info.param;
});

}  // namespace
}  // namespace kestrune
