// The restricted-account screen: what staff blocked, why and for how long,
// with the ways out (switch account, appeal, refresh, and Continue while the
// game itself is not blocked).
//
// Index:
//   predicates and texts   restricted_screen_shown, ban_duration_text, display_name_for
//   pieces                 restriction_badge, account card, reason block, banner, features panel
//   view_restricted
#include <fmt/format.h>

#include <array>

#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/page_time.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// predicates and texts

bool restricted_screen_shown(const LauncherApp& app) {
    // Without ban information, or with information whose `banned` flag is off, the screen never
    // shows, whatever the restrictions say.
    if (!app.ban_info || !app.ban_info->banned)
        return false;
    // A blocked game launch keeps the screen up even after it was dismissed; any lesser
    // restriction shows it only until `restricted_dismissed` is set, which Continue in
    // view_restricted leads to.
    return effective_restrictions(*app.ban_info).block_game_launch || !app.restricted_dismissed;
}

namespace {

// Matched against the ban's own reason in view_restricted: a ban carrying exactly this English
// text shows the translated default reason instead.
constexpr std::string_view DEFAULT_REASON = "Access restricted by staff";

// Both the English and the native name of the language count; every other language gets the
// English texts.
bool is_french(std::string_view language) {
    return language == "French" || language == "Français";
}

// The search resumes just past the inserted text, so a replacement that contains `from` is not
// matched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// Counts down from whole seconds to expiry. For example, 90061 s gives "1d 1h" (minutes dropped),
// 86400 s gives "1d", 3720 s gives "1h 2m", 3659 s gives "1h" and 45 s gives "< 1m"; zero or
// negative gives "Expired".
std::string countdown_text(long long s, bool french) {
    if (s <= 0)
        return french ? "Expiré" : "Expired";
    // Days, hours left within the day, and minutes left within the hour; each is only shown where
    // the branches below allow.
    const long long d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
    // From one full day up, minutes are dropped and hours are shown only when non-zero; French
    // uses "j" for the day unit.
    if (s >= 86400) {
        const char* unit = french ? "j" : "d";
        return h > 0 ? fmt::format("{}{} {}h", d, unit, h) : fmt::format("{}{}", d, unit);
    }
    // Under a day with at least one hour: the minutes are left out when less than a minute remains
    // past the whole hours.
    if (h > 0)
        return s % 3600 < 60 ? fmt::format("{}h", h) : fmt::format("{}h {}m", h, m);
    // Under an hour: anything below one minute reads "< 1m" instead of "0m".
    return s % 3600 < 60 ? std::string("< 1m") : fmt::format("{}m", m);
}

// One duration code with its English and French texts.
struct CodeText {
    std::string_view code;
    std::string_view english;
    std::string_view french;
};

// Codes are compared after trimming and lowercasing, so "7D" or " 7d " match; "24h" and "1d" both
// read as one day, and "perm" and "permanent" both read as Permanent.
constexpr std::array<CodeText, 12> CODE_TEXTS{{
    {"1h", "1 hour", "1 heure"},
    {"6h", "6 hours", "6 heures"},
    {"12h", "12 hours", "12 heures"},
    {"24h", "1 day", "1 jour"},
    {"1d", "1 day", "1 jour"},
    {"3d", "3 days", "3 jours"},
    {"7d", "7 days", "7 jours"},
    {"14d", "14 days", "14 jours"},
    {"30d", "30 days", "30 jours"},
    {"90d", "90 days", "90 jours"},
    {"perm", "Permanent", "Permanent"},
    {"permanent", "Permanent", "Permanent"},
}};

// Spelled-out English codes that only the French texts recognise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> FRENCH_SPELLED{{
    {"1 hour", "1 heure"},
    {"6 hours", "6 heures"},
    {"12 hours", "12 heures"},
    {"1 day", "1 jour"},
    {"24 hours", "1 jour"},
    {"3 days", "3 jours"},
    {"7 days", "7 jours"},
    {"1 week", "7 jours"},
    {"14 days", "14 jours"},
    {"2 weeks", "14 jours"},
    {"30 days", "30 jours"},
    {"1 month", "30 jours"},
    {"90 days", "90 jours"},
    {"3 months", "90 jours"},
}};

