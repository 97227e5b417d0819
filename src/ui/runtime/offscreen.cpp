// Frames drawn into memory: the software renderer on a plain SDL surface
// needs no display, so views can be rendered in tests and tools.
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "ui/runtime/canvas.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {

namespace {

// Actions have nowhere to go without a window: they are remembered or dropped.
class OffscreenHost final : public Host {
  public:
    void wake() override {}
    void write_clipboard(const std::string&) override {}
    void begin_drag() override {}
    std::optional<std::uint32_t> window_id() const override { return std::nullopt; }
    void show_window() override {}
    void hide_window() override {}
    void exit(int) override {}
};

}  // namespace

// Declared in the order they must be made (and the reverse of how they go).
struct OffscreenWindow::Parts {
    Driver& driver;
    int width;
    int height;
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface{nullptr, SDL_FreeSurface};
    std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer{nullptr, SDL_DestroyRenderer};
    std::unique_ptr<Canvas> canvas;
    OffscreenHost host;
    InputFeed input;
    bool drawn = false;
};

Result<std::unique_ptr<OffscreenWindow>> OffscreenWindow::open(Driver& driver, int width, int height) {
    if (width <= 0 || height <= 0)
        return make_error(fmt::format("invalid offscreen size {}x{}", width, height));
    auto parts = std::make_unique<Parts>(Parts{driver, width, height});
    parts->surface.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!parts->surface)
        return make_error(fmt::format("offscreen surface: {}", SDL_GetError()));
    parts->renderer.reset(SDL_CreateSoftwareRenderer(parts->surface.get()));
    if (!parts->renderer)
        return make_error(fmt::format("offscreen renderer: {}", SDL_GetError()));
    parts->canvas =
        std::make_unique<Canvas>(parts->renderer.get(), ImVec2(static_cast<float>(width), static_cast<float>(height)));
    parts->canvas->record_drawn(true);
    driver.start(parts->host);
    return std::unique_ptr<OffscreenWindow>(new OffscreenWindow(std::move(parts)));
}

OffscreenWindow::OffscreenWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

OffscreenWindow::~OffscreenWindow() {
    parts_->driver.stop();
}

InputFeed& OffscreenWindow::input() {
    return parts_->input;
}

void OffscreenWindow::draw_frame() {
    Parts& p = *parts_;
    p.driver.process(Clock::now());
    p.canvas->rebuild_fonts_if_needed();
    bool first_drawing = true;
    p.canvas->draw_frame(
        [&] {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(static_cast<float>(p.width), static_cast<float>(p.height));
            io.DeltaTime = 1.0f / 60.0f;
            if (std::exchange(first_drawing, false))
                p.input.apply(io, [&p](std::string_view text) { p.canvas->add_typed_text(text); });
            else
                p.input.hold(io);
        },
        [&] { p.driver.draw(*p.canvas); });
    SDL_RenderPresent(p.renderer.get());
    // As the window does: handled with the next frame's work.
    if (!std::exchange(p.drawn, true))
        p.driver.window_event(WindowEvent{WindowEvent::Kind::FirstFrame, 0});
}

int OffscreenWindow::settle() {
    // The feed takes a change at least every other frame: the bound only
    // keeps a fault from looping for ever.
    int drawn = 0;
    do {
        draw_frame();
        ++drawn;
    } while (parts_->input.pending() > 0 && drawn < 4096);
    draw_frame();
    // What the last frame emitted is handled too, as the window's loop would.
    parts_->driver.process(Clock::now());
    return drawn + 1;
}

bool OffscreenWindow::wants_redraw() const {
    return parts_->canvas->wants_redraw();
}

const std::vector<DrawnItem>& OffscreenWindow::drawn() const {
    return parts_->canvas->drawn();
}

Image OffscreenWindow::image() const {
    const Parts& p = *parts_;
    Image image;
    image.width = p.width;
    image.height = p.height;
    image.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    SDL_LockSurface(p.surface.get());
    for (int y = 0; y < p.height; ++y) {
        std::memcpy(
            image.rgba.data() + static_cast<std::size_t>(y) * p.width * 4,
            static_cast<const std::uint8_t*>(p.surface->pixels) + static_cast<std::size_t>(y) * p.surface->pitch,
            static_cast<std::size_t>(p.width) * 4);
    }
    SDL_UnlockSurface(p.surface.get());
    return image;
}

Result<Image> render_offscreen(Driver& driver, int width, int height, int frames) {
    auto window = OffscreenWindow::open(driver, width, height);
    if (!window)
        return make_error(window.error());
    for (int i = 0; i < frames || (*window)->wants_redraw(); ++i) {
        (*window)->draw_frame();
        if (i > 16)
            break;  // a view that asks for a new face every frame still ends
    }
    return (*window)->image();
}

Status write_png(const std::string& path, const Image& image) {
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return make_error("image size does not match its pixels");
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        return make_error(fmt::format("could not write {}", path));
    return {};
}

}  // namespace kestrune::ui
