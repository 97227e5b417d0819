// Value functions and list operations over the state.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "strings/translate.hpp"
#include "ui/app/state.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// launch progress

void LaunchProgress::report(std::string text, double fraction) {
    // The mutex lets the launch job call report while the animation tick reads fraction and text
    // on another thread; each call takes the lock for its whole body.
    std::lock_guard<std::mutex> guard(lock_);
    // A NaN or infinite fraction is ignored, but the text below is still replaced. A finite one is
    // clamped to 0..1 and kept only if higher: after 0.5, a report of 0.3 leaves 0.5, and a report
    // of 1.4 stores 1.0.
    if (std::isfinite(fraction))
        fraction_ = std::max(fraction_, std::clamp(fraction, 0.0, 1.0));
    text_ = std::move(text);
}

double LaunchProgress::fraction() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fraction_;
}

std::string LaunchProgress::text() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
}

// ---------------------------------------------------------------------------
// value functions

namespace {

// Digits at `pos`, exactly `count` of them.
bool read_number(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    // This check runs before from_chars, so a span reaching past the end fails instead of reading
    // a shorter number.
    if (pos + count > text.size())
        return false;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + count, out);
    // The parse must consume all `count` characters: "2x" read with count 2 stops early and fails.
    return ec == std::errc() && end == text.data() + pos + count;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" as seconds since 1970.
std::optional<std::time_t> parse_rfc3339(std::string_view text) {
    int year, month, day, hour, minute, second;
    // Twenty characters is the shortest accepted form, the nineteen of "YYYY-MM-DDTHH:MM:SS" plus
    // a one-letter zone. The separators are checked at fixed offsets before any digits are read.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!read_number(text, 0, 4, year) || !read_number(text, 5, 2, month) || !read_number(text, 8, 2, day) ||
        !read_number(text, 11, 2, hour) || !read_number(text, 14, 2, minute) || !read_number(text, 17, 2, second))
        return std::nullopt;
    // A second of 60 is let through for a leap second. The day is only bounded to 1..31 here.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    // Fraction digits are skipped and not kept, so the result has whole seconds. A dot with no
    // digit after it rejects the text.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == digits)
            return std::nullopt;
    }
    long offset = 0;
    // Whatever follows the time and the fraction must be exactly the zone, or nothing is returned.
    std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!read_number(zone, 1, 2, oh) || !read_number(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // For "+02:00" this gives 7200 and for "-05:30" it gives -19800. Subtracting it below
        // turns "10:00:00+02:00" into 08:00 UTC.
        offset = (oh * 60L + om) * 60L * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Zero-initialising sets every field not assigned here, including tm_isdst. timegm reads the
    // fields as UTC, which is why the offset is applied afterwards.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm) - offset;
}

}  // namespace

std::optional<std::string> format_chat_time(const std::optional<std::string>& utc) {
    if (!utc)
        return std::nullopt;
    auto seconds = parse_rfc3339(*utc);
    if (!seconds)
        return std::nullopt;
    std::tm local{};
    // The instant is shown in the machine's local time zone. A failed conversion gives nothing
    // rather than a wrong time.
    if (!::localtime_r(&*seconds, &local))
        return std::nullopt;
    // Eight bytes hold the five characters of "HH:MM" and the terminator; n is the length strftime
    // wrote.
    char buffer[8];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return std::string(buffer, n);
}

std::string player_name_or_default(const std::optional<std::string>& name) {
    return name ? *name : std::string("User");
}

std::string timestamp_or_now(const std::optional<std::string>& text) {
    if (text)
        return *text;
    // The current time is written with a "Z" suffix, in the same form parse_rfc3339 accepts.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, n);
}

