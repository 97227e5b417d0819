// Faces are baked when a frame first asks for them, and that frame is shown
// only once they are there: a screen's first frame never shows stand-in text.
// The atlas starts with the default face alone and forgets faces that are no
// longer drawn.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/runtime/canvas.hpp"

namespace kestrune::ui {
namespace {

class CanvasFrames : public ::testing::Test {
  protected:
    CanvasFrames()
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface),
          renderer_(SDL_CreateSoftwareRenderer(surface_.get()), SDL_DestroyRenderer),
          canvas_(std::make_unique<Canvas>(renderer_.get(), ImVec2(320, 200))) {}

    // One frame as the window draws it; the number of drawings it took.
    int frame(const std::function<void(Canvas&)>& view) {
        return canvas().draw_frame(
            [] {
                ImGuiIO& io = ImGui::GetIO();
                io.DisplaySize = ImVec2(320, 200);
                io.DeltaTime = 1.0f / 60.0f;
            },
            [&] { view(canvas()); });
    }

    Canvas& canvas() { return *canvas_; }

  private:
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface_;
    std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer_;
    std::unique_ptr<Canvas> canvas_;
};

TEST_F(CanvasFrames, TheFirstFrameOfAScreenIsShownWithItsOwnFaces) {
    // Before any frame: no face of the text font yet.
    EXPECT_EQ(canvas().stats().faces, 0u);
    const auto builds = canvas().stats().atlas_builds;

    const ImWchar e_acute = 0x00E9;
    std::vector<ImFont*> shown;
    auto screen = [&](Canvas& c) {
        ImFont* title = c.font(40, FontWeight::Bold);
        ImFont* body = c.font(13, FontWeight::Regular);
        if (!body->FindGlyphNoFallback(e_acute))
            c.want_glyph(13, FontWeight::Regular, e_acute);
        shown = {title, body};
    };
    // Two drawings, one atlas build for everything the screen asked for (and
    // the default face); the drawing kept is the one with the real faces.
    EXPECT_EQ(frame(screen), 2);
    auto first = canvas().stats();
    EXPECT_EQ(first.atlas_builds, builds + 1);
    EXPECT_EQ(first.faces, 3u);
    // Three faces of Latin-1 at these sizes: a small atlas.
    EXPECT_LE(first.atlas_width * first.atlas_height, 512 * 512);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FLOAT_EQ(shown[0]->FontSize, 40);
    EXPECT_FLOAT_EQ(shown[1]->FontSize, 13);
    EXPECT_NE(shown[1]->FindGlyphNoFallback(e_acute), nullptr);
    EXPECT_NE(shown[1]->FindGlyphNoFallback('A'), nullptr);

    // The same screen again: one drawing, no build.
    EXPECT_EQ(frame(screen), 1);
    EXPECT_EQ(canvas().stats().atlas_builds, builds + 1);
}

TEST_F(CanvasFrames, AViewAskingForSomethingNewEveryDrawingStillGetsItsFrame) {
    float size = 10;
    EXPECT_EQ(frame([&](Canvas& c) { c.font(size++, FontWeight::Regular); }), Canvas::MAX_DRAWINGS);
}

TEST_F(CanvasFrames, FacesNoLongerDrawnLeaveTheAtlas) {
    // Every frame draws the body face and one new size, as an animation of a
    // title's size would: the atlas keeps the body face and a bounded number
    // of others.
    const int sizes = static_cast<int>(Canvas::KEPT_FACES) * 2;
    ImFont* body = nullptr;
    for (int i = 0; i < sizes; ++i) {
        frame([&](Canvas& c) {
            body = c.font(13, FontWeight::Regular);
            c.font(20.0f + static_cast<float>(i), FontWeight::Regular);
        });
        ASSERT_LE(canvas().stats().faces, Canvas::KEPT_FACES + 2) << "after size " << i;
    }
    EXPECT_FLOAT_EQ(body->FontSize, 13);
    // The sizes drawn last are still baked.
    ImFont* latest = nullptr;
    EXPECT_EQ(frame([&](Canvas& c) { latest = c.font(20.0f + static_cast<float>(sizes - 1), FontWeight::Regular); }),
              1);
    EXPECT_FLOAT_EQ(latest->FontSize, 20.0f + static_cast<float>(sizes - 1));
}

// A frame that matches the last one rendered is not rasterised again (an
// idle timer costs no drawing); moved geometry, a texture refilled under the
// same id, or a repaint (the window was exposed) is.
TEST_F(CanvasFrames, OnlyAFrameThatChangedIsRenderedAgain) {
    float x = 10;
    std::uint64_t version = 1;
    auto view = [&](Canvas& c) {
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddRectFilled(ImVec2(x, 10), ImVec2(x + 20, 30), IM_COL32_WHITE);
        ImTextureID tex =
            c.texture("swatch", 4, 4, version, [](std::uint8_t* rgba) { std::fill(rgba, rgba + 64, 255); });
        dl->AddImage(tex, ImVec2(50, 50), ImVec2(54, 54));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool rendered;
    };
    const Step steps[] = {
        {"first frame", [] {}, true},
        {"nothing changed", [] {}, false},
        {"geometry moved", [&] { x = 11; }, true},
        {"nothing changed again", [] {}, false},
        {"texture refilled in place", [&] { version = 2; }, true},
        {"repaint asked for", [&] { canvas().repaint(); }, true},
        {"settled", [] {}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        frame(view);
        EXPECT_EQ(canvas().frame_rendered(), step.rendered);
    }
}

}  // namespace
}  // namespace kestrune::ui
