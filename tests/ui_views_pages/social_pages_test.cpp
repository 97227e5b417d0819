// The social pages drawn headless through the root view: friends, requests
// and the chat, the report dialog, and names and alerts of any length, in
// both layouts where they differ, and the one message a press sends.
//
// Index:
//   social
//   report
//   long names and alerts
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>

#include "imaging/imaging.hpp"
#include "strings/translate.hpp"
#include "strings/unicode_case.hpp"
#include "support/repeat_text.hpp"
#include "ui/app/messages_visit.hpp"
#include "ui/views/pages.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using namespace pages;

// ---------------------------------------------------------------------------
// social

Friendship friendship(std::string id, std::string from, std::string to, std::string status) {
    return Friendship{std::move(id), std::move(from), std::move(to), std::move(status)};
}

TEST(Social, RequestsSplitBySenderAndSendTheirMessages) {
    ViewFixture f;
    auto open = [&](bool with_account) {
        fresh(f);
        if (with_account)
            signed_in(f.app);
        f.app.social_open = true;
        f.app.friendships = {friendship("in", "u-req", ME, "PENDING"), friendship("out", ME, "u-target", "PENDING"),
                             friendship("odd", "u-odd", ME, "pending")};
        f.app.player_names = {{"u-req", "Requester"}, {"u-target", "Target"}};
    };
    open(true);
    f.draw();
    EXPECT_TRUE(f.h.find_text("Requester"));
    EXPECT_TRUE(f.h.find_text("Target"));
    EXPECT_FALSE(f.h.find_text("u-odd"));  // any other status is not listed
    EXPECT_FALSE(f.h.find("accept:odd"));
    EXPECT_EQ(only<msg::AcceptFriendPressed>(f.click("accept:in")).friendship_id, "in");
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("decline:in")).uuid, "u-req");
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("cancel-request:out")).uuid, "u-target");
    EXPECT_FALSE(f.h.find("accept:out"));
    // Signed out there is no "me": every pending request is incoming.
    open(false);
    f.draw();
    EXPECT_TRUE(f.h.find("accept:out"));
    EXPECT_FALSE(f.h.find("cancel-request:out"));
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("decline:out")).uuid, ME);
}

