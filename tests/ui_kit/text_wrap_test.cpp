// Wrapping: the same lines as the plain greedy algorithm, at a cost linear in
// the text, kept until the text, font or widths change, and only the lines
// in view drawn.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "strings/text_clusters.hpp"
#include "support/memory_probe.hpp"
#include "support/repeat_text.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/layout.hpp"
#include "ui/runtime/cluster_glyphs.hpp"

namespace kestrune::ui::kit {
namespace {

// Widths by character, so that breaks fall inside words and between units of
// different widths: ASCII by letter, two-byte characters 7, CJK and the rest
// of the basic plane 12, anything beyond it (an emoji's parts) 14. With
// `ink`, a text ending in "f" or "j" reaches 1.5 px past its advance (as the
// real measurer adds the ink of a line's last glyph), so widths do not
// quite add up.
class Measurer : public TextMeasurer {
  public:
    explicit Measurer(bool ink = false, std::optional<std::uint64_t> name = std::nullopt) : ink_(ink), name_(name) {}

    float text_width(const Node& node, std::string_view s) override {
        ++calls;
        bytes += s.size();
        float w = 0;
        for (std::size_t i = 0; i < s.size();) {
            const auto b = static_cast<unsigned char>(s[i]);
            std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (b < 0x80)
                w += b == ' ' ? 4.0f : b == 'i' || b == 'l' ? 3.0f : b == 'm' || b == 'W' ? 11.0f : 8.0f;
            else
                w += len == 2 ? 7.0f : len == 3 ? 12.0f : 14.0f;
            i += len;
        }
        if (ink_ && !s.empty() && (s.back() == 'f' || s.back() == 'j'))
            w += 1.5f;
        return w * node.size / 16.0f;
    }
    std::optional<std::uint64_t> widths_name(const Node&) const override { return name_; }

    std::size_t calls = 0;
    std::size_t bytes = 0;

