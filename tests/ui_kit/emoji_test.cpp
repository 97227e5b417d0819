// Every character a player can type: units ImGui cannot hold (emoji beyond
// U+FFFF, sequences, flags, invalid bytes) reach the atlas through stand-ins,
// are measured as drawn, and come back out of a text field byte for byte.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>
#include <vector>

#include "strings/text_clusters.hpp"
#include "ui/kit/harness.hpp"
#include "ui/runtime/cluster_glyphs.hpp"

namespace kestrune::ui::kit {
namespace {

using Msg = std::string;
using K = Kit<Msg>;
using El = Element<Msg>;

const std::string GRIN = "\xF0\x9F\x98\x80";                        // U+1F600
const std::string THUMB_TONE = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, medium skin
const std::string FLAG_FR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";     // regional F, R
const std::string FAMILY = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string VS16 = "\xEF\xB8\x8F";
// A skin tone after a face that takes none: no one glyph, so its two parts.
const std::string GRIN_TONE = GRIN + "\xF0\x9F\x8F\xBD";

std::vector<unsigned> imgui_chars(std::string_view shown) {
    std::vector<unsigned> out;
    for (const char* p = shown.data(); p < shown.data() + shown.size();) {
        unsigned c = 0;
        p += ImTextCharFromUtf8(&c, p, shown.data() + shown.size());
        out.push_back(c);
    }
    return out;
}

TEST(Emoji, EachStringReachesTheAtlasWithAGlyphPerUnitAndNoFalseReplacement) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t glyphs;        // what ImGui draws
        std::size_t colour;        // of them, emoji in their own colours
        std::size_t replacements;  // units no font has
    };
    const Case cases[] = {
        {"plain", "Salut \xC3\xA0 tous", 12, 0, 0},
        {"grinning face", GRIN, 1, 1, 0},
        {"skin tone sequence", THUMB_TONE, 1, 1, 0},
        {"flag", FLAG_FR, 1, 1, 0},
        {"zwj family", FAMILY, 1, 1, 0},
        {"text around them", "hi " + GRIN + THUMB_TONE + " ok " + FLAG_FR, 10, 3, 0},
        {"no sequence glyph: its parts", GRIN_TONE, 1, 1, 0},
        {"emoji of the basic plane", "\xE2\x9A\xA1 \xE2\x9D\xA4" + VS16, 3, 2, 0},
        {"lone variation selector", VS16 + "a", 2, 0, 0},
        {"invalid bytes from the network", "a\xFF\xC3(", 4, 0, 2},
        {"beyond the plane, not an emoji", "\xF0\x9D\x90\x80", 1, 0, 0},  // mathematical bold A
    };
    const float size = 16;
    std::vector<El> lines;
    for (const auto& c : cases)
        lines.push_back(El(text(c.text).size(size).no_wrap()));
    Harness<Msg> h(900, 400, [&] { return K::column(lines); });
    h.render();
    Canvas& canvas = h.core().canvas();
    ImFont* font = font_for(canvas, *El(text("").size(size)).node());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string storage;
        const std::string shown(canvas.to_imgui_text(c.text, storage));
        std::size_t colour = 0, replacements = 0;
        const auto chars = imgui_chars(shown);
        EXPECT_EQ(chars.size(), c.glyphs);
        for (unsigned ch : chars) {
            ASSERT_NE(ch, 0xFFFDu) << "ImGui must never be handed a character it cannot hold";
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(ch));
            ASSERT_NE(g, nullptr) << std::hex << ch;
            colour += g->Colored;
        }
        // The units behind the stand-ins, drawn as the atlas drew them.
        for (std::size_t pos = 0; pos < c.text.size();) {
            TextCluster unit = next_text_cluster(c.text, pos);
            if (!unit.plain)
                replacements +=
                    render_cluster(c.text.substr(pos, unit.length), size, font_chain(FontWeight::Regular)).replacement;
            pos += unit.length;
        }
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(replacements, c.replacements);
        // Back out exactly, invalid bytes included.
        EXPECT_EQ(canvas.from_imgui_text(shown), c.text);
    }
    // A lone selector takes no room.
    FrameMeasurer m(canvas);
    const El probe(text("").size(size));
    EXPECT_FLOAT_EQ(m.text_width(*probe.node(), VS16 + "a"), m.text_width(*probe.node(), "a"));
}