// Turns a ban's duration code into display text when no expiry time can be used: table codes
// first, then, in French only, spelled-out English durations and finally word substitution.
std::string code_text(std::string_view code, bool french) {
    // Only the comparison uses this normalised form; the English fallback below returns the code
    // untouched.
    const std::string lower = unicode_lower(trim_unicode_white_space(code));
    for (const auto& row : CODE_TEXTS)
        if (lower == row.code)
            return std::string(french ? row.french : row.english);
    // An unknown code in English is shown exactly as received, with its original case and spacing.
    if (!french)
        return std::string(code);
    for (const auto& [english, text] : FRENCH_SPELLED)
        if (lower == english)
            return std::string(text);
    // Last resort for French: unit words are swapped inside the lowercased text, so "2 days"
    // becomes "2 jours" and "5 hours" becomes "5 heures"; other words such as "weeks" stay
    // English.
    std::string text = lower;
    replace_all(text, "days", "jours");
    replace_all(text, "day", "jour");
    replace_all(text, "hours", "heures");
    replace_all(text, "hour", "heure");
    return text;
}

}  // namespace

// An expiry time takes precedence over the duration code. With neither, the text is Permanent in
// both languages.
std::string ban_duration_text(const std::optional<std::string>& expiry,
                              const std::optional<std::string>& code,
                              std::string_view language,
                              std::chrono::system_clock::time_point now) {
    const bool french = is_french(language);
    if (expiry) {
        // An expiry string that does not parse is ignored, and the code path below is used
        // instead.
        if (auto until = parse_rfc3339(*expiry)) {
            // Whole seconds, the fraction dropped towards zero.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(*until - to_instant(now));
            // A past expiry gives "Expired" rather than a negative count.
            return countdown_text(left.count(), french);
        }
    }
    return code_text(code ? std::string_view(*code) : std::string_view("Permanent"), french);
}

// A player with no known name is shown by the uuid itself.
std::string display_name_for(const LauncherApp& app, std::string_view uuid) {
    if (auto it = app.player_names.find(std::string(uuid)); it != app.player_names.end())
        return it->second;
    return std::string(uuid);
}

// ---------------------------------------------------------------------------
// pieces

