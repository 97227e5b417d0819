// Keys, typed text and the pointer reach the view in the order they came:
// however the events fall between two frames, every press and click acts
// once, in its order with the text typed around it, typed text lands where
// the keys and clicks before it left the keyboard, and a held key repeats as
// the platform repeats it.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/typing.hpp"
#include "ui/kit/element.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {
namespace {

// The chat page's shape: a field that sends on Return, its Send button, and
// another field (adding a friend) with a submit of its own beside them.
struct Edited {
    std::string text;
};
struct Submitted {};
struct OtherEdited {
    std::string text;
};
struct OtherSubmitted {};
using Msg = std::variant<Edited, Submitted, OtherEdited, OtherSubmitted>;
struct State {
    std::string text;
    std::vector<std::string> sent;
    std::string other;
    std::vector<std::string> other_sent;
    bool keeps_text = false;  // a search field: Return leaves its text
};
using K = kit::Kit<Msg>;

Program<State, Msg> chat_like(bool keeps_text) {
    Program<State, Msg> p;
    p.init = [keeps_text] {
        State s;
        s.keeps_text = keeps_text;
        return std::pair<State, Task<Msg>>{std::move(s), Task<Msg>::none()};
    };
    p.update = [](State& s, Msg m) {
        if (auto* edited = std::get_if<Edited>(&m)) {
            s.text = edited->text;
        } else if (std::holds_alternative<Submitted>(m)) {
            s.sent.push_back(s.text);
            if (!s.keeps_text)
                s.text.clear();
        } else if (auto* other = std::get_if<OtherEdited>(&m)) {
            s.other = other->text;
        } else {
            s.other_sent.push_back(s.other);
            s.other.clear();
        }
        return Task<Msg>::none();
    };
    p.subscriptions = [](const State&) { return Subscriptions<Msg>(); };
    p.view = [](const State& s) -> Element<Msg> {
        return K::column({K::text_input("", s.other)
                              .on_input([](std::string text) { return Msg{OtherEdited{std::move(text)}}; })
                              .on_submit(Msg{OtherSubmitted{}})
                              .height(30),
                          K::row({K::text_input("", s.text)
                                      .on_input([](std::string text) { return Msg{Edited{std::move(text)}}; })
                                      .on_submit(Msg{Submitted{}})
                                      .width(200)
                                      .height(30),
                                  K::button(kit::text("Send")).on_press(Msg{Submitted{}}).width(80).height(30)})
                              .spacing(10)})
            .spacing(10)
            .padding(10);
    };
    return p;
}
// Inside the fields and the button of a 300 x 100 window.
const float OTHER_X = 150, OTHER_Y = 25, FIELD_X = 100, FIELD_Y = 65, SEND_X = 250, SEND_Y = 65;

using namespace testing::typing;
const int BACKSPACE = SDL_SCANCODE_BACKSPACE, RETURN = SDL_SCANCODE_RETURN, TAB = SDL_SCANCODE_TAB,
          ESCAPE = SDL_SCANCODE_ESCAPE;

// The window, laid out and idle; the chat field has the keyboard unless
// asked otherwise.
struct ChatWindow {
    explicit ChatWindow(bool keeps_text = false, bool focused = true) : runtime(chat_like(keeps_text), 1) {
        auto opened = OffscreenWindow::open(runtime, 300, 100);
        EXPECT_TRUE(opened) << opened.error();
        if (!opened)
            return;
        window = std::move(*opened);
        for (int i = 0; i < 3 || window->wants_redraw(); ++i)
            window->draw_frame();
        if (focused) {
            feed(window->input(), click(FIELD_X, FIELD_Y));
            window->settle();
        }
    }
    // Frames for `seconds` of idle time.
    void wait(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i)
            window->draw_frame();
        window->settle();
    }
    const State& state() const { return runtime.state(); }

    Runtime<State, Msg> runtime;
    std::unique_ptr<OffscreenWindow> window;
};

