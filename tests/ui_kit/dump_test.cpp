// The drawn-elements file as the window writes it: what a frame with two
// buttons and a text lists, and that the canvas records nothing unless asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"
#include "ui/kit/harness.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace kestrune::ui::kit {
namespace {

using K = Kit<int>;
using El = Element<int>;

El two_buttons_and_a_text() {
    return K::column({
                         K::button(El(text("Play"))).on_press(1).test_id("play"),
                         K::button(El(text("Later"))).test_id("later"),  // no press action: disabled
                         El(text("Ready \xe2\x80\x94 \xd0\xb4\xd0\xb0")),
                         El(space(10, 10)),  // neither id nor text: not listed
                     })
        .spacing(8)
        .padding(20);
}

// Draws the view the way the window does: through the runtime's element and
// the canvas' own record.
void draw_as_the_window_does(Canvas& canvas, const El& view) {
    canvas.begin_frame();
    ui::Element<int> element = view;
    Ui<int> ui(canvas);
    element.draw(ui);
    canvas.end_frame();
}

TEST(UiDump, AFrameListsItsIdsTextsAndRectangles) {
    HarnessCore core(300, 200);
    Canvas& canvas = core.canvas();
    El view = two_buttons_and_a_text();
    EXPECT_EQ(canvas.drawn_items(), nullptr);  // off unless asked: nothing recorded
    draw_as_the_window_does(canvas, view);
    EXPECT_TRUE(canvas.drawn().empty());

    core.frame(*view.node());  // the harness' own record, to compare with
    canvas.record_drawn(true);
    draw_as_the_window_does(canvas, view);

    testing::TempDir dir;
    UiDumpWriter writer(dir / "drawn.json");
    ASSERT_TRUE(writer.write(canvas.drawn()));
    auto listed = testing::read_ui_dump(dir / "drawn.json");
    ASSERT_EQ(listed.size(), 5u);  // two buttons, their labels, the text

    struct Expect {
        const char* id;
        const char* text;
        const char* kind;
        bool enabled;
    };
    const Expect expected[] = {{"play", "", "button", true},
                               {"", "Play", "text", false},
                               {"later", "", "button", false},
                               {"", "Later", "text", false},
                               {"", "Ready \xe2\x80\x94 \xd0\xb4\xd0\xb0", "text", false}};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = listed[i];
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.text, expected[i].text);
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.enabled, expected[i].enabled);
        EXPECT_TRUE(e.visible);
        const DrawnItem* same = *expected[i].id ? core.find(expected[i].id) : core.find_text(expected[i].text);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(e.x, same->rect.x);
        EXPECT_EQ(e.y, same->rect.y);
        EXPECT_EQ(e.w, same->rect.w);
        EXPECT_EQ(e.h, same->rect.h);
    }
    EXPECT_EQ(listed[0].x, 20);  // the column's padding
    EXPECT_GT(listed[2].y, listed[0].y + listed[0].h);

    // An unchanged frame is not written again; a changed one is.
    std::filesystem::remove(dir / "drawn.json");
    ASSERT_TRUE(writer.write(canvas.drawn()));
    EXPECT_FALSE(std::filesystem::exists(dir / "drawn.json"));
    draw_as_the_window_does(canvas, K::column({K::button(El(text("Play"))).on_press(1).test_id("play")}));
    ASSERT_TRUE(writer.write(canvas.drawn()));
    EXPECT_EQ(testing::read_ui_dump(dir / "drawn.json").size(), 2u);
}

TEST(UiDump, TheFileIsOneJsonArrayOneElementALine) {
    DrawnItem item;
    item.kind = "button";
    item.test_id = "close";
    item.text = "say \"hi\"\n";
    item.rect = {852, 0, 48, 34.5f};
    item.enabled = item.visible = true;
    EXPECT_EQ(ui_dump_json({item}),
              "[\n{\"kind\":\"button\",\"id\":\"close\",\"text\":\"say \\\"hi\\\"\\n\",\"x\":852,\"y\":0,\"w\":48,"
              "\"h\":34.5,\"enabled\":true,\"visible\":true}\n]\n");
    EXPECT_EQ(ui_dump_json({}), "[\n]\n");
    DrawnItem bad = item;
    bad.text = "a\xff";
    EXPECT_NE(ui_dump_json({bad}).find("a\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::ui::kit
