// Index:
//   files     mapped font files, FreeType faces and HarfBuzz fonts kept per file
//   bitmaps   composing glyphs along a pen, scaling a colour strike down
//   marks     how many marks a cluster draws
//   render    colour first for emoji, then the face's fonts, then the mark
#include "ui/runtime/cluster_glyphs.hpp"

#include <fcntl.h>
#include <ft2build.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "strings/text_clusters.hpp"
#include "strings/utf8.hpp"

namespace kestrune::ui {

// ---------------------------------------------------------------------------
// files

std::span<std::uint8_t> mapped_font_file(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::span<std::uint8_t>> files;
    std::lock_guard lock(mutex);
    auto [it, added] = files.try_emplace(path);
    if (!added)
        return it->second;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED)
            it->second = {static_cast<std::uint8_t*>(data), static_cast<std::size_t>(st.st_size)};
    }
    if (fd >= 0)
        ::close(fd);
    if (it->second.empty())
        log("DEBUG", fmt::format("[UI] Font {} is missing", path));
    return it->second;
}

namespace {

// Opened once per file and kept for the process, like the mapped bytes
// they read. FreeType faces are not thread-safe: every use holds `mutex`.
struct Fonts {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces;
    std::map<std::string, hb_font_t*> shapers;

    FT_Face face(const std::string& path) {
        auto [it, added] = faces.try_emplace(path, nullptr);
        if (added) {
            auto bytes = mapped_font_file(path);
            if (!library && FT_Init_FreeType(&library) != 0)
                library = nullptr;
            if (library && !bytes.empty() &&
                FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &it->second) != 0)
                it->second = nullptr;
        }
        return it->second;
    }

    hb_font_t* shaper(const std::string& path) {
        auto [it, added] = shapers.try_emplace(path, nullptr);
        if (added) {
            auto bytes = mapped_font_file(path);
            if (!bytes.empty()) {
                hb_blob_t* blob =
                    hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
                hb_face_t* face = hb_face_create(blob, 0);
                it->second = hb_font_create(face);
                hb_face_destroy(face);
                hb_blob_destroy(blob);
            }
        }
        return it->second;
    }
};

Fonts& fonts() {
    static Fonts* f = new Fonts;  // kept to the end: faces may be used while statics unwind
    return *f;
}

// Sizes a scalable face as ImGui's FreeType builder does: `size` pixels from
// ascender to descender.
bool request_size(FT_Face face, float size) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = static_cast<FT_Long>(std::lround(size * 64.0f));
    return FT_Request_Size(face, &req) == 0;
}

// ---------------------------------------------------------------------------
// bitmaps

// Premultiplied RGBA laid along a pen in pixels, the baseline at y = 0 (up
// positive), grown as glyphs are added.
struct Strip {
    struct Piece {
        int x, top, w, h;
        std::vector<std::uint8_t> rgba;  // premultiplied
    };
    std::vector<Piece> pieces;
    float pen = 0;

    void add(int left, int top, int w, int h, std::vector<std::uint8_t> rgba, float advance) {
        if (w > 0 && h > 0)
            pieces.push_back({static_cast<int>(std::lround(pen)) + left, top, w, h, std::move(rgba)});
        pen += advance;
    }

    // One bitmap over every piece: left edge, top, width, height, pixels.
    ClusterGlyph flatten() const {
        ClusterGlyph g;
        g.advance = pen;
        if (pieces.empty())
            return g;
        int x0 = pieces[0].x, x1 = x0, top = pieces[0].top, bottom = top;
        for (const auto& p : pieces) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x + p.w);
            top = std::max(top, p.top);
            bottom = std::min(bottom, p.top - p.h);
        }
        g.width = x1 - x0;
        g.height = top - bottom;
        g.left = static_cast<float>(x0);
        g.top = static_cast<float>(top);
        g.rgba.assign(static_cast<std::size_t>(g.width) * g.height * 4, 0);
        for (const auto& p : pieces) {
            for (int y = 0; y < p.h; ++y) {
                for (int x = 0; x < p.w; ++x) {
                    const std::uint8_t* s = &p.rgba[(static_cast<std::size_t>(y) * p.w + x) * 4];
                    std::uint8_t* d =
                        &g.rgba[(static_cast<std::size_t>(top - p.top + y) * g.width + (p.x - x0 + x)) * 4];
                    // "Over", premultiplied: pieces rarely overlap, but a mark may.
                    const int inv = 255 - s[3];
                    for (int k = 0; k < 4; ++k)
                        d[k] = static_cast<std::uint8_t>(s[k] + (d[k] * inv + 127) / 255);
                }
            }
        }
        return g;
    }
};