TEST(KeyInput, EveryPressAndClickActsOnceInTheOrderTheyCame) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<Batch> batches;  // each arrives between two frames
        std::string text;            // the chat field's text at the end
        Strings sent;
        std::string other = {};  // the other field's, and what it sent
        Strings other_sent = {};
        bool keeps_text = false;
        bool focused = true;
    };
    Batch five_groups;
    for (int g = 0; g < 5; ++g)
        five_groups = five_groups + typed(std::string{char('a' + g), 'x'}) + key(BACKSPACE) +
                      typed(std::string{char('u' + g), char('e' + g)}) + key(RETURN);
    const std::vector<Case> cases = {
        {"a key down and up before one frame", {typed("abc"), key(BACKSPACE)}, "ab", {}},
        {"twenty BackSpaces between two frames", {typed("abcdefghijklmnopqrstuvwxy"), key(BACKSPACE, 20)}, "abcde", {}},
        // X11 reports a press right after a release of the same key as a
        // repeat of a key held all along.
        {"twenty presses of one key reported as repeats",
         {typed("abcdefghijklmnopqrstuvwxy") + pressed_as_repeats(BACKSPACE, 20)},
         "abcde",
         {}},
        {"letters, a BackSpace and a Return in one batch",
         {typed("hi") + key(BACKSPACE) + typed("x") + key(RETURN)},
         "",
         {"hx"}},
        {"two messages in one batch", {typed("ab") + key(RETURN) + typed("cd") + key(RETURN)}, "", {"ab", "cd"}},
        {"five messages with BackSpaces in one batch", {five_groups}, "", {"aue", "bvf", "cwg", "dxh", "eyi"}},
        {"a press right after Return",
         {typed("abc") + key(RETURN) + key(BACKSPACE) + typed("d")},
         "abd",
         {"abc"},
         {},
         {},
         true},
        // The click goes after the text: the whole text is sent.
        {"text typed then a click on Send in one batch",
         {typed("hello world from a quick typist") + click(SEND_X, SEND_Y)},
         "",
         {"hello world from a quick typist"}},
        // No move between the text and the press: the press would come in
        // the text's frame, and the other field (drawn first) take the text.
        {"text, then a click where the pointer rests",
         {move_to(OTHER_X, OTHER_Y), typed("abc") + Batch{{Input::Press}, {Input::Release}}},
         "abc",
         {}},
        {"a click on the other field between two words",
         {typed("one") + click(OTHER_X, OTHER_Y) + typed("two") + key(RETURN)},
         "one",
         {},
         "",
         {"two"}},
        // Tab moves the keyboard by ImGui's tab order; Return must not.
        {"Tab with no field active, then Return in the chat",
         {key(TAB), click(FIELD_X, FIELD_Y) + typed("hello") + key(RETURN) + typed("are you there") + key(RETURN)},
         "",
         {"hello", "are you there"},
         "",
         {},
         false,
         false},
        {"Tab, then text at once", {key(TAB) + typed("abc")}, "", {}, "abc", {}},
        // Escape may leave the field; what was typed stays.
        {"Escape after typing", {typed("a long draft") + key(ESCAPE) + typed("zz")}, "a long draft", {}},
        // An emoji comes as text alone (a picker, an input method) and goes
        // in after ImGui's own keys (see Canvas::add_typed_text).
        {"an emoji typed before a BackSpace", {typed("a"), text("\xF0\x9F\x98\x80") + key(BACKSPACE)}, "a", {}},
        {"Ctrl+BackSpace, then BackSpace, in one batch",
         {typed("ab cd") + ctrl_key(BACKSPACE) + key(BACKSPACE)},
         "ab",
         {}},
        // ImGui takes no characters while Ctrl alone is held (Ctrl+letters
        // are shortcuts), however soon Ctrl is let go after them.
        {"text that comes while Ctrl is held",
         {Batch{{Input::Down, SDL_SCANCODE_LCTRL, KMOD_LCTRL}} + text("x") +
          Batch{{Input::Up, SDL_SCANCODE_LCTRL, KMOD_NONE}} + typed("y")},
         "y",
         {}},
        // Its release never comes: the key must not stay down, nor swallow
        // the next press.
        {"a key held when the window loses the keyboard",
         {typed("abc") + Batch{{Input::Down, BACKSPACE}, {Input::FocusLost}}, key(BACKSPACE)},
         "a",
         {}},
    };
    for (const Case& c : cases) {
        ChatWindow chat(c.keeps_text, c.focused);
        ASSERT_TRUE(chat.window);
        for (const Batch& batch : c.batches) {
            feed(chat.window->input(), batch);
            chat.window->settle();
        }
        chat.wait(1.0);
        EXPECT_EQ(chat.state().text, c.text) << c.what;
        EXPECT_EQ(chat.state().sent, c.sent) << c.what;
        EXPECT_EQ(chat.state().other, c.other) << c.what;
        EXPECT_EQ(chat.state().other_sent, c.other_sent) << c.what;
    }
}

// Letters cost no frames of their own: a line of 300 typed at once and its
// Return take a handful of frames, not two a letter.
TEST(KeyInput, TypingTakesAFrameForEachPressThatActsNotForEachLetter) {
    ChatWindow chat;
    ASSERT_TRUE(chat.window);
    std::string line;
    for (int i = 0; i < 300; ++i)
        line.push_back(static_cast<char>('a' + i % 26));
    feed(chat.window->input(), typed(line) + key(RETURN));
    EXPECT_LE(chat.window->settle(), 4);
    EXPECT_EQ(chat.state().sent, std::vector<std::string>{line});
}

// A held key repeats as the platform repeats it, each repeat one press, and
// not at all where the user switched repeating off.
TEST(KeyInput, AHeldKeyRepeatsAsThePlatformRepeatsIt) {
    // BackSpace held for a second over 40 letters, the platform repeating it
    // every `every` frames (0: never): the letters it took.
    auto held = [](int every) {
        ChatWindow chat;
        if (!chat.window)
            return -1;
        feed(chat.window->input(), typed(std::string(40, 'x')));
        chat.window->settle();
        chat.window->input().key(BACKSPACE, true, false, 0);
        for (int frame = 1; frame <= 60; ++frame) {
            if (every > 0 && frame % every == 0)
                chat.window->input().key(BACKSPACE, true, true, 0);
            chat.window->draw_frame();
        }
        chat.window->input().key(BACKSPACE, false, false, 0);
        chat.wait(0.5);
        return 40 - static_cast<int>(chat.state().text.size());
    };
    EXPECT_EQ(held(0), 1);
    EXPECT_EQ(held(3), 21);
}

}  // namespace
}  // namespace kestrune::ui
