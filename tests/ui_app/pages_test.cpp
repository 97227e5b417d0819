// The pure helpers the pages decide with: ban durations, the server
// browser's filter and names, the friend order, chat days and times, and the
// report's history range and text substitution.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "ui/views/page_time.hpp"
#include "ui/views/pages.hpp"

namespace kestrune {
namespace {

using namespace std::chrono;

// Local dates and clock texts follow TZ: pin it to UTC for the whole program.
struct UtcZone : ::testing::Environment {
    // SetUp runs once before the first test. Passing 1 to setenv replaces any TZ the process
    // inherited, and tzset makes the C library reread it, so local dates and clock texts come out
    // in UTC.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registering at namespace scope, during static initialisation, hands the environment to gtest
// before any test runs. Only the call matters; the returned pointer is never read.
const auto* const utc_zone = ::testing::AddGlobalTestEnvironment(new UtcZone);

// ---------------------------------------------------------------------------
// ban_duration_text

TEST(BanDuration, CountdownsAndCodesInEnglishAndFrench) {
    // Every expiry below is measured from 2024-03-03 12:00:00 UTC. For example, 13:30 is 5,400 s
    // ahead, which shows as "1h 30m".
    const system_clock::time_point now = sys_days(2024y / March / 3) + 12h;
    using Opt = std::optional<std::string>;
    // Either the expiry text or the ban code may be absent. Each case gives the text expected in
    // English and in French.
    struct Case {
        Opt expiry, code;
        const char* english;
        const char* french;
    };
    // Worked cases: 2024-03-04T17:00 is 29 h ahead, shown as "1d 5h". 48 h shows as "2d", so a
    // zero part is dropped. 14:30+02:00 is 12:30 UTC, shown as "30m". 11:59:59 is one second past,
    // so "Expired". When the code decides, English keeps "2 weeks" and " 6 Hours " exactly as
    // sent, while French rewrites them as "14 jours" and "6 heures".
    const Case cases[] = {
        {"2024-03-03T13:30:00Z", {}, "1h 30m", "1h 30m"},
        {"2024-03-03T13:00:30Z", {}, "1h", "1h"},  // 3,630 s: under a minute past the hour
        {"2024-03-03T12:00:59Z", {}, "< 1m", "< 1m"},
        {"2024-03-03T12:02:00.999Z", {}, "2m", "2m"},  // the fraction is dropped
        {"2024-03-04T17:00:00Z", {}, "1d 5h", "1j 5h"},
        {"2024-03-05T12:00:00Z", {}, "2d", "2j"},
        {"2024-03-03T14:30:00+02:00", {}, "30m", "30m"},  // zone offsets count
        {"2024-03-03T11:59:59Z", {}, "Expired", "Expiré"},
        {"next tuesday", Opt("7d"), "7 days", "7 jours"},  // unreadable expiry: the code decides
        {{}, Opt("  7D "), "7 days", "7 jours"},
        {{}, Opt("24h"), "1 day", "1 jour"},
        {{}, Opt("PERM"), "Permanent", "Permanent"},
        {{}, Opt("2 weeks"), "2 weeks", "14 jours"},
        {{}, Opt("5 days"), "5 days", "5 jours"},
        {{}, Opt(" 6 Hours "), " 6 Hours ", "6 heures"},
        {{}, Opt("36 hours"), "36 hours", "36 heures"},
        {{}, {}, "Permanent", "Permanent"},
    };
    // Each case is checked under three language names; the two French spellings must give the same
    // text.
    for (const auto& c : cases) {
        // The trace labels a failure with its expiry and code, printing "-" where a value is
        // absent.
        SCOPED_TRACE(c.expiry.value_or("-") + " / " + c.code.value_or("-"));
        EXPECT_EQ(views::ban_duration_text(c.expiry, c.code, "English", now), c.english);
        EXPECT_EQ(views::ban_duration_text(c.expiry, c.code, "Français", now), c.french);
        EXPECT_EQ(views::ban_duration_text(c.expiry, c.code, "French", now), c.french);
    }
    // Only the two exact names are French.
    EXPECT_EQ(views::ban_duration_text({}, std::string("7d"), "fr", now), "7 days");
}

// ---------------------------------------------------------------------------
// server browser

VuvadServer sample_server() {
    // These fields feed the filter table: an accented name, an alternate address, versions "1.8.9"
    // and "26.2", region EU and modes PvP and Practice. The inactive flag keeps its default here.
    VuvadServer s;
    s.id = "s1";
    s.name = "Épée Craft";
    s.primary_address = "play.epee.example";
    s.addresses = {"alt.epee.example"};
    s.minecraft_versions = {"1.8.9", "26.2"};
    s.regions = {"EU"};
    s.game_types = {"PvP", "Practice"};
    return s;
}

// "All" passes any region, version or mode. Each case varies one filter, except the search cases,
// which leave all three at "All".
TEST(ServerBrowser, FilterTable) {
    const VuvadServer s = sample_server();
    struct Case {
        const char *search, *region, *version, *mode;
        bool shown;
    };
    // "26.*" matches 26.2 by prefix, while "26.1" is taken as an exact version that is not listed.
    // The search "épée" matches the name that starts with capital É, and "alt.epee" matches the
    // alternate address rather than the primary one.
    const Case cases[] = {
        {"", "All", "All", "All", true},
        {"", "All", "26.*", "All", true},
        {"", "All", "26.1", "All", false},
        {"", "All", "1.8.9", "All", true},
        {"", "eu", "All", "All", true},  // regions and modes ignore ASCII case
        {"", "NA", "All", "All", false},
        {"", "All", "All", "practice", true},
        {"", "All", "All", "UHC", false},
        {"épée", "All", "All", "All", true},  // the search is already lower-cased by the page
        {"alt.epee", "All", "All", "All", true},
        {"hypixel", "All", "All", "All", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + "|" + c.region + "|" + c.version + "|" + c.mode);
        EXPECT_EQ(views::filter_server_entry(s, c.search, c.region, c.version, c.mode), c.shown);
    }
    // A copy marked inactive is hidden even with every filter open, so inactivity overrides the
    // rest.
    VuvadServer inactive = s;
    inactive.inactive = true;
    EXPECT_FALSE(views::filter_server_entry(inactive, "", "All", "All", "All"));
}

// The limit passed to shortened_name counts UTF-8 characters, not bytes.
TEST(ServerBrowser, ShortenedNamesCountCharactersNotBytes) {
    // "é" takes two bytes in UTF-8, so this name is 24 characters and 25 bytes; it is kept whole
    // under a limit of 25.
    const std::string name24 = "é" + std::string(23, 'a');  // 24 characters, 25 bytes
    EXPECT_EQ(views::shortened_name(name24, 25), name24);
    const std::string name25 = name24 + "b";
    // Reaching the limit of 25 characters shortens the name to 24 characters: "é", 22 letters and
    // the single-character ellipsis U+2026.
    EXPECT_EQ(views::shortened_name(name25, 25), "é" + std::string(22, 'a') + "\u2026");
    // placeholder_letter upper-cases a two-byte first character whole. An empty name falls back to
    // "S".
    EXPECT_EQ(views::placeholder_letter("é\u2026"), "É");
    EXPECT_EQ(views::placeholder_letter(""), "S");
}

// ---------------------------------------------------------------------------
// friends and chat

TEST(Friends, OrderIsAStrictWeakOrderOnlineFirstThenLowerCasedName) {
    const std::string me = "me";
    // The expected order puts bbbb-2222 first, so this dashless id counts as online for the dashed
    // friend id.
    const std::unordered_set<std::string> online{"bbbb2222"};  // sent without dashes
    // The display names are keyed by the other player's dashed id. "alice" and "ALICE" lower-case
    // to the same text.
    const std::unordered_map<std::string, std::string> names{{"aaaa-1111", "zed"},
                                                             {"bbbb-2222", "Yann"},
                                                             {"cccc-3333", "Émile"},
                                                             {"dddd-4444", "alice"},
                                                             {"eeee-5555", "ALICE"}};
    // The list mixes both directions, so the order must use the other side of each friendship
    // whichever field holds me.
    auto friendship = [&](const char* id, const char* other, bool sent_by_me) {
        return sent_by_me ? Friendship{id, me, other, "ACCEPTED"} : Friendship{id, other, me, "ACCEPTED"};
    };
    std::vector<Friendship> list{friendship("1", "aaaa-1111", true), friendship("2", "cccc-3333", false),
                                 friendship("3", "eeee-5555", true), friendship("4", "bbbb-2222", false),
                                 friendship("5", "dddd-4444", true)};
    auto less = [&](const Friendship& a, const Friendship& b) {
        return views::compare_friends(a, b, me, online, names);
    };
    // Equal names are equivalent: false both ways.
    EXPECT_FALSE(less(list[2], list[4]));
    // Checking both directions confirms that the two equal names are equivalent, not ordered.
    EXPECT_FALSE(less(list[4], list[2]));
    // No element is less than itself, which a strict weak order requires.
    EXPECT_FALSE(less(list[0], list[0]));
    // stable_sort keeps equivalent elements in their input order, so "3" stays ahead of "5".
    std::stable_sort(list.begin(), list.end(), less);
    std::vector<std::string> ids;
    for (const auto& f : list)
        ids.push_back(f.id);
    // Online Yann first; then "alice" twice in their old order, "zed", and
    // "émile" (its lower-cased bytes sort after ASCII).
    EXPECT_EQ(ids, (std::vector<std::string>{"4", "3", "5", "1", "2"}));
}

// "Today" and "Yesterday" are measured against 2024-03-05; two days back gets a full date written
// in each language's own style.
TEST(Chat, DayLabels) {
    const year_month_day today = 2024y / March / 5;
    EXPECT_EQ(views::format_chat_day_label(today, "English", today), "Today");
    EXPECT_EQ(views::format_chat_day_label(2024y / March / 4, "English", today), "Yesterday");
    EXPECT_EQ(views::format_chat_day_label(2024y / March / 3, "English", today), "March 3, 2024");
    EXPECT_EQ(views::format_chat_day_label(2024y / March / 3, "Français", today), "3 mars 2024");
    EXPECT_EQ(views::format_chat_day_label(2024y / March / 4, "Français", today), "Hier");
    // Yesterday across a year's end.
    EXPECT_EQ(views::format_chat_day_label(2023y / December / 31, "English", 2024y / January / 1), "Yesterday");
}

TEST(Chat, Timestamps) {
    // The helper builds an Instant from a date, hours, minutes and optional milliseconds, all on
    // the UTC system clock.
    const auto at = [](year_month_day d, hours h, minutes m, milliseconds ms = {}) {
        return views::Instant(sys_days(d) + h + m + ms);
    };
    EXPECT_EQ(views::parse_chat_timestamp("2024-03-03T10:15:00Z"), at(2024y / March / 3, 10h, 15min));
    // Surrounding spaces are trimmed and the +02:00 offset is subtracted: 12:15 local becomes
    // 10:15 UTC, and ".250" is kept as 250 ms.
    EXPECT_EQ(views::parse_chat_timestamp(" 2024-03-03T12:15:00.250+02:00 "), at(2024y / March / 3, 10h, 15min, 250ms));
    // A space may stand in for the T, and a text without a zone is read as UTC.
    EXPECT_EQ(views::parse_chat_timestamp("2024-03-03 10:15:00"), at(2024y / March / 3, 10h, 15min));
    // A one-digit fraction is tenths: ".5" is 500 ms.
    EXPECT_EQ(views::parse_chat_timestamp("2024-03-03T10:15:00.5"), at(2024y / March / 3, 10h, 15min, 500ms));
    // Rejected inputs: empty or blank text, words, month 13, and a date with no time.
    for (const char* bad : {"", "   ", "yesterday", "2024-13-03T10:15:00Z", "2024-03-03"})
        EXPECT_FALSE(views::parse_chat_timestamp(bad)) << bad;
    // 23:59 UTC is one minute before midnight. With TZ pinned to UTC, the local date stays the 3rd
    // and the clock text has no seconds.
    const auto instant = at(2024y / March / 3, 23h, 59min);
    EXPECT_EQ(views::local_date(instant), 2024y / March / 3);
    EXPECT_EQ(views::local_clock_text(instant), "23:59");
}

// ---------------------------------------------------------------------------
// report

std::vector<ChatMessage> numbered_messages(std::size_t count) {
    // The messages get ids "m0" to "m(count-1)" and contents "text 0" onward, all from "friend".
    std::vector<ChatMessage> messages;
    for (std::size_t i = 0; i < count; ++i)
        messages.push_back(ChatMessage{"m" + std::to_string(i), "friend", "text " + std::to_string(i), {}, true});
    return messages;
}

TEST(Report, HistoryRanges) {
    const auto hundred = numbered_messages(100);
    struct Case {
        std::size_t count;
        const char* id;
        bool full;
        std::size_t begin, end;
        std::optional<std::size_t> target;
    };
    // The window runs from 25 messages before the target to 25 after, clipped to the list and not
    // shifted. m50 gives 25..75, so end is 76; m10 gives 0..35, so end is 36; m90 gives 65..99. A
    // missing target gives the last 25 messages, [75,100), or all of them when there are fewer.
    // full takes every message but still finds the target.
    const Case cases[] = {
        {100, "m10", false, 0, 36, 10}, {100, "m90", false, 65, 100, 90},  {100, "m50", false, 25, 76, 50},
        {100, "m0", false, 0, 26, 0},   {100, "gone", false, 75, 100, {}}, {100, "m10", true, 0, 100, 10},
        {10, "gone", false, 0, 10, {}}, {0, "gone", false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.id);
        const auto messages = numbered_messages(c.count);
        // The last field of ReportTarget is the message id searched for; the third is content,
        // which is left empty here.
        const auto range = views::report_range(messages, ReportTarget{"friend", "Friend", "", c.id}, c.full);
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(range.target, c.target);
    }
}

TEST(Report, TargetWithoutIdIsTheFirstMessageWithTheSameContent) {
    auto messages = numbered_messages(40);
    // The chained assignment gives both messages the same content. With no id, the first match,
    // index 12, becomes the target, so end is 12+26 = 38.
    messages[12].content = messages[30].content = "same";
    const auto range = views::report_range(messages, ReportTarget{"friend", "Friend", "same", ""}, false);
    EXPECT_EQ(range.target, 12u);
    EXPECT_EQ(range.begin, 0u);
    EXPECT_EQ(range.end, 38u);
}

TEST(Report, PlaceholderIsReplacedInOnePass) {
    // Each occurrence is replaced in one left-to-right pass, and inserted text is never rescanned.
    // A replacement that contains "%s" therefore stays literal, and an empty pattern leaves the
    // text unchanged.
    EXPECT_EQ(views::replace_each("Report %s? %s will be told.", "%s", "a%sb"), "Report a%sb? a%sb will be told.");
    EXPECT_EQ(views::replace_each("%s%s", "%s", "%s"), "%s%s");
    EXPECT_EQ(views::replace_each("no placeholder", "%s", "x"), "no placeholder");
    EXPECT_EQ(views::replace_each("abc", "", "x"), "abc");
}

// ---------------------------------------------------------------------------
// skins

TEST(Skins, CapeNames) {
    // The cape is built as active, with only its alias varying.
    auto cape = [](std::optional<std::string> alias) { return MojangCape{"id", "ACTIVE", "url", std::move(alias)}; };
    EXPECT_EQ(views::cape_display_name(cape({})), "Minecraft Cape");
    // A missing or blank alias gives the default name.
    EXPECT_EQ(views::cape_display_name(cape("  ")), "Minecraft Cape");
    // Underscores become spaces and " Cape" is appended. "Founder-cape" already ends in "cape", so
    // only the hyphen changes and no second word is added.
    EXPECT_EQ(views::cape_display_name(cape("Cherry_Blossom")), "Cherry Blossom Cape");
    EXPECT_EQ(views::cape_display_name(cape("Founder-cape")), "Founder cape");
}

}  // namespace
}  // namespace kestrune
