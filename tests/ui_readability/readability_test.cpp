// The readability check on frames drawn by the toolkit: what it measures
// and what it lets pass.
#include <gtest/gtest.h>

#include <algorithm>

#include "readability.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"

namespace kestrune::gallery {
namespace {

using namespace ui;
using K = kit::Kit<int>;
using El = kit::Element<int>;

// The ratio is (L1 + 0.05) / (L2 + 0.05) of the relative luminances: black on white gives 1.05 /
// 0.05 = 21, and pure red with luminance 0.2126 gives 1.05 / 0.2626 ≈ 4.0.
TEST(Contrast, RatiosFollowRelativeLuminance) {
    struct Case {
        Rgb a, b;
        double ratio;
    };
    const Case cases[] = {
        {{0, 0, 0}, {255, 255, 255}, 21.0},       {{255, 255, 255}, {0, 0, 0}, 21.0},  // order does not matter
        {{119, 119, 119}, {255, 255, 255}, 4.48}, {{255, 0, 0}, {255, 255, 255}, 4.0},
        {{40, 90, 200}, {40, 90, 200}, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01) << int(c.a.r) << "," << int(c.a.g) << "," << int(c.a.b);
}

// A panel of `surface` holding the given children, on a dark window.
El panel(Color surface, std::vector<El> children) {
    // The panel fills the window, and its style sets only the background, so every child is
    // measured against the surface colour.
    return K::container(K::column(std::move(children)).spacing(10).padding(20))
        .width(kit::FILL)
        .height(kit::FILL)
        .style([surface] {
            ContainerStyle s;
            s.background = Background(surface);
            return s;
        });
}

// Returns the first check whose element description contains part, or nullptr if none does; the
// pointer is valid only while checks lives.
const ElementCheck* find(const std::vector<ElementCheck>& checks, std::string_view part) {
    for (const auto& c : checks)
        if (c.element.find(part) != std::string::npos)
            return &c;
    return nullptr;
}

// Renders the view twice, then checks the snapshot of the last frame against the items that frame
// drew.
std::vector<ElementCheck> checks_of(std::function<El()> view) {
    kit::Harness<int> h(320, 240, std::move(view));
    h.render();
    h.render();
    return check_frame(h.snapshot(), h.core().drawn());
}

TEST(Readability, FaintTextAndIconsFailWhereClearOnesPass) {
    auto checks = checks_of([] {
        return panel(WHITE, {
                                El(kit::text("white on white").size(16).color(WHITE)),
                                El(kit::text("dark on white").size(16).color(rgb(0.1f, 0.1f, 0.15f))),
                                El(kit::text("grey on white").size(16).color(rgb8(200, 200, 200))),
                                El(kit::icon_glyph(0xF00D, 16, WHITE)).test_id("white-cross"),
                                El(kit::icon_glyph(0xF00D, 16, BLACK)).test_id("black-cross"),
                            });
    });
    struct Case {
        const char* element;
        bool readable;
    };
    // A leading '#' matches an element by its test id; the other entries match by the text shown.
    const Case cases[] = {
        {"white on white", false}, {"dark on white", true}, {"grey on white", false},
        {"#white-cross", false},   {"#black-cross", true},
    };
    // unreadable keeps only the checks that fail, and the loop checks that this list agrees with
    // the ratios.
    const auto failing = unreadable(checks);
    for (const auto& c : cases) {
        const ElementCheck* check = find(checks, c.element);
        ASSERT_NE(check, nullptr) << c.element;
        // A ratio at or above MIN_CONTRAST counts as readable; describe prints the element and its
        // measure when the expectation fails.
        EXPECT_EQ(check->measure.ratio >= MIN_CONTRAST, c.readable) << describe(*check);
        EXPECT_EQ(find(failing, c.element) != nullptr, !c.readable) << c.element;
    }
    // The background is the panel's, the ink the text's own colour.
    const ElementCheck* dark = find(checks, "dark on white");
    EXPECT_EQ(dark->measure.background, (Rgb{255, 255, 255}));
    // rgb(0.1, 0.1, 0.15) is about (26, 26, 38) in bytes; comparing by a ratio near 1 leaves room
    // for edge blending in the measured ink.
    EXPECT_NEAR(contrast_ratio(dark->measure.ink, Rgb{26, 26, 38}), 1.0, 0.2) << describe(*dark);
}

TEST(Readability, InertControlsAndPlaceholdersAreListedAsExempt) {
    auto checks = checks_of([] {
        // Inert and Live use the same dim ink on the dark panel; only Live has on_press, so only
        // Live is held to the contrast rule.
        return panel(rgb(0.1f, 0.1f, 0.15f),
                     {
                         K::button(El(kit::text("Inert").size(14).color(rgb(0.15f, 0.15f, 0.2f)))),
                         K::button(El(kit::text("Live").size(14).color(rgb(0.15f, 0.15f, 0.2f)))).on_press(1),
                         K::text_input("Hint", "").on_input([](std::string) { return 2; }),
                     });
    });
    const ElementCheck* inert = find(checks, "Inert");
    const ElementCheck* live = find(checks, "Live");
    // A text input is described by its kind, so it is found by "text_input".
    const ElementCheck* field = find(checks, "text_input");
    ASSERT_TRUE(inert && live && field);
    EXPECT_EQ(inert->exempt, "disabled");
    EXPECT_EQ(live->exempt, "");
    EXPECT_EQ(field->exempt, "placeholder");
    const auto failing = unreadable(checks);
    // The disabled button and the placeholder are exempt, which leaves Live as the only failure.
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_NE(failing[0].element.find("Live"), std::string::npos);
    // What a failure prints names the element and its ratio.
    EXPECT_NE(describe(failing[0]).find("text \"Live\""), std::string::npos) << describe(failing[0]);
    // "ratio 1." shows that the printed ratio lies between 1 and 2.
    EXPECT_NE(describe(failing[0]).find("ratio 1."), std::string::npos) << describe(failing[0]);
}

// Only labels of controls count: a sentence may wrap, a button's label not.
TEST(Labels, WrappedAndCutControlLabelsAreListed) {
    kit::Harness<int> h(320, 240, [] {
        return panel(rgb(0.1f, 0.1f, 0.15f),
                     {
                         K::button(El(kit::text("Afficher 10").size(12))).width(40).test_id("narrow"),
                         K::button(El(kit::text("OK").size(12))).test_id("roomy"),
                         El(kit::text("A sentence long enough to wrap in its column").size(12).width(120)),
                         K::pick_list({"Everything at once"}, "Everything at once", [](std::string) { return 1; })
                             .width(60)
                             .test_id("picks"),
                         K::text_input("A hint far too long for its field", "")
                             .on_input([](std::string) { return 2; })
                             .width(90)
                             .test_id("field"),
                         K::text_input("Hint", "").on_input([](std::string) { return 3; }).width(90),
                     });
    });
    h.render();
    h.render();
    const auto broken = broken_labels(h.core().drawn());
    auto listed = [&](std::string_view part) {
        return std::any_of(broken.begin(), broken.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(listed("#narrow")) << ::testing::PrintToString(broken);
    EXPECT_TRUE(listed("#picks")) << ::testing::PrintToString(broken);
    EXPECT_TRUE(listed("#field")) << ::testing::PrintToString(broken);
    // Exactly three lines: the roomy button, the wrapped sentence and the short-hint field must be
    // absent.
    EXPECT_EQ(broken.size(), 3u) << ::testing::PrintToString(broken);
}

// A switch is measured by its track against what is around it: a pale grey
// track on white falls short, a mid grey one holds.
TEST(Readability, SwitchesAreMeasuredByTheirTrackAgainstTheirSurroundings) {
    // Draws one toggler on a white panel, with its track and border in the given colour and a
    // white knob, and returns the measured ratio of that switch.
    auto switch_ratio = [](Color track) {
        kit::Harness<int> h(320, 120, [track] {
            return panel(
                WHITE,
                {K::toggler("Switch", false).on_toggle([](bool) { return 1; }).style([track](TogglerStatus, bool) {
                    TogglerStyle s;
                    s.track = s.track_border = track;
                    s.track_border_width = 1;
                    s.knob = WHITE;
                    return s;
                })});
        });
        h.render();
        h.render();
        const auto checks = check_switches(h.snapshot(), h.core().drawn());
        EXPECT_EQ(checks.size(), 1u);
        // Returns 0 when nothing was measured, so the caller's checks fail instead of reading from
        // an empty vector.
        return checks.empty() ? 0.0 : checks[0].measure.ratio;
    };
    EXPECT_LT(switch_ratio(rgb8(166, 166, 166)), MIN_CONTRAST);
    // Grey 166 has a relative luminance of about 0.38, so against white (1.05) / (0.43) ≈ 2.4.
    EXPECT_NEAR(switch_ratio(rgb8(166, 166, 166)), 2.4, 0.1);
    EXPECT_GE(switch_ratio(rgb(0.44f, 0.44f, 0.49f)), MIN_CONTRAST);
}

TEST(Readability, NothingDrawnInARectangleIsUnreadable) {
    // An 8×8 picture in which every channel is 255: opaque white with no ink anywhere.
    Image image;
    image.width = image.height = 8;
    image.rgba.assign(8 * 8 * 4, 255);
    auto m = measure_ink(image, Rect{2, 2, 4, 4});
    ASSERT_TRUE(m);
    // With no ink, the ink matches the background, so the ratio is exactly 1.
    EXPECT_DOUBLE_EQ(m->ratio, 1.0);
    // A rectangle wholly outside the picture gives an empty result rather than a measure.
    EXPECT_FALSE(measure_ink(image, Rect{20, 20, 4, 4}));  // outside the picture
}

}  // namespace
}  // namespace kestrune::gallery