namespace {

// Amber chip shared by the reason block, the banner and each feature badge.
Element duration_chip(std::string text) {
    return K::container(
               kit::text(std::move(text)).size(11).weight(ui::FontWeight::Semibold).style(ui::warning_text_color()))
        .padding(kit::Padding(2, 8))
        .style(ui::amber_tag_style);
}

// The account's avatar bytes are used when present; otherwise the account icon stands in. With no
// current account the card reads "Unknown" over an empty uuid.
Element account_card(const LauncherApp& app, bool light) {
    Element avatar;
    if (app.current_account && app.current_account->avatar)
        avatar = kit::image(kit::ImageHandle::from_bytes(*app.current_account->avatar)).width(40).height(40);
    else
        avatar = kit::icon_image(ui::ICON_ACCOUNT, 32, light);  // white: inverted on the light card
    const std::string name = app.current_account ? app.current_account->name : std::string("Unknown");
    const std::string uuid = app.current_account ? app.current_account->uuid : std::string();
    Element who = K::column({kit::text(name).size(16).bold().ellipsis().style(ui::primary_text_color()), vspace(2),
                             kit::text(uuid).size(11).style(ui::secondary_text_color())});
    return K::container(centred_row({avatar, hspace(12), who}))
        .padding(10)
        .width(kit::FILL)
        .style(ui::dark_tile_style)
        .test_id("restricted-account");
}

// The header holds the warning glyph and the uppercased label, with the general duration chip
// pushed to the right edge by the flexible space.
Element reason_block(const LauncherApp& app, const std::string& reason, const std::string& general_duration) {
    Element head = centred_row(
        {glyph(GLYPH_WARNING, 12, error_red()), hspace(6),
         kit::text(unicode_upper(tr(app, "reason_label_short"))).size(11).bold().style(ui::error_text_color()),
         kit::horizontal_space(), duration_chip(tr_args(app, "duration_label", {general_duration}))});
    return K::container(K::column({head, vspace(6),
                                   kit::text(reason)
                                       .size(14)
                                       .weight(ui::FontWeight::Semibold)
                                       .style(ui::primary_text_color())
                                       .test_id("restricted-reason")}))
        .padding(12)
        .width(kit::FILL)
        .style(ui::red_outline_tile_style);
}

// Replaces the feature list when every restriction is on, giving one line with the general
// duration instead of six identical badges.
Element launcher_blocked_banner(const LauncherApp& app, const std::string& general_duration) {
    return K::container(
               centred_row({glyph(GLYPH_BAN, 13, error_red()), hspace(8),
                            kit::text(tr(app, "access_launcher_blocked")).size(13).bold().style(ui::error_text_color()),
                            kit::horizontal_space(),
                            duration_chip(tr_args(app, "duration_label", {general_duration}))}))
        .padding(kit::Padding(8, 12))
        .width(kit::FILL)
        .style(ui::red_banner_style)
        .test_id("restricted-banner");
}

// One badge for each active restriction, in the fixed order of the table below, each with its own
// remaining time.
Element features_panel(const LauncherApp& app,
                       const PlayerBanInfo& ban,
                       const BanRestrictions& r,
                       std::chrono::system_clock::time_point now) {
    struct Feature {
        bool on;
        const char* key;
        // A reference into `ban`, which outlives the local table built from it.
        const std::optional<std::string>& expiry;
    };
    const Feature features[] = {
        {r.block_game_launch, "badge_launch", ban.expires_game_launch_at},
        {r.block_multiplayer, "badge_multiplayer", ban.expires_multiplayer_at},
        {r.block_friends, "badge_friends", ban.expires_friends_at},
        {r.block_chat, "badge_chat", ban.expires_chat_at},
        {r.block_beta_versions, "badge_beta", ban.expires_beta_versions_at},
        {r.block_reports, "badge_reports", ban.expires_reports_at},
    };
    std::vector<Element> badges;
    for (const auto& f : features) {
        if (!f.on)
            continue;
        // A restriction without its own expiry falls back to the ban's general expiry; the
        // duration code is always the ban's single one.
        const auto& expiry = f.expiry ? f.expiry : ban.expires_at;
        // Each badge gets a test id from its key, for example "badge:badge_chat".
        badges.push_back(Element(restriction_badge(tr(app, f.key),
                                                   ban_duration_text(expiry, ban.duration, app.settings.language, now)))
                             .test_id(std::string("badge:") + f.key));
    }
    Element head = centred_row(
        {glyph(GLYPH_BAN, 11, error_red()), hspace(6),
         kit::text(unicode_upper(tr(app, "restricted_features_title"))).size(10).bold().style(ui::error_text_color())});
    return K::container(K::column({head, vspace(6), K::column(std::move(badges)).spacing(6)}))
        .padding(10)
        .width(kit::FILL)
        .style(ui::dark_red_outline_tile_style)
        .test_id("restricted-features");
}

// `primary` picks both the button style and the glyph colour for that style on the current theme.
Element action_button(char32_t code_point,
                      std::string label,
                      bool primary,
                      bool light,
                      AppMessage message,
                      std::string id) {
    return K::button(centred_row({glyph(code_point, 13, on_button_color(primary, light)), hspace(8),
                                  kit::text(std::move(label)).size(13)}))
        .padding(kit::Padding(9, 16))
        .style(primary ? ui::primary_button_style : ui::secondary_button_style)
        .on_press(std::move(message))
        .test_id(std::move(id));
}

}  // namespace

// Same chip as elsewhere, with one unit less horizontal padding to fit a badge row.
Element restriction_badge(std::string label, std::string duration) {
    return centred_row({glyph(GLYPH_BAN, 11, error_red()), hspace(6),
                        kit::text(std::move(label)).size(12).style(ui::error_text_color()), kit::horizontal_space(),
                        duration_chip(std::move(duration)).padding(kit::Padding(2, 7))})
        .width(kit::FILL);
}

// ---------------------------------------------------------------------------
// view_restricted

