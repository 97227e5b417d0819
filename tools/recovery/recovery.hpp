// The recovery program's application: the crash text of the data folder and
// two choices, start the launcher again or close.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ui/runtime/runtime.hpp"

namespace kestrune::recovery {

namespace msg {
struct Restart {};
struct Close {};
}  // namespace msg
using RecoveryMessage = std::variant<msg::Restart, msg::Close>;

struct RecoveryApp {
    std::string crash_text;
    // Where `kestrune` is looked for: beside this program, nowhere else.
    std::filesystem::path program_dir;
    std::optional<std::string> restart_error;
};

// launcher_crash.txt in the data folder, or a note that there is none.
std::string read_crash_text(const std::filesystem::path& data_dir);

// Starts `kestrune` from `program_dir`, detached in a session of its own,
// without arguments.
Status restart_launcher(const std::filesystem::path& program_dir);

ui::Program<RecoveryApp, RecoveryMessage> recovery_program(RecoveryApp initial);
ui::WindowOptions recovery_window_options();

}  // namespace kestrune::recovery
