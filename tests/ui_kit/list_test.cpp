// Lists that build only what is in view: how many items a frame builds,
// where scrolling ends, and what stays put between frames; and the scroll
// bar of lists and scroll areas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/harness.hpp"
#include "ui/kit/layout.hpp"

namespace kestrune::ui::kit {
namespace {

using K = Kit<int>;
using El = Element<int>;

constexpr float ROW = 30;
constexpr std::size_t ROWS = 10'000;

// A 360 px list of fixed 30 px rows: twelve in view.
struct CountingList {
    std::size_t built = 0;
    std::string key;
    bool bottom = false;

    El view() {
        El list = K::list(
                      ROWS,
                      [this](std::size_t i) -> El {
                          ++built;
                          return K::container(text("row " + std::to_string(i)))
                              .width(FILL)
                              .height(ROW)
                              .test_id("row:" + std::to_string(i));
                      },
                      [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                      .item_estimate(ROW)
                      .width(FILL)
                      .height(12 * ROW)
                      .key(key);
        if (bottom)
            list.anchor_bottom();
        return K::column({std::move(list)}).width(FILL).height(FILL);
    }
};

const DrawnItem* shown(const Harness<int>& h, std::size_t row) {
    const DrawnItem* item = h.find("row:" + std::to_string(row));
    return item && item->visible ? item : nullptr;
}

TEST(List, BuildsOnlyTheRowsInViewAndAMargin) {
    CountingList list{0, "counting-list"};
    Harness<int> h(400, 500, [&] { return list.view(); });
    h.render();
    list.built = 0;
    h.render();
    // Twelve in view, a margin of a few below (none above the first).
    EXPECT_GE(list.built, 12u);
    EXPECT_LE(list.built, 12u + 8u);
    EXPECT_TRUE(shown(h, 0));
    EXPECT_TRUE(shown(h, 11));
    EXPECT_FALSE(h.find("row:40"));

    // Scrolled into the middle: the same few, around what is shown.
    h.scroll_at(200, 100, -300);
    list.built = 0;
    h.render();
    EXPECT_LE(list.built, 12u + 2 * 8u);
    EXPECT_FALSE(shown(h, 0));
}

TEST(List, ScrollingToTheEndShowsTheLastRowAtTheBottom) {
    for (bool bottom : {false, true}) {
        SCOPED_TRACE(bottom ? "anchored at the bottom" : "anchored at the top");
        CountingList list{0, bottom ? "end-list-bottom" : "end-list-top", bottom};
        Harness<int> h(400, 500, [&] { return list.view(); });
        h.render();
        h.scroll_at(200, 100, -100'000);
        const DrawnItem* last = shown(h, ROWS - 1);
        ASSERT_TRUE(last);
        // Flush with the list's bottom edge: no gap under it, nothing cut.
        EXPECT_FLOAT_EQ(last->rect.y + last->rect.h, 12 * ROW);
        EXPECT_TRUE(shown(h, ROWS - 12));
        EXPECT_FALSE(shown(h, ROWS - 13));
    }
}

TEST(List, TheScrollPositionSurvivesRedrawsAndNewTrees) {
    CountingList list{0, "kept-list"};
    Harness<int> h(400, 500, [&] { return list.view(); });
    h.render();
    h.scroll_at(200, 100, -40);
    // The view is built anew for every frame; the rows stay where they were.
    std::size_t top = 0;
    while (top < ROWS && !shown(h, top))
        ++top;
    ASSERT_GT(top, 0u);
    ASSERT_LT(top, ROWS);
    const float y = h.find("row:" + std::to_string(top))->rect.y;
    for (int i = 0; i < 3; ++i)
        h.render();
    ASSERT_TRUE(shown(h, top));
    EXPECT_FLOAT_EQ(h.find("row:" + std::to_string(top))->rect.y, y);
}

// Rows of many heights, guessed far too small until measured: scrolling up
// from the end measures the rows coming into view, and what is shown does
// not move while that happens.
TEST(List, MeasuringRowsAboveTheViewMovesNothingShown) {
    auto height_of = [](std::size_t i) { return 20.0f + static_cast<float>(i % 7) * 15.0f; };
    Harness<int> h(400, 500, [&] {
        return K::column({K::list(
                              2'000,
                              [&](std::size_t i) -> El {
                                  return K::container(text(std::to_string(i)))
                                      .width(FILL)
                                      .height(height_of(i))
                                      .test_id("row:" + std::to_string(i));
                              },
                              [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                              .spacing(4)
                              .item_estimate(5)
                              .anchor_bottom()
                              .width(FILL)
                              .height(300)
                              .key("measured-list")})
            .width(FILL)
            .height(FILL);
    });
    h.render();
    h.render();
    const DrawnItem* last = shown(h, 1'999);
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(last->rect.y + last->rect.h, 300);
    for (int step = 0; step < 5; ++step) {
        h.scroll_at(200, 100, 2);
        std::size_t first = 0;
        while (first < 2'000 && !shown(h, first))
            ++first;
        ASSERT_LT(first, 2'000u);
        const std::string id = "row:" + std::to_string(first + 1);
        const float y = h.find(id)->rect.y;
        h.render();
        h.render();
        ASSERT_TRUE(h.find(id));
        EXPECT_FLOAT_EQ(h.find(id)->rect.y, y) << "after step " << step;
        // Consecutive rows touch but for the spacing: no gap, no overlap.
        const DrawnItem* a = h.find("row:" + std::to_string(first + 1));
        const DrawnItem* b = h.find("row:" + std::to_string(first + 2));
        ASSERT_TRUE(a && b);
        EXPECT_FLOAT_EQ(b->rect.y, a->rect.y + a->rect.h + 4);
    }
}

// A list that says how its items changed asks again for the ids of the
// items inserted or changed alone, for none when nothing changed, and lays
// out what a list asking for every id lays out; past a share of the list,
// or when its edits no longer reach back, it asks for every id.
TEST(List, EditsAskForTheIdsOfWhatChangedAlone) {
    struct Row {
        std::uint64_t id;
        float height;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < ROWS; ++i)
        rows.push_back({i, 20.0f + static_cast<float>(i % 3) * 10.0f});
    auto edits = std::make_shared<ListJournal>();
    std::size_t asked = 0;
    // Side by side: the same rows, with their edits and without.
    auto list_of = [&](bool with_edits) {
        const std::string name = with_edits ? "edited" : "walked";
        El list = K::list(
                      rows.size(),
                      [&, name](std::size_t i) -> El {
                          const std::string id = std::to_string(rows[i].id);
                          return K::container(text(id)).width(FILL).height(rows[i].height).test_id(name + ":" + id);
                      },
                      [&, with_edits](std::size_t i) {
                          asked += with_edits;
                          return rows[i].id;
                      })
                      .item_estimate(ROW)
                      .width(FILL)
                      .height(12 * ROW)
                      .key(name + "-list");
        if (with_edits)
            list.item_edits(edits);
        return list;
    };
    Harness<int> h(400, 500, [&] { return K::row({list_of(true), list_of(false)}).width(FILL).height(FILL); });
    auto same_layout = [&] {
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string id = std::to_string(rows[i].id);
            const DrawnItem* edited = h.find("edited:" + id);
            const DrawnItem* walked = h.find("walked:" + id);
            ASSERT_TRUE(edited && walked) << id;
            EXPECT_EQ(edited->full.y, walked->full.y) << id;
            EXPECT_EQ(edited->full.h, rows[i].height) << id;
        }
    };
    h.render();
    asked = 0;
    h.render();
    EXPECT_EQ(asked, 0u);

    // In view: a row in, one out, one of another height.
    using Kind = ListEdit::Kind;
    rows.insert(rows.begin() + 1, {ROWS + 1, 55});
    edits->note({Kind::Insert, 1});
    rows.erase(rows.begin() + 4);
    edits->note({Kind::Erase, 4});
    rows[2] = {ROWS + 2, 70};
    edits->note({Kind::Change, 2});
    asked = 0;
    h.render();
    EXPECT_EQ(asked, 2u);
    same_layout();

    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"more edits than a share of the list",
         [&] {
             for (std::size_t i = 0; i < 200; ++i) {
                 rows[i].height = 45;
                 edits->note({Kind::Change, i});
             }
         }},
        {"edits that do not reach back",
         [&] {
             std::swap(rows[0], rows[3]);
             edits->restart();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        asked = 0;
        h.render();
        EXPECT_EQ(asked, rows.size());
        same_layout();
    }
}

// Cards in rows of cells, like a grid: three to a row, each row built when in view.
TEST(List, CellsGoInRowsAndTheLastRowIsReachable) {
    std::size_t built = 0;
    Harness<int> h(700, 500, [&] {
        return K::column({K::list(
                              300,
                              [&](std::size_t i) -> El {
                                  ++built;
                                  return K::container(text(std::to_string(i)))
                                      .width(FILL)
                                      .height(100)
                                      .test_id("card:" + std::to_string(i));
                              },
                              [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                              .cell_width(200)
                              .spacing(10)
                              .columns(1, 3)
                              .width(FILL)
                              .height(320)
                              .key("card-list")})
            .width(FILL)
            .height(FILL);
    });
    h.render();
    built = 0;
    h.render();
    EXPECT_LE(built, 3u * (3 + 3 + 1));
    const DrawnItem* a = h.find("card:0");
    const DrawnItem* b = h.find("card:1");
    const DrawnItem* d = h.find("card:3");
    ASSERT_TRUE(a && b && d);
    EXPECT_FLOAT_EQ(b->rect.x, a->rect.x + 210);
    EXPECT_FLOAT_EQ(d->rect.y, a->rect.y + 110);
    EXPECT_FLOAT_EQ(d->rect.x, a->rect.x);
    h.scroll_at(300, 100, -10'000);
    const DrawnItem* last = h.find("card:299");
    ASSERT_TRUE(last && last->visible);
    EXPECT_FLOAT_EQ(last->rect.y + last->rect.h, 320);
}

// A chat of a few short messages has no scroll bar. A message arriving that
// overflows the view is laid out once, at the width the bar leaves, in the
// frame that first shows it: laid out at the full width, it would be wrapped
// again a frame later (a second at most for a megabyte), with the frame in
// between drawn under the bar. One that still fits is laid out at the full
// width in its first frame.
TEST(List, AnArrivingItemIsLaidOutAtTheWidthItsListEndsWith) {
    struct Case {
        const char* name;
        std::size_t words;
        bool bar;
    };
    const Case cases[] = {{"overflows", 4000, true}, {"fits", 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages = {"hi", "hello"};
        Harness<int> h(400, 500, [&] {
            return K::column({K::list(
                                  messages.size(),
                                  [&](std::size_t i) -> El {
                                      return K::container(El(text(messages[i]).size(14).width(FILL))).width(FILL);
                                  },
                                  [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                                  .item_estimate(20)
                                  .scrollbar_width(10)
                                  .anchor_bottom()
                                  .width(FILL)
                                  .height(300)
                                  .key(std::string("arriving-") + c.name)})
                .width(FILL)
                .height(FILL);
        });
        h.render();
        h.render();
        std::string message;
        for (std::size_t i = 0; i < c.words; ++i)
            message += i % 7 == 6 ? "wrapped " : "word ";
        messages.push_back(message);
        h.render();
        const DrawnItem* first = h.find_text(message);
        ASSERT_NE(first, nullptr);
        const float first_w = first->full.w;
        const int first_lines = first->lines;
        EXPECT_EQ(first_w > 395, !c.bar) << first_w;
        h.render();
        const DrawnItem* second = h.find_text(message);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->lines, first_lines);
        EXPECT_FLOAT_EQ(second->full.w, first_w);
    }
}

// ---------------------------------------------------------------------------
// scroll bar

// A 360 px list or scroll area of `rows` 30 px rows, its bar 8 px wide.
struct BarArea {
    bool list = false;
    std::size_t rows = 0;

    El view() const {
        auto row = [](std::size_t i) -> El {
            return K::container(text("row " + std::to_string(i)))
                .width(FILL)
                .height(ROW)
                .test_id("row:" + std::to_string(i));
        };
        El area;
        if (list) {
            area = K::list(rows, row, [](std::size_t i) { return static_cast<std::uint64_t>(i); })
                       .item_estimate(ROW)
                       .key("bar-area-" + std::to_string(rows));
        } else {
            std::vector<El> items;
            for (std::size_t i = 0; i < rows; ++i)
                items.push_back(row(i));
            area = K::scrollable(K::column(std::move(items)).width(FILL)).key("bar-area-" + std::to_string(rows));
        }
        area.scrollbar_width(8).width(FILL).height(12 * ROW).test_id("bar-area");
        return K::column({std::move(area)}).width(FILL).height(FILL);
    }
};

// The first row in view and how far the view is scrolled past its top.
float scrolled(const Harness<int>& h, std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i)
        if (const DrawnItem* item = shown(h, i))
            return static_cast<float>(i) * ROW + (item->rect.y - item->full.y);
    return -1;
}

// The thumb is as wide as the strip the bar is given, as long as the share
// of the content in view, never shorter than the least a pointer can take,
// and only there when the content scrolls; lists and scroll areas alike.
TEST(ScrollBar, ThumbIsAsWideAsItsStripAndLongEnoughToSeeAndGrab) {
    constexpr float TRACK = 12 * ROW - 2 * SCROLL_TRACK_INSET;
    struct Case {
        std::size_t rows;
        float length;  // 0: no thumb
    };
    const Case cases[] = {{12, 0}, {18, std::round(TRACK * 12 / 18)}, {10'000, SCROLL_THUMB_MIN_LENGTH}};
    for (bool list : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE((list ? "list of " : "scroll area of ") + std::to_string(c.rows));
            BarArea area{list, c.rows};
            Harness<int> h(400, 500, [&] { return area.view(); });
            h.render();
            h.render();
            const DrawnItem* thumb = h.find("bar-area:thumb");
            if (c.length == 0) {
                EXPECT_FALSE(thumb);
                continue;
            }
            ASSERT_TRUE(thumb && thumb->visible);
            EXPECT_EQ(thumb->rect.x, 400 - 8);
            EXPECT_EQ(thumb->rect.w, 8);
            EXPECT_EQ(thumb->rect.h, c.length);
            EXPECT_EQ(thumb->rect.y, SCROLL_TRACK_INSET);
        }
}

// Dragging the thumb or pressing the track moves the view by what the
// thumb's place means (its top over its travel is the scroll over its
// range), and the wheel moves the thumb the same way.
TEST(ScrollBar, ThumbAndViewMoveTogether) {
    constexpr float TOP = SCROLL_TRACK_INSET, BOTTOM = 12 * ROW - SCROLL_TRACK_INSET, X = 400 - 4;
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "scroll area");
        BarArea area{list, 600};
        const float max_scroll = 600 * ROW - 12 * ROW;
        Harness<int> h(400, 500, [&] { return area.view(); });
        h.render();
        h.render();
        ASSERT_TRUE(h.find("bar-area:thumb"));
        auto thumb = [&] { return *h.find("bar-area:thumb"); };
        auto drag = [&](float from, float to) {
            h.hover(X, from);
            h.core().set_button(true);
            h.render();
            h.core().move_mouse(X, to);
            h.render();
            h.core().set_button(false);
            h.render();
            h.render();
        };
        auto expect_in_step = [&](const char* what) {
            const DrawnItem t = thumb();
            const float travel = BOTTOM - TOP - t.rect.h;
            EXPECT_NEAR((t.rect.y - TOP) / travel * max_scroll, scrolled(h, 600), max_scroll / travel + 1) << what;
        };
        const float length = thumb().rect.h;
        // Taken by its middle and let go at the track's end: the end.
        drag(TOP + length / 2, BOTTOM + 40);
        EXPECT_FLOAT_EQ(scrolled(h, 600), max_scroll);
        EXPECT_EQ(thumb().rect.bottom(), BOTTOM);
        // Pressed on the track half way: the thumb's middle comes there.
        drag(TOP + (BOTTOM - TOP) / 2, TOP + (BOTTOM - TOP) / 2);
        EXPECT_NEAR(thumb().rect.y + length / 2, TOP + (BOTTOM - TOP) / 2, 1.0f);
        EXPECT_NEAR(scrolled(h, 600), max_scroll / 2, ROW);
        expect_in_step("pressed on the track");
        // Taken by its top and moved up past the track: the start.
        drag(thumb().rect.y + 1, -60);
        EXPECT_FLOAT_EQ(scrolled(h, 600), 0);
        EXPECT_EQ(thumb().rect.y, TOP);
        // The wheel: the view and the thumb, still in step.
        h.scroll_at(200, 100, -30);
        EXPECT_GT(scrolled(h, 600), 0);
        expect_in_step("wheel");
    }
}

}  // namespace
}  // namespace kestrune::ui::kit
