// Placeholder until the SDL runtime lands: keeps main linkable.
#include "ui/runtime/main_window.hpp"

namespace kestrune::ui {

Status run_main_window(const MainWindowOptions&) {
    return make_error("the window runtime is not built yet");
}

void request_show_window() {}
void request_hide_window() {}

}  // namespace kestrune::ui
