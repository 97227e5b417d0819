// Text in any script: every character drawn has a glyph baked into the face
// that draws it (never ImGui's "?"), weights the font lacks map to the
// nearest face, and the atlas stays within its budget.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/kit/harness.hpp"

namespace kestrune::ui::kit {
namespace {

using K = Kit<int>;
using El = Element<int>;

// The characters ImGui looks up when it draws `text`, decoded as it decodes.
std::vector<unsigned> drawn_chars(std::string_view text) {
    std::vector<unsigned> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned c = 0;
        int len = ImTextCharFromUtf8(&c, p, end);
        if (len <= 0)
            break;
        p += len;
        out.push_back(c);
    }
    return out;
}

El line(const std::string& s, float size, FontWeight weight, FontFamily family = FontFamily::Sans) {
    return El(text(s).size(size).weight(weight).family(family).no_wrap());
}

TEST(Text, EveryScriptIsBakedWhereItIsDrawn) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"latin", "Fonctionnalit\xc3\xa9s \xc5\x93uvre \xc3\x9f"},
        {"cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80"},
        {"greek", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1"},
        {"chinese", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"},
        {"japanese", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf \xe3\x82\xab\xe3\x82\xbf"},
        {"korean", "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94"},
        {"symbols", "\xe2\x98\x85 \xe2\x86\x92 \xe2\x88\x9e \xe2\x99\xa5 \xe2\x9c\x93 \xe2\x9a\x94 \xc2\xa9"},
        {"bmp emoji", "\xe2\x98\xba \xe2\x9d\xa4 \xe2\x9c\x88 \xe2\x98\x80"},
    };
    const std::pair<FontWeight, FontFamily> looks[] = {{FontWeight::Regular, FontFamily::Sans},
                                                       {FontWeight::Bold, FontFamily::Sans},
                                                       {FontWeight::Regular, FontFamily::Mono},
                                                       {FontWeight::Semibold, FontFamily::Emoji}};
    std::vector<El> lines;
    for (const auto& c : cases) {
        for (auto [weight, family] : looks)
            lines.push_back(line(c.text, 13, weight, family));
    }
    Harness<int> h(900, 600, [&] { return K::column(lines); });
    h.render();

    for (const auto& c : cases) {
        for (auto [weight, family] : looks) {
            SCOPED_TRACE(std::string(c.name) + " weight " + std::to_string(static_cast<int>(weight)));
            El probe = line(c.text, 13, weight, family);
            ImFont* font = font_for(h.core().canvas(), *probe.node());
            for (unsigned ch : drawn_chars(c.text)) {
                ASSERT_LE(ch, 0xFFFFu);
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr) << std::hex << ch;
                EXPECT_NE(ch, static_cast<unsigned>('?'));
            }
        }
    }
}

TEST(Text, TheAtlasKeepsWhatIsOnScreenAndStaysWithinItsBudget) {
    // Pages of distinct Hangul syllables at 60 px: a few pages fill the
    // budget for characters baked on demand.
    const float size = 60;
    const int per_line = 10, lines = 10, pages = 4;
    auto page_text = [&](int page, int line) {
        std::string s;
        for (int i = 0; i < per_line; ++i) {
            unsigned c = 0xAC00 + static_cast<unsigned>((page * lines + line) * per_line + i);
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    int page = 0;
    Harness<int> h(640, 800, [&] {
        std::vector<El> column;
        for (int line = 0; line < lines; ++line)
            column.push_back(El(text(page_text(page, line)).size(size).no_wrap()));
        return K::column(std::move(column));
    });
    const double side = size + 2;
    const auto budget = static_cast<std::size_t>(Canvas::EXTRA_GLYPH_AREA / (side * side));
    const std::size_t page_glyphs = static_cast<std::size_t>(per_line * lines);
    ASSERT_GT(page_glyphs * pages, budget + page_glyphs);  // the pages do overflow it

    for (page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        h.render();
        ImFont* font = font_for(h.core().canvas(), *El(text("").size(size)).node());
        for (int line = 0; line < lines; ++line) {
            for (unsigned ch : drawn_chars(page_text(page, line)))
                ASSERT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr) << std::hex << ch;
        }
        EXPECT_LE(h.core().canvas().stats().extra_glyphs, budget + page_glyphs);
    }
}

// The software renderer copies each glyph from the atlas by whole pixels: a
// glyph whose atlas rows or columns come out one short is squeezed into its
// box and loses a row or column of ink (the top bar of an "E"). Across many
// faces, and so many places in the atlas, every glyph's ink spans exactly the
// bitmap the font baked, inside the label's box. The letters have straight
// outer strokes, so every edge row and column of their bitmaps holds ink; a
// "T" reaches left of its origin and an "L" right of its advance.
TEST(Text, EveryGlyphIsDrawnWholeInsideItsLabel) {
    const std::string letters = "EHTILF";
    std::vector<float> sizes;
    for (float size = 9; size <= 20; size += 0.5f)
        sizes.push_back(size);
    Harness<int> h(900, 600, [&] {
        std::vector<El> rows;
        for (float size : sizes) {
            std::vector<El> row;
            for (char c : letters)
                row.push_back(El(text(std::string(1, c)).size(size).no_wrap()));
            rows.push_back(K::row(std::move(row)).spacing(6));
        }
        return K::column(std::move(rows)).spacing(2).padding(4);
    });
    h.render();
    h.render();

    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ImFont* font = font_for(h.core().canvas(), *El(text("").size(sizes[i])).node());
        ASSERT_FLOAT_EQ(font->FontSize, sizes[i]);
        for (std::size_t j = 0; j < letters.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << "'" << letters[j] << "' at " << sizes[i] << " px");
            const DrawnItem& item = h.core().drawn().at(1 + i * (letters.size() + 1) + 1 + j);
            ASSERT_EQ(item.text, std::string(1, letters[j]));
            const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(letters[j]));
            // The ink's bounds, looked for a few pixels around the label.
            const int x0 = static_cast<int>(item.rect.x) - 3, y0 = static_cast<int>(item.rect.y) - 3;
            const int x1 = static_cast<int>(item.rect.x + item.rect.w) + 3;
            const int y1 = static_cast<int>(item.rect.y + item.rect.h) + 3;
            int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (h.pixel(x, y)[0] > 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            EXPECT_EQ(right - left + 1, static_cast<int>(glyph->X1 - glyph->X0));
            EXPECT_EQ(bottom - top + 1, static_cast<int>(glyph->Y1 - glyph->Y0));
            EXPECT_GE(left, item.rect.x);
            EXPECT_LE(right + 1, item.rect.x + item.rect.w);
            EXPECT_GE(top, item.rect.y);
            EXPECT_LE(bottom + 1, item.rect.y + item.rect.h);
        }
    }
}

TEST(Text, MediumDrawsRegularAndSemiboldDrawsBold) {
    Harness<int> h(100, 100, [] { return El(space()); });
    h.render();
    Canvas& c = h.core().canvas();
    // Faces are baked when first asked for.
    for (FontWeight weight : {FontWeight::Regular, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold})
        c.font(13, weight);
    c.rebuild_fonts_if_needed();
    EXPECT_FLOAT_EQ(c.font(13, FontWeight::Bold)->FontSize, 13);
    EXPECT_EQ(c.font(13, FontWeight::Medium), c.font(13, FontWeight::Regular));
    EXPECT_EQ(c.font(13, FontWeight::Semibold), c.font(13, FontWeight::Bold));
    EXPECT_NE(c.font(13, FontWeight::Regular), c.font(13, FontWeight::Bold));
}

}  // namespace
}  // namespace kestrune::ui::kit
