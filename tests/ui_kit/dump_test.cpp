// The drawn-elements file as the window writes it: what a frame with two
// buttons and a text lists, that the canvas records nothing unless asked,
// and that rows cut by a scroll area are listed with the part in view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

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

// The dumped element with this id; null when none is listed, so that a check
// on it fails rather than goes unmade.
nlohmann::json dumped_entry(const nlohmann::json& listed, const std::string& id) {
    for (const auto& e : listed)
        if (e["id"] == id)
            return e;
    return nlohmann::json();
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

// A frame that differs from the last written in any one thing the file says
// of an element is written; one that differs only in what it leaves out is not.
TEST(UiDump, AFrameIsWrittenAgainWhenAnythingListedChanges) {
    DrawnItem item;
    item.kind = "button";
    item.test_id = "play";
    item.text = "Play";
    item.rect = item.full = {10, 20, 30, 40};
    item.enabled = item.visible = true;
    DrawnItem unlisted;
    unlisted.kind = "image";
    using Change = void (*)(std::vector<DrawnItem>&);
    struct Case {
        const char* name;
        Change change;
        bool written;
    };
    const Case cases[] = {
        {"kind", [](auto& f) { f[0].kind = "text"; }, true},
        {"id", [](auto& f) { f[0].test_id = "later"; }, true},
        {"text", [](auto& f) { f[0].text = "Pause"; }, true},
        {"length past the cut", [](auto& f) { f[0].text_bytes = 1 << 20; }, true},
        {"rectangle", [](auto& f) { f[0].rect.y = 21; }, true},
        {"whole rectangle", [](auto& f) { f[0].full.h = 80; }, true},
        {"enabled", [](auto& f) { f[0].enabled = false; }, true},
        {"visible", [](auto& f) { f[0].visible = false; }, true},
        {"one more element", [](auto& f) { f.push_back(f[0]); }, true},
        {"one element fewer", [](auto& f) { f.erase(f.begin() + 1); }, true},
        {"an element the file leaves out", [](auto& f) { f.push_back(DrawnItem{}); }, false},
        {"lines drawn on", [](auto& f) { f[0].lines = 3; }, false},
    };
    testing::TempDir dir;
    const auto file = dir / "drawn.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiDumpWriter writer(file);
        std::vector<DrawnItem> frame{item, item, unlisted};
        frame[1].test_id = "second";
        ASSERT_TRUE(writer.write(frame));
        std::filesystem::remove(file);
        ASSERT_TRUE(writer.write(frame));
        ASSERT_FALSE(std::filesystem::exists(file)) << "the same frame again";
        c.change(frame);
        ASSERT_TRUE(writer.write(frame));
        EXPECT_EQ(std::filesystem::exists(file), c.written);
        if (c.written) {
            EXPECT_EQ(testing::read_text(file), ui_dump_json(frame));
        }
    }
    // Ids past the cut that differ only beyond it: the length the file gives differs.
    UiDumpWriter writer(file);
    std::vector<DrawnItem> frame{item};
    frame[0].test_id.assign(DUMPED_TEXT_BYTES + 10, 'i');
    ASSERT_TRUE(writer.write(frame));
    std::filesystem::remove(file);
    frame[0].test_id += 'i';
    ASSERT_TRUE(writer.write(frame));
    EXPECT_TRUE(std::filesystem::exists(file));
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

    // A megabyte of text: its start, never half a character, and its length.
    DrawnItem long_text = item;
    long_text.text = "x";
    while (long_text.text.size() < (1u << 20))
        long_text.text += "\xc3\xa9";  // é: the cap falls inside one
    auto line = nlohmann::json::parse(ui_dump_json({long_text}))[0];
    const std::string start = line["text"];
    EXPECT_EQ(start.size(), DUMPED_TEXT_BYTES - 1);
    EXPECT_EQ(start, long_text.text.substr(0, start.size()));
    EXPECT_EQ(start.back(), '\xa9');
    EXPECT_EQ(line["text_bytes"], long_text.text.size());
    EXPECT_FALSE(nlohmann::json::parse(ui_dump_json({item}))[0].contains("text_bytes"));

    // A test id made of a server's megabyte: the same.
    DrawnItem long_id = item;
    long_id.test_id = "alert:" + long_text.text;
    line = nlohmann::json::parse(ui_dump_json({long_id}))[0];
    const std::string id_start = line["id"];
    EXPECT_LE(id_start.size(), DUMPED_TEXT_BYTES);
    EXPECT_GT(id_start.size(), DUMPED_TEXT_BYTES - 4);
    EXPECT_EQ(id_start, long_id.test_id.substr(0, id_start.size()));
    EXPECT_EQ(line["id_bytes"], long_id.test_id.size());
    EXPECT_FALSE(nlohmann::json::parse(ui_dump_json({item}))[0].contains("id_bytes"));
}

