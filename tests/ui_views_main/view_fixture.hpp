// The root view drawn headless over a state made as at start: a test changes
// `app`, draws, and looks elements up by test id.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ui/kit/harness.hpp"
#include "ui/style/theme.hpp"
#include "ui/views/main_road.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune::testing {

struct ViewFixture {
    AppFixture base;
    LauncherApp app = base.app();
    ui::kit::Harness<AppMessage> h;

    // Set: the home content alone, as the root would place it were no ban
    // screen in front of it (a launch block always brings that screen).
    bool home_only = false;

    explicit ViewFixture(int width = 900, int height = 600)
        : h(width, height, [this] {
              if (!home_only)
                  return views::view_root(app);
              const bool light = app.settings.themeMode == "light";
              return app.settings.legacyUi ? views::view_launch_panel(app, light)
                                           : views::view_modern_home(app, light, views::title_logo(light));
          }) {}

    // Draws the state as it is now (the styles read the process-wide theme).
    void draw() {
        ui::set_theme_mode(app.settings.themeMode);
        h.render();
        h.take_messages();
    }
    bool shown(const std::string& id) const {
        const auto* item = h.find(id);
        return item && item->visible;
    }
    bool enabled(const std::string& id) const {
        const auto* item = h.find(id);
        return item && item->enabled;
    }
    // The messages one click sends.
    std::vector<AppMessage> click(const std::string& id) {
        h.take_messages();
        EXPECT_TRUE(h.click(id)) << id << " not drawn";
        return h.take_messages();
    }
};

template <class M>
bool sends_only(const std::vector<AppMessage>& messages) {
    return messages.size() == 1 && holds_alternative<M>(messages[0]);
}

inline Account account(std::string uuid, std::string name) {
    Account a;
    a.uuid = std::move(uuid);
    a.name = std::move(name);
    return a;
}

}  // namespace kestrune::testing
