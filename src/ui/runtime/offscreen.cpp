// Frames drawn into memory: the software renderer on a plain SDL surface
// needs no display, so views can be rendered in tests and tools.
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <memory>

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

Result<Image> render_offscreen(Driver& driver, int width, int height, int frames) {
    if (width <= 0 || height <= 0)
        return make_error(fmt::format("invalid offscreen size {}x{}", width, height));
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (!surface)
        return make_error(fmt::format("offscreen surface: {}", SDL_GetError()));
    std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer(SDL_CreateSoftwareRenderer(surface.get()),
                                                                           SDL_DestroyRenderer);
    if (!renderer)
        return make_error(fmt::format("offscreen renderer: {}", SDL_GetError()));

    Image image;
    {
        Canvas canvas(renderer.get(), ImVec2(static_cast<float>(width), static_cast<float>(height)));
        OffscreenHost host;
        driver.start(host);
        for (int i = 0; i < frames || canvas.wants_redraw(); ++i) {
            driver.process(Clock::now());
            canvas.rebuild_fonts_if_needed();
            canvas.draw_frame(
                [&] {
                    ImGuiIO& io = ImGui::GetIO();
                    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
                    io.DeltaTime = 1.0f / 60.0f;
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                },
                [&] { driver.draw(canvas); });
            SDL_RenderPresent(renderer.get());
            if (i > 16)
                break;  // a view that asks for a new face every frame still ends
        }
        driver.stop();
    }

    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    SDL_LockSurface(surface.get());
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * width * 4,
                    static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                    static_cast<std::size_t>(width) * 4);
    }
    SDL_UnlockSurface(surface.get());
    return image;
}

Status write_png(const std::string& path, const Image& image) {
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return make_error("image size does not match its pixels");
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        return make_error(fmt::format("could not write {}", path));
    return {};
}

}  // namespace kestrune::ui