// Two lists of ten 40 px rows in 90 px: the left one at its top (row 2 cut
// by its bottom, row 3 below it), the right one opened at its end (content
// 400 px, scrolled 310: row 7 cut by its top, row 6 above it). A button under
// the lists takes clicks that miss them.
El two_cut_lists() {
    auto rows = [](const std::string& prefix) {
        std::vector<El> items;
        for (int i = 0; i < 10; ++i)
            items.push_back(
                K::button(El(space(FILL, 40))).on_press(i).width(FILL).height(40).test_id(prefix + std::to_string(i)));
        return K::column(std::move(items));
    };
    El left = K::scrollable(rows("top:")).height(90).width(140).scrollbar_width(0);
    El right = K::scrollable(rows("end:")).height(90).width(140).scrollbar_width(0).anchor_bottom();
    return K::column({K::row({std::move(left), El(space(20, 10)), std::move(right)}),
                      K::button(El(space(300, 200))).on_press(-1).test_id("under")})
        .padding(10);
}

TEST(UiDump, RowsCutByAScrollAreaListOnlyThePartInView) {
    Harness<int> h(320, 320, two_cut_lists);
    h.render();
    h.render();  // the bottom anchor scrolls from the second frame on

    struct Row {
        const char* id;
        bool visible;
        float y, h;  // in view; for a row out of view, its whole rectangle
        float full_y;
    };
    const Row rows[] = {
        {"top:1", true, 50, 40, 50},     // whole
        {"top:2", true, 90, 10, 90},     // cut by the list's bottom at 100
        {"top:3", false, 130, 40, 130},  // below the list
        {"end:7", true, 10, 10, -20},    // cut by the list's top at 10
        {"end:8", true, 20, 40, 20},     // whole
        {"end:6", false, -60, 40, -60},  // above the list
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const DrawnItem* item = h.find(r.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->visible, r.visible);
        EXPECT_EQ(item->rect.y, r.y);
        EXPECT_EQ(item->rect.h, r.h);
        EXPECT_EQ(item->rect.w, 140);
        EXPECT_EQ(item->full.y, r.full_y);
        EXPECT_EQ(item->full.h, 40);
    }

    // The file: x, y, w, h the part in view, the whole rectangle under "full"
    // only for a row that is cut.
    const auto listed = nlohmann::json::parse(ui_dump_json(h.core().drawn()));
    auto entry = [&](const std::string& id) { return dumped_entry(listed, id); };
    EXPECT_EQ(entry("top:2")["h"], 10);
    EXPECT_EQ(entry("top:2")["full"], (nlohmann::json{{"x", 10}, {"y", 90}, {"w", 140}, {"h", 40}}));
    EXPECT_EQ(entry("end:7")["y"], 10);
    EXPECT_EQ(entry("end:7")["full"]["y"], -20);
    EXPECT_FALSE(entry("top:1").contains("full"));
    EXPECT_EQ(entry("top:3")["visible"], false);
    EXPECT_FALSE(entry("top:3").contains("full"));

    // The centre of a cut row is on the row: clicking it presses that row,
    // not what lies past the list's edge.
    for (const auto& [id, message] : {std::pair{"top:2", 2}, std::pair{"end:7", 7}}) {
        SCOPED_TRACE(id);
        h.take_messages();
        ASSERT_TRUE(h.click(id));
        EXPECT_EQ(h.take_messages(), std::vector<int>{message});
    }
}

// A scroll area is a window drawn over the one it lies in and takes the
// pointer where it lies: an element of the outer window under it is out of
// view there (the column's negative spacing lays one button wholly under
// the area, another mostly), while the column that holds the area is not
// covered by it.
TEST(UiDump, WhatAScrollAreaCoversIsNotInViewThere) {
    Harness<int> h(320, 320, [] {
        return K::column({K::scrollable(El(space(FILL, 100))).height(100).width(FILL).test_id("area"),
                          K::button(El(space(40, 10))).on_press(2).width(40).height(10).test_id("under"),
                          K::button(El(space(FILL, 40))).on_press(1).width(FILL).height(40).test_id("half")})
            .spacing(-20)
            .width(FILL)
            .test_id("column");
    });
    h.render();
    const DrawnItem* half = h.find("half");
    const DrawnItem* column = h.find("column");
    ASSERT_TRUE(half && column && h.find("under"));
    ASSERT_EQ(half->full.y, 70);
    EXPECT_TRUE(half->visible);
    EXPECT_EQ(half->rect.y, 100);
    EXPECT_EQ(half->rect.h, 10);
    EXPECT_FALSE(h.find("under")->visible);
    EXPECT_EQ(column->rect.h, column->full.h);

    const auto listed = nlohmann::json::parse(ui_dump_json(h.core().drawn()));
    EXPECT_EQ(dumped_entry(listed, "half")["full"], (nlohmann::json{{"x", 0}, {"y", 70}, {"w", 320}, {"h", 40}}));
    EXPECT_EQ(dumped_entry(listed, "under")["visible"], false);
    // The part in view takes the click; under the area nothing does.
    h.take_messages();
    ASSERT_TRUE(h.click("half"));
    EXPECT_EQ(h.take_messages(), std::vector<int>{1});
    h.click_at(20, 85);
    EXPECT_TRUE(h.take_messages().empty());
}

}  // namespace
}  // namespace kestrune::ui::kit
