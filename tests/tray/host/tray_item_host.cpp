// A process with the tray and nothing else, for the tray test: it hides its
// (absent) window to the tray and prints on stdout what the tray asks of the
// window, one word a line. The tray's quit ends it.
#include <unistd.h>

#include <string>

#include "platform/window.hpp"
#include "ui/tray/tray.hpp"

namespace {

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

int main() {
    using namespace kestrune;
    set_main_window_hooks(MainWindowHooks{[] { say("hidden"); }, [] { say("shown"); }});
    // Three hides, as a user closing to the tray three times: one tray.
    for (int i = 0; i < 3; ++i) {
        if (ui::hide_to_tray([] { say("minimised"); }) != ui::TrayHide::HiddenToTray)
            return 3;
    }
    ui::start_tray_icon();
    say("threads " + std::to_string(ui::tray_threads_started()));
    for (;;)
        ::pause();
}
