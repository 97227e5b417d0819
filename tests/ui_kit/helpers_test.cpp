// View helpers: spinner and gradient maths, image inversion, the handle
// caches, and the small text filters.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "ui/kit/box.hpp"
#include "ui/kit/gradient.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"

namespace kestrune::ui::kit {
namespace {

TEST(Spinner, RadiusAndDashOffsetFollowBoundsAndAngle) {
    const Rect bounds{0, 0, 100, 40};
    struct Case {
        float angle;
        float offset;
    };
    // r = 14, pattern = 8r = 112.
    for (auto [angle, offset] :
         {Case{0, 0}, Case{360, 0}, Case{180, 56}, Case{90, 28}, Case{-90, 0}, Case{450, 28}, Case{1, 0}}) {
        SpinnerGeometry g = spinner_geometry(bounds, angle);
        EXPECT_FLOAT_EQ(g.radius, 14) << angle;
        EXPECT_FLOAT_EQ(g.dash_offset, offset) << angle;
        EXPECT_FLOAT_EQ(g.dash, 35);
        EXPECT_FLOAT_EQ(g.gap, 77);
    }
    SpinnerGeometry g = spinner_geometry({10, 20, 64, 64}, 0);
    EXPECT_FLOAT_EQ(g.centre_x, 42);
    EXPECT_FLOAT_EQ(g.centre_y, 52);
}

TEST(Gradient, WindowGradientRunsFromTopLeftAndBrightensWithThePulse) {
    const float w = 900, h = 600;
    Gradient calm = std::get<Gradient>(*window_gradient_style(0, false).background);
    Gradient bright = std::get<Gradient>(*window_gradient_style(1, false).background);
    Color top_left = gradient_color_at(calm, 0, 0, w, h);
    EXPECT_NEAR(top_left.b, 0.155f, 1e-3);
    Color bottom_right = gradient_color_at(calm, w, h, w, h);
    EXPECT_NEAR(bottom_right.b, 0.03f, 1e-3);
    EXPECT_GT(gradient_color_at(bright, 0, 0, w, h).b, top_left.b + 0.02f);
    // The far corner does not pulse.
    EXPECT_EQ(gradient_color_at(bright, w, h, w, h), bottom_right);

    // The texture fill agrees with the formula.
    std::vector<std::uint8_t> rgba(90 * 60 * 4);
    fill_gradient(rgba.data(), 90, 60, calm);
    for (auto [x, y] : {std::pair{0, 0}, {45, 30}, {89, 59}, {10, 50}}) {
        Color c = gradient_color_at(calm, x + 0.5f, y + 0.5f, 90, 60);
        const std::uint8_t* p = &rgba[(y * 90 + x) * 4];
        EXPECT_NEAR(p[2], c.b * 255, 1.5) << x << "," << y;
        EXPECT_EQ(p[3], 255);
    }
}

std::vector<std::uint8_t> png_of(const std::vector<std::uint8_t>& rgba, int w, int h) {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

TEST(Images, InvertKeepsAlphaAndTheCachesShareHandles) {
    // Transparent white, opaque white, half-transparent red.
    static const std::vector<std::uint8_t> png = png_of({255, 255, 255, 0, 255, 255, 255, 255, 200, 10, 20, 128}, 3, 1);
    ImageHandle inverted = cached_icon_handle(png, true);
    const auto px = inverted.pixels();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 255, 55, 245, 235, 128}));

    ImageHandle plain = cached_icon_handle(png, false);
    EXPECT_EQ(cached_icon_handle(png, true), inverted);
    EXPECT_EQ(cached_icon_handle(png, false), plain);
    EXPECT_FALSE(plain == inverted);
    EXPECT_EQ(plain.pixels()->rgba[7], 255);
    EXPECT_EQ(cached_image_handle(png), cached_image_handle(png));
    EXPECT_NE(cached_image_handle(png).id(), inverted.id());

    // Bytes that are no image: a handle on them all the same, showing nothing.
    static const std::uint8_t junk[] = {1, 2, 3, 4};
    ImageHandle bad = cached_icon_handle(junk, true);
    EXPECT_FALSE(bad.empty());
    EXPECT_EQ(bad.pixels(), nullptr);
}