TEST(Emoji, MeasuredAsDrawnAndNeverSplitByWrapping) {
    const float size = 16;
    const std::string row = THUMB_TONE + THUMB_TONE + THUMB_TONE + THUMB_TONE + THUMB_TONE + THUMB_TONE;
    const El probe(text(row).size(size));
    {
        Harness<Msg> h(400, 200, [&] { return El(text(row).size(size).no_wrap()); });
        h.render();
        Canvas& canvas = h.core().canvas();
        FrameMeasurer m(canvas);
        std::string storage;
        const std::string shown(canvas.to_imgui_text(THUMB_TONE, storage));
        const ImFontGlyph* g =
            font_for(canvas, *probe.node())->FindGlyphNoFallback(static_cast<ImWchar>(imgui_chars(shown)[0]));
        ASSERT_NE(g, nullptr);
        const float one = m.text_width(*probe.node(), THUMB_TONE);
        EXPECT_GT(g->AdvanceX, size * 0.8f);  // an emoji's width, not a mark's
        EXPECT_NEAR(one, g->AdvanceX, 1.0f);
        EXPECT_NEAR(m.text_width(*probe.node(), THUMB_TONE + THUMB_TONE), 2 * g->AdvanceX, 1.0f);

        // Three and a half emoji wide: lines of three whole sequences.
        const auto lines = wrap_text(*probe.node(), one * 3.5f, m);
        ASSERT_EQ(lines.size(), 2u);
        for (auto l : lines)
            EXPECT_EQ(l, THUMB_TONE + THUMB_TONE + THUMB_TONE);
    }
    // A bubble holds its text: the laid-out box is as wide as the measure.
    Harness<Msg> bubble(400, 100,
                        [&] { return K::container(El(text("hi " + GRIN).size(size))).padding(8).test_id("b"); });
    bubble.render();
    const DrawnItem* b = bubble.core().find("b");
    ASSERT_NE(b, nullptr);
    FrameMeasurer m(bubble.core().canvas());
    EXPECT_NEAR(b->rect.w, 16 + m.text_width(*probe.node(), "hi " + GRIN), 1.0f);
    EXPECT_GT(m.text_width(*probe.node(), "hi " + GRIN), m.text_width(*probe.node(), "hi ") + size * 0.8f);
}

// A field bound to a value, as the views bind theirs.
struct Field {
    std::string value;
    std::vector<std::string> seen;  // every value the field sent
    Harness<Msg> h{500, 80,
                   [this] {
                       return K::text_input("say something", value)
                           .on_input([](std::string s) { return s; })
                           .key("f")
                           .test_id("f");
                   },
                   [this](const Msg& m) {
                       value = m;
                       seen.push_back(m);
                   }};
};

const char* platform_clipboard() {
    const ImVector<char>& data = ImGui::GetCurrentContext()->ClipboardHandlerData;
    return data.empty() ? "" : data.Data;
}

