// Every scene of the screen gallery, in both layouts, both themes and both
// languages: every text, icon and switch can be read, every control label
// shows whole on one line, and the cards sit where their pages put them. The
// scenes that show the accent are also drawn in every other accent.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "readability.hpp"
#include "scene_render.hpp"
#include "support/temp_env.hpp"

namespace kestrune::gallery {

// Test names and failures show the variant by its file-name suffix.
void PrintTo(const Variant& variant, std::ostream* os) {
    *os << variant.suffix();
}

namespace {

using testing::ScopedHome;

constexpr float WINDOW_WIDTH = 900, WINDOW_HEIGHT = 600;
constexpr float MIN_THUMB_WIDTH = 4, MIN_THUMB_LENGTH = 24;

// Ink against background of texts, icons and switches, and the labels that
// wrap or are cut; returns how many elements were measured.
int expect_readable(const std::string& scene, const Variant& variant, const SceneFrame& frame) {
    auto checks = check_frame(frame.image, frame.items);
    for (auto& c : check_switches(frame.image, frame.items))
        checks.push_back(std::move(c));
    for (const auto& c : unreadable(checks))
        ADD_FAILURE() << scene << variant.suffix() << ": " << describe(c);
    for (const auto& c : checks)
        if (!c.exempt.empty() && c.measure.ratio < MIN_CONTRAST)
            std::printf("exempt (%s) %s%s: %s\n", c.exempt.c_str(), scene.c_str(), variant.suffix().c_str(),
                        describe(c).c_str());
    for (const auto& label : broken_labels(frame.items))
        ADD_FAILURE() << scene << variant.suffix() << ": " << label;
    // A scroll bar's thumb is one a person sees and takes: not a sliver.
    for (const auto& item : frame.items)
        if (std::string_view(item.kind) == "scroll_thumb" && item.visible &&
            (item.full.w < MIN_THUMB_WIDTH || item.full.h < MIN_THUMB_LENGTH))
            ADD_FAILURE() << scene << variant.suffix() << ": " << item.test_id << " is " << item.full.w << " x "
                          << item.full.h << " px";
    return static_cast<int>(checks.size());
}

template <class Param>
class SceneTest : public ::testing::TestWithParam<Param> {
  protected:
    static void SetUpTestSuite() {
        home_ = new ScopedHome();
        renderer_ = new SceneRenderer();
    }
    static void TearDownTestSuite() {
        delete renderer_;
        delete home_;
        renderer_ = nullptr;
        home_ = nullptr;
    }

    static inline ScopedHome* home_ = nullptr;
    static inline SceneRenderer* renderer_ = nullptr;
};

class Scenes : public SceneTest<Variant> {
  protected:
    static SceneFrame draw(const std::string& name) {
        for (const auto& scene : all_scenes())
            if (scene.name == name)
                return renderer_->render(scene, GetParam());
        ADD_FAILURE() << "no scene " << name;
        return {};
    }

