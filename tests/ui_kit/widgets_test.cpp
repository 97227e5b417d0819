// Widgets driven through the headless harness with synthetic input: what
// each kind emits, and the pixels where colour is the behaviour.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"

namespace kestrune::ui::kit {
namespace {

using Msg = std::string;
using K = Kit<Msg>;
using El = Element<Msg>;

El labelled_button(const std::string& label, std::optional<Msg> press) {
    return K::button(El(text(label))).on_press_maybe(std::move(press)).test_id(label);
}

// Both buttons are found by id, so click returns true for each; only the message queue tells the
// enabled one from the disabled one.
TEST(Widgets, ButtonEmitsOnceAndADisabledOneNever) {
    Harness<Msg> h(300, 200, [] {
        return K::column({labelled_button("go", Msg("go")), labelled_button("off", std::nullopt)}).spacing(10);
    });
    h.render();
    ASSERT_TRUE(h.click("go"));
    // take_messages drains the queue, so each check sees only what was emitted since the previous
    // take.
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"go"});
    ASSERT_TRUE(h.click("off"));
    EXPECT_TRUE(h.take_messages().empty());
    // Hovering and releasing elsewhere emits nothing.
    h.hover(250, 150);
    EXPECT_TRUE(h.take_messages().empty());
}

// A press and a release over one button click it, even when ImGui let go of
// the press in between; a release over it after a press elsewhere does not.
TEST(Widgets, ButtonClickSurvivesLosingThePressBetweenFrames) {
    // A point away from the button is needed for the second half, where the press starts elsewhere
    // and only the release lands on the button.
    Harness<Msg> h(300, 200, [] { return K::column({labelled_button("go", Msg("go")), El(space(200, 100))}); });
    h.render();
    const DrawnItem* go = h.core().find("go");
    ASSERT_NE(go, nullptr);
    // Aim at the centre of the button's laid-out rect so the pointer lands inside it whatever size
    // the label gives it.
    const float x = go->rect.x + go->rect.w / 2, y = go->rect.y + go->rect.h / 2;
    h.hover(x, y);
    // Press and render as a frame of its own, so the button sees the press begin over it.
    h.core().set_button(true);
    h.render();
    // Clearing the active id between the frames makes ImGui forget the press; the click must still
    // come from the press and the release both being over the button.
    ImGui::ClearActiveID();
    h.core().set_button(false);
    h.render();
    // The press and release give exactly one message, and only after the release frame.
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"go"});

    // Press away from the button; a release over it afterwards must not count as a click on it.
    h.hover(150, 180);
    h.core().set_button(true);
    h.render();
    h.hover(x, y);
    h.core().set_button(false);
    h.render();
    EXPECT_TRUE(h.take_messages().empty());
}

TEST(Widgets, MouseAreaEmitsOnPressAndTheButtonInsideItWinsItsOwnClicks) {
    Harness<Msg> h(300, 100, [] {
        // The 200-wide space takes the left of the row, so a point at x 50 lies on the mouse area
        // alone and not on the close button.
        return K::mouse_area(K::row({El(space(200, 40)), labelled_button("close", Msg("close"))}))
            .on_press(Msg("drag"))
            .test_id("bar");
    });
    h.render();
    h.hover(50, 20);
    h.core().set_button(true);
    h.render();
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"drag"});  // at the press, not the release
    h.core().set_button(false);
    h.render();
    // The release frame emits nothing more: the mouse area sends one message per press.
    EXPECT_TRUE(h.take_messages().empty());

    // Clicking the button inside the mouse area yields only the button's message, with no "drag"
    // alongside it.
    ASSERT_TRUE(h.click("close"));
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"close"});
}

// A chat field: every edit goes to the state, Enter sends and clears it.
struct Chat {
    // The text the field shows; the update closure writes each edit back here.
    std::string input;
    // Every submitted text, in the order it was sent.
    std::vector<std::string> sent;
};

