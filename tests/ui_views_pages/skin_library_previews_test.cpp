// The skin library with thousands of saved skins, drawn headless and driven
// as the runtime drives it: previews are made only for the cards in view,
// into the one picture store, at the size the cards draw them, and no more of
// them stay there than a few screens of cards however far the library is
// scrolled.
#include <algorithm>
#include <map>
#include <set>

#include "imaging/imaging.hpp"
#include "skin_library/skin_library.hpp"
#include "ui/app/tasks.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using namespace pages;

constexpr int ENTRIES = 2000;
constexpr std::size_t PREVIEW_BYTES = LIBRARY_PREVIEW_WIDTH * LIBRARY_PREVIEW_HEIGHT * 4;

// Skin i's file, a sheet of its own colour; "broken" holds no picture.
std::vector<SavedSkinEntry> write_library(const std::string& broken) {
    std::vector<SavedSkinEntry> entries;
    for (int i = 0; i < ENTRIES; ++i) {
        SavedSkinEntry e;
        e.id = "s" + std::to_string(i);
        e.name = "Skin " + std::to_string(i);
        e.filename = e.id + ".png";
        e.is_slim = i % 2 == 1;
        std::string bytes = "no picture";
        if (e.id != broken) {
            imaging::Pixels sheet = imaging::blank_pixels(64, 64);
            for (std::size_t p = 0; p < sheet.rgba.size(); p += 4) {
                sheet.rgba[p] = static_cast<std::uint8_t>(i);
                sheet.rgba[p + 1] = static_cast<std::uint8_t>(i >> 8);
                sheet.rgba[p + 2] = 90;
                sheet.rgba[p + 3] = 255;
            }
            auto png = imaging::encode_png(sheet);
            EXPECT_TRUE(png);
            bytes.assign(png->begin(), png->end());
        }
        write_text(saved_skins_dir() / e.filename, bytes);
        entries.push_back(std::move(e));
    }
    return entries;
}

struct Library {
    ViewFixture f;
    int renders = 0;
    std::map<std::string, int> asked;  // by entry

    // Draws, then handles what the cards asked for as the runtime would: the
    // subscription's messages, then their jobs' answers; and draws again.
    void pump() {
        f.draw();
        for (auto& wanted : f.app.skin_preview_stream->take(SIZE_MAX)) {
            if (const auto* m = as<msg::SkinPreviewWanted>(wanted))
                ++asked[m->id];
            Task task = update_app(f.app, std::move(wanted));
            for (const auto& job : task.jobs()) {
                ++renders;
                update_app(f.app, job.run());
            }
        }
        f.draw();
    }
    // The entries whose cards the list built: those in view, and a few
    // lines either side (in view = some of the card shows).
    std::set<std::string> built(bool in_view = false) {
        std::set<std::string> ids;
        for (const auto& item : f.h.core().drawn())
            if (item.test_id.starts_with("saved-skin:") && (item.visible || !in_view))
                ids.insert(item.test_id.substr(std::string_view("saved-skin:").size()));
        return ids;
    }
    // The entries whose preview is in the picture store now.
    std::set<std::string> made() const {
        std::set<std::string> ids;
        for (const auto& [id, handle] : f.app.skin_previews)
            if (handle.ready())
                ids.insert(id);
        return ids;
    }
    bool shows_preview(const std::string& id) const {
        return !f.h.find("saved-skin-preview-pending:" + id) && !f.h.find("saved-skin-no-preview:" + id);
    }
};

TEST(Skins, LibraryPreviewsAreMadeForTheCardsInViewOnly) {
    Library l;
    ViewFixture& f = l.f;
    fresh(f);
    const std::vector<SavedSkinEntry> entries = write_library("s1");
    f.app.saved_skins = entries;
    update_app(f.app, msg::OpenSkins{});
    update_app(f.app, msg::SkinsTabSelected{1});
    ASSERT_EQ(f.app.skin_previews.size(), entries.size());
    ASSERT_TRUE(f.app.skin_preview_stream);
    EXPECT_TRUE(f.app.skin_preview_stream->take(SIZE_MAX).empty());
    EXPECT_TRUE(l.made().empty());

    // The first cards: each asked once, made off the window's thread, shown;
    // the broken one says so and is not asked for again.
    l.pump();
    const std::set<std::string> first = l.built();
    ASSERT_GE(l.built(true).size(), 2u);
    ASSERT_LE(first.size(), 24u);
    ASSERT_TRUE(first.contains("s1"));
    EXPECT_EQ(l.renders, static_cast<int>(first.size()));
    std::set<std::string> expected = first;
    expected.erase("s1");
    EXPECT_EQ(l.made(), expected);
    for (const auto& id : expected)
        EXPECT_TRUE(l.shows_preview(id)) << id;
    EXPECT_TRUE(f.h.find("saved-skin-no-preview:s1"));
    l.pump();
    EXPECT_EQ(l.renders, static_cast<int>(first.size()));

    // Scrolled through to the end: each card scrolled to gets its own
    // preview, and the previews held stay within their count while far more
    // were made.
    const auto* grid = f.h.find("skin-library-grid");
    ASSERT_TRUE(grid);
    const float x = grid->rect.x + grid->rect.w / 2, y = grid->rect.y + grid->rect.h / 2;
    std::set<std::string> last;
    for (int jump = 0; jump < 200; ++jump) {
        f.h.scroll_at(x, y, -100);
        l.pump();
        const std::set<std::string> now = l.built();
        ASSERT_FALSE(l.built(true).empty());
        for (const auto& id : now)
            ASSERT_TRUE(l.shows_preview(id)) << id;
        const auto made = l.made();
        EXPECT_LE(made.size() * PREVIEW_BYTES, ui::kit::picture_store()->bytes());
        EXPECT_LE(made.size(), LIBRARY_PREVIEWS_KEPT);
        if (now == last)
            break;
        last = now;
    }
    ASSERT_TRUE(last.contains("s" + std::to_string(ENTRIES - 1))) << "the library did not scroll to its end";
    EXPECT_GT(l.renders, static_cast<int>(LIBRARY_PREVIEWS_KEPT + 100));
    EXPECT_EQ(l.made().size(), LIBRARY_PREVIEWS_KEPT);
    const std::string& end = *last.rbegin();
    SkinFile file = read_saved_skin_file(end + ".png");
    ASSERT_FALSE(file.refusal);
    const auto own = render_skin_preview_pixels(file.png, std::stoi(end.substr(1)) % 2 == 1);
    ASSERT_TRUE(own);
    EXPECT_EQ(f.app.skin_previews.at(end).pixels()->rgba, library_card_pixels(*own).rgba);

    // Back at the top, the first previews (let go long ago) are made again;
    // the broken one still is not.
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [&](const std::string& id) { return l.made().contains(id); }));
    for (int jump = 0; jump < 100 && !l.built().contains("s0"); ++jump) {
        f.h.scroll_at(x, y, 1000);
        l.pump();
    }
    EXPECT_EQ(l.built(), first);
    for (const auto& id : expected) {
        EXPECT_TRUE(l.shows_preview(id)) << id;
        EXPECT_EQ(l.asked[id], 2) << id;
    }
    EXPECT_TRUE(f.h.find("saved-skin-no-preview:s1"));
    EXPECT_EQ(l.asked["s1"], 1);
}

}  // namespace
}  // namespace kestrune::testing