TEST(Emoji, ATextFieldTypesPastesMovesAndDeletesWholeUnitsExactly) {
    struct Case {
        std::string s;
        std::string after_backspace;  // the field once the unit before "y" is gone
    };
    const Case cases[] = {{"\xC3\xA9", "xy"},
                          {GRIN, "xy"},
                          {THUMB_TONE, "xy"},
                          {FLAG_FR, "xy"},
                          {FAMILY, "xy"},
                          {"a" + GRIN + "b", "xa" + GRIN + "y"},
                          // A selector after a letter is part of it: both go.
                          {VS16, "y"},
                          {GRIN_TONE, "xy"}};
    for (const auto& [s, after_backspace] : cases) {
        SCOPED_TRACE(s);
        Field f;
        f.h.render();
        ASSERT_TRUE(f.h.click("f"));
        f.h.type("x");
        f.h.type(s);
        f.h.type("y");
        EXPECT_EQ(f.value, "x" + s + "y");
        // Back over "y", then one backspace takes the whole unit before it.
        f.h.press_key(ImGuiKey_LeftArrow);
        f.h.press_key(ImGuiKey_Backspace);
        EXPECT_EQ(f.value, after_backspace);
        // Copy hands out the text itself, never a stand-in; paste puts it back.
        f.value = "x" + s + "y";
        f.h.render();
        f.h.press_ctrl(ImGuiKey_A);
        f.h.press_ctrl(ImGuiKey_C);
        EXPECT_EQ(std::string(platform_clipboard()), "x" + s + "y");
        f.h.press_key(ImGuiKey_End);
        f.h.press_ctrl(ImGuiKey_V);
        EXPECT_EQ(f.value, "x" + s + "yx" + s + "y");
        for (const auto& v : f.seen)
            EXPECT_EQ(v.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement mark was written: " << v;
    }
}

// Each code point on a key of its own, as an input method or a remote
// desktop hands a sequence on: the field shows the units the whole text
// makes, each baked (no replacement mark), and one BackSpace takes the whole
// emoji, leaving the text as it was before, byte for byte.
TEST(Emoji, ASequenceTypedACodePointAtATimeDrawsWholeAndGoesWithOneBackspace) {
    const std::string THUMB = "\xF0\x9F\x91\x8D", TONE = "\xF0\x9F\x8F\xBD";
    const std::string ZWJ = "\xE2\x80\x8D", KEYCAP = "\xE2\x83\xA3", HEART = "\xE2\x9D\xA4";
    const std::string MAN = "\xF0\x9F\x91\xA8", WOMAN = "\xF0\x9F\x91\xA9", GIRL = "\xF0\x9F\x91\xA7";
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // the emoji, a code point a key
        std::string after;              // typed after it, plain
    };
    const Case cases[] = {
        {"skin tone after its emoji", {THUMB, TONE}, ""},
        {"a flag's two letters", {"\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7"}, ""},
        {"zwj family", {MAN, ZWJ, WOMAN, ZWJ, GIRL}, ""},
        {"keycap", {"1", VS16, KEYCAP}, ""},
        {"heart with its selector", {HEART, VS16}, ""},
        {"rainbow flag", {"\xF0\x9F\x8F\xB3", VS16, ZWJ, "\xF0\x9F\x8C\x88"}, ""},
        // A joiner left dangling keeps the space and letters after it out.
        {"dangling joiner before text", {MAN, ZWJ, WOMAN, ZWJ}, " hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Field f;
        f.h.render();
        ASSERT_TRUE(f.h.click("f"));
        f.h.type("hi ");
        std::string typed = "hi ";
        for (const auto& key : c.keys) {
            f.h.type(key);
            typed += key;
            ASSERT_EQ(f.value, typed);
        }
        for (char letter : c.after)
            f.h.type(std::string(1, letter));
        typed += c.after;
        ASSERT_EQ(f.value, typed);

        // What ImGui edits and draws: the plain characters and one stand-in
        // for the emoji, baked in colour.
        Canvas& canvas = f.h.core().canvas();
        const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
        ASSERT_NE(state, nullptr);
        const std::vector<unsigned> edited(state->TextW.Data, state->TextW.Data + state->CurLenW);
        std::string storage;
        const auto whole = imgui_chars(canvas.to_imgui_text(typed, storage));
        EXPECT_EQ(edited, whole);
        EXPECT_EQ(edited.size(), 4 + c.after.size());
        ImFont* font = font_for(canvas, *El(K::text_input("", "")).node());
        std::size_t colour = 0;
        for (unsigned ch : edited) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(ch));
            ASSERT_NE(g, nullptr) << std::hex << ch << " is not baked";
            colour += g->Colored;
        }
        EXPECT_EQ(colour, 1u);

        for (std::size_t i = 0; i <= c.after.size(); ++i)
            f.h.press_key(ImGuiKey_Backspace);
        EXPECT_EQ(f.value, "hi ");
        for (const auto& v : f.seen)
            EXPECT_EQ(v.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement mark was written: " << v;
    }
}

TEST(Emoji, TypingOverASelectionAndEditingAroundInvalidBytesKeepsTheRest) {
    Field f;
    f.value =
        "net\xFF"
        "work";  // from a file or the network: not valid UTF-8
    f.h.render();
    ASSERT_TRUE(f.h.click("f"));
    f.h.press_key(ImGuiKey_End);
    f.h.type("!");
    EXPECT_EQ(f.value,
              "net\xFF"
              "work!");
    f.h.press_ctrl(ImGuiKey_A);
    f.h.type(THUMB_TONE);
    EXPECT_EQ(f.value, THUMB_TONE);
    f.h.type(" ok");
    EXPECT_EQ(f.value, THUMB_TONE + " ok");
}

}  // namespace
}  // namespace kestrune::ui::kit
