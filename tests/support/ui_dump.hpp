// End-to-end tests of the running launcher: they read the file in which the
// window lists what it drew (KESTRUNE_UI_DUMP; format in
// src/ui/runtime/ui_dump.hpp), wait for an element by test id, and click its
// centre with xdotool on the test display (Xvfb under `make test`).
//
//   UiDump dump(home.root() / "ui.json");
//   ScopedEnv env("KESTRUNE_UI_DUMP", dump.path().c_str());
//   ChildProgram launcher(...);                       // support/window_probe.hpp
//   auto close = dump.wait_for("close");              // drawn, in view
//   ASSERT_TRUE(close);
//   click_element(find_window(launcher.pid(), "^Kestrune$"), *close);
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testing {

struct DumpedElement {
    std::string kind;
    std::string id;
    std::string text;
    float x = 0, y = 0, w = 0, h = 0;
    bool enabled = false;
    bool visible = false;

    float centre_x() const { return x + w * 0.5f; }
    float centre_y() const { return y + h * 0.5f; }
};

// The elements the file lists; empty when it is missing or not one whole
// JSON array of elements.
std::vector<DumpedElement> read_ui_dump(const std::filesystem::path& path);

class UiDump {
  public:
    explicit UiDump(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    std::vector<DumpedElement> elements() const { return read_ui_dump(path_); }

    // The topmost element in view with this test id / showing exactly this text.
    std::optional<DumpedElement> find(std::string_view id) const;
    std::optional<DumpedElement> find_text(std::string_view text) const;

    // Polls the file until such an element is in view; nothing when the
    // limit passes first.
    std::optional<DumpedElement> wait_for(std::string_view id,
                                          std::chrono::seconds limit = std::chrono::seconds(60)) const;
    std::optional<DumpedElement> wait_for_text(std::string_view text,
                                               std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // Polls until no element in view has this id.
    bool wait_until_gone(std::string_view id, std::chrono::seconds limit = std::chrono::seconds(60)) const;

  private:
    std::filesystem::path path_;
};

// Moves the pointer over the element's centre in the X window `window_id`
// (as xdotool prints it; see find_window) and clicks the left button. The
// pointer rests there a moment first, since hover follows it a frame late.
void click_element(const std::string& window_id, const DumpedElement& element);

}  // namespace kestrune::testing
