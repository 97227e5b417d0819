// Opens the launcher's main window with the real application, as main does.
#include <cstdio>

#include "ui/runtime/main_window.hpp"

int main() {
    auto status = kestrune::ui::run_main_window(kestrune::ui::MainWindowOptions{});
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