Element view_restricted(const LauncherApp& app) {
    const bool light = app_light_theme(app);
    const auto now = wall_clock_now();
    const std::string& language = app.settings.language;
    // Null when there is no ban information; every use below checks it first, so the page still
    // renders with the defaults.
    const PlayerBanInfo* ban = app.ban_info ? &*app.ban_info : nullptr;

    // The translated default is kept unless the ban carries its own reason that differs from the
    // fixed English default.
    std::string reason = tr(app, "default_ban_reason");
    if (ban && ban_reason_text(*ban) != DEFAULT_REASON)
        reason = std::string(ban_reason_text(*ban));
    const BanRestrictions r = ban ? effective_restrictions(*ban) : BanRestrictions{};
    const bool launch_blocked = r.block_game_launch;
    // Any single active restriction is enough to show the features panel.
    const bool any_restriction = r.block_multiplayer || r.block_friends || r.block_chat || r.block_game_launch ||
                                 r.block_beta_versions || r.block_reports;
    // The single banner also needs the ban flag itself, not only all six restrictions.
    const bool all_blocked = ban && ban->banned && r.block_multiplayer && r.block_friends && r.block_chat &&
                             r.block_game_launch && r.block_beta_versions && r.block_reports;
    // Without ban information this reduces to no expiry and no code, that is Permanent.
    const std::string general_duration = ban ? ban_duration_text(ban->expires_at, ban->duration, language, now)
                                             : ban_duration_text({}, {}, language, now);

    std::vector<Element> items{
        glyph(GLYPH_BAN, 40, error_red()),
        vspace(8),
        kit::text(launch_blocked ? tr(app, "account_banned_title")
                                 : unicode_upper(tr(app, "restrictions_active_banner")))
            .size(22)
            .bold()
            .style(ui::error_text_color())
            .test_id("restricted-title"),
        vspace(3),
        kit::text(tr(app, launch_blocked ? "account_banned_desc" : "account_restricted_desc"))
            .size(12)
            .text_align(kit::Align::Center)
            .style(ui::secondary_text_color()),
        vspace(12),
        account_card(app, light),
        vspace(10),
        reason_block(app, reason, general_duration),
    };
    // The banner and the panel exclude each other; with no restriction at all neither is added.
    if (all_blocked) {
        items.push_back(vspace(10));
        items.push_back(launcher_blocked_banner(app, general_duration));
    } else if (any_restriction) {
        items.push_back(vspace(10));
        items.push_back(features_panel(app, *ban, r, now));
    }
    items.push_back(vspace(16));
    // Switching account is the primary action only when the game launch is blocked; otherwise
    // Continue below takes that role.
    items.push_back(K::row({action_button(GLYPH_SWITCH, tr(app, "switch_account"), launch_blocked, light,
                                          msg::ToggleAccountManager{}, "restricted-switch"),
                            action_button(GLYPH_COMMENTS, tr(app, "appeal_discord"), false, light,
                                          msg::OpenUrl{std::string(links::DISCORD_INVITE_URL)}, "restricted-appeal"),
                            action_button(GLYPH_REFRESH, tr(app, "refresh_status"), false, light,
                                          msg::RefreshBanStatus{}, "restricted-refresh")})
                        .spacing(12));
    // Continue only exists when the launch is not blocked, matching restricted_screen_shown, which
    // keeps a launch ban on screen regardless of dismissal.
    if (!launch_blocked) {
        items.push_back(vspace(10));
        items.push_back(K::button(centred_row({glyph(GLYPH_ARROW_RIGHT, 13, ui::on_accent_color()), hspace(8),
                                               kit::text(tr(app, "continue")).size(13)}))
                            .padding(kit::Padding(8, 22))
                            .style(ui::primary_button_style)
                            .on_press(msg::ContinueFromRestricted{})
                            .test_id("restricted-continue"));
    }

    // The content scrolls inside a card capped at 500 high; the key keeps the scroll position
    // stable across rebuilds.
    Element card = K::container(K::scrollable(K::column(std::move(items)).center_x().width(kit::FILL))
                                    .scrollbar_width(4)
                                    .key("restricted-scroll"))
                       .width(620)
                       .max_height(500)
                       .padding(20)
                       .style([animations = app.settings.enableAnimations, light] {
                           return ui::modal_card_style(animations, light);
                       });
    return K::container(card).width(kit::FILL).height(kit::FILL).center().test_id("page:restricted");
}

}  // namespace kestrune::views