TEST(Images, ResizeScalesAndNearestKeepsHardEdges) {
    Pixels checker;
    checker.width = checker.height = 2;
    checker.rgba = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    Pixels big = resize_image(checker, 8, 8, true);
    ASSERT_EQ(big.rgba.size(), 8u * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(big.rgba[(y * 8 + x) * 4], ((x < 4) != (y < 4)) ? 255 : 0);
    Pixels smooth = resize_image(checker, 8, 8, false);
    bool grey = false;
    for (std::size_t i = 0; i < smooth.rgba.size(); i += 4)
        grey |= smooth.rgba[i] > 20 && smooth.rgba[i] < 235;
    EXPECT_TRUE(grey);
}

// A w x h PNG of one colour; `seed` varies its bytes.
std::vector<std::uint8_t> solid_png(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return png_of(rgba, w, h);
}

TEST(Images, TheSameBytesEveryFrameGiveOneHandleAndOneUpload) {
    const std::vector<std::uint8_t> avatar = solid_png(8, 8, 200, 40, 40);
    HarnessCore core(64, 64);
    for (int frame = 0; frame < 100; ++frame) {
        // What a view does: a new copy of the bytes, a new handle, every frame.
        std::vector<std::uint8_t> copy = avatar;
        Element<int> view = Element<int>(image(ImageHandle::from_bytes(copy)).width(32).height(32));
        core.frame(*view.node());
    }
    EXPECT_EQ(core.canvas().stats().texture_fills, 1u);

    EXPECT_EQ(ImageHandle::from_bytes(avatar), ImageHandle::from_bytes(std::vector<std::uint8_t>(avatar)));
    const std::vector<std::uint8_t> other = solid_png(8, 8, 40, 200, 40);
    EXPECT_FALSE(ImageHandle::from_bytes(other) == ImageHandle::from_bytes(avatar));
    EXPECT_NE(ImageHandle::from_bytes(other).id(), ImageHandle::from_bytes(avatar).id());
}

TEST(Images, BytesThatAreNoImageGiveAnEmptyHandle) {
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_TRUE(ImageHandle::from_bytes(junk).empty());
    EXPECT_TRUE(ImageHandle::from_bytes({}).empty());
    const std::vector<std::uint8_t> png = solid_png(3, 2, 1, 2, 3);
    // A truncated image is no image either.
    EXPECT_TRUE(ImageHandle::from_bytes(std::span(png).first(png.size() / 2)).empty());
    ImageHandle good = ImageHandle::from_bytes(png);
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(good.pixels()->width, 3);
}

TEST(Images, TheContentCacheStaysWithinItsBoundDroppingTheOldestFirst) {
    auto distinct = [](std::size_t i) {
        return solid_png(1, 1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7);
    };
    const std::vector<std::uint8_t> first = distinct(0);
    ImageHandle first_handle = ImageHandle::from_bytes(first);
    for (std::size_t i = 1; i < IMAGE_CACHE_ENTRIES + 50; ++i) {
        ImageHandle::from_bytes(distinct(i));
        ASSERT_LE(image_cache_entries(), IMAGE_CACHE_ENTRIES);
    }
    // The newest are still shared; the oldest left the cache (its handle
    // still shows its image for whoever kept it).
    const std::vector<std::uint8_t> last = distinct(IMAGE_CACHE_ENTRIES + 49);
    EXPECT_EQ(ImageHandle::from_bytes(last), ImageHandle::from_bytes(last));
    EXPECT_FALSE(ImageHandle::from_bytes(first) == first_handle);
    EXPECT_NE(first_handle.pixels(), nullptr);
}

// The picture store holds decoded pixels within its bytes: the least
// recently drawn leave first, and one larger than the whole store is
// handed back without being kept.
TEST(PictureStore, KeepsWithinItsBytesDroppingTheLeastRecentlyDrawn) {
    auto of_bytes = [](std::size_t bytes) {
        return Pixels{static_cast<int>(bytes / 4), 1, std::vector<std::uint8_t>(bytes)};
    };
    PictureStore store(1000);
    store.insert(1, of_bytes(400));
    store.insert(2, of_bytes(400));
    ASSERT_TRUE(store.find(1));  // drawn: 2 is now the least recent
    store.insert(3, of_bytes(400));
    EXPECT_TRUE(store.find(1));
    EXPECT_FALSE(store.find(2));
    EXPECT_TRUE(store.find(3));
    EXPECT_EQ(store.bytes(), 800u);
    auto huge = store.insert(4, of_bytes(4000));
    EXPECT_EQ(huge->rgba.size(), 4000u);
    EXPECT_FALSE(store.find(4));
    EXPECT_EQ(store.entries(), 2u);
    store.insert(3, of_bytes(100));  // replaced, not counted twice
    EXPECT_EQ(store.bytes(), 500u);
    store.erase(1);
    EXPECT_EQ(store.bytes(), 100u);
}

// Handles made from bytes keep only the bytes: their pixels are in a store,
// decoded again once it let them go, and a picture refused is not tried on
// every frame.
TEST(Images, HandlesDecodeIntoTheStoreAgainAndRememberWhatIsNoPicture) {
    auto store = std::make_shared<PictureStore>(64 * 64 * 4);
    const std::vector<std::uint8_t> head = solid_png(100, 100, 9, 8, 7);
    ImageHandle a = ImageHandle::from_loader([&] { return decode_image(head, imaging::PictureKind::Head); }, store);
    ImageHandle b = ImageHandle::from_loader([&] { return decode_image(head, imaging::PictureKind::Head); }, store);
    const std::uint64_t before = image_decodes();
    ASSERT_TRUE(a.pixels());
    EXPECT_EQ(a.pixels()->width, 64);  // a head is kept at a head's size
    EXPECT_EQ(image_decodes() - before, 1u);
    ASSERT_TRUE(b.pixels());  // a's pixels leave the full store
    EXPECT_EQ(store->entries(), 1u);
    ASSERT_TRUE(a.pixels());
    EXPECT_EQ(image_decodes() - before, 3u);
    EXPECT_EQ(a.pixels()->rgba[0], 9);

    const std::vector<std::uint8_t> one_bit = [] {
        // A 1-bit 4096 x 4096 PNG's header is all that is read of it.
        std::vector<std::uint8_t> png = solid_png(1, 1, 0, 0, 0);
        png[16] = 0, png[17] = 0, png[18] = 0x10, png[19] = 0;
        png[20] = 0, png[21] = 0, png[22] = 0x10, png[23] = 0;
        return png;
    }();
    ImageHandle refused = ImageHandle::from_encoded(one_bit, imaging::PictureKind::Head);
    const std::uint64_t tried = image_decodes();
    EXPECT_FALSE(refused.pixels());
    EXPECT_FALSE(refused.pixels());
    EXPECT_EQ(image_decodes() - tried, 1u);

    // A handle that goes takes its pixels out of the store with it.
    b = ImageHandle();
    a = ImageHandle();
    EXPECT_EQ(store->bytes(), 0u);
}

// Pixels made elsewhere (a job): a handle without them asks once until they
// are handed over, and again only once the store let them go; one never
// handed over (it could not be made) is not asked for on every frame.
TEST(Images, RequestedHandlesAskOnceUntilTheirPixelsArrive) {
    auto store = std::make_shared<PictureStore>(2 * 16 * 16 * 4);
    auto square = [](std::uint8_t red) { return Pixels{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, red)}; };
    int asked = 0;
    ImageHandle a = ImageHandle::from_request([&] { ++asked; }, store);
    EXPECT_FALSE(a.ready());
    EXPECT_EQ(asked, 0);  // ready() asks for nothing
    EXPECT_FALSE(a.pixels());
    EXPECT_FALSE(a.pixels());
    EXPECT_EQ(asked, 1);
    a.keep(square(5));
    ASSERT_TRUE(a.pixels());
    EXPECT_EQ(a.pixels()->rgba[0], 5);
    EXPECT_TRUE(a.ready());

    // Two others fill the store and a leaves it: asked for once more.
    ImageHandle b = ImageHandle::from_request([] {}, store), c = ImageHandle::from_request([] {}, store);
    b.keep(square(6));
    c.keep(square(7));
    EXPECT_FALSE(a.ready());
    EXPECT_EQ(store->bytes(), 2u * 16 * 16 * 4);
    EXPECT_FALSE(a.pixels());
    EXPECT_FALSE(a.pixels());
    EXPECT_EQ(asked, 2);
    a.keep(square(8));
    EXPECT_EQ(a.pixels()->rgba[0], 8);

    a = b = c = ImageHandle();
    EXPECT_EQ(store->bytes(), 0u);
}

