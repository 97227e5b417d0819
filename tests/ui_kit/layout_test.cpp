// Layout with a measurer whose glyphs are all half the text size wide, so
// every expected rectangle can be worked out by hand.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/repeat_text.hpp"
#include "ui/kit/layout.hpp"
#include "ui/kit/text_cut.hpp"

namespace kestrune::ui::kit {
namespace {

// Every byte, lead or continuation, counts as one glyph half the node's size wide, so at size 10 a
// byte is 5 px and "abcd" is 20 px.
class HalfWidth final : public TextMeasurer {
  public:
    float text_width(const Node& node, std::string_view s) override {
        // Counts bytes, not characters: a two-byte "é" is two glyphs here.
        return static_cast<float>(s.size()) * node.size * 0.5f;
    }
};

using K = Kit<int>;
using El = Element<int>;

// Walks child indices from the root; an empty path gives the root itself, and a bad index throws
// from `at`.
const Laid& at(const Laid& root, const std::vector<int>& path) {
    const Laid* l = &root;
    for (int i : path)
        l = &l->children.at(static_cast<std::size_t>(i));
    return *l;
}

// One expectation: the rectangle laid out for the node at `path`, in window coordinates.
struct Expect {
    std::vector<int> path;
    Rect rect;
};

// A named tree builder and the rectangles it must give; `build` runs fresh for each case, so no
// case sees another's nodes.
struct Case {
    const char* name;
    std::function<El()> build;
    std::vector<Expect> expect;
};

// A fixed-size empty element whose rectangle is easy to predict.
El box(float w, float h) {
    return El(space(w, h));
}

// Each case is laid out in a 900 x 600 window, and only the listed nodes are checked.
TEST(Layout, CasesTable) {
    const Case cases[] = {
        {"fill children share what fixed ones leave, by their shares",
         [] {
             // 400 - 100 leaves 300, split 1 : 2 between FILL and fill_portion(2): 100 at x 100
             // and 200 at x 200.
             return K::row({box(100, 10), El(space(FILL, 10)), El(space(fill_portion(2), 10))}).width(400);
         },
         {{{}, {0, 0, 400, 10}}, {{1}, {100, 0, 100, 10}}, {{2}, {200, 0, 200, 10}}}},
        {"a shrinking row is as big as its children and spacing",
         [] {
             // 4 bytes x 5 px + 5 spacing + 2 x 5 px = 35 wide, so the second child starts at 25;
             // one line at size 10 is 13 tall.
             return K::row({El(text("abcd").size(10)), El(text("ab").size(10))}).spacing(5);
         },
         {{{}, {0, 0, 35, 13}}, {{1}, {25, 0, 10, 13}}}},
        {"padding with one value",
         [] { return K::container(box(10, 10)).padding(3); },
         {{{}, {0, 0, 16, 16}}, {{0}, {3, 3, 10, 10}}}},
        {"padding vertical/horizontal",
         [] { return K::container(box(10, 10)).padding(Padding(2, 6)); },
         {{{}, {0, 0, 22, 14}}, {{0}, {6, 2, 10, 10}}}},
        {"padding top, right, bottom, left",
         [] { return K::container(box(10, 10)).padding(Padding(1, 2, 3, 4)); },
         {{{}, {0, 0, 16, 14}}, {{0}, {4, 1, 10, 10}}}},
        {"a centring container puts its child in the middle",
         [] { return K::container(box(20, 10)).width(100).height(50).center(); },
         {{{0}, {40, 20, 20, 10}}}},
        {"end alignment",
         [] { return K::container(box(20, 10)).width(100).height(50).align_x(Align::End).align_y(Align::End); },
         {{{0}, {80, 40, 20, 10}}}},
        {"max width caps a filling container",
         [] { return K::column({K::container(box(10, 10)).width(FILL).max_width(200)}); },
         {{{0}, {0, 0, 200, 10}}}},
        {"column spacing",
         [] {
             // Three 10 px boxes and two gaps of 4: 38 tall, the third at 10 + 4 + 10 + 4 = 28.
             return K::column({box(5, 10), box(5, 10), box(5, 10)}).spacing(4);
         },
         {{{}, {0, 0, 5, 38}}, {{2}, {0, 28, 5, 10}}}},
        {"rows centre their children across",
         [] {
             // The row is 30 tall from its first box, so the 10 px box sits at (30 - 10) / 2 = 10.
             return K::row({box(5, 30), box(5, 10)}).center_y();
         },
         {{{1}, {5, 10, 5, 10}}}},
        {"wrapped text is as tall as its lines",
         [] { return K::container(El(text("aaaa bbbb cccc").size(10))).width(50); },
         {{{0}, {0, 0, 45, 26}}}},
        {"a word wider than the line is cut",
         [] { return K::container(El(text("aaaaaaaaaa").size(10))).width(22); },
         {{{0}, {0, 0, 20, 13 * 3}}}},
        {"explicit newlines start lines",
         [] { return El(text("ab\nabcd").size(10).line_height(1.5f)); },
         {{{}, {0, 0, 20, 30}}}},
        {"a fill child makes its column fill the rest of the row",
         [] {
             // The column holds only a filling space, so it takes the 200 px the box leaves and,
             // having no height of its own, is 0 tall.
             return K::row({box(100, 10), K::column({El(horizontal_space())})}).width(300);
         },
         {{{1}, {100, 0, 200, 0}}}},
        {"children filling across take the line's height",
         [] {
             return K::row({box(10, 10), El(space(10, FILL))}).height(24);
         },
         {{{0}, {0, 0, 10, 10}}, {{1}, {10, 0, 10, 24}}}},
        {"a row holding a child that fills across fills across itself",
         [] {
             // The column's 100 px height reaches the row through its filling child, so both the
             // row and that child are 100 tall.
             return K::column({K::row({box(10, 10), El(space(10, FILL))})}).height(100);
         },
         {{{0}, {0, 0, 20, 100}}, {{0, 1}, {10, 0, 10, 100}}}},
        {"a fixed child larger than the room is cut to the room",
         [] {
             // 100 px of the 250 are taken, so the 300 px box gets the 150 left.
             return K::row({box(100, 10), box(300, 10)}).width(250);
         },
         {{{1}, {100, 0, 150, 10}}}},
        {"the root fills the window",
         [] { return K::container(box(10, 10)).width(FILL).height(FILL); },
         {{{}, {0, 0, 900, 600}}}},
        {"a grid wraps its cells into as many columns as fit",
         [] {
             // 3 x 100 + 2 x 10 = 320 fits in 330, so three columns; the first line is 40 tall
             // from its tallest cell, so the second starts at 40 + 10 = 50.
             return K::grid({box(100, 20), box(100, 40), box(100, 20), box(100, 20), box(100, 20)})
                 .cell_width(100)
                 .spacing(10)
                 .width(330);
         },
         {{{}, {0, 0, 330, 70}},
          {{1}, {110, 0, 100, 40}},
          {{2}, {220, 0, 100, 20}},
          {{3}, {0, 50, 100, 20}},
          {{4}, {110, 50, 100, 20}}}},
        {"a shrinking grid is as wide as the columns it fills",
         [] {
             // Three columns are allowed but only two cells exist, so the grid is 2 x 60 + 5 = 125
             // wide, and each cell is widened to 60 although its box is 50.
             return K::grid({box(50, 10), box(50, 10)}).cell_width(60).spacing(5).columns(3, 3);
         },
         {{{}, {0, 0, 125, 10}}, {{0}, {0, 0, 60, 10}}, {{1}, {65, 0, 60, 10}}}},
        {"a scrollable is as tall as it is told, its content as tall as it is",
         [] {
             // The viewport keeps its 100 px while the column inside is the full 600 and only as
             // wide as its 10 px boxes.
             return K::scrollable(K::column({box(10, 300), box(10, 300)})).height(100).width(200).scrollbar_width(10);
         },
         {{{}, {0, 0, 200, 100}}, {{0}, {0, 0, 10, 600}}}},
    };
    // One measurer serves every case, as HalfWidth keeps no state.
    HalfWidth measurer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        El root = c.build();
        Laid laid = layout(*root.node(), Size{900, 600}, measurer);
        for (const auto& e : c.expect) {
            const Laid& l = at(laid, e.path);
            // A tolerance of 0.01 allows for float division in fill shares and centring.
            EXPECT_NEAR(l.rect.x, e.rect.x, 0.01);
            EXPECT_NEAR(l.rect.y, e.rect.y, 0.01);
            EXPECT_NEAR(l.rect.w, e.rect.w, 0.01);
            EXPECT_NEAR(l.rect.h, e.rect.h, 0.01);
        }
    }
}

// Each case is the width to fill, one cell's width, the gap, the allowed column range and the
// count expected.
TEST(Layout, GridColumnsFollowTheWidthWithinTheirBounds) {
    struct Case {
        float width, cell, spacing;
        int min, max;
        int columns;
    };
    const Case cases[] = {
        {320, 100, 10, 1, 10, 3},       // exactly three: 3 * 100 + 2 * 10
        {319, 100, 10, 1, 10, 2},       // a pixel short of the third
        {1000, 100, 10, 1, 4, 4},       // capped by the maximum
        {50, 100, 10, 2, 6, 2},         // never below the minimum, even when it overflows
        {240, 72, 14, 3, 3, 3},         // a fixed count
        {0, 100, 10, 1, 5, 1},          // no room
        {UNBOUNDED, 100, 10, 1, 7, 7},  // unbounded: the maximum
        {500, 0, 0, 1, 5, 5},           // no cell width
        {900, 200, 0, 5, 2, 5},         // max below min: min wins
    };
    for (const auto& c : cases) {
        // The inputs are streamed with the failure so a bad row of the table can be found.
        EXPECT_EQ(grid_columns(c.width, c.cell, c.spacing, c.min, c.max), c.columns)
            << c.width << " " << c.cell << " " << c.spacing << " " << c.min << ".." << c.max;
    }
}

// Element copies behave as values: changing one, or the child put into a tree, never shows in the
// other.
TEST(Elements, CopiesAreValues) {
    El original = K::button(El(text("Play"))).padding(3).style(primary_button_style).test_id("play");
    El copy = original;
    copy.padding(9).style(danger_button_style).test_id("copy");
    EXPECT_FLOAT_EQ(original.node()->padding.top, 3);
    EXPECT_EQ(original.node()->test_id, "play");
    EXPECT_EQ(original.node()->button_style(ButtonStatus::Active).background,
              primary_button_style(ButtonStatus::Active).background);
    EXPECT_FLOAT_EQ(copy.node()->padding.top, 9);

    // A child placed in a tree is a copy too: changing it afterwards, or the
    // tree, leaves the other alone.
    Leaf label = text("Hello");
    // The row takes copies of `label`, so setting its size afterwards leaves the row's children at
    // the default size.
    El row = K::row({El(label), El(label)});
    label.size(30);
    EXPECT_FLOAT_EQ(row.node()->children[0]->size, DEFAULT_TEXT_SIZE);
    El other = row;
    other.spacing(12);
    EXPECT_FLOAT_EQ(row.node()->spacing, 0);
    // Nothing is copied until something changes.
    El shared = row;
    // A copy shares its node until it is changed, so an unchanged copy points at the same node.
    EXPECT_EQ(shared.node(), row.node());
}

// The scroll bar takes 10 px of the content's width only when the content is taller than the 100
// px viewport.
TEST(Layout, ScrollableContentMakesRoomForTheScrollBarOnlyWhenItScrolls) {
    HalfWidth measurer;
    auto content = [] { return K::column({El(space(FILL, 50))}); };
    El short_one = K::scrollable(content()).height(100).width(200).scrollbar_width(10);
    Laid a = layout(*short_one.node(), Size{900, 600}, measurer);
    EXPECT_EQ(a.children[0].rect.w, 200);
    El long_one = K::scrollable(K::column({El(space(FILL, 500))})).height(100).width(200).scrollbar_width(10);
    Laid b = layout(*long_one.node(), Size{900, 600}, measurer);
    // 500 > 100, so the content is 200 - 10 = 190 wide and keeps its full 500 height.
    EXPECT_EQ(b.children[0].rect.w, 190);
    EXPECT_EQ(b.content_height, 500);
}

// At size 2 each byte is 1 px, so a 3 px line fits one two-byte "é" plus one byte; the wrap must
// stop at 2 bytes instead.
TEST(Layout, WrapNeverSplitsAMultiByteCharacter) {
    HalfWidth measurer;
    Node n(Kind::Text);
    n.size = 2;                           // one byte = 1 px
    n.text = "\xc3\xa9\xc3\xa9\xc3\xa9";  // three two-byte characters
    auto lines = wrap_text(n, 3, measurer);
    ASSERT_EQ(lines.size(), 3u);
    for (auto l : lines)
        EXPECT_EQ(l, "\xc3\xa9");
}

// A name beside a 30 px button in a 100 px row: 70 px of room, 5 px a
// character at size 10, and the mark counts as its three bytes (15 px).
TEST(Layout, EllipsisCutsOnlyWhatWouldOverflowItsBox) {
    struct Case {
        const char* text;
        std::string_view shown;
        bool cut;
    };
    const Case cases[] = {
        {"abcdefghijklmn", "abcdefghijklmn", false},  // exactly fits: whole
        {"abcdefghijklmno", "abcdefghijk", true},     // 75 px: 11 characters and the mark
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         true},  // whole characters only
    };
    // In a 100 px row with a 30 px box, the filling text has 70 px, 14 bytes at size 10.
    HalfWidth measurer;
    for (const auto& c : cases) {
        // The text fills, so its box is whatever the fixed 30 px box leaves.
        El row = K::row({El(text(c.text).size(10).ellipsis().width(FILL)), box(30, 10)}).width(100);
        Laid laid = layout(*row.node(), Size{900, 600}, measurer);
        const Laid& name = at(laid, {0});
        ASSERT_EQ(name.lines.size(), 1u) << c.text;
        EXPECT_EQ(name.lines[0], c.shown) << c.text;
        EXPECT_EQ(name.ellipsis, c.cut) << c.text;
        // Cutting changes only what the text shows, never where its sibling lands.
        EXPECT_EQ(at(laid, {1}).rect.x, 70) << c.text;  // the button keeps its place
    }
}