// Area-weighted scaling down of premultiplied pixels (the colour font's
// strike is about 109 px; text is 10 to 30).
std::vector<std::uint8_t> scale_down(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4, 0);
    const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        const double sy0 = y * fy, sy1 = (y + 1) * fy;
        for (int x = 0; x < dw; ++x) {
            const double sx0 = x * fx, sx1 = (x + 1) * fx;
            double acc[4] = {0, 0, 0, 0};
            double area = 0;
            for (int sy = static_cast<int>(sy0); sy < std::min(sh, static_cast<int>(std::ceil(sy1))); ++sy) {
                const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
                for (int sx = static_cast<int>(sx0); sx < std::min(sw, static_cast<int>(std::ceil(sx1))); ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0));
                    const std::uint8_t* p = &src[(static_cast<std::size_t>(sy) * sw + sx) * 4];
                    for (int k = 0; k < 4; ++k)
                        acc[k] += p[k] * w;
                    area += w;
                }
            }
            std::uint8_t* d = &out[(static_cast<std::size_t>(y) * dw + x) * 4];
            for (int k = 0; k < 4; ++k)
                d[k] = area > 0 ? static_cast<std::uint8_t>(std::lround(acc[k] / area)) : 0;
        }
    }
    return out;
}

void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int a = rgba[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (int k = 0; k < 3; ++k)
            rgba[i + k] = static_cast<std::uint8_t>(std::min(255, (rgba[i + k] * 255 + a / 2) / a));
    }
}

// ---------------------------------------------------------------------------
// render

// The em of the face in pixels: ImGui sizes the first font by ascent plus
// descent, and an emoji is drawn one em high like the letters beside it.
float em_pixels(FT_Face first, float size) {
    if (!first || first->ascender - first->descender <= 0)
        return size;
    return size * static_cast<float>(first->units_per_EM) / static_cast<float>(first->ascender - first->descender);
}

// The whole unit from the colour font, when it has a glyph for every part of
// it once shaped (a sequence it knows is one glyph). False: not drawn.
bool colour_strip(Fonts& f, std::string_view cluster, const std::string& path, float em, Strip& strip) {
    FT_Face face = f.face(path);
    hb_font_t* shaper = f.shaper(path);
    if (!face || !shaper || face->num_fixed_sizes <= 0 || !FT_HAS_COLOR(face))
        return false;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, cluster.data(), static_cast<int>(cluster.size()), 0, static_cast<int>(cluster.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    std::vector<unsigned> glyphs;
    for (unsigned i = 0; i < count; ++i)
        glyphs.push_back(infos[i].codepoint);
    hb_buffer_destroy(buffer);
    if (glyphs.empty() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
        return false;
    // The strike nearest above the em (or the largest), scaled down to it.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const float ppem = face->available_sizes[i].y_ppem / 64.0f;
        const float best_ppem = face->available_sizes[best].y_ppem / 64.0f;
        if ((best_ppem < em && ppem > best_ppem) || (ppem >= em && ppem < best_ppem))
            best = i;
    }
    if (FT_Select_Size(face, best) != 0)
        return false;
    const float strike = face->available_sizes[best].y_ppem / 64.0f;
    if (strike <= 0)
        return false;
    Strip big;
    for (unsigned gid : glyphs) {
        if (FT_Load_Glyph(face, gid, FT_LOAD_COLOR) != 0)
            return false;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA)
            return false;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bm.width) * bm.rows * 4);
        for (unsigned y = 0; y < bm.rows; ++y) {
            const std::uint8_t* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x) {
                std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * bm.width + x) * 4];
                d[0] = row[x * 4 + 2];
                d[1] = row[x * 4 + 1];
                d[2] = row[x * 4 + 0];
                d[3] = row[x * 4 + 3];
            }
        }
        big.add(slot->bitmap_left, slot->bitmap_top, static_cast<int>(bm.width), static_cast<int>(bm.rows),
                std::move(rgba), static_cast<float>(slot->advance.x) / 64.0f);
    }
    ClusterGlyph whole = big.flatten();
    const float scale = em / strike;
    const int dw = std::max(1, static_cast<int>(std::lround(whole.width * scale)));
    const int dh = std::max(1, static_cast<int>(std::lround(whole.height * scale)));
    std::vector<std::uint8_t> small =
        whole.width > 0 ? scale_down(whole.rgba, whole.width, whole.height, dw, dh) : std::vector<std::uint8_t>(4, 0);
    strip.add(static_cast<int>(std::lround(whole.left * scale)), static_cast<int>(std::lround(whole.top * scale)),
              whole.width > 0 ? dw : 1, whole.width > 0 ? dh : 1, std::move(small), std::ceil(whole.advance * scale));
    return true;
}