// Hundreds of friends, each with a head of its own: a head is decoded when
// it first comes into view, once, however many frames show it, and a head
// never shown is never decoded.
TEST(Social, EachShownHeadIsDecodedOnceWhateverTheFriends) {
    ViewFixture f;
    fresh(f);
    signed_in(f.app);
    f.app.social_open = true;
    constexpr int FRIENDS = 600;
    for (int i = 0; i < FRIENDS; ++i) {
        const std::string uuid = fmt::format("aaaaaaaa-0000-4000-8000-{:012d}", i);
        f.app.friendships.push_back(friendship("f" + std::to_string(i), ME, uuid, "ACCEPTED"));
        f.app.player_names[uuid] = fmt::format("Friend_{:04d}", i);
        imaging::Pixels head{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
        head.rgba[0] = static_cast<std::uint8_t>(i);
        head.rgba[1] = static_cast<std::uint8_t>(i >> 8);
        f.app.friend_avatars[uuid] = ui::kit::ImageHandle::from_encoded(*imaging::encode_png(head));
    }
    const std::uint64_t before = ui::kit::image_decodes();
    f.draw();
    const std::uint64_t first = ui::kit::image_decodes() - before;
    EXPECT_GT(first, 5u);
    EXPECT_LT(first, 40u);  // the heads in view and a few around them
    for (int frame = 0; frame < 100; ++frame)
        f.draw();
    EXPECT_EQ(ui::kit::image_decodes() - before, first);

    // Down the list and back: the heads met on the way are decoded once each.
    const auto* column = f.h.find("friend-column");
    ASSERT_TRUE(column);
    const float x = column->rect.x + column->rect.w / 2, y = column->rect.y + column->rect.h / 2;
    f.h.scroll_at(x, y, -20);
    const std::uint64_t scrolled = ui::kit::image_decodes() - before;
    EXPECT_GT(scrolled, first);
    EXPECT_LT(scrolled, static_cast<std::uint64_t>(FRIENDS) / 2);
    f.h.scroll_at(x, y, 20);
    const std::uint64_t back = ui::kit::image_decodes() - before;
    EXPECT_LT(back, scrolled + 5);  // at most the few a measured margin adds
    f.h.scroll_at(x, y, -20);
    f.h.scroll_at(x, y, 20);
    for (int frame = 0; frame < 10; ++frame)
        f.draw();
    EXPECT_EQ(ui::kit::image_decodes() - before, back);
    EXPECT_TRUE(f.shown("friend:aaaaaaaa-0000-4000-8000-000000000000"));
}

void chat(LauncherApp& a) {
    signed_in(a);
    a.social_open = true;
    a.friendships = {friendship("f1", ME, FRIEND, "ACCEPTED")};
    a.player_names = {{FRIEND, "Alex"}};
    a.selected_friend = FRIEND;
    const auto now = std::chrono::system_clock::now();
    a.chat_messages = {
        ChatMessage{"m0", FRIEND, "old", std::string("2024-03-03T12:00:00Z"), true},
        ChatMessage{"m1", FRIEND, "yesterday", rfc3339(now - std::chrono::hours(24)), true},
        ChatMessage{"m2", FRIEND, "no time %s {}", std::string("not a time"), true},
        ChatMessage{"m3", "You", "mine, read", rfc3339(now - std::chrono::hours(24)), true},
        ChatMessage{"", "You", "mine, unread", rfc3339(now), false},
    };
}

TEST(Social, DaySeparatorsInOrderByLanguage) {
    struct Case {
        const char* language;
        const char* old_day;
    };
    const Case cases[] = {{"English", "March 3, 2024"}, {"Français", "3 mars 2024"}, {"fr", "March 3, 2024"}};
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        fresh(f);
        chat(f.app);
        f.app.settings.language = c.language;
        f.draw();
        // The unparsable time between the two of yesterday adds none.
        EXPECT_EQ(count_drawn(f, "day-separator"), 3);
        const auto* old_day = f.h.find_text(c.old_day);
        const auto* yesterday = f.h.find_text(tr(f.app, "chat_yesterday"));
        const auto* today = f.h.find_text(tr(f.app, "chat_today"));
        ASSERT_TRUE(old_day && yesterday && today);
        EXPECT_LT(old_day->rect.y, f.h.find("message:0")->rect.y);
        EXPECT_LT(yesterday->rect.y, f.h.find("message:1")->rect.y);
        EXPECT_GT(yesterday->rect.y, f.h.find("message:0")->rect.y);
        EXPECT_GT(today->rect.y, f.h.find("message:3")->rect.y);
        EXPECT_LT(today->rect.y, f.h.find("message:4")->rect.y);
    }
    EXPECT_NE(translate("chat_today", "fr"), translate("chat_today", "English"));
}

TEST(Social, SeenMarksAndReportFlags) {
    ViewFixture f;
    chat(f.app);
    f.draw();
    EXPECT_TRUE(f.h.find("seen:3"));
    EXPECT_FALSE(f.h.find("sent:3"));
    EXPECT_TRUE(f.h.find("sent:4"));
    EXPECT_FALSE(f.h.find("seen:4"));
    // Own messages carry no flag; a friend's opens the report on its message
    // with the texts as they are.
    EXPECT_FALSE(f.h.find("report-flag:3"));
    // The conversation opens at the newest message: the first may lie above.
    for (auto& m : f.click("report-flag:2"))
        update_app(f.app, std::move(m));
    ASSERT_TRUE(f.app.report);
    const ReportTarget target = *f.app.report;
    EXPECT_EQ(target.reported_uuid, FRIEND);
    EXPECT_EQ(target.reported_name, "Alex");
    EXPECT_EQ(target.content, "no time %s {}");
    EXPECT_EQ(target.message_id, "m2");
    f.app.report.reset();
    // A sender without a stored name is reported by uuid.
    f.app.player_names.clear();
    f.draw();
    EXPECT_EQ(only<msg::OpenReport>(f.click("report-flag:1")).target.reported_name, FRIEND);
}