// Glyphs half the text size wide, combining accents (U+0300 to U+036F)
// none, counting every byte they measure: what a cut costs.
class CountingHalfWidth final : public TextMeasurer {
  public:
    // Counts one character per ASCII byte or lead byte; continuation bytes add nothing, and lead
    // bytes 0xCC and 0xCD are those of U+0300 to U+036F, which take no room.
    float text_width(const Node& node, std::string_view s) override {
        // Every byte passed in is added to `measured`, so a test can bound the work a cut does on
        // huge text.
        measured += s.size();
        float chars = 0;
        for (unsigned char b : s)
            chars += b < 0x80 || ((b & 0xC0) == 0xC0 && b != 0xCC && b != 0xCD);
        return chars * node.size * 0.5f;
    }
    std::size_t measured = 0;
};

// True when `shown`, a prefix of `text`, stops at the end of the text or just before a byte that
// starts a character, so no character is split.
bool whole_characters(std::string_view text, std::string_view shown) {
    return shown.size() == text.size() || (static_cast<unsigned char>(text[shown.size()]) & 0xC0) != 0x80;
}

// A one-line text 100 px wide (20 characters at size 10, the mark one):
// whatever follows, it shows what fits and measures little more than that.
TEST(Layout, OneLineCutShowsWhatFitsAndMeasuresLittleMore) {
    // This measurer counts the flag's two lead bytes as two characters, so one flag is 10 px.
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // one unit of 8 bytes
    struct Case {
        const char* name;
        std::string text;
        std::string_view shown;  // empty: checked by `check` below
        bool cut;
    };
    const Case cases[] = {
        {"fits", "abcdefghijabcdefghij", "abcdefghijabcdefghij", false},
        {"a megabyte word", testing::repeat_text("abcdefghij", 1 << 20), "abcdefghijabcdefghi", true},
        {"a newline ends the line", "ab\ncd", "ab", true},
        {"blanks before the mark are dropped", "abcdefghijklmnopq   rstuvwxyz", "abcdefghijklmnopq", true},
        {"flags are never split", testing::repeat_text(flag, 1 << 20), {}, true},
        {"a megabyte of marks on one letter", "a" + testing::repeat_text("\xCC\x81", 1 << 20), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHalfWidth measurer;
        // 100 px at size 10 is 20 characters; the ellipsis mark, a three-byte character with one
        // lead byte, counts as one, so a cut line shows at most 19.
        El row = K::row({El(text(c.text).size(10).ellipsis())}).width(100);
        Laid laid = layout(*row.node(), Size{900, 600}, measurer);
        const Laid& name = at(laid, {0});
        ASSERT_EQ(name.lines.size(), 1u);
        EXPECT_EQ(name.ellipsis, c.cut);
        EXPECT_LE(name.rect.w, 100);
        EXPECT_EQ(name.rect.h, 13);
        const std::string_view shown = name.lines[0];
        // Cases whose `shown` is left empty are checked only by the rules below.
        if (!c.shown.empty()) {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_TRUE(whole_characters(c.text, shown));
        // `rfind(flag, 0) == 0` tests that the text starts with a flag; a line of whole flags is a
        // multiple of its 8 bytes.
        if (c.text.rfind(flag, 0) == 0) {
            EXPECT_EQ(shown.size() % flag.size(), 0u);
        }
        // However long the text, a megabyte here, the bytes measured stay near the scan limit.
        EXPECT_LT(measurer.measured, 2 * ONE_LINE_SCAN_BYTES + 1024);
    }
}

// The name yields: a badge and a status after it keep their room, and the
// name takes what they leave.
TEST(Layout, ACutTextInARowTakesTheRoomItsSiblingsLeave) {
    HalfWidth measurer;
    // Of the 100 px, 20 and 30 go to the fixed boxes, leaving the cut text 50 from x 20; the last
    // box starts at 70.
    El row = K::row({box(20, 10), El(text(testing::repeat_text("abcdefghij", 1000)).size(10).ellipsis()), box(30, 10)}).width(100);
    Laid laid = layout(*row.node(), Size{900, 600}, measurer);
    EXPECT_EQ(at(laid, {1}).rect.x, 20);
    EXPECT_LE(at(laid, {1}).rect.w, 50);
    EXPECT_EQ(at(laid, {2}).rect.x, 70);
    EXPECT_EQ(at(laid, {2}).rect.w, 30);
}

// Held to three lines 100 px wide: a short text as it is, a text of a
// megabyte of words in three lines, the last cut, measuring only its start.
TEST(Layout, MaxLinesHoldsAWrappedTextToItsLines) {
    // Each case gives the lines kept and whether the last is cut; at 100 px wide and size 10 a
    // line holds 20 characters.
    struct Case {
        const char* name;
        std::string text;
        std::size_t lines;
        bool cut;
    };
    const Case cases[] = {
        {"two lines", "abcdefghij klmnopqrst uvwxy", 2, false},
        {"a megabyte of words", testing::repeat_text("lorem ipsum dolor sit amet ", 1 << 20), 3, true},
        {"a megabyte word", testing::repeat_text("abcdefghij", 1 << 20), 3, true},
        {"many short lines", testing::repeat_text("ab\n", 4096), 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHalfWidth measurer;
        // "abcdefghij klmnopqrst" is 21 characters, so the first case breaks after "abcdefghij"
        // and fits in two lines uncut.
        El column = K::column({El(text(c.text).size(10).max_lines(3))}).width(100);
        Laid laid = layout(*column.node(), Size{900, 600}, measurer);
        const Laid& t = at(laid, {0});
        ASSERT_EQ(t.lines.size(), c.lines);
        EXPECT_EQ(t.ellipsis, c.cut);
        // Each kept line is 13 px tall at size 10.
        EXPECT_FLOAT_EQ(t.rect.h, 13.0f * static_cast<float>(c.lines));
        // The mark adds 5 px to a cut last line, and even so the line stays within 100.
        EXPECT_LE(t.lines.width(c.lines - 1) + (c.cut ? 5 : 0), 100);
        // Three lines measured a few times each must stay below this bound, whatever the text's
        // length.
        EXPECT_LT(measurer.measured, 8 * 3 * LINE_SCAN_BYTES);
    }
}

}  // namespace
}  // namespace kestrune::ui::kit
