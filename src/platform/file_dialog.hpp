// The desktop's own open and save dialogs: the freedesktop portal's file
// chooser over D-Bus, else zenity, else kdialog (taken only from an absolute
// PATH entry and started with argv, never through a shell). Every call waits
// for the user: run it in a Blocking job, never on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

// The extension that stands for every file, with or without an extension
// ({"Executable", {ANY_EXTENSION}}).
inline constexpr const char* ANY_EXTENSION = "*";

// One entry of the dialog's type list: a label and extensions without the
// dot ({"JSON", {"json"}}), matched in any letter case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    // Save dialogs: the file name proposed in the user's home folder.
    std::string suggested_name;
};

// The chosen file; nothing when the user cancelled; an error when no dialog
// could be shown at all.
using PickedFile = Result<std::optional<std::filesystem::path>>;

// How the error of a PickedFile starts when the desktop has no dialog to
// show (no portal chooser, neither zenity nor kdialog), as opposed to one
// that was there and failed.
inline constexpr std::string_view NO_FILE_DIALOG = "No file dialog is available";

// What the application's services hold, so tests can answer in the user's place.
using FileChooser = std::function<PickedFile(const FileDialogRequest&)>;

PickedFile pick_open_file(const std::string& title, const std::vector<FileFilter>& filters);
PickedFile pick_save_file(const std::string& title,
                          const std::vector<FileFilter>& filters,
                          const std::string& suggested_name);

// The desktop's dialog for either kind of request (a FileChooser).
PickedFile show_file_dialog(const FileDialogRequest& request);

}  // namespace kestrune