// A message as big as the connection carries: each frame handles a bounded
// start of it, under a line saying how much is left out, while the report
// still quotes all of it.
TEST(Social, HugeMessageShownBoundedAndReportedWhole) {
    constexpr std::size_t HUGE = 16'776'900;
    ViewFixture f;
    for (const char* language : {"English", "Français"}) {
        SCOPED_TRACE(language);
        fresh(f);
        chat(f.app);
        f.app.settings.language = language;
        f.app.chat_messages.push_back(ChatMessage{"m5", FRIEND, std::string(HUGE, 'w'), std::nullopt, false});
        f.draw();
        const std::size_t index = f.app.chat_messages.size() - 1;
        std::size_t longest = 0;
        for (const auto& item : f.h.core().drawn())
            longest = std::max({longest, item.text.size(), item.text_bytes});
        EXPECT_LE(longest, views::MESSAGE_SHOWN_BYTES);
        EXPECT_GT(longest, views::MESSAGE_SHOWN_BYTES - 8);
        const auto* cut = f.h.find("message-cut");
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->text,
                  tr_args(f.app, "chat_message_cut", {std::string_view(language) == "English" ? "16.0" : "16,0"}));
        // Older messages loaded above it since the flag was drawn: the flag
        // still finds its message, and the report holds the whole text.
        const msg::OpenReport sent{ReportTarget{FRIEND, "Alex", {}, "m5"}, index};
        f.app.chat_messages.insert(f.app.chat_messages.begin(), ChatMessage{"older", FRIEND, "hi", std::nullopt, true});
        update_app(f.app, sent);
        ASSERT_TRUE(f.app.report);
        EXPECT_EQ(f.app.report->content.size(), HUGE);
        EXPECT_EQ(f.app.report->message_id, "m5");
        f.app.report.reset();
        // A message gone since (the conversation changed) opens no report.
        f.app.chat_messages.pop_back();
        update_app(f.app, sent);
        EXPECT_FALSE(f.app.report);
        // With no conversation loaded, the report quotes it bounded as well.
        f.app.chat_messages.clear();
        f.app.report = ReportTarget{FRIEND, "Alex", std::string(HUGE, 'w'), "m5"};
        f.draw();
        ASSERT_TRUE(f.h.find("report-quoted"));
        longest = 0;
        for (const auto& item : f.h.core().drawn())
            longest = std::max({longest, item.text.size(), item.text_bytes});
        EXPECT_LT(longest, views::MESSAGE_SHOWN_BYTES + 100);
        f.app.report.reset();
    }
    // The cut falls between two drawn units, never inside one.
    const std::string e_acute = "\xC3\xA9", flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    struct Case {
        const char* name;
        std::string text;
        std::size_t shown;
    };
    const std::string fill(views::MESSAGE_SHOWN_BYTES - 1, 'a');
    std::string selectors;  // what extends the character before them
    while (selectors.size() <= views::MESSAGE_SHOWN_BYTES)
        selectors += "\xEF\xB8\x8F";
    const Case cases[] = {
        {"at the bound", std::string(views::MESSAGE_SHOWN_BYTES, 'a'), views::MESSAGE_SHOWN_BYTES},
        {"a character across the bound", fill + e_acute, views::MESSAGE_SHOWN_BYTES - 1},
        {"a flag across the bound", std::string(views::MESSAGE_SHOWN_BYTES - 4, 'a') + flag,
         views::MESSAGE_SHOWN_BYTES - 4},
        {"one unit past the bound", "a" + selectors, views::MESSAGE_SHOWN_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const views::ShownMessage part = views::shown_message(c.text);
        EXPECT_EQ(part.shown.size(), c.shown);
        EXPECT_EQ(part.shown.size() + part.left_out, c.text.size());
    }
}