TEST(Images, CircleAndRoundedClipsLeaveTheCornersTransparent) {
    const std::vector<std::uint8_t> red = solid_png(4, 4, 255, 0, 0);
    HarnessCore core(120, 60);
    using K = Kit<int>;
    Element<int> view = K::row({Element<int>(image(ImageHandle::from_bytes(red)).width(40).height(40).circle()),
                                Element<int>(image(ImageHandle::from_bytes(red)).width(40).height(40).rounded(8))})
                            .spacing(10);
    core.frame(*view.node());
    auto red_at = [&](int x, int y) { return core.pixel(x, y)[0] > 200 && core.pixel(x, y)[1] < 50; };
    auto black_at = [&](int x, int y) { return core.pixel(x, y)[0] < 10; };
    // Circle in 0..40: corners are background, the middle and edge midpoints red.
    EXPECT_TRUE(black_at(1, 1));
    EXPECT_TRUE(black_at(38, 38));
    EXPECT_TRUE(black_at(4, 4));  // inside the square, outside the circle
    EXPECT_TRUE(red_at(20, 20));
    EXPECT_TRUE(red_at(20, 1));
    EXPECT_TRUE(red_at(1, 20));
    // Radius 8 in 50..90: the corner pixel goes, a pixel past the curve stays.
    EXPECT_TRUE(black_at(50, 0));
    EXPECT_TRUE(red_at(60, 0));
    EXPECT_TRUE(red_at(53, 5));
    // Anti-aliased: somewhere on the circle's edge a pixel is neither.
    bool blended = false;
    for (int x = 0; x < 20; ++x)
        blended |= core.pixel(x, 5)[0] > 30 && core.pixel(x, 5)[0] < 220;
    EXPECT_TRUE(blended);
}

