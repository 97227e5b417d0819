// The friends and chat page: requests and the friend list on the left, the
// open conversation (grouped by day, with seen marks and report flags) on
// the right, a restriction or error banner and the add-friend row on top.
//
// Index:
//   helpers          compare_friends, format_chat_day_label, avatar handles
//   friend column    requests, friend entries, the blocked notice
//   chat column      header, day separators, message rows, input area
//   view_social
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "strings/text_clusters.hpp"
#include "strings/translate.hpp"
#include "strings/unicode_case.hpp"
#include "ui/views/friend_column.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/page_time.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// helpers

std::uint64_t mix_item_id(std::uint64_t seed, std::string_view part) {
    // Folds the part's standard-library hash into the seed by XOR, then multiplies and adds two
    // fixed constants. Each call depends on the seed before it, so the order of parts counts:
    // mixing a then b generally yields a different id from mixing b then a. Callers chain calls to
    // fingerprint several fields at once.
    return (seed ^ std::hash<std::string_view>{}(part)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
}

namespace {

// What a fingerprint taken on every frame reads of a text that may be
// megabytes long: its length, its start and its end.
std::string bounded_part(std::string_view text) {
    // Texts up to 512 bytes are returned whole; anything longer is reduced to its length and 256
    // bytes from each end.
    constexpr std::size_t EDGE = 256;
    if (text.size() <= 2 * EDGE)
        return std::string(text);
    // The length goes first so that two long texts with the same first and last 256 bytes still
    // differ when their sizes differ. For example, a 600-byte text gives "600", then bytes 0 to
    // 255, then bytes 344 to 599.
    std::string part = std::to_string(text.size());
    part.append(text.substr(0, EDGE)).append(text.substr(text.size() - EDGE));
    return part;
}

}  // namespace

// A strict ordering for sorting friendships. Each side is reduced to a pair whose first member is
// false when the other party shows online. Since false sorts before true, online friends come
// first. Two friends with the same status and the same lower-cased name compare equal in both
// directions.
bool compare_friends(const Friendship& a,
                     const Friendship& b,
                     std::string_view my_uuid,
                     const std::unordered_set<std::string>& online_uuids,
                     const std::unordered_map<std::string, std::string>& player_names) {
    // Online first; then the lower-cased names byte by byte.
    auto key = [&](const Friendship& f) {
        // The party compared is the uuid that other_party picks out of the friendship given
        // my_uuid. The name lookup and the presence check both use that uuid.
        const std::string& uuid = other_party(f, my_uuid);
        auto name = player_names.find(uuid);
        // When no name is known for the uuid, the uuid itself is lower-cased and sorted among the
        // names.
        return std::pair{!shown_online(online_uuids, uuid),
                         unicode_lower(name != player_names.end() ? name->second : uuid)};
    };
    return key(a) < key(b);
}

// Builds the heading of a day separator. It returns the translated "today" or "yesterday" text
// when they apply. Otherwise it spells the date out with month names, in French order for French
// and in English order for any other language.
std::string format_chat_day_label(std::chrono::year_month_day date,
                                  std::string_view language,
                                  std::chrono::year_month_day today) {
    using namespace std::chrono;
    if (date == today)
        return translate("chat_today", language);
    // Stepping back one day through sys_days crosses month and year ends correctly. The first day
    // of a month therefore compares against the last day of the month before.
    if (date == year_month_day(sys_days(today) - days(1)))
        return translate("chat_yesterday", language);
    static constexpr std::array<std::string_view, 12> english{"January",   "February", "March",    "April",
                                                              "May",       "June",     "July",     "August",
                                                              "September", "October",  "November", "December"};
    static constexpr std::array<std::string_view, 12> french{"janvier",   "février", "mars",     "avril",
                                                             "mai",       "juin",    "juillet",  "août",
                                                             "septembre", "octobre", "novembre", "décembre"};
    // The month is made zero-based to index the name tables. An invalid month of 0 wraps the
    // unsigned value to its maximum, which the range check below catches.
    const unsigned month = static_cast<unsigned>(date.month()) - 1;
    const unsigned day = static_cast<unsigned>(date.day());
    const int year = static_cast<int>(date.year());
    // Out-of-range months fall back to numbers. With month 0, the wrapped index plus one wraps
    // back to 0, so the output is the year, 0 and the day joined by dashes.
    if (month >= 12)
        return fmt::format("{}-{}-{}", year, month + 1, day);
    // French is matched under both its English and its own name. Any other language, including one
    // with no table of its own, gets the English format.
    if (language == "French" || language == "Français")
        return fmt::format("{} {} {}", day, french[month], year);
    return fmt::format("{} {}, {}", english[month], day, year);
}

// Returns the part of a message that is drawn, plus the number of bytes left out. Content at or
// under MESSAGE_SHOWN_BYTES comes back whole with nothing left out.
ShownMessage shown_message(std::string_view content) {
    if (content.size() <= MESSAGE_SHOWN_BYTES)
        return {content, 0};
    // Units are read only inside the bound, so a unit of megabytes (a long
    // joined sequence) costs no more than a short one; the unit that reaches
    // the bound may go on past it and is left out.
    const std::string_view head = content.substr(0, MESSAGE_SHOWN_BYTES);
    std::size_t end = 0;
    // Walks text clusters across the bounded head, with end marking the end of the last cluster
    // known to be complete.
    for (std::size_t pos = 0; pos < head.size();) {
        const std::size_t next = pos + next_text_cluster(head, pos).length;
        // A cluster that ends at or past the head's end is not kept. The head is cut from longer
        // content, so even a cluster ending exactly at the bound may continue in the full text.
        if (next >= head.size())
            break;
        end = pos = next;
    }
    // When end is still 0, the very first cluster reached the bound, so no whole cluster fits.
    if (end == 0) {
        // One unit fills the bound: cut between two characters of it.
        end = head.size();
        // The loop steps back over UTF-8 continuation bytes (top bits 10) so the cut lands on the
        // first byte of a character. content[end] stays in range because content is longer than
        // the bound here.
        while (end > 0 && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80)
            --end;
    }
    // The bytes left out are all those after the cut. With content 100 bytes over the bound and a
    // cut 3 bytes short of it, 103 bytes are counted.
    return {content.substr(0, end), content.size() - end};
}

ShownMessage shown_message(const ChatMessage& message) {
    // The message's own left_out counts bytes dropped before the message reached this view. The
    // cut line reports the sum of both.
    ShownMessage part = shown_message(message.content);
    part.left_out += message.left_out;
    return part;
}

// Builds the text shown under a cut message. Under 1024 bytes it gives the exact byte count. From
// 1024 up to 1 MiB it gives kilobytes to one decimal; from 1 MiB up it gives megabytes.
std::string message_cut_text(const LauncherApp& app, std::size_t left_out) {
    if (left_out < 1024)
        return tr_args(app, "chat_message_cut_bytes", {std::to_string(left_out)});
    const bool mega = left_out >= (1u << 20);
    // Tenths of the unit, to the nearest.
    const std::size_t unit = mega ? (1u << 20) : 1024;
    // Rounds to the nearest tenth by adding half a unit before dividing. For example, 1536 bytes
    // gives (15360 + 512) / 1024 = 15 tenths, shown as "1.5".
    const std::size_t tenths = (left_out * 10 + unit / 2) / unit;
    std::string size = fmt::format("{}.{}", tenths / 10, tenths % 10);
    // French uses a decimal comma. The format above always writes exactly one dot, so find
    // succeeds.
    if (app.settings.language == "French" || app.settings.language == "Français")
        size[size.find('.')] = ',';
    return tr_args(app, mega ? "chat_message_cut" : "chat_message_cut_kb", {size});
}

namespace {

// A friend's head as it arrived (decoded when first shown), if it came.
std::optional<kit::ImageHandle> friend_avatar(const LauncherApp& app, const std::string& uuid) {
    // An avatar entry holding an empty handle counts the same as no entry.
    if (auto it = app.friend_avatars.find(uuid); it != app.friend_avatars.end() && !it->second.empty())
        return it->second;
    return std::nullopt;
}

// A blank square of the same size stands in for a missing avatar, so rows with and without one
// line up.
Element avatar_or_space(const std::optional<kit::ImageHandle>& handle, float size) {
    if (handle)
        return kit::image(*handle).width(size).height(size);
    return kit::space(size, size);
}

// Holds what every part of the page reads: the app, the theme and the two restriction flags with
// their reason. These are worked out once per build. Copies of it are kept by the lazy list
// builders, and those copies still refer to the same app.
struct SocialView {
    const LauncherApp& app;
    bool light;
    bool friends_blocked = false;
    bool chat_blocked = false;
    std::string reason;

    explicit SocialView(const LauncherApp& a) : app(a), light(app_light_theme(a)) {
        // Restrictions apply only while the ban info says banned; otherwise both flags stay false.
        if (app.ban_info && app.ban_info->banned) {
            const BanRestrictions r = effective_restrictions(*app.ban_info);
            friends_blocked = r.block_friends;
            chat_blocked = r.block_chat;
        }
        // The reason is filled even when nothing is blocked. It is shown only where a flag is set.
        reason = app.ban_info ? std::string(ban_reason_text(*app.ban_info)) : std::string("Access restricted by staff");
    }

    std::string t(std::string_view key) const { return tr(app, key); }

    // -----------------------------------------------------------------------
    // banner and add-friend row

    Element banner() const {
        // A restriction outranks a friend error, so at most one banner shows. The description
        // names friends when they are blocked, even when chat is blocked too.
        if (friends_blocked || chat_blocked) {
            Element texts =
                K::column({kit::text(t("feature_restricted_banner")).size(14).bold().style(ui::error_text_color()),
                           vspace(2),
                           kit::text(fmt::format("{}: {}", t("reason_label_short"), reason))
                               .size(12)
                               .style(ui::primary_text_color()),
                           vspace(2),
                           kit::text(t(friends_blocked ? "friends_restricted_desc" : "chat_restricted_desc"))
                               .size(11)
                               .style(ui::secondary_text_color())})
                    .width(kit::FILL);
            return K::container(centred_row({glyph(GLYPH_BAN, 18, error_red()), hspace(10), texts}))
                .padding(10)
                .width(kit::FILL)
                .style(ui::red_notice_style_4)
                .test_id("social-banner");
        }
        // A friend error shows only when no restriction banner took its place.
        if (app.friend_error) {
            return K::container(centred_row({glyph(GLYPH_WARNING, 14, error_red()), hspace(8),
                                             kit::text(*app.friend_error).size(12).style(ui::primary_text_color())}))
                .padding(8)
                .width(kit::FILL)
                .style(ui::red_notice_style_5)
                .test_id("social-error");
        }
        // An empty spacer keeps a child in the page's column. view_social repeats these same
        // conditions to decide whether the gap after the banner is 8 or 0.
        return vspace(0);
    }

    Element add_friend_row() const {
        // Pressing Enter in the field and clicking the button send the same SendFriendRequest
        // message.
        return centred_row({K::text_input(t("enter_friend_username"), app.friend_name_input)
                                .on_input(input::friend_name)
                                .on_submit(msg::SendFriendRequest{})
                                .style(ui::text_input_style)
                                .key("friend-name-input")
                                .test_id("friend-name-input"),
                            hspace(10),
                            K::button(kit::text(t("add_friend")).text_align(kit::Align::Center))
                                .style(ui::primary_button_style)
                                .on_press(msg::SendFriendRequest{})
                                .test_id("add-friend")});
    }

    // -----------------------------------------------------------------------
    // friend column

    Element heading(std::string_view key) const { return kit::text(t(key)).size(16).style(ui::accent_color_style()); }

    // Builds the compact accept, decline and cancel buttons; primary picks the accented style.
    Element small_button(std::string_view key, bool primary, AppMessage message, std::string id) const {
        return K::button(kit::text(t(key)).size(12))
            .padding(4)
            .style(primary ? ui::primary_button_style : ui::secondary_button_style)
            .on_press(std::move(message))
            .test_id(std::move(id));
    }

    Element request_name(const std::string& uuid) const {
        return kit::text(display_name_for(app, uuid))
            .size(14)
            .ellipsis()
            .style(ui::primary_text_color())
            .width(kit::FILL)
            .test_id("request-name:" + uuid);
    }

    // Builds a friend's row: avatar, presence dot, name and an unread badge, all inside one button
    // that selects the friend.
    Element friend_entry(const std::string& uuid) const {
        const bool selected = app.selected_friend == uuid;
        std::vector<Element> items{
            avatar_or_space(friend_avatar(app, uuid), 20),
            K::container(kit::space(8, 8)).width(8).height(8).style([online = shown_online(app.online_uuids, uuid)] {
                return ui::presence_dot_small_style(online);
            }),
            kit::text(display_name_for(app, uuid))
                .size(14)
                .ellipsis()
                .test_id("friend-name:" + uuid)
                // The grey is 2.3:1 on the light theme's faint button: there
                // the unselected name takes the theme's secondary grey.
                .color(selected ? ui::on_accent_color()
                       : light  ? ui::secondary_text_color().color.value_or(ui::WHITE)
                                : ui::rgb(0.635f, 0.635f, 0.635f)),
        };
        // The badge appears only for a positive count; a zero entry draws nothing.
        if (auto it = app.unread_counts.find(uuid); it != app.unread_counts.end() && it->second > 0) {
            items.push_back(K::container(kit::text(std::to_string(it->second)).size(10).color(ui::on_accent_color()))
                                .padding(kit::Padding(1, 5))
                                .style(ui::accent_badge_style)
                                .test_id("unread:" + uuid));
        }
        return K::button(K::row(std::move(items)).spacing(7).center_y())
            .width(kit::FILL)
            .style(selected ? ui::primary_button_style : ui::secondary_button_style)
            .on_press(msg::SelectFriend{uuid})
            .test_id("friend:" + uuid);
    }

    // Turns one item of the friend column into its element. Incoming and Outgoing items
    // dereference both uuid and friendship_id, so the column must fill both for those kinds.
    Element friend_item(const FriendColumn::Item& item) const {
        using IK = FriendColumn::Kind;
        switch (item.kind) {
            case IK::Heading:
                return heading(item.text_key);
            case IK::Incoming: {
                const std::string& id = *item.friendship_id;
                // Accepting goes by friendship id, while declining goes by the other party's uuid.
                // The friendship id is still used to make the test ids distinct.
                return centred_row(
                    {request_name(*item.uuid),
                     small_button("accept_friend", true, msg::AcceptFriendPressed{id}, "accept:" + id), hspace(5),
                     small_button("decline_friend", false, msg::DeclineFriend{*item.uuid}, "decline:" + id)});
            }
            case IK::Outgoing:
                // Cancelling an outgoing request sends the same DeclineFriend message, keyed by
                // uuid.
                return centred_row(
                    {request_name(*item.uuid), small_button("cancel", false, msg::DeclineFriend{*item.uuid},
                                                            "cancel-request:" + *item.friendship_id)});
            case IK::NotKept:
                return kit::text(tr_args(app, item.text_key, {std::to_string(item.not_kept)}))
                    .size(11)
                    .style(ui::secondary_text_color())
                    .test_id(item.text_key == "friends_not_kept"             ? "friends-not-kept"
                             : item.text_key == "other_friendships_not_kept" ? "others-not-kept"
                                                                             : "requests-not-kept");
            case IK::Friend:
                return friend_entry(*item.uuid);
            case IK::NoFriends:
                // NoFriends leaves the switch and falls through to the checks below.
                break;
        }
        // Nothing came because nothing could: not an empty list.
        if (app.social_link.unreachable)
            return kit::text(t("friends_service_unreachable"))
                .size(12)
                .style(ui::error_text_color())
                .test_id("friends-unreachable");
        if (app.social_link.friend_list_unreadable)
            return kit::text(t("friend_list_unreadable"))
                .size(12)
                .style(ui::error_text_color())
                .test_id("friends-unreadable");
        return kit::text(t("no_friends_yet")).size(12).style(ui::secondary_text_color());
    }

    // When friends are blocked, a notice goes in a scrollable with the same key and width as the
    // list. Both states then take the same place and scroll slot.
    Element friend_column() const {
        if (friends_blocked) {
            Element notice =
                K::container(
                    K::column(
                        {centred_row({glyph(GLYPH_WARNING, 15, error_red()), hspace(8),
                                      kit::text(t("friends_restricted")).size(14).style(ui::error_text_color())}),
                         vspace(6),
                         kit::text(tr_args(app, "reason_label", {reason})).size(12).style(ui::secondary_text_color()),
                         vspace(4),
                         kit::text(t("friends_restricted_desc")).size(11).style(ui::secondary_text_color())}))
                    .padding(12)
                    .width(kit::FILL)
                    .style(ui::red_notice_style_2)
                    .test_id("friends-restricted");
            return K::container(
                       K::scrollable(K::column({notice}).width(kit::FILL)).height(kit::FILL).key("friend-list-scroll"))
                .width(210)
                .height(kit::FILL)
                .test_id("friend-column");
        }
        // Thousands of friends: only those in view are built, and the column
        // follows what changed since the last frame, which the list follows
        // in turn (sorting thousands of names on every change cost more than
        // drawing the page).
        static const auto column = std::make_shared<FriendColumn>();  // views run on the window's thread only
        column->follow(app);
        // A copy of this view goes into a shared pointer so the item builder can still call
        // friend_item after this function has returned.
        auto view = std::make_shared<const SocialView>(*this);
        return K::container(K::list(
                                column->size(), [view](std::size_t i) { return view->friend_item(column->item(i)); },
                                [](std::size_t i) { return column->id(i); })
                                .item_edits(column->edits())
                                .spacing(10)
                                .item_estimate(30)
                                .width(kit::FILL)
                                .height(kit::FILL)
                                .key("friend-list-scroll"))
            .width(210)
            .height(kit::FILL)
            .test_id("friend-column");
    }

    // -----------------------------------------------------------------------
    // chat column

    // The presence texts are pale tones for the dark theme's slate chip; on
    // the light theme's grey one they take a darker shade of their hue.
    ui::Color status_color(bool online) const {
        // Offline on the dark theme is a greyish blue at 70% opacity. On the light theme the
        // colour is made opaque first, then darkened.
        const ui::Color dark = online ? ui::rgb8(35, 165, 90) : ui::rgb8(148, 163, 184, 0.7f);
        return light ? ui::shade_for_light(dark.with_alpha(1)) : dark;
    }

    // Builds the strip above the conversation with the friend's avatar, name, presence dot and
    // presence text. Both presence parts come from the same presence value.
    Element chat_header(const std::string& uuid) const {
        const bool online = shown_online(app.online_uuids, uuid);
        return K::container(centred_row({avatar_or_space(friend_avatar(app, uuid), 22), hspace(8),
                                         kit::text(display_name_for(app, uuid))
                                             .size(14)
                                             .bold()
                                             .ellipsis()
                                             .style(ui::primary_text_color())
                                             .test_id("chat-header:name"),
                                         hspace(8), K::container(kit::space(8, 8)).width(8).height(8).style([online] {
                                             return ui::presence_dot_style(online);
                                         }),
                                         hspace(5),
                                         kit::text(t(online ? "status_online" : "status_offline"))
                                             .size(11)
                                             .color(status_color(online))}))
            .padding(kit::Padding(6, 10))
            .width(kit::FILL)
            .style(ui::slate_chip_style)
            .test_id("chat-header");
    }

    // Builds a day label centred between two one-pixel dividers that share the row's remaining
    // width.
    Element day_separator(std::chrono::year_month_day date, std::chrono::year_month_day today) const {
        auto divider = [] {
            return K::container(kit::space(kit::FILL, 1)).width(kit::FILL).height(1).style(ui::divider_style);
        };
        return K::container(
                   centred_row({divider(), hspace(8),
                                K::container(kit::text(format_chat_day_label(date, app.settings.language, today))
                                                 .size(11)
                                                 .no_wrap()
                                                 .style(ui::secondary_text_color()))
                                    .padding(kit::Padding(2, 10))
                                    .style(ui::chat_panel_style),
                                hspace(8), divider()}))
            .padding(kit::Padding(6, 0, 4, 0))
            .width(kit::FILL)
            .test_id("day-separator");
    }

    // The line under a cut message. The secondary grey all but vanishes on
    // the bubbles of the light theme (1.6:1); near-black reads at 5:1 on our
    // pink in both themes and at 4.9:1 on the friend's grey of the light one.
    Element cut_line(std::size_t left_out, bool own) const {
        // Own bubbles always take the fixed near-black. A friend's bubble takes the other
        // near-black on the light theme and the secondary text style on the dark theme.
        auto line = kit::text(message_cut_text(app, left_out)).size(11).test_id("message-cut");
        if (own)
            return line.color(ui::rgb8(20, 12, 16));
        if (light)
            return line.color(ui::rgb8(26, 26, 38));
        return line.style(ui::secondary_text_color());
    }

    // Builds a message bubble. It draws only the shown part in the emoji-capable font, and adds
    // the cut line beneath it when any bytes were left out.
    Element bubble(const ChatMessage& m, bool own) const {
        const ShownMessage part = shown_message(m);
        Element text =
            kit::text(std::string(part.shown)).family(kit::FontFamily::Emoji).style(ui::primary_text_color());
        if (part.left_out > 0)
            text = K::column({std::move(text), cut_line(part.left_out, own)}).spacing(4);
        return K::container(std::move(text)).padding(8).style(own ? ui::pink_badge_style : ui::grey_badge_style);
    }

    // Builds one message row. The sender "You" marks own messages, which are pushed right with the
    // bubble, a line of time and seen or sent mark, then the own avatar. Others show avatar,
    // bubble, time and a report flag on the left. The index makes the test ids.
    Element message_row(const ChatMessage& m,
                        std::size_t index,
                        const std::optional<Instant>& when,
                        const std::optional<kit::ImageHandle>& own_avatar) const {
        // The time line is left out entirely when the message has no parseable timestamp.
        std::optional<Element> time;
        if (when)
            time = kit::text(local_clock_text(*when)).size(10).style(ui::overlay_color());
        const std::string id = std::to_string(index);
        if (m.sender == "You") {
            std::vector<Element> meta;
            if (time)
                meta.push_back(*time);
            // A read message shows the double check with the seen text; an unread one shows a
            // single faint check.
            if (m.read)
                meta.push_back(centred_row({glyph(GLYPH_CHECK_DOUBLE, 10, ui::accent_text_color()), hspace(2),
                                            kit::text(t("chat_seen")).size(9).bold().style(ui::accent_color_style())})
                                   .test_id("seen:" + id));
            else
                meta.push_back(Element(glyph(GLYPH_CHECK, 9, faint_mark_color(light, 0.4f))).test_id("sent:" + id));
            return K::row({kit::horizontal_space(),
                           K::column({bubble(m, true), K::row(std::move(meta)).spacing(4).center_y()})
                               .spacing(2)
                               .align_x(kit::Align::End),
                           hspace(10), avatar_or_space(own_avatar, 32)})
                .width(kit::FILL)
                .test_id("message:" + id);
        }
        std::vector<Element> stack{bubble(m, false)};
        if (time)
            stack.push_back(*time);
        Element flag =
            K::button(glyph(GLYPH_FLAG, 11, faint_mark_color(light, 0.35f)))
                .padding(3)
                .style(ui::remove_link_style)
                // The text is taken when the flag is clicked: a frame copies
                // none of a message that may be megabytes.
                .on_press(msg::OpenReport{ReportTarget{m.sender, display_name_for(app, m.sender), {}, m.id}, index})
                .test_id("report-flag:" + id);
        return K::row({avatar_or_space(friend_avatar(app, m.sender), 32), hspace(10),
                       K::column(std::move(stack)).spacing(2), hspace(6), flag, kit::horizontal_space()})
            .width(kit::FILL)
            .test_id("message:" + id);
    }

    // The message of conversation item `i` (after the "load older" button
    // when there is one), with its day's separator above it when it is the
    // day's first.
    Element message_item(std::size_t i,
                         const std::optional<kit::ImageHandle>& own_avatar,
                         std::chrono::year_month_day today) const {
        // i indexes chat_messages directly; the conversation list has already subtracted the slot
        // of the load-older button.
        const ChatMessage& m = app.chat_messages[i];
        std::optional<Instant> when;
        if (m.createdAt)
            when = parse_chat_timestamp(*m.createdAt);
        Element row = message_row(m, i, when, own_avatar);
        // A message with no parseable time never gets a separator.
        if (!when)
            return row;
        const auto day = local_date(*when);
        // The day of the nearest earlier message that tells its time.
        std::optional<std::chrono::year_month_day> before;
        // j runs from i - 1 down to 0 and stops at the first earlier message whose time parses.
        // Messages without times are skipped over.
        for (std::size_t j = i; j-- > 0 && !before;) {
            if (const auto& at = app.chat_messages[j].createdAt) {
                if (auto earlier = parse_chat_timestamp(*at))
                    before = local_date(*earlier);
            }
        }
        // When no earlier message tells its time, before stays empty and compares unequal to day.
        // The first timed message therefore always gets a separator.
        if (before == day)
            return row;
        return K::column({day_separator(day, today), row}).spacing(10).width(kit::FILL);
    }

    // What decides a message's height: its text and marks, and the times
    // that decide whether a separator shows above it.
    std::uint64_t message_id(std::size_t i) const {
        // Chains the read flag (seed 1 or 2), the sender, the bounded content and the left_out
        // count. It then adds this message's time and the previous message's time, with a missing
        // time mixed as an empty string. Last comes the language, which changes the day labels.
        const ChatMessage& m = app.chat_messages[i];
        // A message's text never changes in place: its bounded part tells it
        // apart without reading megabytes for each message.
        std::uint64_t id = mix_item_id(mix_item_id(mix_item_id(m.read ? 1 : 2, m.sender), bounded_part(m.content)),
                                       std::to_string(m.left_out));
        id = mix_item_id(id, m.createdAt.value_or(""));
        if (i > 0)
            id = mix_item_id(id, app.chat_messages[i - 1].createdAt.value_or(""));
        return mix_item_id(id, app.settings.language);
    }

    // Builds the scrolling conversation. It is either a single centred note, or a lazy list of
    // messages anchored to the bottom, with an optional load-older button first.
    Element conversation() const {
        auto centred_note = [&](std::string_view key, std::string id) {
            return kit::text(t(key))
                .style(ui::secondary_text_color())
                .text_align(kit::Align::Center)
                .width(kit::FILL)
                .test_id(std::move(id));
        };
        Element content;
        // Blocked friends or no selection give a single note. It uses the same "chat-scroll" key
        // as the message list, so both states share one scroll slot.
        if (friends_blocked || !app.selected_friend) {
            content =
                K::scrollable(K::column({friends_blocked ? centred_note("friends_restricted_desc", "chat-blocked-note")
                                                         : centred_note("select_friend", "chat-select-friend")})
                                  .spacing(10)
                                  .width(kit::FILL)
                                  .padding(10))
                    .anchor_bottom()
                    .height(kit::FILL)
                    .key("chat-scroll");
        } else {
            // Thousands of messages: only those in view are built.
            std::optional<kit::ImageHandle> own_avatar;
            // The own avatar is decoded from the account's bytes on each build. A failed decode
            // gives an empty handle, which is treated as no avatar.
            if (app.current_account && app.current_account->avatar) {
                auto made = kit::ImageHandle::from_bytes(*app.current_account->avatar);
                if (!made.empty())
                    own_avatar = made;
            }
            // Today is read once per build and captured, so every separator in one frame compares
            // against the same day.
            const auto today = local_date(to_instant(wall_clock_now()));
            // With older messages, list slot 0 is the load-older button and message k sits at slot
            // k + 1.
            const std::size_t older = app.has_older_messages ? 1 : 0;
            // The messages' ids are worked out again when the chat changes
            // at either end (a page of older ones, a new one) or moves; a
            // mark that changes in place is measured again when shown.
            struct Memo {
                std::uint64_t fingerprint = 0;
                std::shared_ptr<const std::vector<std::uint64_t>> ids;
            };
            // The memo lives across frames. Ids are recomputed only when the fingerprint changes,
            // so an unchanged chat costs one fingerprint per frame.
            static Memo memo;  // views run on the window's thread only
            const auto& messages = app.chat_messages;
            // The fingerprint takes the vector's data address, so a replaced or reallocated vector
            // changes it. It also takes the language and the message count.
            std::uint64_t fingerprint =
                mix_item_id(mix_item_id(reinterpret_cast<std::uintptr_t>(messages.data()), app.settings.language),
                            std::to_string(messages.size()));
            // The first and last ids, plus the bounded text of the last message, tell apart chats
            // of equal size that gained messages at either end.
            if (!messages.empty())
                fingerprint =
                    mix_item_id(mix_item_id(mix_item_id(fingerprint, messages.front().id), messages.back().id),
                                bounded_part(messages.back().content));
            // On the first build ids is still null, so it is computed regardless of the
            // fingerprint.
            if (!memo.ids || memo.fingerprint != fingerprint) {
                auto ids = std::make_shared<std::vector<std::uint64_t>>();
                ids->reserve(messages.size());
                for (std::size_t i = 0; i < messages.size(); ++i)
                    ids->push_back(message_id(i));
                // A fresh vector replaces the old one rather than being filled in place. A list
                // still holding the previous shared vector keeps valid ids.
                memo = Memo{fingerprint, std::move(ids)};
            }
            auto view = std::make_shared<const SocialView>(*this);
            content = K::list(
                          app.chat_messages.size() + older,
                          [view, older, own_avatar, today](std::size_t i) {
                              if (i < older)
                                  return view->load_older_button();
                              return view->message_item(i - older, own_avatar, today);
                          },
                          [ids = memo.ids, older](std::size_t i) {
                              // The button's id is a fixed value. Message slots read this build's
                              // id vector, captured by shared pointer, at the position shifted
                              // back by the button.
                              return i < older ? mix_item_id(0, "load-older") : (*ids)[i - older];
                          })
                          .spacing(10)
                          .padding(10)
                          .item_estimate(60)
                          .anchor_bottom()
                          .width(kit::FILL)
                          .height(kit::FILL)
                          .key("chat-scroll");
        }
        // Theme, flatness and shadow are captured by value into the style closure, so it does not
        // reach back into the app when styling.
        return K::container(content)
            .width(kit::FILL)
            .height(kit::FILL)
            .style([flat = !app.settings.legacyUi, light = light, shadow = app.settings.enableAnimations] {
                return ui::card_or_modal_style(flat, light, shadow);
            })
            .test_id("conversation");
    }

    // Builds the full-width button that asks for a page of older messages; it is used only as list
    // slot 0.
    Element load_older_button() const {
        return K::button(kit::text(t("load_older_messages"))
                             .size(14)
                             .style(ui::primary_text_color())
                             .text_align(kit::Align::Center)
                             .width(kit::FILL))
            .width(kit::FILL)
            .padding(8)
            .style(ui::secondary_button_style)
            .on_press(msg::LoadOlderMessages{})
            .test_id("load-older");
    }

    Element input_area() const {
        // Blocked friends remove the input area entirely, because the banner and the conversation
        // note already explain it.
        if (friends_blocked)
            return vspace(0);
        // A chat restriction shows its lock notice even when no friend is selected.
        if (chat_blocked) {
            return K::container(
                       centred_row({glyph(GLYPH_LOCK, 15, error_red()), hspace(8),
                                    K::column({kit::text(t("chat_restricted")).size(13).style(ui::error_text_color()),
                                               kit::text(tr_args(app, "reason_label", {reason}))
                                                   .size(11)
                                                   .style(ui::secondary_text_color())})}))
                .padding(10)
                .width(kit::FILL)
                .style(ui::red_notice_style_3)
                .test_id("chat-restricted");
        }
        if (!app.selected_friend)
            return vspace(0);
        // Enter in the field and the send button both emit SendChatMessage.
        return centred_row({K::text_input(t("type_message"), app.chat_input)
                                .on_input(input::chat_input)
                                .on_submit(msg::SendChatMessage{})
                                .style(ui::text_input_style)
                                .key("chat-input")
                                .test_id("chat-input"),
                            hspace(10),
                            K::button(kit::text(t("send")).text_align(kit::Align::Center))
                                .style(ui::primary_button_style)
                                .on_press(msg::SendChatMessage{})
                                .test_id("chat-send")});
    }

    // Stacks the chat column. The header and its gap appear only when a friend is selected; the
    // conversation and input area always follow.
    Element chat_column() const {
        std::vector<Element> items;
        if (app.selected_friend) {
            items.push_back(chat_header(*app.selected_friend));
            items.push_back(vspace(6));
        }
        items.push_back(conversation());
        items.push_back(vspace(10));
        items.push_back(input_area());
        return K::column(std::move(items)).width(kit::FILL).height(kit::FILL);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// view_social

Element view_social(const LauncherApp& app) {
    // Builds the whole page: title, banner, add-friend row, then the friend and chat columns side
    // by side filling the rest.
    SocialView v(app);
    const bool legacy = app.settings.legacyUi;
    // These must match the conditions in banner(), so the 8-pixel gap appears exactly when a
    // banner does.
    const bool banner_shown = v.friends_blocked || v.chat_blocked || app.friend_error.has_value();
    Element column =
        K::column({centred_row({icon(ui::ICON_FRIENDS, 22, v.light), hspace(8),
                                kit::text(tr(app, "friends_chat")).size(24).bold().style(ui::primary_text_color())}),
                   vspace(8), v.banner(), vspace(banner_shown ? 8 : 0),
                   v.friends_blocked ? vspace(0) : v.add_friend_row(), vspace(10),
                   K::row({v.friend_column(), hspace(12), v.chat_column()}).width(kit::FILL).height(kit::FILL)})
            .width(kit::FILL)
            .height(kit::FILL);
    Element page = K::container(column)
                       .padding(legacy ? 20 : 18)
                       .style([flat = !legacy, light = v.light, shadow = app.settings.enableAnimations] {
                           return ui::card_or_modal_style(flat, light, shadow);
                       })
                       .test_id("page:social");
    // The legacy look gets a fixed 700 by 500 page with 20 of padding. Otherwise the page fills
    // its space with 18 of padding.
    if (legacy)
        return page.width(700).height(500);
    return page.width(kit::FILL).height(kit::FILL);
}

}  // namespace kestrune::views