TEST(Widgets, TextInputSendsWholeTextSubmitsOnEnterAndFollowsAClear) {
    Chat chat;
    Harness<Msg> h(
        400, 100,
        [&] {
            // The field's text is read from chat.input on each render, so whatever the update
            // closure stores shows up in the next frame.
            return K::text_input("type_message", chat.input)
                .on_input([](std::string s) { return "input:" + s; })
                .on_submit("submit")
                .key("chat")
                .test_id("chat");
        },
        [&](const Msg& m) {
            // rfind at position 0 matches only the prefix at the very start; substr(6) removes the
            // six characters of "input:".
            if (m.rfind("input:", 0) == 0) {
                chat.input = m.substr(6);
            } else if (m == "submit") {
                chat.sent.push_back(chat.input);
                chat.input.clear();
            }
        });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    h.type("h\xc3\xa9");
    h.type("llo");
    // Each type call sends the full text so far, so the second message holds both pieces, and the
    // escaped bytes come back unchanged.
    EXPECT_EQ(h.take_messages(), (std::vector<Msg>{"input:h\xc3\xa9", "input:h\xc3\xa9llo"}));
    h.press_enter();
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"submit"});
    // The submit stored the text as it stood before the clear.
    EXPECT_EQ(chat.sent, std::vector<std::string>{"h\xc3\xa9llo"});
    // The field kept the focus and shows the cleared state: new typing
    // starts from nothing, not from the sent text.
    h.type("x");
    // The message holds only the new character, not the sent text with it appended.
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"input:x"});

    // A change made by the state alone (no typing) shows in the focused field too.
    chat.input = "reset";
    h.render();
    h.type("!");
    // The typed character is appended to the value the state set, which the field took up on that
    // render.
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"input:reset!"});
}

// Percent signs and a double hash would act as format specifiers or an id suffix if these strings
// were passed to ImGui as formats or labels.
TEST(Widgets, TextIsDrawnAsGivenNeverFormatted) {
    Harness<Msg> h(300, 100, [] {
        return K::column({El(text("100% %s %d").test_id("t")),
                          K::text_input("", "%s##x").on_input([](std::string s) { return s; }).test_id("in")});
    });
    h.render();
    // find_text looks up drawn text by its exact string, so the percent signs must reach the
    // screen unchanged.
    ASSERT_NE(h.find_text("100% %s %d"), nullptr);
    // The input's id comes from its place, not its text: typing works.
    ASSERT_TRUE(h.click("in"));
    h.type("y");
    // The message is the whole value with the typed character at the end, so the "##" part stayed
    // text.
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"%s##xy"});
}

TEST(Widgets, TextInputShortcutsSelectCopyCutAndPaste) {
    // The update closure writes each message back into value, so the field keeps following its own
    // edits.
    std::string value = "hello";
    Harness<Msg> h(
        400, 100,
        [&] { return K::text_input("", value).on_input([](std::string s) { return s; }).key("f").test_id("f"); },
        [&](const Msg& m) { value = m; });
    h.render();
    ASSERT_TRUE(h.click("f"));
    // Ctrl+A selects the whole text, so the copy and the cut that follow act on all of "hello".
    h.press_ctrl(ImGuiKey_A);
    h.press_ctrl(ImGuiKey_C);
    EXPECT_STREQ(ImGui::GetClipboardText(), "hello");
    h.press_ctrl(ImGuiKey_X);
    // Cutting empties both the field and the state that follows it.
    EXPECT_EQ(value, "");
    h.press_ctrl(ImGuiKey_V);
    h.press_ctrl(ImGuiKey_V);
    // Each paste inserts the clipboard at the cursor, so two pastes after the cut give "hello"
    // followed by "hello".
    EXPECT_EQ(value, "hellohello");
}

TEST(Widgets, ThePointerShowsWhatCanBePressedOrTyped) {
    Harness<Msg> h(400, 300, [] {
        return K::column({
                             labelled_button("on", Msg("on")),
                             labelled_button("off", std::nullopt),
                             K::text_input("", "text").on_input([](std::string s) { return s; }).test_id("input"),
                             K::text_input("", "read only").test_id("read-only"),
                             El(text("plain").test_id("plain")),
                             K::pick_list({"a", "b"}, "a", [](std::string s) { return s; }).test_id("pick"),
                             K::toggler("t", true).on_toggle([](bool) { return Msg("t"); }).test_id("toggle"),
                             // A drag bar holding a button: the button decides over itself.
                             K::mouse_area(K::row({El(space(100, 20)).test_id("bar"), labelled_button("x", Msg("x"))}))
                                 .on_press(Msg("drag")),
                             K::mouse_area(El(space(100, 20)).test_id("link")).on_press(Msg("l")).cursor(Cursor::Hand),
                         })
            .spacing(4);
    });
    h.render();
    // Enabled controls show a hand and the editable field a text cursor; the disabled button, the
    // field without on_input and plain text keep the arrow; the bare part of a pressable area
    // keeps the arrow unless the area sets a cursor, as "link" does.
    const std::pair<const char*, Cursor> cases[] = {
        {"on", Cursor::Hand},     {"off", Cursor::Arrow}, {"input", Cursor::Text},  {"read-only", Cursor::Arrow},
        {"plain", Cursor::Arrow}, {"pick", Cursor::Hand}, {"toggle", Cursor::Hand}, {"bar", Cursor::Arrow},
        {"x", Cursor::Hand},      {"link", Cursor::Hand},
    };
    // Each case hovers the centre of the item's rect and then reads the cursor.
    for (auto [id, cursor] : cases) {
        const DrawnItem* item = h.find(id);
        ASSERT_NE(item, nullptr) << id;
        h.hover(item->rect.x + item->rect.w * 0.5f, item->rect.y + item->rect.h * 0.5f);
        EXPECT_EQ(h.cursor(), cursor) << id;
    }
    // The bottom-right corner lies past the column, where no item is drawn.
    h.hover(390, 290);  // nothing there
    EXPECT_EQ(h.cursor(), Cursor::Arrow);
}

