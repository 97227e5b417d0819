// An open conversation at its end stays at its end as messages arrive one by
// one, whatever the history above: the newest is drawn whole in view (its
// end, for one taller than the view).
#include <fmt/format.h>

#include <chrono>

#include "support/repeat_text.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using namespace pages;

ChatMessage from_friend(std::size_t n, std::string text) {
    return ChatMessage{fmt::format("m{}", n), FRIEND, std::move(text), rfc3339(std::chrono::system_clock::now()),
                       false};
}

// Lines of a few words to a few dozen, so that the heights summed above the
// view are rarely whole pixels.
std::string words(std::size_t n) {
    return repeat_text("lorem ipsum dolor sit amet ", 8 + (n * 37) % 120);
}

TEST(Chat, TheNewestMessageStaysWholeInViewAsMessagesArrive) {
    struct Case {
        const char* history;
        std::size_t before;  // messages already there when the chat opens
        std::size_t arriving;
        std::size_t long_bytes;  // the first arrival that long, when not 0
    };
    const Case cases[] = {
        {"a few", 2, 3, 0},
        {"about a screen", 5, 10, 0},
        {"many screens", 60, 80, 0},
        {"one message taller than the view", 3, 6, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        ViewFixture f;
        fresh(f);
        signed_in(f.app);
        f.app.social_open = true;
        f.app.friendships = {Friendship{"f1", ME, FRIEND, "ACCEPTED"}};
        f.app.player_names = {{FRIEND, "Alex"}};
        f.app.selected_friend = FRIEND;
        for (std::size_t i = 0; i < c.before; ++i)
            f.app.chat_messages.push_back(from_friend(i, words(i)));
        f.draw();
        for (std::size_t i = c.before; i < c.before + c.arriving; ++i) {
            const bool long_one = c.long_bytes > 0 && i == c.before;
            f.app.chat_messages.push_back(
                from_friend(i, long_one ? repeat_text("lorem ipsum dolor sit amet ", c.long_bytes) : words(i)));
            f.draw();
            const auto* newest = f.h.find(fmt::format("message:{}", i));
            const auto* view = f.h.find("conversation");
            ASSERT_TRUE(newest && view) << i;
            const bool taller = newest->full.h > view->rect.h;
            // Its bottom in view; all of it, unless it cannot fit.
            EXPECT_TRUE(newest->visible) << "message " << i;
            EXPECT_EQ(newest->rect.bottom(), newest->full.bottom()) << "message " << i;
            if (!taller)
                EXPECT_EQ(newest->rect.y, newest->full.y) << "message " << i;
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
