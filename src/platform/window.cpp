#include "platform/window.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace kestrune {

namespace {

std::mutex g_hooks_mutex;
// Shared so that a caller keeps its copy alive while a concurrent
// registration swaps in new hooks.
std::shared_ptr<const MainWindowHooks> g_hooks;

std::shared_ptr<const MainWindowHooks> current_hooks() {
    std::lock_guard lock(g_hooks_mutex);
    return g_hooks;
}

}  // namespace

void set_main_window_hooks(MainWindowHooks hooks) {
    auto next = std::make_shared<const MainWindowHooks>(std::move(hooks));
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = std::move(next);
}

void hide_main_window() {
    if (auto hooks = current_hooks(); hooks && hooks->hide) {
        hooks->hide();
    }
}

void show_main_window() {
    if (auto hooks = current_hooks(); hooks && hooks->show) {
        hooks->show();
    }
}

}  // namespace kestrune