  private:
    bool ink_;
    std::optional<std::uint64_t> name_;
};

// A name no other test's measurer has: the kept lines are the process's.
std::uint64_t fresh_name() {
    static std::atomic<std::uint64_t> next{1000};
    return ++next;
}

// The greedy wrap as it was first written (it measured the rest of a long
// word once per line): the lines every other wrap must give.
std::vector<std::string_view> reference_wrap(const Node& node, float max_width, TextMeasurer& measurer) {
    std::vector<std::string_view> lines;
    std::string_view all = node.text;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = all.find('\n', start);
        std::string_view para = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        if (!std::isfinite(max_width) || measurer.text_width(node, para) <= max_width) {
            lines.push_back(para);
        } else {
            const float space_w = measurer.text_width(node, " ");
            std::size_t pos = 0;
            while (pos < para.size()) {
                float line_w = 0;
                std::size_t end = pos;
                std::size_t fit = pos;
                while (end <= para.size()) {
                    std::size_t next = para.find(' ', end);
                    if (next == std::string_view::npos)
                        next = para.size();
                    float add = measurer.text_width(node, para.substr(end, next - end)) + (end == pos ? 0 : space_w);
                    if (line_w + add > max_width)
                        break;
                    line_w += add;
                    fit = next;
                    end = next + 1;
                }
                if (fit == pos) {
                    std::size_t cut = pos;
                    float cut_w = 0;
                    while (cut < para.size() && para[cut] != ' ') {
                        std::size_t j = cut + next_text_cluster(para, cut).length;
                        float cw = measurer.text_width(node, para.substr(cut, j - cut));
                        if (cut_w + cw > max_width && cut > pos)
                            break;
                        cut_w += cw;
                        cut = j;
                    }
                    fit = cut;
                }
                lines.push_back(para.substr(pos, fit - pos));
                pos = fit;
                while (pos < para.size() && para[pos] == ' ')
                    ++pos;
            }
            if (para.empty())
                lines.push_back(para);
        }
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

Node text_node(std::string text, float size = 16) {
    Node n(Kind::Text);
    n.text = std::move(text);
    n.size = size;
    return n;
}

TEST(TextWrap, BreaksWhereTheGreedyWrapBreaks) {
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";               // thumbs up, medium skin tone
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                // FR
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
    const std::vector<std::string> texts = {
        "",
        "gg",
        "again tonight?",
        "did you see the new map? the spawn is huge and there is a parkour bit behind the castle",
        "  two blanks first, and three after   ",
        "words   with    runs     of blanks",
        "a\nb\r\nc\n\n\nlast line\n",
        "Привет, как дела? Всё хорошо, спасибо",
        "Γειά σου! 今日はどう？今日はどうですか、元気ですか",
        "naïve café déjà vu, übermäßig große Straße",
        "ok " + thumb + thumb + thumb + thumb + thumb + " and " + flag + flag + flag + " " + family + family,
        thumb + thumb + thumb + thumb + thumb + thumb + thumb + thumb,
        "supercalifragilisticexpialidocious",
        "before supercalifragilisticexpialidociousandmoreandmore after",
        "stuff stuff stuff stuff stuff stuff stuff stuff",
        "iiii mmmm iiii mmmm WWWW llll",
        "ends in f and j: staff jjjj fff",
        testing::repeat_text("abcdefghij", 700),
        testing::repeat_text("mot ", 700),
        testing::repeat_text("今日は", 300),
        "tail " + testing::repeat_text("x", 300) + " " + testing::repeat_text("y", 5) + "\n" +
            testing::repeat_text("z", 90) + " ",
    };
    const float widths[] = {0, 1, 7.5f, 16, 40, 64, 100, 160, 333, 1000, UNBOUNDED};
    for (bool ink : {false, true}) {
        Measurer m(ink);
        for (const auto& t : texts) {
            for (float size : {16.0f, 13.0f}) {
                const Node n = text_node(t, size);
                for (float w : widths) {
                    const auto expected = reference_wrap(n, w, m);
                    EXPECT_EQ(wrap_text(n, w, m), expected) << "ink " << ink << ", width " << w << ": " << t;
                    // Laid out, the lines are the same and each as wide as it measures.
                    auto wrapped = wrapped_text(n, w, UNBOUNDED, m);
                    TextLines lines(wrapped, n.text);
                    ASSERT_EQ(lines.size(), expected.size()) << t;
                    float widest = 0;
                    for (std::size_t i = 0; i < lines.size(); ++i) {
                        EXPECT_EQ(lines[i], expected[i]);
                        EXPECT_FLOAT_EQ(lines.width(i), m.text_width(n, expected[i]));
                        widest = std::max(widest, lines.width(i));
                    }
                    EXPECT_FLOAT_EQ(wrapped->widest, widest);
                }
            }
        }
    }
}

TEST(TextWrap, MeasuringGrowsInLineWithTheText) {
    struct Case {
        const char* name;
        std::string_view unit;  // repeated to the size
    };
    const Case cases[] = {
        {"one word", "abcdefghij"},    {"words and blanks", "gg wp ok "},
        {"one word of CJK", "今日は"}, {"one word of emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"a blank run", "         a"},
    };
    struct Load {
        std::size_t bytes;
        float width;
    };
    // A unit a line at 1 px; about 40 bytes a line at 300 px.
    const Load sizes[] = {{1 << 10, 1}, {1 << 10, 300}, {64 << 10, 1}, {64 << 10, 300}, {1 << 20, 300}};
    for (const auto& c : cases) {
        for (const auto& size : sizes) {
            const Node n = text_node(testing::repeat_text(c.unit, size.bytes));
            Measurer m;
            const auto lines = wrap_text(n, size.width, m);
            ASSERT_FALSE(lines.empty());
            // Each byte measured a few times at most (the paragraph, its
            // word, its unit), whatever the size.
            EXPECT_LE(m.bytes, 4 * n.text.size()) << c.name << ", " << size.bytes << " bytes at " << size.width;
            EXPECT_LE(m.calls, 3 * n.text.size() + 8) << c.name << ", " << size.bytes << " bytes at " << size.width;
            if (size.bytes < (1 << 20)) {
                m.bytes = 0;
                wrapped_text(n, size.width, UNBOUNDED, m);  // and each line's width
                EXPECT_LE(m.bytes, 5 * n.text.size()) << c.name << ", " << size.bytes << " bytes at " << size.width;
            }
        }
    }
}

TEST(TextWrap, LinesAreKeptUntilTheTextFontOrWidthsChange) {
    const std::uint64_t name = fresh_name();
    const std::string message = testing::repeat_text("keep me wrapped ", 4000);
    Measurer m(false, name);
    auto first = wrapped_text(text_node(message), 300, UNBOUNDED, m);
    ASSERT_GT(m.calls, 0u);

    struct Case {
        const char* what;
        std::function<void(Node&, float&, Measurer&)> change;
        bool measured;
    };
    const Case cases[] = {
        {"the same text in a node of its own", [](Node&, float&, Measurer&) {}, false},
        {"one character changed", [](Node& n, float&, Measurer&) { n.text[n.text.size() / 2] = 'X'; }, true},
        {"one character more", [](Node& n, float&, Measurer&) { n.text += "!"; }, true},
        {"another width", [](Node&, float& w, Measurer&) { w = 301; }, true},
        {"another size", [](Node& n, float&, Measurer&) { n.size = 17; }, true},
        {"bold", [](Node& n, float&, Measurer&) { n.weight = FontWeight::Bold; }, true},
        {"mono", [](Node& n, float&, Measurer&) { n.family = FontFamily::Mono; }, true},
        {"other widths (a glyph was baked)", [](Node&, float&, Measurer& m) { m = Measurer(false, fresh_name()); },
         true},
        {"a measurer that names no widths", [](Node&, float&, Measurer& m) { m = Measurer(false); }, true},
    };
    for (const auto& c : cases) {
        Node n = text_node(message);
        float width = 300;
        Measurer other(false, name);
        c.change(n, width, other);
        auto again = wrapped_text(n, width, UNBOUNDED, other);
        EXPECT_EQ(other.calls > 0, c.measured) << c.what;
        if (!c.measured) {
            EXPECT_EQ(again, first) << c.what;
        }
    }
}

// The canvas's own widths, counted.
class CountingMeasurer : public TextMeasurer {
  public:
    explicit CountingMeasurer(Frame& frame) : real_(frame) {}
    float text_width(const Node& node, std::string_view s) override {
        ++calls;
        return real_.text_width(node, s);
    }
    std::optional<std::uint64_t> widths_name(const Node& node) const override { return real_.widths_name(node); }

    std::size_t calls = 0;

  private:
    FrameMeasurer real_;
};

// A page that bakes a face of its own (a title's size) must not cost the
// wrap of a long message in another face again; a character baked into the
// message's face must, and widths measured with a stand-in face (the
// message's is not baked yet) are never kept.
TEST(TextWrap, OnlyABuildThatChangesTheTextsFaceMeasuresItAgain) {
    using K = Kit<int>;
    using El = Element<int>;
    bool title = false;
    Harness<int> h(500, 400, [&] {
        std::vector<El> items{El(text("chat").size(14))};
        if (title)
            items.push_back(El(text("Home").size(40)));
        return K::column(std::move(items));
    });
    h.render();
    Canvas& canvas = h.core().canvas();
    CountingMeasurer m(canvas);
    const Node message = text_node(testing::repeat_text("a rather long message ", 20'000), 14);
    auto measured = [&](const Node& n) {
        m.calls = 0;
        return std::pair{wrapped_text(n, 300, UNBOUNDED, m), m.calls > 0};
    };
    auto [first, measured_first] = measured(message);
    ASSERT_TRUE(measured_first);
    ASSERT_GT(first->lines.size(), 100u);

    const auto builds = canvas.stats().atlas_builds;
    title = true;
    h.render();
    ASSERT_GT(canvas.stats().atlas_builds, builds);
    auto [kept, measured_again] = measured(message);
    EXPECT_FALSE(measured_again) << "a face of another size was baked";
    EXPECT_EQ(kept, first);

    canvas.want_glyph(14, FontWeight::Regular, 0x0416);  // a Cyrillic letter, beyond the base ranges
    ASSERT_TRUE(canvas.rebuild_fonts_if_needed());
    EXPECT_TRUE(measured(message).second) << "a character was baked into the message's face";

    Node unbaked = message;
    unbaked.size = 23;
    EXPECT_TRUE(measured(unbaked).second);
    EXPECT_TRUE(measured(unbaked).second) << "widths of the nearest face were kept";
}

TEST(TextWrap, TheLeastRecentlyLaidOutAreForgotten) {
    const std::uint64_t name = fresh_name();
    Measurer m(false, name);
    auto measured = [&](const std::string& text) {
        m.calls = 0;
        wrapped_text(text_node(text), 200, UNBOUNDED, m);
        return m.calls > 0;
    };
    measured("laid out every frame");
    measured("laid out once");
    for (std::size_t i = 0; i < KEPT_TEXTS; ++i) {
        measured("filler " + std::to_string(i));
        if (i % 100 == 0) {
            EXPECT_FALSE(measured("laid out every frame"));
        }
    }
    EXPECT_FALSE(measured("laid out every frame"));
    EXPECT_TRUE(measured("laid out once"));

    // Bytes are bounded too, for texts no longer on screen: a few dozen
    // texts of a megabyte, each laid out in a pass of its own, push out the
    // first.
    const std::string big = testing::repeat_text("0123456789abcde\n", 1 << 20);
    measured(big);
    EXPECT_FALSE(measured(big));
    for (int i = 0; i < 60; ++i) {
        next_text_pass();
        measured(big + std::to_string(i));
    }
    EXPECT_TRUE(measured(big));
}

// A message of any size the connection takes is wrapped once: laid out on
// every frame, it is measured on the first only, and wrapping it takes a
// bounded amount of memory beyond its lines.
TEST(TextWrap, ATextOfAnySizeIsWrappedOnceAndCostsItsLines) {
    // Only the memory part needs the peak reset; the call counts run anyway.
    const bool measured = testing::reset_peak_resident();
    constexpr std::size_t MiB = 1 << 20;
    const std::string acute = "\xCC\x81", keycap = "\xE2\x83\xA3", joined = "\xE2\x80\x8D\xF0\x9F\x98\x80";
    struct Case {
        const char* name;
        std::string base;
        std::string unit;  // repeated to the size after the base
        std::size_t bytes;
    };
    const Case cases[] = {
        {"a word of 1 MiB", "", "abcdefghijklmnopqrstuvwxyz", MiB},
        {"a word of 16,776,900 bytes", "", "abcdefghijklmnopqrstuvwxyz", 16'776'900},
        {"16 MiB of words", "", "lorem ipsum dolor sit amet ", 16 * MiB},
        {"a word of 8 MiB of CJK", "", "今日は", 8 * MiB},
        {"a letter under 1 MiB of accents", "a", acute, MiB},
        {"a letter under 16 MiB of accents", "a", acute, 16 * MiB},
        {"a digit under 4 MiB of keycaps", "1", keycap, 4 * MiB},
        {"an emoji joined to 4 MiB of emoji", "\xF0\x9F\x98\x80", joined, 4 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = c.base;
        message.reserve(c.bytes + c.unit.size());
        while (message.size() + c.unit.size() <= c.bytes)
            message += c.unit;
        const Node n = text_node(std::move(message), 14);
        Measurer m(false, fresh_name());
        if (measured) {
            ASSERT_TRUE(testing::reset_peak_resident());
        }
        const std::int64_t before = testing::resident_bytes();
        auto first = wrapped_text(n, 300, UNBOUNDED, m);
        const std::int64_t taken = testing::peak_resident_bytes() - before;
        const std::int64_t lines = static_cast<std::int64_t>(first->lines.capacity() * sizeof(WrappedText::Line));
        // Its lines, and a little more: nothing held per character.
        if (measured) {
            EXPECT_LT(taken, 2 * lines + static_cast<std::int64_t>(16 * MiB));
        }
        ASSERT_GT(m.calls, 0u);
        for (int frame = 0; frame < 10; ++frame) {
            next_text_pass();
            m.calls = 0;
            EXPECT_EQ(wrapped_text(n, 300, UNBOUNDED, m), first);
            EXPECT_EQ(m.calls, 0u) << "frame " << frame;
        }
    }
    if (!measured)
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory: the memory each wrap takes "
                        "was not checked (its call counts were)";
}

// Texts on screen keep their lines however many bytes those hold together:
// six messages of 4 MiB of short lines (each stopping at MAX_TEXT_LINES)
// hold more than the store's bound, and are still measured once; once off
// screen, they are the first pushed out.
TEST(TextWrap, TextsOnScreenAreKeptWhateverTheirBytes) {
    const std::uint64_t name = fresh_name();
    std::vector<Node> messages;
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f'})
        messages.push_back(text_node(testing::repeat_text(std::string(1, c) + "\n", 4 << 20)));
    Measurer m(false, name);
    std::size_t bytes = 0;
    for (const Node& n : messages) {
        auto w = wrapped_text(n, 300, UNBOUNDED, m);
        ASSERT_EQ(w->lines.size(), MAX_TEXT_LINES);
        EXPECT_TRUE(w->more);
        EXPECT_EQ(TextLines(w, n.text)[MAX_TEXT_LINES - 1], std::string(1, n.text[0]));
        bytes += w->lines.capacity() * sizeof(WrappedText::Line);
    }
    ASSERT_GT(bytes, KEPT_TEXT_BYTES);
    for (int frame = 0; frame < 10; ++frame) {
        next_text_pass();
        m.calls = 0;
        for (const Node& n : messages)
            wrapped_text(n, 300, UNBOUNDED, m);
        EXPECT_EQ(m.calls, 0u) << "frame " << frame;
    }
    // Another page: the messages are no longer laid out.
    for (std::uint64_t pass = 0; pass < KEPT_PASSES; ++pass)
        next_text_pass();
    wrapped_text(text_node("another page"), 300, UNBOUNDED, m);
    m.calls = 0;
    wrapped_text(messages.front(), 300, UNBOUNDED, m);
    EXPECT_GT(m.calls, 0u);
}

TEST(TextWrap, OnlyTheLinesInViewAreDrawn) {
    using K = Kit<int>;
    using El = Element<int>;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a word of a megabyte", testing::repeat_text("abcdefghij", 1 << 20)},
        {"a megabyte of words", testing::repeat_text("gg wp ok ", 1 << 20)},
    };
    for (const auto& c : cases) {
        Harness<int> h(500, 400, [&] {
            return K::scrollable(El(text(c.text).size(14).width(FILL))).width(FILL).height(FILL).key("long-text");
        });
        h.render();
        const DrawnItem* shown = h.find_text(c.text);
        ASSERT_NE(shown, nullptr) << c.name;
        EXPECT_GT(shown->lines, 10'000) << c.name;
        // A screenful of glyphs: four vertices each, about 30 lines of 60.
        const int first_vertices = ImGui::GetDrawData()->TotalVtxCount;
        EXPECT_GT(first_vertices, 1000) << c.name;
        EXPECT_LT(first_vertices, 40'000) << c.name;
        // Far down the text, the same.
        h.scroll_at(250, 200, -5000);
        EXPECT_LT(h.find_text(c.text)->full.y, -1000) << c.name;
        EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 1000) << c.name;
        EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, 40'000) << c.name;
    }
}

// A cluster draws its base and first marks, however many follow: one of
// 4 MiB draws exactly what one of MAX_CLUSTER_MARKS marks draws, while its
// whole text stays the element's (for copying and for tests).
TEST(TextWrap, AClusterOfMegabytesDrawsAsAShortOne) {
    using El = Element<int>;
    struct Case {
        const char* name;
        std::string base;
        std::string mark;
    };
    const Case cases[] = {
        {"a letter under acute accents", "a", "\xCC\x81"},
        {"a digit under keycaps (one unit)", "1", "\xE2\x83\xA3"},
        {"an emoji joined to emoji (one unit)", "\xF0\x9F\x98\x80", "\xE2\x80\x8D\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string capped = c.base + testing::repeat_text(c.mark, MAX_CLUSTER_MARKS * c.mark.size());
        const std::string huge = c.base + testing::repeat_text(c.mark, (4u << 20) - c.base.size());
        std::string shown = "says " + huge + " and more";
        int vertices[2] = {0, 0}, lines[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string t = i == 0 ? "says " + capped + " and more" : shown;
            Harness<int> h(500, 200, [&] { return El(text(t).size(14)); });
            h.render();
            const DrawnItem* item = h.find_text(t);
            ASSERT_NE(item, nullptr);
            lines[i] = item->lines;
            vertices[i] = ImGui::GetDrawData()->TotalVtxCount;
            EXPECT_LT(h.core().canvas().stats().stand_ins, 8u);
        }
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_LE(lines[1], 2);
        EXPECT_EQ(vertices[1], vertices[0]);
        EXPECT_LT(vertices[1], 4 * 64 * 4);
    }
}

// What is left out of a cluster, and only that.
TEST(TextWrap, ClusterMarksPastTheFirstAreLeftOut) {
    const std::string acute = "\xCC\x81";
    const std::string thirty = testing::repeat_text(acute, MAX_CLUSTER_MARKS * acute.size());
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", "gg wp, naïve café 今日は", "gg wp, naïve café 今日は"},
        {"emoji sequences", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
         "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        {"as many marks as drawn", "a" + thirty + "b", "a" + thirty + "b"},
        {"one more", "a" + thirty + acute + "b", "a" + thirty + "b"},
        {"two clusters, each cut", "x" + thirty + thirty + " y" + thirty + acute, "x" + thirty + " y" + thirty},
        {"marks with no base", thirty + acute + acute, thirty},
        {"an invalid byte starts a cluster", "a" + thirty + "\xFF" + acute, "a" + thirty + "\xFF" + acute},
    };
    for (const auto& c : cases) {
        std::string storage;
        EXPECT_EQ(cap_cluster_marks(c.text, storage), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace kestrune::ui::kit
