// Keys reach the view in frames of their own: however the events of typing
// fall between two frames, every press acts once, in its order with the text
// typed around it, and a held key goes on repeating until it is let go.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/kit/element.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {
namespace {

struct Edited {
    std::string text;
};
struct Submitted {};
using Msg = std::variant<Edited, Submitted>;
struct State {
    std::string text;
    std::vector<std::string> sent;
    bool keeps_text = false;  // a search field: Enter leaves its text
};
using K = kit::Kit<Msg>;

// The kit's text field, as the chat has it: every edit goes to the state,
// Enter sends what is there and (unless `keeps_text`) empties it.
Program<State, Msg> one_field(bool keeps_text) {
    Program<State, Msg> p;
    p.init = [keeps_text] {
        State s;
        s.keeps_text = keeps_text;
        return std::pair<State, Task<Msg>>{std::move(s), Task<Msg>::none()};
    };
    p.update = [](State& s, Msg m) {
        if (auto* edited = std::get_if<Edited>(&m)) {
            s.text = edited->text;
        } else {
            s.sent.push_back(s.text);
            if (!s.keeps_text)
                s.text.clear();
        }
        return Task<Msg>::none();
    };
    p.subscriptions = [](const State&) { return Subscriptions<Msg>(); };
    p.view = [](const State& s) -> Element<Msg> {
        return K::column({K::text_input("", s.text)
                              .on_input([](std::string text) { return Msg{Edited{std::move(text)}}; })
                              .on_submit(Msg{Submitted{}})
                              .height(30)})
            .padding(10);
    };
    return p;
}
const float FIELD_X = 150, FIELD_Y = 25;  // inside the field of a 300-wide window

// One event as the window hears it.
struct Input {
    enum Kind { Down, Up, Repeat, Text, FocusLost } kind;
    int scancode = 0;
    std::uint16_t modifiers = 0;
    std::string text;
};
using Batch = std::vector<Input>;  // what arrives between two frames

Batch operator+(Batch a, const Batch& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Letters and blanks as a keyboard types them: a key goes down, its
// character comes, the key goes up.
Batch typed(std::string_view letters) {
    Batch batch;
    for (char c : letters) {
        const int scancode = c == ' ' ? SDL_SCANCODE_SPACE : SDL_SCANCODE_A + (c - 'a');
        batch.push_back({Input::Down, scancode});
        batch.push_back({Input::Text, 0, 0, std::string(1, c)});
        batch.push_back({Input::Up, scancode});
    }
    return batch;
}
Batch key(int scancode, int times = 1) {
    Batch batch;
    for (int i = 0; i < times; ++i)
        batch = batch + Batch{{Input::Down, scancode}, {Input::Up, scancode}};
    return batch;
}
// As SDL reports Ctrl+key: the modifier rides on every event until Ctrl is up.
Batch ctrl_key(int scancode) {
    return {{Input::Down, SDL_SCANCODE_LCTRL, KMOD_LCTRL},
            {Input::Down, scancode, KMOD_LCTRL},
            {Input::Up, scancode, KMOD_LCTRL},
            {Input::Up, SDL_SCANCODE_LCTRL, KMOD_NONE}};
}
Batch text(std::string utf8) {
    return {{Input::Text, 0, 0, std::move(utf8)}};
}
const int BACKSPACE = SDL_SCANCODE_BACKSPACE, RETURN = SDL_SCANCODE_RETURN;

void feed(KeyFeed& keys, const Batch& batch) {
    for (const Input& in : batch) {
        switch (in.kind) {
            case Input::Down:
            case Input::Up:
            case Input::Repeat:
                keys.key(in.scancode, in.kind != Input::Up, in.kind == Input::Repeat, in.modifiers);
                break;
            case Input::Text:
                keys.text(in.text);
                break;
            case Input::FocusLost:
                keys.focus_lost();
                break;
        }
    }
}

// A window whose field has the keyboard, idle.
struct FocusedField {
    explicit FocusedField(bool keeps_text = false) : runtime(one_field(keeps_text), 1) {
        auto opened = OffscreenWindow::open(runtime, 300, 100);
        EXPECT_TRUE(opened) << opened.error();
        if (!opened)
            return;
        window = std::move(*opened);
        for (int i = 0; i < 3 || window->wants_redraw(); ++i)
            window->draw_frame();
        window->pointer().move(FIELD_X, FIELD_Y);
        window->pointer().button(0, true);
        window->pointer().button(0, false);
        window->settle();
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

TEST(KeyInput, EveryPressActsOnceInOrderWithTheTextAroundIt) {
    struct Case {
        const char* what;
        std::vector<Batch> batches;  // each arrives between two frames
        std::string text;            // the field's text at the end
        std::vector<std::string> sent;
        bool keeps_text = false;
    };
    const std::vector<Case> cases = {
        {"a key down and up before one frame", {typed("abc"), key(BACKSPACE)}, "ab", {}},
        {"twenty BackSpaces between two frames", {typed("abcdefghijklmnopqrstuvwxy"), key(BACKSPACE, 20)}, "abcde", {}},
        {"letters, a BackSpace and a Return in one batch",
         {typed("hi") + key(BACKSPACE) + typed("x") + key(RETURN)},
         "",
         {"hx"}},
        {"two messages in one batch", {typed("ab") + key(RETURN) + typed("cd") + key(RETURN)}, "", {"ab", "cd"}},
        // The field ends its edit on Enter and takes the keyboard back only in
        // the next frame, where it acts on no key.
        {"a press right after Return",
         {typed("abc") + key(RETURN) + key(BACKSPACE) + typed("d")},
         "abd",
         {"abc"},
         true},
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
        {"the platform's repeats of a held key",
         {typed("abc") + Batch{{Input::Down, BACKSPACE},
                               {Input::Repeat, BACKSPACE},
                               {Input::Repeat, BACKSPACE},
                               {Input::Repeat, BACKSPACE},
                               {Input::Up, BACKSPACE}}},
         "ab",
         {}},
        // Its release never comes: the key must not stay down and repeat, nor
        // swallow the next press.
        {"a key held when the window loses the keyboard",
         {typed("abc") + Batch{{Input::Down, BACKSPACE}, {Input::FocusLost}}, key(BACKSPACE)},
         "a",
         {}},
    };
    for (const Case& c : cases) {
        FocusedField field(c.keeps_text);
        ASSERT_TRUE(field.window);
        for (const Batch& batch : c.batches) {
            feed(field.window->keys(), batch);
            field.window->settle();
        }
        // A key left down would go on repeating.
        field.wait(1.0);
        EXPECT_EQ(field.state().text, c.text) << c.what;
        EXPECT_EQ(field.state().sent, c.sent) << c.what;
    }
}

TEST(KeyInput, AHeldKeyRepeatsAtImGuisPaceWhateverThePlatformRepeats) {
    // BackSpace held for `seconds` over 40 letters: the letters it took.
    auto held = [](double seconds, bool platform_repeats) {
        FocusedField field;
        if (!field.window)
            return -1;
        feed(field.window->keys(), typed(std::string(40, 'x')));
        field.window->settle();
        field.window->keys().key(BACKSPACE, true, false, 0);
        for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
            if (platform_repeats)
                field.window->keys().key(BACKSPACE, true, true, 0);
            field.window->draw_frame();
        }
        field.window->keys().key(BACKSPACE, false, false, 0);
        field.wait(0.5);
        return 40 - static_cast<int>(field.state().text.size());
    };
    // Shorter than ImGui's repeat delay: one press.
    EXPECT_EQ(held(0.15, false), 1);
    EXPECT_EQ(held(0.15, true), 1);
    // A second: ImGui's own repeat (every 50 ms after 275 ms), the same with
    // or without the platform's.
    const int repeated = held(1.0, false);
    EXPECT_GE(repeated, 10);
    EXPECT_EQ(held(1.0, true), repeated);
}

}  // namespace
}  // namespace kestrune::ui
