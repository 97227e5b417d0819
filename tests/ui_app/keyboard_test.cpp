// The real chat and settings pages, typed into as a quick typist, an
// auto-type tool and a keyboard user would: fields beside buttons and other
// fields, keys, text and clicks in one batch, and every character goes where
// the keys and clicks before it left the keyboard.
#include <SDL_keyboard.h>

#include <functional>
#include <memory>

#include "support/typing.hpp"
#include "ui/app/app.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;
using namespace testing::typing;
const int BACKSPACE = SDL_SCANCODE_BACKSPACE, RETURN = SDL_SCANCODE_RETURN, TAB = SDL_SCANCODE_TAB,
          ESCAPE = SDL_SCANCODE_ESCAPE;

// The launcher's own program, in a window without a display, its state
// prepared by `prepare` from a signed-in start.
struct Launcher {
    explicit Launcher(std::function<void(LauncherApp&)> prepare)
        : runtime(ui::Program<LauncherApp, AppMessage>{
              [this, prepare] {
                  LauncherApp app = signed_in(f);
                  prepare(app);
                  return std::pair<LauncherApp, Task>{std::move(app), Task::none()};
              },
              update_app, app_subscription, view}) {
        auto opened = ui::OffscreenWindow::open(runtime, 900, 600);
        EXPECT_TRUE(opened) << opened.error();
        if (!opened)
            return;
        window = std::move(*opened);
        for (int i = 0; i < 4 || window->wants_redraw(); ++i)
            window->draw_frame();
    }
    // The middle of what carries `test_id` in the last frame.
    std::pair<float, float> at(std::string_view test_id) const {
        for (const auto& item : window->drawn())
            if (item.test_id == test_id && item.visible)
                return {item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2};
        ADD_FAILURE() << test_id << " is not drawn";
        return {-1, -1};
    }
    Batch click_on(std::string_view test_id) const {
        auto [x, y] = at(test_id);
        return click(x, y);
    }
    void send(const Batch& batch) {
        feed(window->input(), batch);
        window->settle();
    }
    const LauncherApp& app() const { return runtime.state(); }

    Console console;  // the connection's lines, kept from the test's output
    AppFixture f;
    ui::Runtime<LauncherApp, AppMessage> runtime;
    std::unique_ptr<ui::OffscreenWindow> window;
};

// The social page, a chat with Bea open over a live connection.
void chat_with_bea(LauncherApp& app) {
    connect_social(app);
    update_app(app, event(app, social_event::Connected{}));
    app.friendships = {Friendship{"f1", ME, BEA, "ACCEPTED"}};
    app.social_open = true;
    update_app(app, msg::SelectFriend{BEA});
}

std::vector<std::string> sent_by_me(const LauncherApp& app) {
    std::vector<std::string> out;
    for (const ChatMessage& m : app.chat_messages)
        if (m.sender == "You")
            out.push_back(m.content);
    return out;
}

TEST(Keyboard, TheChatSendsWhatWasTypedInTheOrderItCame) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        // Each arrives between two frames; a function of the window, for
        // the places of its controls.
        std::function<std::vector<Batch>(const Launcher&)> batches;
        Strings sent;
        std::string left;  // in the chat field at the end
    };
    Batch five_groups;
    for (int g = 0; g < 5; ++g)
        five_groups = five_groups + typed(std::string{char('a' + g), 'x'}) + key(BACKSPACE) +
                      typed(std::string{char('u' + g), char('e' + g)}) + key(RETURN);
    const std::vector<Case> cases = {
        {"text typed then a click on Send in one batch",
         [](const Launcher& l) {
             return std::vector<Batch>{typed("hello world from a quick typist") + l.click_on("chat-send")};
         },
         {"hello world from a quick typist"},
         ""},
        {"five groups with BackSpaces and Returns in one batch",
         [&](const Launcher&) { return std::vector<Batch>{five_groups}; },
         {"aue", "bvf", "cwg", "dxh", "eyi"},
         ""},
        {"twenty BackSpaces reported as repeats",
         [](const Launcher&) {
             return std::vector<Batch>{typed("abcdefghijklmnopqrstuvwxy") + pressed_as_repeats(BACKSPACE, 20)};
         },
         {},
         "abcde"},
        // Tab with no field that has the keyboard moves ImGui's tab order;
        // Return then must leave the keyboard in the chat.
        {"a Tab, then hello, Return, are you there, Return",
         [](const Launcher& l) {
             return std::vector<Batch>{key(TAB) + l.click_on("chat-input") + typed("hello") + key(RETURN) +
                                       typed("are you there") + key(RETURN)};
         },
         {"hello", "are you there"},
         ""},
        // The close button puts the window in the tray, after what was
        // typed before it.
        {"thirty letters and Return, then a close to the tray",
         [](const Launcher& l) {
             return std::vector<Batch>{typed("abcdefghijklmnopqrstuvwxyzabcd") + key(RETURN) + l.click_on("close")};
         },
         {"abcdefghijklmnopqrstuvwxyzabcd"},
         ""},
        {"a draft, then Escape",
         [](const Launcher&) { return std::vector<Batch>{typed("a long draft the user wrote") + key(ESCAPE)}; },
         {},
         "a long draft the user wrote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher l(chat_with_bea);
        ASSERT_TRUE(l.window);
        if (std::string_view(c.what).find("Tab") == std::string_view::npos)
            l.send(l.click_on("chat-input"));
        for (const Batch& batch : c.batches(l))
            l.send(batch);
        EXPECT_EQ(sent_by_me(l.app()), c.sent);
        EXPECT_EQ(l.app().chat_input, c.left);
        // Nothing went to the field beside it, nor out as a friend request.
        EXPECT_EQ(l.app().friend_name_input, "");
        EXPECT_FALSE(l.app().friend_error);
        EXPECT_EQ(l.app().hidden_to_tray, std::string_view(c.what).find("tray") != std::string_view::npos);
    }
}

// Three hundred characters and their Return cost a handful of frames.
TEST(Keyboard, ALongLineTypedAtOnceGoesOutInAFewFrames) {
    Launcher l(chat_with_bea);
    ASSERT_TRUE(l.window);
    l.send(l.click_on("chat-input"));
    std::string line;
    for (int i = 0; i < 300; ++i)
        line.push_back(static_cast<char>('a' + i % 26));
    feed(l.window->input(), typed(line) + key(RETURN));
    EXPECT_LE(l.window->settle(), 4);
    EXPECT_EQ(sent_by_me(l.app()), std::vector<std::string>{line});
}

TEST(Keyboard, JavaArgumentsAreSavedWholeAndKeptAfterEscape) {
    auto java_tab = [](LauncherApp& app) {
        app.settings_open = true;
        app.settings_tab = 1;
    };
    {
        Launcher l(java_tab);
        ASSERT_TRUE(l.window);
        l.send(l.click_on("settings-jvm-args"));
        l.send(typed(" -dquick=abcdefghijklmnopqrstuvwxyz") + l.click_on("settings-save"));
        EXPECT_EQ(l.app().settings.jvmArgs, " -dquick=abcdefghijklmnopqrstuvwxyz");
        EXPECT_EQ(l.f.log->settings_saves, 1);
    }
    Launcher l(java_tab);  // one window at a time: each has ImGui's one context
    ASSERT_TRUE(l.window);
    l.send(l.click_on("settings-jvm-args"));
    l.send(typed("vqw") + key(ESCAPE));
    EXPECT_EQ(l.app().jvm_args_input, "vqw");
}

}  // namespace
}  // namespace kestrune