TEST(Widgets, PickListOpensAndSendsTheChosenOption) {
    std::optional<std::string> selected = "Release (1.8.9)";
    Harness<Msg> h(400, 300, [&] {
        return K::pick_list({"Release (1.8.9)", "Beta (1.8.9)"}, selected, [](std::string s) { return "pick:" + s; })
            .test_id("channel");
    });
    h.render();
    // While the list is closed only the selected option is drawn, so the other option's text is
    // nowhere to be found.
    EXPECT_EQ(h.find_text("Beta (1.8.9)"), nullptr);  // closed
    ASSERT_TRUE(h.click("channel"));
    ASSERT_NE(h.find_text("Beta (1.8.9)"), nullptr);  // open
    // click_text clicks on the drawn text itself, here the option inside the open list.
    ASSERT_TRUE(h.click_text("Beta (1.8.9)"));
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"pick:Beta (1.8.9)"});
    // One more frame shows the list closed after the choice; with no update closure, selected
    // stays at the first option.
    h.render();
    EXPECT_EQ(h.find_text("Beta (1.8.9)"), nullptr);  // closed again
}

TEST(Widgets, TogglerSendsTheNewStateAndADisabledOneNothing) {
    bool on = false;
    Harness<Msg> h(300, 100, [&] {
        // on_toggle receives the new state, so a click on an off switch sends "on".
        return K::column({K::toggler("animations", on)
                              .on_toggle([](bool b) { return std::string(b ? "on" : "off"); })
                              .test_id("t"),
                          K::toggler("locked", true).test_id("locked")})
            .spacing(10);
    });
    h.render();
    ASSERT_TRUE(h.click("t"));
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"on"});
    // With no update closure, the test flips the state itself before the next click.
    on = true;
    ASSERT_TRUE(h.click("t"));
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"off"});
    // The locked toggler has no on_toggle, so clicking it sends nothing.
    ASSERT_TRUE(h.click("locked"));
    EXPECT_TRUE(h.take_messages().empty());
}

TEST(Widgets, SliderSnapsToItsSteps) {
    double value = 512;  // below the range: drawn at the minimum
    Harness<Msg> h(
        420, 60,
        [&] {
            // The first three arguments are the lower end, the upper end and the step; 1024 as
            // both the lower end and the step puts every allowed value on a multiple of 1024.
            return K::container(K::slider(1024, 16384, 1024, value)
                                    .on_change([](double v) { return std::to_string(static_cast<long>(v)); })
                                    .style(accent_slider_style)
                                    .width(400)
                                    .test_id("ram"))
                .padding(10);
        },
        [&](const Msg& m) { value = std::stod(m); });
    h.render();
    const DrawnItem* s = h.find("ram");
    ASSERT_NE(s, nullptr);
    float y = s->rect.y + s->rect.h / 2;
    // Drag from 9 px inside the left edge to 37% of the width: 1024 + 0.37 × 15360 ≈ 6707, which
    // lies between the steps 6144 and 7168.
    h.drag(s->rect.x + 9, y, s->rect.x + s->rect.w * 0.37f);
    auto msgs = h.take_messages();
    ASSERT_FALSE(msgs.empty());
    // Every message sent during the drag, not only the last one, lands on a step.
    for (const auto& m : msgs)
        EXPECT_EQ(std::stol(m) % 1024, 0) << m;
    // The tolerance is one step, because the snap may round either way.
    EXPECT_NEAR(value, 1024 + 0.37 * (16384 - 1024), 1024);
    // Dragging past the end stops at the maximum.
    h.drag(s->rect.x + s->rect.w * 0.37f, y, s->rect.x + s->rect.w + 100);
    EXPECT_EQ(value, 16384);
}

// Makes count buttons named item0, item1 and so on, each 40 high and full width, each sending its
// own name when clicked.
El list_of_buttons(int count) {
    std::vector<El> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(labelled_button("item" + std::to_string(i), "item" + std::to_string(i)).height(40).width(FILL));
    return K::column(std::move(rows));
}