// The line under a cut message names the unit that fits what is left out
// (bytes, KB, MB; "Ko" and "Mo" in French) with its figure to the nearest
// tenth, also for a message the conversation keeps only the start of.
TEST(Social, CutLineSaysWhatIsLeftOutExactly) {
    struct Case {
        std::size_t left_out;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {1, "… 1 bytes more not shown", "… 1 octets de plus non affichés"},
        {1023, "… 1023 bytes more not shown", "… 1023 octets de plus non affichés"},
        {3'700, "… 3.6 KB more not shown", "… 3,6 Ko de plus non affichés"},
        {(1u << 20) - 1, "… 1024.0 KB more not shown", "… 1024,0 Ko de plus non affichés"},
        {1u << 20, "… 1.0 MB more not shown", "… 1,0 Mo de plus non affichés"},
        {2'000'000, "… 1.9 MB more not shown", "… 1,9 Mo de plus non affichés"},
    };
    ViewFixture f;
    fresh(f);
    for (const auto& c : cases) {
        f.app.settings.language = "English";
        EXPECT_EQ(views::message_cut_text(f.app, c.left_out), c.english);
        f.app.settings.language = "Français";
        EXPECT_EQ(views::message_cut_text(f.app, c.left_out), c.french);
    }

    // Kept only in part: the same start shows, and the line counts the whole.
    const std::string whole(3 * views::MESSAGE_SHOWN_BYTES, 'k');
    const std::string start = whole.substr(0, CHAT_KEPT_START_BYTES);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own" : "friend's");
        fresh(f);
        chat(f.app);
        f.app.chat_messages = {
            ChatMessage{"k", own ? "You" : FRIEND, start, std::nullopt, true, whole.size() - start.size()}};
        f.draw();
        const auto* cut = f.h.find("message-cut");
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->text, views::message_cut_text(f.app, whole.size() - views::MESSAGE_SHOWN_BYTES));
        EXPECT_EQ(views::shown_message(f.app.chat_messages[0]).shown, views::shown_message(whole).shown);
    }
}

// An empty friend list says why it is empty: a connection that ended before
// its list came, or one that could not be opened at all (the friends
// service cannot be reached, in either language), through the events that
// say so; once a connection opens, the list is merely empty.
TEST(Social, AnEmptyFriendListSaysWhyItIsEmpty) {
    struct Case {
        const char* name;
        std::vector<decltype(SocialEvent::kind)> events;  // each of a connection of its own
        const char* id;                                   // what stands for the list; none: "no_friends_yet"
    };
    const Case cases[] = {
        {"no connection ended yet", {}, nullptr},
        {"one ended before its list came",
         {social_event::Connected{}, social_event::Disconnected{}},
         "friends-unreadable"},
        {"none could open", {social_event::Error{"Connection refused"}}, "friends-unreachable"},
        {"one opened after those", {social_event::Error{"Connection refused"}, social_event::Connected{}}, nullptr},
    };
    ViewFixture f;
    for (const char* language : {"English", "Français"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + language);
            fresh(f);
            signed_in(f.app);
            f.app.settings.language = language;
            f.app.social_open = true;
            for (const auto& kind : c.events) {
                if (!std::holds_alternative<social_event::Disconnected>(kind))
                    f.app.social_client->raise_generation();  // each opening is a connection of its own
                update_app(f.app,
                           msg::SocialEventReceived{SocialEvent{kind, social_generation(*f.app.social_client), ME}});
            }
            f.draw();
            EXPECT_EQ(f.h.find_text(tr(f.app, "no_friends_yet")) != nullptr, c.id == nullptr);
            for (const char* id : {"friends-unreadable", "friends-unreachable"})
                EXPECT_EQ(f.shown(id), c.id && std::string_view(c.id) == id) << id;
            if (c.id && std::string_view(c.id) == "friends-unreachable") {
                const auto* said = f.h.find("friends-unreachable");
                ASSERT_TRUE(said);
                EXPECT_EQ(said->text, std::string_view(language) == "English"
                                          ? "The friends service cannot be reached. The launcher keeps trying…"
                                          : "Le service d'amis est injoignable. Le lanceur continue d'essayer…");
            }
        }
    }
}

