// Index
//   [SECTION] Output channels
//   [SECTION] Redirect handling
//   [SECTION] Window and web view
//   [SECTION] Child mode

#include "ui/webview_auth/webview_login.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "microsoft_auth/constants.hpp"
#include "microsoft_auth/web_login.hpp"
#include "records/auth_result.hpp"

namespace kestrune::webview_auth {

//-----------------------------------------------------------------------------
// [SECTION] Output channels
//-----------------------------------------------------------------------------
// The parent reads our stdout for the result and our stderr for the error
// text it shows the user. GTK, GLib, WebKit and its helper processes write
// their own chatter to the standard descriptors, so those are pointed at a
// file in the log folder and the two answers go through private copies.

namespace {

int result_fd = STDOUT_FILENO;
int message_fd = STDERR_FILENO;

void separate_toolkit_output() {
    int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || err < 0) {
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
        return;
    }
    auto logs = app_data_dir(APP_DIR_NAME) / "logs";
    ensure_dir(logs);
    int noise = ::open((logs / "webview-auth-output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (noise < 0)
        noise = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (noise < 0) {
        ::close(out);
        ::close(err);
        return;
    }
    ::dup2(noise, STDOUT_FILENO);
    ::dup2(noise, STDERR_FILENO);
    ::close(noise);
    result_fd = out;
    message_fd = err;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void finish(int fd, const std::string& line, int status) {
    write_all(fd, line + "\n");
    std::fflush(nullptr);
    std::_Exit(status);
}

//-----------------------------------------------------------------------------
// [SECTION] Redirect handling
//-----------------------------------------------------------------------------

struct LoginState {
    net::Endpoints endpoints;
    bool redirect_taken = false;
};

// The redirect arrives as an idle callback: the navigation filter only
// cancels the load and posts the address, like a user event of the loop.
struct PostedRedirect {
    LoginState* state;
    std::string address;
};

gboolean handle_login_redirect(gpointer data) {
    auto* posted = static_cast<PostedRedirect*>(data);
    // The code exchange and the chain run here, on the window's thread: the
    // window stops answering for their few seconds, and the process ends.
    auto result = microsoft_auth::complete_web_login(posted->state->endpoints, posted->address);
    if (!result)
        finish(message_fd, result.error(), 1);
    finish(result_fd, write_auth_result(*result), 0);
}

gboolean on_decide_policy(WebKitWebView*,
                          WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* state = static_cast<LoginState*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri)
        return FALSE;
    bool load = microsoft_auth::intercept_login_redirect(uri, state->endpoints, [state](std::string address) {
        // Only the first redirect counts: the process ends while handling it.
        if (state->redirect_taken)
            return;
        state->redirect_taken = true;
        g_idle_add(handle_login_redirect, new PostedRedirect{state, std::move(address)});
    });
    if (load)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
    finish(message_fd, "Login cancelled by user", 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Window and web view
//-----------------------------------------------------------------------------

// WebKit under a bare X server (no GPU, no compositor, often as root in
// containers) renders reliably only without compositing and DMA-BUF; these
// apply to this process and its web processes only.
void prepare_webkit_environment() {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("NO_AT_BRIDGE", "1", 0);
}

}  // namespace

Status run_webview_login(const net::Endpoints& endpoints) {
    separate_toolkit_output();
    prepare_webkit_environment();
    const std::string address = microsoft_auth::authorize_url(endpoints);

    if (!gtk_init_check(nullptr, nullptr))
        return make_error("Failed to create the login window: cannot open the display");

    static LoginState state;
    state.endpoints = endpoints;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window)
        return make_error("Failed to create the login window");
    gtk_window_set_title(GTK_WINDOW(window), LOGIN_WINDOW_TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), LOGIN_WINDOW_WIDTH, LOGIN_WINDOW_HEIGHT);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);

    // Every sign-in starts with no cookies or stored data: nothing of one
    // account's session lingers for the next.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = context ? webkit_web_view_new_with_context(context) : nullptr;
    if (!view)
        return make_error("Failed to create the login web view");
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    // gtk_main returns only if something quits the loop; the handlers above
    // end the process, so treat this like a closed window.
    finish(message_fd, "Login cancelled by user", 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Child mode
//-----------------------------------------------------------------------------

int run_webview_auth_mode() {
    Status status = run_webview_login(net::endpoints());
    if (status)
        return 0;
    write_all(message_fd, status.error() + "\n");
    std::fflush(nullptr);
    return 1;
}

}  // namespace kestrune::webview_auth