TEST(Widgets, ButtonScrolledOutOfViewIsNotClickable) {
    Harness<Msg> h(300, 300, [] {
        // A list 120 high shows three 40-px rows at a time, so rows as far down as item8 start
        // hidden.
        return K::column(
            {K::scrollable(list_of_buttons(10)).height(120).width(200).test_id("list"), El(space(FILL, FILL))});
    });
    h.render();
    const DrawnItem* hidden = h.find("item8");
    ASSERT_NE(hidden, nullptr);
    // visible is false for an item that is clipped out of the scrolled view, even though it still
    // has a laid-out rect.
    EXPECT_FALSE(hidden->visible);
    // Its laid-out place is below the list, on empty room: nothing reacts.
    h.click_at(hidden->rect.x + 20, hidden->rect.y + 20);
    EXPECT_TRUE(h.take_messages().empty());

    // The delta of -20 is large enough to reach the end of ten rows, which brings item9 into view.
    h.scroll_at(100, 60, -20);  // far down
    hidden = h.find("item9");
    ASSERT_TRUE(hidden && hidden->visible);
    ASSERT_TRUE(h.click("item9"));
    EXPECT_EQ(h.take_messages(), std::vector<Msg>{"item9"});
    // Scrolling to the end moves the first row out of view above.
    EXPECT_FALSE(h.find("item0")->visible);
}

TEST(Widgets, BottomAnchoredScrollableOpensAtTheEndAndFollowsGrowth) {
    int count = 10;
    Harness<Msg> h(300, 300,
                   [&] { return K::scrollable(list_of_buttons(count)).height(120).width(200).anchor_bottom(); });
    // The state is rendered twice before each check; the anchoring is judged only after the second
    // render.
    h.render();
    h.render();
    EXPECT_TRUE(h.find("item9")->visible);
    EXPECT_FALSE(h.find("item0")->visible);
    // The view closure reads count on every render, so the next render lays out twelve rows.
    count = 12;  // a new message arrives while at the end
    h.render();
    h.render();
    EXPECT_TRUE(h.find("item11")->visible);
}

TEST(Widgets, PixelsShowDisabledPlayGreyAndActiveNavInTheAccent) {
    // The accent is shared state read by the style functions, so it must be set before the first
    // render.
    set_accent_color("pink");
    Harness<Msg> h(300, 200, [] {
        // The play button has no on_press and is drawn in its disabled state, so its fill is
        // expected to be grey.
        return K::column({K::button(El(space(60, 30)))
                              .style([](ButtonStatus s) { return play_button_style(s, true); })
                              .test_id("play"),
                          K::button(El(space(36, 36)))
                              .padding(0)
                              .style([](ButtonStatus s) { return nav_entry_style(s, true, false, false); })
                              .on_press("nav")
                              .test_id("nav")})
            .spacing(30)
            .padding(20);
    });
    h.render();
    // Reads the pixel at the centre of an item's rect; the tolerance of 2 per channel allows for
    // rounding in the renderer.
    auto centre = [&](const char* id) {
        const DrawnItem* item = h.find(id);
        return h.pixel(static_cast<int>(item->rect.x + item->rect.w / 2),
                       static_cast<int>(item->rect.y + item->rect.h / 2));
    };
    auto play = centre("play");
    EXPECT_NEAR(play[0], 128, 2);
    EXPECT_NEAR(play[1], 128, 2);
    EXPECT_NEAR(play[2], 128, 2);
    auto nav = centre("nav");
    EXPECT_NEAR(nav[0], 232, 2);
    EXPECT_NEAR(nav[1], 69, 2);
    EXPECT_NEAR(nav[2], 97, 2);
    set_accent_color("");
}

}  // namespace
}  // namespace kestrune::ui::kit

namespace kestrune::ui::kit {
namespace {

TEST(Glyphs, AnIconNotBakedYetIsAddedForTheNextFrame) {
    const char32_t user = 0xF007;  // not among the icons baked at start
    // The view is a single 20-px white icon, drawn near the top-left corner.
    Harness<Msg> h(100, 60, [&] { return El(icon_glyph(user, 20, WHITE)); });
    h.render();
    // font_for gives the face this icon node is drawn with; after one render the new glyph must be
    // in it.
    ImFont* face = font_for(h.core().canvas(), *icon_glyph(user, 20, WHITE).node());
    EXPECT_NE(face->FindGlyphNoFallback(static_cast<ImWchar>(user)), nullptr);
    int lit = 0;
    // Count the pixels in the top-left 30×30 square whose red channel is above 128; more than 20
    // means the icon was really drawn, not left blank.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            lit += h.pixel(x, y)[0] > 128;
    EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace kestrune::ui::kit