TEST(Social, FriendsOrChatBlocked) {
    struct Case {
        const char* name;
        bool friends, chat;
        const char* banner_key;
    };
    const Case cases[] = {
        {"friends", true, false, "friends_restricted_desc"},
        {"friends and chat", true, true, "friends_restricted_desc"},
        {"chat", false, true, "chat_restricted_desc"},
    };
    ViewFixture f;
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            chat(f.app);
            f.app.friendships.push_back(friendship("in", "u-req", ME, "PENDING"));
            PlayerBanInfo ban;
            ban.banned = true;
            ban.restrictions.block_friends = c.friends;
            ban.restrictions.block_chat = c.chat;
            f.app.ban_info = ban;
            f.app.restricted_dismissed = true;
            f.draw();
            ASSERT_TRUE(f.shown("page:social"));
            ASSERT_TRUE(f.shown("social-banner"));
            EXPECT_TRUE(f.h.find_text(tr(f.app, c.banner_key)));
            EXPECT_EQ(f.h.find("friends-restricted") != nullptr, c.friends);
            EXPECT_EQ(f.h.find(std::string("friend:") + FRIEND) != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("accept:in") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("friend-name-input") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("chat-blocked-note") != nullptr, c.friends);
            EXPECT_EQ(f.h.find("message:0") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("chat-restricted") != nullptr, !c.friends);
            EXPECT_FALSE(f.h.find("chat-input"));
        }
}

// ---------------------------------------------------------------------------
// report

TEST(Report, MarksOnlyTheReportedMessage) {
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        ReportTarget report;
        std::vector<int> marked;
    };
    const std::vector<Case> cases{
        {"no id: the first with the content",
         {{"a", FRIEND, "spam", {}, true}, {"b", FRIEND, "spam", {}, true}, {"c", FRIEND, "ok", {}, true}},
         {FRIEND, "Alex", "spam", ""},
         {0}},
        {"id decides over content",
         {{"a", FRIEND, "spam", {}, true}, {"b", FRIEND, "spam", {}, true}},
         {FRIEND, "Alex", "spam", "b"},
         {1}},
        {"id gone: the friend's copy, not my own",
         {{"a", "You", "spam", {}, true}, {"b", FRIEND, "spam", {}, true}, {"c", FRIEND, "ok", {}, true}},
         {FRIEND, "Alex", "spam", "gone"},
         {1}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(f);
        f.app.chat_messages = c.messages;
        f.app.report = c.report;
        f.draw();
        ASSERT_TRUE(f.shown("modal:report"));
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const bool marked = std::find(c.marked.begin(), c.marked.end(), int(i)) != c.marked.end();
            EXPECT_EQ(f.h.find("report-marked:" + std::to_string(i)) != nullptr, marked) << i;
            EXPECT_EQ(f.h.find("report-entry:" + std::to_string(i)) != nullptr, !marked) << i;
        }
    }
}

TEST(Report, TextsAreValuesAndSubmitWaits) {
    ViewFixture f;
    f.app.report = ReportTarget{FRIEND, "%s and %d", "gg \"ez\"", "m1"};
    f.draw();
    // The name is put in once; what it holds is never replaced again.
    EXPECT_EQ(f.h.find("report-description")->text, "Report this message sent by %s and %d to staff moderation:");
    // An empty chat quotes the reported message.
    EXPECT_TRUE(f.h.find_text("%s and %d: \"gg \"ez\"\""));
    EXPECT_TRUE(f.h.find_text("Full view all messages (0)"));
    EXPECT_TRUE(sends_only<msg::SubmitReport>(f.click("report-submit")));
    EXPECT_TRUE(sends_only<msg::ToggleReportContext>(f.click("report-toggle")));
    f.app.report_submitting = true;
    f.draw();
    EXPECT_TRUE(f.h.find_text("..."));
    EXPECT_FALSE(f.enabled("report-submit"));
    EXPECT_TRUE(f.click("report-submit").empty());
    EXPECT_TRUE(sends_only<msg::CloseReport>(f.click("report-cancel")));
}

// ---------------------------------------------------------------------------
// long names and alerts

// A megabyte, as a hostile server may send for a name or an alert.
std::string megabyte(std::string_view pattern) {
    return repeat_text(pattern, 1u << 20);
}

