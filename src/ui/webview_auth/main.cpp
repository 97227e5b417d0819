// KestruneWebviewAuth: the launcher's sign-in child. `kestrune --webview-auth`
// execs it with its own arguments and environment, so it starts the way that
// mode always did: the outside addresses read first (a file that cannot be
// used ends it with status 2), the log appended to, never rotated, and the
// default crash behaviour.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/endpoints.hpp"
#include "startup/startup.hpp"
#include "ui/webview_auth/webview_login.hpp"

int main(int argc, char** argv) {
    using namespace kestrune;
    ::signal(SIGPIPE, SIG_IGN);
    if (Status outside = net::load_process_outside_world(); !outside) {
        std::fprintf(stderr, "%s\n", outside.error().c_str());
        return 2;
    }
    start_log(LogStart::Append, std::vector<std::string>(argv, argv + argc));
    int status = webview_auth::run_webview_auth_mode();
    std::fflush(nullptr);
    std::_Exit(status);
}