    static const ui::DrawnItem* find(const SceneFrame& frame, std::string_view id) {
        for (const auto& item : frame.items)
            if (item.test_id == id)
                return &item;
        return nullptr;
    }
};

// Disabled controls and placeholders are measured but exempt; they are
// listed so that a change that greys out more than it should shows.
TEST_P(Scenes, EveryTextIconAndSwitchStandsOutAndEveryLabelFits) {
    int checked = 0;
    for (const auto& scene : all_scenes())
        checked += expect_readable(scene.name, GetParam(), renderer_->render(scene, GetParam()));
    EXPECT_GT(checked, 1000);  // the scenes were drawn and their elements found
}

// The accent changes fills, texts, badges and switches, not the words: the
// scenes that show it, in each other accent, both layouts and both themes.
class AccentScenes : public SceneTest<Variant> {};

TEST_P(AccentScenes, EveryTextIconAndSwitchStandsOutOnTheAccent) {
    int checked = 0, scenes = 0;
    for (const auto& scene : all_scenes())
        if (scene.accents) {
            ++scenes;
            checked += expect_readable(scene.name, GetParam(), renderer_->render(scene, GetParam()));
        }
    EXPECT_GE(scenes, 10);
    EXPECT_GT(checked, 500);
}

TEST_P(Scenes, ForceCloseCardIsANarrowCentredColumn) {
    SceneFrame frame = draw("force-close");
    const ui::DrawnItem* card = find(frame, "modal:force-close");
    ASSERT_TRUE(card);
    // The column is at most 480 wide inside a padding of 24.
    EXPECT_LE(card->rect.w, 480 + 2 * 24);
    // Centred in the page area: the window in the legacy layout; in the
    // modern one what the sidebar leaves, less the area's 16 px insets.
    float left = 0, right = WINDOW_WIDTH;
    if (!GetParam().legacy) {
        const ui::DrawnItem* sidebar = find(frame, "sidebar");
        ASSERT_TRUE(sidebar);
        left = sidebar->rect.right() + 16;
        right -= 16;
    }
    EXPECT_NEAR(card->rect.x - left, right - card->rect.right(), 2.0f);
}

TEST_P(Scenes, CrashCardKeepsMarginsFromTheWindowEdges) {
    SceneFrame frame = draw("crash-open");
    const ui::DrawnItem* card = find(frame, "modal:crash");
    ASSERT_TRUE(card);
    EXPECT_GE(card->rect.x, 16);
    EXPECT_LE(card->rect.right(), WINDOW_WIDTH - 16);
}

// The crash card opens with its actions in view, in both layouts: every
// button of its header and action row lies wholly inside the window (none
// cut by its edge, the bottom bar or the scroll area), in every crash scene,
// under the update banner and alerts too (two, a flood, one opened). PLAY
// and the beta button stay whole above it, and the alerts over it show
// whole banners (a banner the stack scrolls out of view shows none of it,
// not a sliver).
TEST_P(Scenes, CrashCardOpensWithItsActionsWhollyInView) {
    int scenes = 0, plays = 0;
    for (const auto& scene : all_scenes()) {
        if (scene.name.rfind("crash-", 0) != 0)
            continue;
        ++scenes;
        SCOPED_TRACE(scene.name);
        SceneFrame frame = renderer_->render(scene, GetParam());
        int buttons = 0;
        for (const char* id : {"crash:close-top", "crash:upload", "crash:open-link", "crash:copy-link",
                               "crash:copy-logs", "crash:close"}) {
            const ui::DrawnItem* button = find(frame, id);
            if (!button)
                continue;  // the upload button, or the link's two
            ++buttons;
            EXPECT_TRUE(button->visible) << id;
            EXPECT_EQ(button->rect.y, button->full.y) << id;
            EXPECT_EQ(button->rect.h, button->full.h)
                << id << ": " << button->rect.h << " of " << button->full.h << " px in view";
            EXPECT_GE(button->full.y, 0) << id;
            EXPECT_LE(button->full.bottom(), WINDOW_HEIGHT) << id;
        }
        EXPECT_GE(buttons, 4);
        // The home holds PLAY above the card, whole, under both banners too
        // (a game running has no PLAY).
        for (const char* id : {"home:play", "home:play-beta"})
            if (const ui::DrawnItem* play = find(frame, id)) {
                plays += std::string_view(id) == "home:play";
                EXPECT_TRUE(play->visible) << id;
                EXPECT_EQ(play->rect.y, play->full.y)
                    << id << ": " << play->rect.h << " of " << play->full.h << " px in view";
                EXPECT_EQ(play->rect.h, play->full.h) << id;
            }
        for (const auto& item : frame.items)
            if (item.test_id.rfind("alert:", 0) == 0 && item.visible) {
                EXPECT_EQ(item.rect.y, item.full.y) << item.test_id;
                EXPECT_EQ(item.rect.h, item.full.h)
                    << item.test_id << ": " << item.rect.h << " of " << item.full.h << " px in view";
            }
    }
    EXPECT_GE(scenes, 10);
    // The signed-in crash scenes have PLAY, those under the update banner and
    // alerts too; a PLAY that left the home under the card would not be
    // checked above.
    EXPECT_GE(plays, 9);
}

// Every scene whose stack holds two alerts or more says, beside each banner
// wholly in view, where it stands among those kept ("2 of 5") and, when the cap
// turned some away, how many.
TEST_P(Scenes, AlertStackSaysHowManyItHolds) {
    const std::string of = GetParam().french ? " sur " : " of ";
    int scenes = 0;
    for (const auto& scene : all_scenes()) {
        LauncherApp probe;
        scene.setup(probe);
        if (probe.alerts.size() < 2 || probe.open_alert)
            continue;
        ++scenes;
        SCOPED_TRACE(scene.name);
        SceneFrame frame = renderer_->render(scene, GetParam());
        int banners = 0;
        for (std::size_t i = 0; i < probe.alerts.size(); ++i) {
            const std::string& id = probe.alerts[i].id;
            // A banner the stack shows only a part of may show its count
            // or not; one it shows whole shows it.
            const ui::DrawnItem* banner = find(frame, "alert:" + id);
            if (!banner || !banner->visible || banner->rect.h < banner->full.h)
                continue;
            ++banners;
            const ui::DrawnItem* count = find(frame, "alert-count:" + id);
            ASSERT_TRUE(count && count->visible) << id;
            EXPECT_EQ(count->text.rfind(std::to_string(i + 1) + of + std::to_string(probe.alerts.size()), 0), 0u)
                << count->text;
            EXPECT_EQ(count->text.find(" " + std::to_string(probe.alerts_dropped) + " ") != std::string::npos,
                      probe.alerts_dropped > 0)
                << count->text;
            EXPECT_EQ(count->rect.h, count->full.h) << id;
            EXPECT_GE(count->rect.x, banner->rect.x) << id;
            EXPECT_LE(count->rect.right(), banner->rect.right()) << id;
        }
        EXPECT_GE(banners, 1);
    }
    EXPECT_GE(scenes, 6);
}

// A launch failure far longer than its room is cut with "…" at two lines,
// in the error colour, and leaves PLAY and the card where they were before
// it came (beside the beta button too).
TEST_P(Scenes, LongLaunchFailureKeepsPlayWhereItWas) {
    for (const char* name : {"home-failed-long", "home-failed-long-beta"}) {
        SCOPED_TRACE(name);
        const auto scenes = all_scenes();
        auto failed = std::find_if(scenes.begin(), scenes.end(), [&](const Scene& s) { return s.name == name; });
        ASSERT_NE(failed, scenes.end());
        Scene ready = *failed;
        ready.setup = [setup = failed->setup](LauncherApp& app) {
            setup(app);
            app.status_text.clear();
        };
        const SceneFrame before = renderer_->render(ready, GetParam());
        const SceneFrame after = renderer_->render(*failed, GetParam());
        for (const char* id : {"home:play", "page:home", "home:card"}) {
            const ui::DrawnItem* was = find(before, id);
            const ui::DrawnItem* is = find(after, id);
            if (!was && GetParam().legacy && std::string_view(id) == "home:card")
                continue;  // the modern card
            ASSERT_TRUE(was && is) << id;
            EXPECT_TRUE(is->visible) << id;
            EXPECT_EQ(is->full.x, was->full.x) << id;
            EXPECT_EQ(is->full.y, was->full.y) << id;
            EXPECT_EQ(is->full.w, was->full.w) << id;
            EXPECT_EQ(is->full.h, was->full.h) << id;
        }
        const ui::DrawnItem* status = find(after, "home:status");
        ASSERT_TRUE(status && status->visible);
        EXPECT_EQ(status->lines, 2);
        EXPECT_TRUE(status->cut);
        EXPECT_EQ(status->rect.h, status->full.h);
        const auto checks = check_frame(after.image, after.items);
        auto ink = std::find_if(checks.begin(), checks.end(), [](const ElementCheck& c) {
            return c.element.find("#home:status") != std::string::npos;
        });
        ASSERT_NE(ink, checks.end());
        // Red, not the grey of a status: both themes' error reds.
        EXPECT_GT(int(ink->measure.ink.r), int(ink->measure.ink.g) + 60) << describe(*ink);
    }
}

// Long staff alerts, one opened, two over the crash card: PLAY is wholly in
// view and nothing covers it, and every control of the alerts that shows
// shows whole (a banner the stack scrolls out of view shows none).
TEST_P(Scenes, AlertsLeavePlayAndTheirOwnControlsWhole) {
    for (const char* name : {"alerts-long", "alerts-long-open", "crash-under-two-alerts"}) {
        SCOPED_TRACE(name);
        SceneFrame frame = draw(name);
        const ui::DrawnItem* play = find(frame, "home:play");
        const ui::DrawnItem* stack = find(frame, "alerts");
        if (!stack)
            stack = find(frame, "alert-reader:huge");
        ASSERT_TRUE(play && stack);
        EXPECT_TRUE(play->visible);
        EXPECT_EQ(play->rect.y, play->full.y);
        EXPECT_EQ(play->rect.h, play->full.h);
        EXPECT_GE(play->rect.y, stack->rect.bottom());
        int controls = 0;
        for (const auto& item : frame.items) {
            if (std::string_view(item.kind) != "button" || !item.visible || item.test_id.rfind("alert", 0) != 0)
                continue;
            ++controls;
            EXPECT_EQ(item.rect.y, item.full.y) << item.test_id;
            EXPECT_EQ(item.rect.h, item.full.h) << item.test_id;
        }
        EXPECT_GE(controls, 2);
    }
}

TEST_P(Scenes, UpdateButtonKeepsItsLabelOnOneLine) {
    SceneFrame frame = draw("banner-alerts");
    const ui::DrawnItem* button = find(frame, "update:download");
    const ui::DrawnItem* banner = find(frame, "banner:update");
    const ui::DrawnItem* alert = find(frame, "alert:a1");
    ASSERT_TRUE(button && banner && alert);
    // Default text (16 px, line height 1.3) and the button's 5 px padding.
    EXPECT_LE(button->rect.h, 16 * 1.3f + 10 + 1);
    // The banner is inset like the alerts under it.
    EXPECT_FLOAT_EQ(banner->rect.x, alert->rect.x);
    EXPECT_FLOAT_EQ(banner->rect.right(), alert->rect.right());
}

std::string variant_name(const ::testing::TestParamInfo<Variant>& info) {
    std::string s = info.param.suffix().substr(1);
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

INSTANTIATE_TEST_SUITE_P(English, Scenes, ::testing::ValuesIn(variants(false)), variant_name);
INSTANTIATE_TEST_SUITE_P(French, Scenes, ::testing::ValuesIn(variants(true)), variant_name);

std::vector<Variant> other_accents() {
    std::vector<Variant> out;
    const std::string usual = LauncherSettings{}.accentColor;
    for (const auto& accent : accent_names())
        if (accent != usual)
            for (const auto& v : variants(false, accent))
                out.push_back(v);
    return out;
}

INSTANTIATE_TEST_SUITE_P(English, AccentScenes, ::testing::ValuesIn(other_accents()), variant_name);

}  // namespace
}  // namespace kestrune::gallery
