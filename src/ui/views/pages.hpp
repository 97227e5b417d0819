// The pages, modals and cards that the root view and the home page place:
// each reads the state and returns its element; none starts work. Beside
// them, the pure helpers the pages decide with, for their tests.
//
// Index:
//   restricted.cpp     restricted_screen_shown, view_restricted, ban_duration_text,
//                      restriction_badge, display_name_for
//   servers.cpp        view_servers, view_recent_servers_card, filter_server_entry,
//                      server_page_view, shortened_name, placeholder_letter, quick_join_message
//   skins.cpp          view_skins, cape_display_name
//   social.cpp         view_social, compare_friends, format_chat_day_label
//   report_modal.cpp   view_report_modal, report_range, replace_each
//   settings.cpp       view_settings, view_export_data_modal
//   about.cpp          view_about
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/app/app.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// restricted.cpp

// Whether the root view shows the restricted-account screen: banned, and
// either the game launch is blocked or the user has not pressed Continue.
bool restricted_screen_shown(const LauncherApp& app);
Element view_restricted(const LauncherApp& app);

// What is left of a ban at `now`: a countdown when the expiry is an RFC 3339
// instant, else the duration code spelled out ("7d" -> "7 days"). French
// when the language is exactly "French" or "Français".
std::string ban_duration_text(const std::optional<std::string>& expiry,
                              const std::optional<std::string>& code,
                              std::string_view language,
                              std::chrono::system_clock::time_point now);
Element restriction_badge(std::string label, std::string duration);
// The name stored for exactly this uuid, else the uuid itself.
std::string display_name_for(const LauncherApp& app, std::string_view uuid);

// ---------------------------------------------------------------------------
// servers.cpp

// The server browser and the home page's recent-servers card.
Element view_servers(const LauncherApp& app);
Element view_recent_servers_card(const LauncherApp& app);

// Whether the Discover tab lists the entry. `search` is already trimmed and
// lower-cased; a filter of exactly "All" lets everything through.
bool filter_server_entry(const VuvadServer& entry,
                         std::string_view search,
                         std::string_view region,
                         std::string_view version,
                         std::string_view game_mode);

// One page of the Discover list.
struct ServerPageView {
    std::size_t matching = 0;                 // entries that pass the filters
    std::size_t pages = 1;                    // at least one, also with nothing to show
    std::size_t shown = 0;                    // the page drawn: server_page, at most the last
    std::vector<const VuvadServer*> entries;  // up to seven, in list order
    bool has_previous() const { return shown > 0; }
    bool has_next() const { return shown + 1 < pages; }
};
ServerPageView server_page_view(const LauncherApp& app);

// A name of `limit` characters or more becomes its first limit - 2 and "…".
std::string shortened_name(std::string_view name, std::size_t limit);
// Where a player's name stands inside a sentence, it is shortened to this
// many characters (names are at most 16): the sentence keeps its lines.
inline constexpr std::size_t NAME_IN_TEXT = 25;
// The first character in upper case, "S" for an empty name.
std::string placeholder_letter(std::string_view name);
// The quick join of a browser card (`home_card` false) or of the home card:
// nothing while it cannot start.
std::optional<AppMessage> quick_join_message(const LauncherApp& app, const std::string& address, bool home_card);
// Whether a quick join asks for the beta client.
bool quick_join_beta(const LauncherApp& app, bool home_card);

// ---------------------------------------------------------------------------
// skins.cpp

Element view_skins(const LauncherApp& app);
// The alias with "_" and "-" as blanks and " Cape" unless it names one;
// "Minecraft Cape" without an alias.
std::string cape_display_name(const MojangCape& cape);

// ---------------------------------------------------------------------------
// social.cpp

Element view_social(const LauncherApp& app);

// The friend list's order: online first, then by lower-cased display name;
// equal names are equivalent (the page keeps them in the list's order, as a
// stable sort would: see FriendColumn).
bool compare_friends(const Friendship& a,
                     const Friendship& b,
                     std::string_view my_uuid,
                     const std::unordered_set<std::string>& online_uuids,
                     const std::unordered_map<std::string, std::string>& player_names);
// "chat_today", "chat_yesterday", or the date spelled out ("March 3, 2024",
// in French "3 mars 2024").
std::string format_chat_day_label(std::chrono::year_month_day date,
                                  std::string_view language,
                                  std::chrono::year_month_day today);

// A chat message as its bubble shows it: the text up to
// `MESSAGE_SHOWN_BYTES`, cut between two drawn units, and the bytes left
// out. A peer may send megabytes in one message; every frame handles at
// most this much.
inline constexpr std::size_t MESSAGE_SHOWN_BYTES = 16 * 1024;
// A message that kept only its start still shows the same part.
static_assert(MESSAGE_SHOWN_BYTES < CHAT_KEPT_START_BYTES);
struct ShownMessage {
    std::string_view shown;
    std::size_t left_out = 0;
};
ShownMessage shown_message(std::string_view content);
// The same, counting what the conversation no longer keeps of it.
ShownMessage shown_message(const ChatMessage& message);
// Folds `part` into `seed`: what a list item shows, as far as its height
// goes, named by the parts that decide it (see kit::Node::item_id).
std::uint64_t mix_item_id(std::uint64_t seed, std::string_view part);

// The line under a cut message: "… 15.9 MB more not shown", "… 3.6 KB more
// not shown" below a megabyte, the bytes themselves below a kilobyte.
std::string message_cut_text(const LauncherApp& app, std::size_t left_out);

// ---------------------------------------------------------------------------
// report_modal.cpp

Element view_report_modal(const LauncherApp& app);

// The messages the report's history panel shows, [begin, end), and the one
// it marks as reported when it is found.
struct ReportRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<std::size_t> target;
};
ReportRange report_range(const std::vector<ChatMessage>& messages, const ReportTarget& report, bool full_view);
// `text` with every `placeholder` replaced by `value`, in one pass: what the
// value holds is never replaced again.
std::string replace_each(std::string_view text, std::string_view placeholder, std::string_view value);

// ---------------------------------------------------------------------------
// settings.cpp, about.cpp

// The settings page, with its About tab; the data-export modal in its place
// while that is open.
Element view_settings(const LauncherApp& app);
Element view_export_data_modal(const LauncherApp& app);
Element view_about(const LauncherApp& app, bool light);

}  // namespace kestrune::views
