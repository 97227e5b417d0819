/*
 * Reads the launcher's crash report and builds a small window program around it. `init` hands over
 * the prepared `RecoveryApp`. `view` draws the report and two buttons that emit `Restart` or
 * `Close`. `update` either exits or tries to start the launcher, and on failure stores the error
 * in the app so the next frame shows it. Subscriptions are empty, so only button presses lead to
 * updates.
 */
#include "recovery/recovery.hpp"

#include <imgui.h>

#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "platform/spawn.hpp"
#include "ui/runtime/embedded.hpp"

namespace kestrune::recovery {

using Task = ui::Task<RecoveryMessage>;

std::string read_crash_text(const std::filesystem::path& data_dir) {
    // The launcher writes a page or two; the window shows it whole.
    constexpr std::size_t MAX_CRASH_TEXT = 4 * 1024 * 1024;
    // A failed read and an empty file each become a sentence of their own, so the window never
    // shows a blank pane.
    auto text = read_small_file(data_dir / "launcher_crash.txt", MAX_CRASH_TEXT);
    if (!text)
        return "No crash report was found (launcher_crash.txt is missing or unreadable).";
    if (text->empty())
        return "The crash report is empty.";
    return std::move(*text);
}

Status restart_launcher(const std::filesystem::path& program_dir) {
    // Never a relative folder: that would run whatever lies in the working folder.
    if (program_dir.empty() || !program_dir.is_absolute())
        return make_error("the recovery program's own folder is unknown");
    std::filesystem::path launcher = program_dir / "kestrune";
    std::error_code ec;
    // The `error_code` overload does not throw; if the check itself fails, the result is false and
    // it is reported as not found.
    if (!std::filesystem::is_regular_file(launcher, ec))
        return make_error(fmt::format("{} was not found", launcher.string()));
    SpawnOptions options;
    options.argv = {launcher.string()};
    options.new_session = true;
    auto child = start_process(options);
    if (!child)
        return make_error(child.error());
    // Success means only that `start_process` returned a child; its exit is not waited for here.
    return {};
}

namespace {

// Any message that is not `Close` is `Restart`, since the variant holds only those two. On failure
// the window stays open with `restart_error` set, and a later press tries again and overwrites it.
Task update(RecoveryApp& app, RecoveryMessage message) {
    if (std::holds_alternative<msg::Close>(message))
        return Task::perform(ui::action::Exit{0});
    Status started = restart_launcher(app.program_dir);
    if (!started) {
        app.restart_error = "Kestrune could not be started: " + started.error();
        return Task::none();
    }
    return Task::perform(ui::action::Exit{0});
}

ui::Element<RecoveryMessage> view(const RecoveryApp& app) {
    // The lambda captures `app` by reference, so each draw reads the current state rather than a
    // copy.
    return {[&app](ui::Ui<RecoveryMessage>& ui) {
        ImVec2 size = ui.frame().size();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("##recovery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);

        ImGui::PushFont(ui.frame().font(20, ui::FontWeight::Bold));
        ImGui::TextUnformatted("Kestrune Launcher stopped unexpectedly");
        ImGui::PopFont();
        ImGui::TextUnformatted("This is what it reported:");
        ImGui::Spacing();

        // This reserves room below the report: 1.5 frame rows for the buttons, or 2.5 when the
        // error line is shown. A negative height in `BeginChild` fills up to that distance from
        // the bottom; with a frame height of 26 px, that leaves 39 px or 65 px.
        const float buttons_height = ImGui::GetFrameHeightWithSpacing() * (app.restart_error ? 2.5f : 1.5f);
        ImGui::BeginChild("##crash", ImVec2(0, -buttons_height), true, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushFont(ui.frame().font(14, ui::FontWeight::Mono));
        // The crash text is the user's data: drawn as it is, never as a format string.
        ImGui::TextUnformatted(app.crash_text.data(), app.crash_text.data() + app.crash_text.size());
        ImGui::PopFont();
        ImGui::EndChild();

        if (app.restart_error) {
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(240, 110, 100, 255));
            ImGui::TextUnformatted(app.restart_error->c_str());
            ImGui::PopStyleColor();
        }
        if (ImGui::Button("Restart Kestrune"))
            ui.emit(msg::Restart{});
        ImGui::SameLine();
        if (ImGui::Button("Close"))
            ui.emit(msg::Close{});
        ImGui::End();
    }};
}

}  // namespace

ui::Program<RecoveryApp, RecoveryMessage> recovery_program(RecoveryApp initial) {
    ui::Program<RecoveryApp, RecoveryMessage> program;
    // The lambda is not mutable, so `initial` is const inside it and each call returns a copy of
    // the captured state.
    program.init = [initial = std::move(initial)] { return std::pair{initial, Task::none()}; };
    program.update = update;
    program.subscriptions = [](const RecoveryApp&) { return ui::Subscriptions<RecoveryMessage>(); };
    program.view = view;
    return program;
}

ui::WindowOptions recovery_window_options() {
    ui::WindowOptions options;
    options.title = "Kestrune Recovery";
    options.width = 720;
    options.height = 480;
    options.resizable = false;
    options.decorated = true;
    // The embedded icon bytes are copied into a vector the window options own.
    options.icon = [] {
        auto icon = ui::icon_white_png();
        return std::vector<std::uint8_t>(icon.begin(), icon.end());
    };
    return options;
}

}  // namespace kestrune::recovery
