// Start on boot: an XDG autostart entry that runs the launcher at log-in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

// $XDG_CONFIG_HOME/autostart/kestrune.desktop (~/.config when the variable is
// unset or not absolute).
std::filesystem::path autostart_entry_path();

// True when the entry exists and the desktop has not been told to skip it
// (Hidden=true or X-GNOME-Autostart-enabled=false). The Exec line is not
// compared with the running program.
bool is_start_on_boot_enabled();

// On: writes the entry for the running program (replacing an older one).
// Off: removes it; always succeeds.
Status set_start_on_boot(bool enabled);

// The Exec value that runs `program` with no arguments: the path quoted for
// the Exec field, then escaped as a desktop-entry string, "%" doubled.
std::string desktop_exec_value(std::string_view program);

// The whole entry file for `program`; an error when the path is not UTF-8
// (desktop entries are UTF-8 text).
Result<std::string> autostart_entry_text(const std::filesystem::path& program);

}  // namespace kestrune
