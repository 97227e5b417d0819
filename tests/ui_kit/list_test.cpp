// Lists that build only what is in view: how many items a frame builds,
// where scrolling ends, and what stays put between frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/harness.hpp"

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

}  // namespace
}  // namespace kestrune::ui::kit