// One character from the first font of the chain that has it, in the
// face's own size; false when none has it.
bool mono_glyph(Fonts& f, char32_t c, float size, const std::vector<std::string>& chain, Strip& strip) {
    for (const auto& path : chain) {
        FT_Face face = f.face(path);
        if (!face || !FT_IS_SCALABLE(face))
            continue;
        const FT_UInt gid = FT_Get_Char_Index(face, c);
        if (gid == 0 || !request_size(face, size))
            continue;
        if (FT_Load_Glyph(face, gid, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bm.width) * bm.rows * 4);
        for (unsigned y = 0; y < bm.rows; ++y) {
            for (unsigned x = 0; x < bm.width; ++x) {
                const std::uint8_t a = bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x];
                std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * bm.width + x) * 4];
                d[0] = d[1] = d[2] = d[3] = a;  // white, premultiplied
            }
        }
        strip.add(slot->bitmap_left, slot->bitmap_top, static_cast<int>(bm.width), static_cast<int>(bm.rows),
                  std::move(rgba), std::ceil(static_cast<float>(slot->advance.x) / 64.0f));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// marks

// What draws over the character before it rather than beside it.
bool is_mark(char32_t c) {
    if (c >= 0x0300 && c <= 0x036F)
        return true;  // the combining diacriticals: the common case, decided at once
    if (c < 0x0300)
        return false;
    if (c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;  // joiner, skin tones, tags
    static hb_unicode_funcs_t* const unicode = hb_unicode_funcs_get_default();
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

}  // namespace

std::string_view cap_cluster_marks(std::string_view text, std::string& storage) {
    std::size_t marks = 0;
    bool after_joiner = false;
    bool cutting = false;
    std::size_t kept_from = 0;  // once cutting: what follows the last character left out
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            marks = 0;
            after_joiner = false;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        char32_t c = 0;
        if (!decode_utf8(text, next, c)) {
            marks = 0;  // an invalid byte draws as a mark of its own: a base
            after_joiner = false;
            ++pos;
            continue;
        }
        // What a joiner joins belongs to the cluster before it, as a sequence of emoji does.
        const bool mark = after_joiner || is_mark(c);
        after_joiner = c == 0x200D;
        marks = mark ? marks + 1 : 0;
        if (marks > MAX_CLUSTER_MARKS) {
            if (!cutting)
                storage.assign(text.substr(0, pos));
            else
                storage.append(text.substr(kept_from, pos - kept_from));
            cutting = true;
            kept_from = next;
        }
        pos = next;
    }
    if (!cutting)
        return text;
    storage.append(text.substr(kept_from));
    return storage;
}

ClusterGlyph render_cluster(std::string_view cluster,
                            float size,
                            const std::vector<std::string>& chain,
                            const std::string& colour_font) {
    Fonts& f = fonts();
    std::lock_guard lock(f.mutex);
    FT_Face first = nullptr;
    for (const auto& path : chain) {
        if ((first = f.face(path)))
            break;
    }
    const float em = em_pixels(first, size);

    std::vector<char32_t> chars;
    bool valid = true;
    bool text_style = false;  // U+FE0E asks for the monochrome form
    for (std::size_t pos = 0; pos < cluster.size();) {
        char32_t c = 0;
        if (!decode_utf8(cluster, pos, c)) {
            valid = false;
            break;
        }
        text_style |= c == 0xFE0E;
        chars.push_back(c);
        if (chars.size() > MAX_CLUSTER_MARKS) {
            cluster = cluster.substr(0, pos);  // the base and its first marks: shaped and drawn
            break;
        }
    }

    Strip strip;
    bool colour = false, replacement = false;
    if (valid && !text_style && !colour_font.empty())
        colour = colour_strip(f, cluster, colour_font, em, strip);
    if (!colour) {
        strip = Strip{};
        if (!valid)
            chars.assign(1, U'\uFFFD');
        for (char32_t c : chars) {
            // Selectors, skin tones as marks of a sequence and joiners draw nothing
            // of their own here; a skin tone alone is a swatch the colour font has.
            if (c == 0x200D || ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE01EF)))
                continue;
            if (!mono_glyph(f, c, size, chain, strip)) {
                replacement = true;
                mono_glyph(f, U'\uFFFD', size, chain, strip);
            }
        }
    }
    ClusterGlyph g = strip.flatten();
    g.colour = colour;
    g.replacement = replacement || !valid;
    unpremultiply(g.rgba);
    if (!colour) {
        // Monochrome: white with coverage as alpha, tinted by the text colour.
        for (std::size_t i = 0; i + 3 < g.rgba.size(); i += 4)
            g.rgba[i] = g.rgba[i + 1] = g.rgba[i + 2] = 255;
    }
    return g;
}

}  // namespace kestrune::ui