// A name of a megabyte stays on one line, cut with "…", and everything
// around it keeps the room it has with a short name: the friend row with
// its badge, the chat header, the conversation and its input, the request
// rows, the account rows and the report modal.
TEST(LongTexts, NamesKeepOneLineAndTheirRowsTheirHeightInBothLayouts) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&, const std::string&)> set;  // with the name
        std::vector<std::string> same_height;
        std::vector<std::string> one_line;
        std::vector<std::string> shown;
    };
    const std::string friend_row = std::string("friend:") + FRIEND;
    const std::vector<Case> cases{
        {"social page",
         [](LauncherApp& a, const std::string& name) {
             chat(a);
             a.friendships.push_back(friendship("in", "u-req", ME, "PENDING"));
             a.player_names = {{FRIEND, name}, {"u-req", name}};
             a.unread_counts[FRIEND] = 3;
         },
         {friend_row, "chat-header", "conversation", "chat-input", "accept:in"},
         {std::string("friend-name:") + FRIEND, "chat-header:name", "request-name:u-req"},
         {std::string("unread:") + FRIEND, "chat-send", "accept:in", "decline:in"}},
        {"account modal",
         [](LauncherApp& a, const std::string& name) {
             a.accounts = {account(ME, name), account("u2", name)};
             a.current_account = a.accounts[0];
             a.account_modal_open = true;
         },
         {std::string("account:") + ME, "account:u2", "account:add"},
         {std::string("account-name:") + ME, "account-name:u2"},
         {"account-switch:u2", "account-logout:u2"}},
        {"report modal",
         [](LauncherApp& a, const std::string& name) {
             chat(a);
             a.player_names[FRIEND] = name;
             a.report = ReportTarget{FRIEND, name, "old", "m0"};
         },
         {"modal:report", "report-description", "report-marked:0", "report-entry:1"},
         {},
         {"report-submit", "report-cancel"}},
    };
    const std::string huge = megabyte("abcdefghijklmnopqrstuvwxyz");
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            c.set(f.app, "Alex");
            f.draw();
            std::vector<float> heights;
            for (const auto& id : c.same_height) {
                const auto* item = f.h.find(id);
                ASSERT_TRUE(item) << id;
                heights.push_back(item->rect.h);
            }
            fresh(f, legacy);
            c.set(f.app, huge);
            f.draw();
            for (std::size_t i = 0; i < c.same_height.size(); ++i)
                EXPECT_FLOAT_EQ(f.h.find(c.same_height[i])->rect.h, heights[i]) << c.same_height[i];
            for (const auto& id : c.one_line) {
                const auto* item = f.h.find(id);
                ASSERT_TRUE(item) << id;
                EXPECT_EQ(item->lines, 1) << id;
                EXPECT_TRUE(item->cut) << id;
            }
            for (const auto& id : c.shown) {
                EXPECT_TRUE(f.shown(id)) << id;
                EXPECT_GT(f.h.find(id)->rect.w, 0) << id;
            }
        }
}

// An alert of a megabyte of words keeps three lines, cut with "…", and the
// page under it keeps all but the two lines it may add to a short alert.
TEST(LongTexts, AnAlertKeepsThreeLinesAndThePageItsRoomInBothLayouts) {
    const float line = 16 * 1.3f;
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const char* page : {"page:home", "page:social"}) {
            SCOPED_TRACE(in_layout(page, legacy));
            auto draw_with = [&](std::string content) {
                fresh(f, legacy);
                signed_in(f.app);
                f.app.social_open = std::string_view(page) == "page:social";
                GlobalAlert a;
                a.id = "a1";
                a.content = std::move(content);
                f.app.alerts = {a};
                f.draw();
                const auto* drawn = f.h.find(page);
                EXPECT_TRUE(drawn) << page;
                return drawn ? drawn->rect.h : 0.0f;
            };
            const float short_height = draw_with("Servers restart at 9");
            const float long_height = draw_with(megabyte("lorem ipsum dolor sit amet "));
            const auto* text = f.h.find("alert-text:a1");
            ASSERT_TRUE(text);
            EXPECT_EQ(text->lines, 3);
            EXPECT_TRUE(text->cut);
            EXPECT_GE(long_height, short_height - 2 * line - 1);
        }
}

}  // namespace
}  // namespace kestrune::testing
