// The launcher's sign-in child mode without the rest of the launcher.
#include "ui/webview_auth/webview_login.hpp"

int main() {
    return kestrune::webview_auth::run_webview_auth_mode();
}