TEST(TextFilters, TakeCharsAndKeepDigits) {
    EXPECT_EQ(take_chars("Hypixel Network", 7), "Hypixel");
    EXPECT_EQ(take_chars("abc", 10), "abc");
    EXPECT_EQ(take_chars("\xc3\xa9t\xc3\xa9", 1), "\xc3\xa9");  // never half a character
    EXPECT_EQ(take_chars("\xf0\x9f\x98\x80x", 1), "\xf0\x9f\x98\x80");
    EXPECT_EQ(take_chars("", 3), "");
    EXPECT_EQ(keep_digits("Please wait 42 seconds"), "42");
    EXPECT_EQ(keep_digits("no digits"), "");
    EXPECT_EQ(keep_digits("1 minute 30 s"), "130");
    EXPECT_EQ(keep_digits("\xd9\xa3 3"), "3");  // only ASCII digits
}

TEST(TextFilters, IdMatchesNeedsAPresentEqualAccount) {
    struct Entry {
        std::optional<std::string> account_uuid;
    };
    EXPECT_TRUE(id_matches(Entry{"abc-1"}, "abc-1"));
    EXPECT_FALSE(id_matches(Entry{"abc-1"}, "ABC-1"));
    EXPECT_FALSE(id_matches(Entry{std::nullopt}, ""));
    EXPECT_FALSE(id_matches(Entry{""}, "abc-1"));
}

TEST(Glyphs, IconGlyphIsOneIconFontCharacter) {
    Leaf l = icon_glyph(0xF00D, 14, WHITE);
    EXPECT_EQ(l.node()->text, "\xef\x80\x8d");
    EXPECT_EQ(l.node()->family, FontFamily::Icon);
    EXPECT_FLOAT_EQ(l.node()->line_height, 1.3f);
    EXPECT_EQ(icon_glyph(0x41, 14, WHITE).node()->text, "\xef\xbf\xbd");  // not an icon
}

}  // namespace
}  // namespace kestrune::ui::kit

namespace kestrune::ui::kit {
namespace {

TEST(Boxes, RoundedCornersBorderAndShadowLandWhereTheyShould) {
    BoxLook look{rgb(0, 0, 1), Border{rgb(1, 0, 0), 2, 8}, Shadow{rgba(0, 0, 0, 0.5f), 0, 4, 6}};
    const int w = 40, h = 30, m = box_margin(look);
    ASSERT_GE(m, 7);  // half the blur plus the offset
    const int tw = w + 2 * m;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(tw) * (h + 2 * m) * 4);
    fill_box(rgba.data(), w, h, look);
    auto px = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y + m) * tw + (x + m)) * 4]; };
    // Centre: the fill, opaque.
    EXPECT_EQ(px(20, 15)[2], 255);
    EXPECT_EQ(px(20, 15)[3], 255);
    // Middle of the top edge: the border.
    EXPECT_EQ(px(20, 0)[0], 255);
    EXPECT_EQ(px(20, 0)[2], 0);
    // The very corner is cut by the radius; only a faint shadow may be there.
    EXPECT_LT(px(0, 0)[3], 100);
    // Below the box the shadow shows (offset down), above it hardly.
    EXPECT_GT(px(20, h + 2)[3], 40);
    EXPECT_LT(px(20, -m)[3], px(20, h + 2)[3]);
}

TEST(Boxes, FlatBoxesNeedNoMargin) {
    EXPECT_EQ(box_margin(BoxLook{WHITE, Border{}, Shadow{}}), 0);
    EXPECT_EQ(box_margin(BoxLook{WHITE, Border{}, Shadow{rgba(0, 0, 0, 0), 0, 4, 10}}), 0);  // invisible shadow
}

TEST(Textures, SameVersionKeepsTheTextureAndANewOneRefillsItInPlace) {
    HarnessCore core(10, 10);
    int fills = 0;
    auto fill = [&](std::uint8_t*) { ++fills; };
    ImTextureID a = core.canvas().texture("t", 8, 8, 1, fill);
    ImTextureID b = core.canvas().texture("t", 8, 8, 1, fill);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(a, b);
    ImTextureID c = core.canvas().texture("t", 8, 8, 2, fill);
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(c, a);  // same texture, new pixels
    core.canvas().texture("t", 9, 8, 2, fill);
    EXPECT_EQ(fills, 3);  // a new size is a new texture
}

}  // namespace
}  // namespace kestrune::ui::kit