std::optional<std::string> clone_optional_bytes(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

std::string tr(const LauncherApp& app, std::string_view key) {
    return translate(key, app.settings.language);
}

std::string tr_args(const LauncherApp& app, std::string_view key, const std::vector<std::string>& args) {
    return translate_args(key, app.settings.language, args);
}

// ---------------------------------------------------------------------------
// list operations

Account* find_account(LauncherApp& app, std::string_view uuid) {
    // The pointer points into the accounts vector, so it must not be kept across anything that
    // adds to or removes from that vector.
    auto it = std::find_if(app.accounts.begin(), app.accounts.end(), [&](const Account& a) { return a.uuid == uuid; });
    return it == app.accounts.end() ? nullptr : &*it;
}

const SavedSkinEntry* find_saved_skin(const LauncherApp& app, std::string_view id) {
    auto it = std::find_if(app.saved_skins.begin(), app.saved_skins.end(),
                           [&](const SavedSkinEntry& e) { return e.id == id; });
    return it == app.saved_skins.end() ? nullptr : &*it;
}

const GlobalAlert* find_alert(const LauncherApp& app, std::string_view id) {
    auto it = std::find_if(app.alerts.begin(), app.alerts.end(), [&](const GlobalAlert& a) { return a.id == id; });
    return it == app.alerts.end() ? nullptr : &*it;
}

ChatMessage* find_pending_chat_message(LauncherApp& app) {
    // The search runs from the back, so the newest entry sent as "You" that has no server id yet
    // is returned.
    auto it = std::find_if(app.chat_messages.rbegin(), app.chat_messages.rend(),
                           [](const ChatMessage& m) { return m.sender == "You" && m.id.empty(); });
    return it == app.chat_messages.rend() ? nullptr : &*it;
}

void remove_accounts(LauncherApp& app, std::string_view uuid) {
    std::erase_if(app.accounts, [&](const Account& a) { return a.uuid == uuid; });
}

void remove_saved_skins(LauncherApp& app, std::string_view id) {
    std::erase_if(app.saved_skins, [&](const SavedSkinEntry& e) { return e.id == id; });
}

void remove_alerts(LauncherApp& app, std::string_view id) {
    std::erase_if(app.alerts, [&](const GlobalAlert& a) { return a.id == id; });
    // Removing an alert also drops its count of bytes left out and closes it when it is the one
    // being read, so neither outlives the alert.
    app.alert_bytes_left_out.erase(std::string(id));
    if (app.open_alert == id)
        app.open_alert.reset();
}

// ---------------------------------------------------------------------------
// settings page

void reset_settings_buffers(LauncherApp& app) {
    const LauncherSettings& s = app.settings;
    app.language_choice = s.language;
    app.java_path_input = s.javaPath;
    app.pending_ram_mb = s.maxRam;
    // The text box starts as the decimal form of maxRam, alongside the numeric pending value.
    app.ram_input = std::to_string(s.maxRam);
    app.jvm_args_input = s.jvmArgs;
    app.launch_action_choice = s.launchAction;
    app.pending_beta_mode = s.betaMode;
    app.pending_animations = s.enableAnimations;
    app.pending_updater = s.inAppUpdater;
    app.pending_legacy_ui = s.legacyUi;
}

// ---------------------------------------------------------------------------
// file notices

namespace {

// Only save-failure kinds replace an earlier notice of their kind. Unreadable-file notices are
// added beside any others.
bool about_a_save(FileNoticeKind kind) {
    return kind == FileNoticeKind::SettingsNotSaved || kind == FileNoticeKind::AccountsNotSaved ||
           kind == FileNoticeKind::SignOutNotSaved;
}

// A notice about a file that could not be read at start says what stands
// now. One that said the file blocked every save is no longer true once a
// save of its kind went through. One that said the defaults are in use (or
// to sign in again) no longer holds once what the window holds is saved, and
// `replaced` says so, while where the old file went still matters.
void note_saved_over_unreadable(LauncherApp& app, FileNoticeKind kind, bool replaced) {
    // A notice whose file could not be moved (kept false) is removed. A notice whose file was
    // moved stays and only gets saved_since, so the window still says where the old file went.
    std::erase_if(app.file_notices, [kind](const FileNotice& notice) { return notice.kind == kind && !notice.kept; });
    if (replaced)
        for (FileNotice& notice : app.file_notices)
            if (notice.kind == kind)
                notice.saved_since = true;
}

}  // namespace

void add_file_notice(LauncherApp& app, FileNotice notice) {
    if (about_a_save(notice.kind))
        dismiss_file_notice(app, notice.kind);
    app.file_notices.push_back(std::move(notice));
}

void dismiss_file_notice(LauncherApp& app, FileNoticeKind kind) {
    // Every notice of the kind is removed, not just the first.
    std::erase_if(app.file_notices, [kind](const FileNotice& notice) { return notice.kind == kind; });
}

void note_settings_save(LauncherApp& app, const Status& saved) {
    // A Status that tests true is a save that went through.
    if (saved) {
        dismiss_file_notice(app, FileNoticeKind::SettingsNotSaved);
        note_saved_over_unreadable(app, FileNoticeKind::SettingsUnreadable, true);
    } else {
        // The write's error text becomes the notice detail. It replaces any earlier
        // SettingsNotSaved through add_file_notice.
        add_file_notice(app, FileNotice{FileNoticeKind::SettingsNotSaved, saved.error()});
    }
}

// A sign-out that could not be stored did not happen (the account stays
// listed): only a sign-out that goes through ends that notice.
void note_accounts_save(LauncherApp& app, const Status& saved, AccountsSave what) {
    if (saved) {
        dismiss_file_notice(app, FileNoticeKind::AccountsNotSaved);
        // A successful list or sign-in save clears AccountsNotSaved but leaves SignOutNotSaved.
        // Only a sign-out that was stored ends that notice.
        if (what == AccountsSave::SignOut)
            dismiss_file_notice(app, FileNoticeKind::SignOutNotSaved);
        // "Sign in again" holds until a sign-in is kept.
        note_saved_over_unreadable(app, FileNoticeKind::AccountsUnreadable, what == AccountsSave::SignIn);
        return;
    }
    // A failed sign-out gets its own kind, so a later successful List save does not hide that the
    // logout was not stored.
    add_file_notice(app, FileNotice{what == AccountsSave::SignOut ? FileNoticeKind::SignOutNotSaved
                                                                  : FileNoticeKind::AccountsNotSaved,
                                    saved.error()});
}

}  // namespace kestrune
