// Draws the launcher's embedded artwork into assets/: the thirteen 50x50
// white icons (from the icon font) and the white wordmark (the logo mark
// with the product name). The outputs are committed; run this only to
// change them:  make_asset_images <assets-dir>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "tool_args.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An RGBA8 image that starts fully transparent; ink only ever writes white, so only the alpha
// varies.
struct Canvas {
    int w, h;
    std::vector<unsigned char> rgba;
    Canvas(int width, int height) : w(width), h(height), rgba(static_cast<std::size_t>(width) * height * 4, 0) {}

    // White ink with the coverage as alpha ("over" onto what is there).
    void ink(int x, int y, unsigned char coverage) {
        if (x < 0 || y < 0 || x >= w || y >= h || coverage == 0)
            return;
        unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = p[1] = p[2] = 255;
        // Alpha is composited in int arithmetic: a pixel at 128 inked with coverage 128 becomes
        // 128 + 128*127/255 = 191, and it never passes 255.
        p[3] = static_cast<unsigned char>(std::min(255, p[3] + coverage * (255 - p[3]) / 255));
    }
};

// On success the rendered bitmap stays in face->glyph for a following blit; on failure the outputs
// are untouched.
bool glyph_box(FT_Face face, FT_ULong code, int px, int* w, int* h) {
    FT_Set_Pixel_Sizes(face, 0, px);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER))
        return false;
    *w = static_cast<int>(face->glyph->bitmap.width);
    *h = static_cast<int>(face->glyph->bitmap.rows);
    return true;
}

// Rows are stepped by pitch, not width, since bitmap rows may be padded; pixels off the canvas are
// dropped by ink.
void blit(Canvas& c, FT_GlyphSlot g, int left, int top) {
    for (unsigned y = 0; y < g->bitmap.rows; ++y)
        for (unsigned x = 0; x < g->bitmap.width; ++x)
            c.ink(left + static_cast<int>(x), top + static_cast<int>(y), g->bitmap.buffer[y * g->bitmap.pitch + x]);
}

bool icon(FT_Face face, FT_ULong code, const std::string& path) {
    constexpr int SIZE = 50, FIT = 42;
    int px = 48, w = 0, h = 0;
    // Shrinks from 48 pixels until the glyph renders and fits a 42-pixel square, leaving at least
    // 4 pixels of margin; shrinking stops at 8 whatever the size.
    while (px > 8 && (!glyph_box(face, code, px, &w, &h) || w > FIT || h > FIT))
        --px;
    // Renders again because, when the loop stopped at 8, the slot still holds the last attempt at
    // 9, and blit needs the bitmap of px.
    if (!glyph_box(face, code, px, &w, &h))
        return false;
    Canvas c(SIZE, SIZE);
    blit(c, face->glyph, (SIZE - w) / 2, (SIZE - h) / 2);
    return stbi_write_png(path.c_str(), SIZE, SIZE, 4, c.rgba.data(), SIZE * 4) != 0;
}

bool wordmark(FT_Face bold, const std::string& mark_png, const std::string& path) {
    constexpr int H = 100, MARK = 88, GAP = 18, TEXT_PX = 58;
    const char* name = "Kestrune";
    FT_Set_Pixel_Sizes(bold, 0, TEXT_PX);
    int text_w = 0;
    for (const char* p = name; *p; ++p) {
        if (FT_Load_Char(bold, static_cast<unsigned char>(*p), FT_LOAD_DEFAULT))
            return false;
        // Advances are 26.6 fixed point, so >>6 gives whole pixels; this pass only sums widths.
        text_w += static_cast<int>(bold->glyph->advance.x >> 6);
    }
    // Six pixels of padding on each side: 300 pixels of text give 6+88+18+300+6 = 418.
    int width = 6 + MARK + GAP + text_w + 6;
    Canvas c(width, H);

    int mw = 0, mh = 0, channels = 0;
    unsigned char* mark = stbi_load(mark_png.c_str(), &mw, &mh, &channels, 4);
    if (!mark)
        return false;
    std::vector<unsigned char> small(MARK * MARK * 4);
    stbir_resize_uint8_srgb(mark, mw, mh, 0, small.data(), MARK, MARK, 0, 4, 3, 0);
    stbi_image_free(mark);
    // Only the resized alpha is used as coverage, so the mark comes out white whatever its
    // colours; its top is at (100-88)/2 = 6.
    for (int y = 0; y < MARK; ++y)
        for (int x = 0; x < MARK; ++x)
            c.ink(6 + x, (H - MARK) / 2 + y, small[(y * MARK + x) * 4 + 3]);

    // Baseline so the capital height sits centred on the mark.
    int cap = static_cast<int>(TEXT_PX * 0.73);
    // At 58 pixels cap is 42 and baseline 71, so capitals span rows 29 to 71, around the middle
    // row 50.
    int baseline = (H + cap) / 2;
    int pen = 6 + MARK + GAP;
    for (const char* p = name; *p; ++p) {
        FT_Load_Char(bold, static_cast<unsigned char>(*p), FT_LOAD_RENDER);
        blit(c, bold->glyph, pen + bold->glyph->bitmap_left, baseline - bold->glyph->bitmap_top);
        pen += static_cast<int>(bold->glyph->advance.x >> 6);
    }
    return stbi_write_png(path.c_str(), width, H, 4, c.rgba.data(), width * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const kestrune::tools::ToolCommandLine line = kestrune::tools::read_tool_command_line(argc, argv, {{}, {}, 1, 1});
    if (line.outcome != kestrune::tools::ToolCommandLine::Outcome::Run)
        return kestrune::tools::answer_usage(
            line, "make_asset_images",
            "usage: make_asset_images <assets-dir>\n"
            "Draws the embedded icons and the wordmark into <assets-dir> (the repository's assets/).\n");
    std::string dir = line.operands[0];
    FT_Library ft;
    FT_Face icons, bold;
    // The icon font is looked up one level above the assets directory and the bold face at a fixed
    // system path; any failure ends the run before drawing.
    if (FT_Init_FreeType(&ft) ||
        FT_New_Face(ft, (dir + "/../third_party/fontawesome/fa-solid-900.ttf").c_str(), 0, &icons) ||
        FT_New_Face(ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &bold)) {
        std::fprintf(stderr, "fonts not found\n");
        return 1;
    }
    struct Icon {
        const char* name;
        FT_ULong code;
    };
    const Icon list[] = {
        {"account", 0xF007},  {"add", 0xF067},      {"check", 0xF00C},   {"close", 0xF00D}, {"copy", 0xF0C5},
        {"download", 0xF019}, {"exit", 0xF2F5},     {"friends", 0xF500}, {"home", 0xF015},  {"megaphone", 0xF0A1},
        {"servers", 0xF233},  {"settings", 0xF013}, {"trash", 0xF1F8},
    };
    int failed = 0;
    // A failing icon is reported and counted without stopping the rest; any failure makes the exit
    // status 1.
    for (const auto& i : list) {
        if (!icon(icons, i.code, dir + "/icons/" + i.name + ".png")) {
            std::fprintf(stderr, "icon %s failed\n", i.name);
            ++failed;
        }
    }
    if (!wordmark(bold, dir + "/icon-white.png", dir + "/logo-wordmark-white.png")) {
        std::fprintf(stderr, "wordmark failed\n");
        ++failed;
    }
    FT_Done_Face(icons);
    FT_Done_Face(bold);
    FT_Done_FreeType(ft);
    return failed ? 1 : 0;
}
