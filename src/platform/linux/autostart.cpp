/*
 * Builds, writes, reads back and removes the XDG autostart entry for the running program.
 * set_start_on_boot finds the program through /proc/self/exe, turns its path into entry text with
 * autostart_entry_text, which rejects non-UTF-8 paths and escapes the Exec value through
 * desktop_exec_value, and writes the text atomically at autostart_entry_path; turning it off
 * deletes that file. is_start_on_boot_enabled reads the same file and looks only for the two keys
 * that switch it off.
 */
#include "platform/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

fs::path config_home() {
    // The variable counts only when it is set, non-empty and absolute: "cfg" or "" falls back to
    // the home folder's .config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    return home_dir() / ".config";
}

bool valid_utf8_path(std::string_view text) {
    // Autostart entries must be UTF-8; a path in another encoding cannot be
    // written faithfully.
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4; a stray continuation byte or 0xF8 and above gives 0.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Rejects a sequence cut off by the end of the text, and the lead bytes 0xC0 and 0xC1,
        // which could only encode ASCII in two bytes.
        if (len == 0 || len > text.size() - i || (len == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

fs::path autostart_entry_path() {
    return config_home() / "autostart" / "kestrune.desktop";
}

// Example: /opt/50%/a$b becomes "/opt/50%/a\$b" after quoting, then "/opt/50%%/a\\$b" once the
// string escapes and the doubled percent sign are applied.
std::string desktop_exec_value(std::string_view program) {
    // Exec-field quoting: inside double quotes, ", `, $ and \ take a backslash.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The Exec value is also a desktop-entry string, read with its own
    // escapes first, and "%" starts a field code.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '%':
                out += "%%";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Result<std::string> autostart_entry_text(const fs::path& program) {
    const std::string& text = program.native();
    if (!valid_utf8_path(text))
        return make_error(fmt::format("the program path {} is not valid UTF-8", text));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kestrune\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        desktop_exec_value(text));
}

bool is_start_on_boot_enabled() {
    // A desktop entry is a few lines; anyone may put anything at its name.
    constexpr std::size_t MAX_ENTRY_BYTES = 64 * 1024;
    auto text = read_small_file(autostart_entry_path(), MAX_ENTRY_BYTES);
    if (!text)
        return false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = trim_ascii(rest.substr(0, nl));
        // A last line without a newline is still read, and rest then empties so the loop ends.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trim_ascii(line.substr(0, eq));
        std::string_view value = trim_ascii(line.substr(eq + 1));
        // Lines of every group count and values are compared exactly, so "Hidden=True" does not
        // switch the entry off, while a single disabling line among duplicates does.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

Status set_start_on_boot(bool enabled) {
    fs::path entry = autostart_entry_path();
    if (!enabled) {
        std::error_code ec;
        // Any error is ignored, so turning the entry off reports success even when removal fails.
        fs::remove(entry, ec);  // nothing to remove is as good as removed
        return {};
    }
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return make_error(fmt::format("cannot find the running program: {}", ec.message()));
    auto text = autostart_entry_text(program);
    if (!text)
        return make_error(text.error());
    ensure_dir(entry.parent_path());
    // Written with mode 0644.
    return write_file_atomic(entry, *text, 0644);
}

}  // namespace kestrune
