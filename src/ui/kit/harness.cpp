/*
 * Runs the element tree without a display: it owns an RGBA memory surface, a software renderer
 * drawing into it, and a Canvas on that renderer. The input setters only record mouse, wheel, text
 * and key state in Impl, and frame() copies that state into ImGui's IO at the start of each pass.
 * The last pass's drawn items serve the find lookups, while snapshot() and pixel() read back the
 * surface that pass drew.
 */
#include "ui/kit/harness.hpp"

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "ui/runtime/canvas.hpp"

namespace kestrune::ui::kit {

// Input set between frames lives here until frame() applies it, so setters can be called in any
// order before a render.
struct HarnessCore::Impl {
    int width;
    int height;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<Canvas> canvas;
    // ImGui treats -FLT_MAX as "no mouse position", so nothing is hovered until move_mouse is
    // called.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool button = false;
    // Accumulates add_wheel calls and is zeroed once applied, so a scroll counts in one pass only.
    float wheel = 0;
    std::string pending_text;
    std::array<bool, ImGuiKey_COUNT> keys{};
    bool ctrl = false;
};

HarnessCore::HarnessCore(int width, int height) : impl_(std::make_unique<Impl>()) {
    impl_->width = width;
    impl_->height = height;
    impl_->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!impl_->surface)
        throw std::runtime_error(fmt::format("harness surface: {}", SDL_GetError()));
    impl_->renderer = SDL_CreateSoftwareRenderer(impl_->surface);
    // The destructor does not run when a constructor throws, so the surface must be freed here by
    // hand.
    if (!impl_->renderer) {
        SDL_FreeSurface(impl_->surface);
        throw std::runtime_error(fmt::format("harness renderer: {}", SDL_GetError()));
    }
    impl_->canvas =
        std::make_unique<Canvas>(impl_->renderer, ImVec2(static_cast<float>(width), static_cast<float>(height)));
    // Key indices are ImGui's own here: nothing maps platform keys.
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = k;
}

HarnessCore::~HarnessCore() {
    // The canvas was built on this renderer, so it goes first, and the renderer goes before the
    // surface it draws into.
    impl_->canvas.reset();
    SDL_DestroyRenderer(impl_->renderer);
    SDL_FreeSurface(impl_->surface);
}

std::vector<std::any> HarnessCore::frame(const Node& root) {
    std::vector<std::any> emitted;
    ImGuiIO& io = ImGui::GetIO();
    // At most eight passes, stopping once the canvas no longer wants a redraw; messages from every
    // pass are collected, while wheel and typed text reach only the first pass because they are
    // cleared after use.
    for (int pass = 0; pass < 8; ++pass) {
        impl_->canvas->rebuild_fonts_if_needed();
        io.DisplaySize = ImVec2(static_cast<float>(impl_->width), static_cast<float>(impl_->height));
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = impl_->mouse;
        io.MouseDown[0] = impl_->button;
        io.MouseWheel = impl_->wheel;
        impl_->wheel = 0;
        for (int k = 0; k < ImGuiKey_COUNT; ++k)
            io.KeysDown[k] = impl_->keys[k];
        io.KeyCtrl = impl_->ctrl;
        if (!impl_->pending_text.empty()) {
            // As the window hands on the platform's text events.
            impl_->canvas->add_typed_text(impl_->pending_text);
            impl_->pending_text.clear();
        }
        // Cleared every pass, so find() and find_text() see only the final pass's items.
        drawn_.clear();
        // The same root again: what the last pass emitted is not applied yet.
        impl_->canvas->set_repeated_drawing(pass > 0);
        impl_->canvas->begin_frame();
        for (auto& m : render(*impl_->canvas, root, &drawn_))
            emitted.push_back(std::move(m));
        switch (ImGui::GetMouseCursor()) {
            case ImGuiMouseCursor_Hand:
                cursor_ = Cursor::Hand;
                break;
            case ImGuiMouseCursor_TextInput:
                cursor_ = Cursor::Text;
                break;
            default:
                cursor_ = Cursor::Arrow;
        }
        impl_->canvas->end_frame();
        SDL_RenderPresent(impl_->renderer);
        if (!impl_->canvas->wants_redraw())
            break;
    }
    // Reset so the first pass of the next frame() counts as a fresh drawing.
    impl_->canvas->set_repeated_drawing(false);
    return emitted;
}

const DrawnItem* HarnessCore::find(std::string_view test_id) const {
    // Searched from the back so the item drawn last wins over earlier ones with the same id.
    for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
        if (it->test_id == test_id)
            return &*it;
    }
    return nullptr;
}

const DrawnItem* HarnessCore::find_text(std::string_view text) const {
    for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
        std::string_view kind = it->kind;
        // An item keeps only the start of a long text, with its length.
        const bool same =
            it->text_bytes == 0 ? it->text == text : it->text_bytes == text.size() && text.starts_with(it->text);
        if (same && (kind == "text" || kind == "pick_list" || kind == "pick_list_option"))
            return &*it;
    }
    return nullptr;
}

void HarnessCore::move_mouse(float x, float y) {
    impl_->mouse = ImVec2(x, y);
}

void HarnessCore::set_button(bool down) {
    impl_->button = down;
}

void HarnessCore::add_wheel(float steps) {
    impl_->wheel += steps;
}

void HarnessCore::add_text(std::string_view utf8) {
    impl_->pending_text.append(utf8);
}

void HarnessCore::set_key(int imgui_key, bool down) {
    // Keys outside ImGui's range are ignored without error.
    if (imgui_key >= 0 && imgui_key < ImGuiKey_COUNT)
        impl_->keys[imgui_key] = down;
}

void HarnessCore::set_ctrl(bool down) {
    impl_->ctrl = down;
}

Canvas& HarnessCore::canvas() {
    return *impl_->canvas;
}

Image HarnessCore::snapshot() const {
    Image image;
    image.width = impl_->width;
    image.height = impl_->height;
    // Rows are copied one by one because the surface pitch may be wider than width * 4 bytes.
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    SDL_Surface* s = impl_->surface;
    SDL_LockSurface(s);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4,
                    static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch,
                    static_cast<std::size_t>(image.width) * 4);
    }
    SDL_UnlockSurface(s);
    return image;
}

std::array<std::uint8_t, 4> HarnessCore::pixel(int x, int y) const {
    std::array<std::uint8_t, 4> out{};
    SDL_Surface* s = impl_->surface;
    // Coordinates outside the surface give all-zero bytes rather than reading out of bounds.
    if (x < 0 || y < 0 || x >= impl_->width || y >= impl_->height)
        return out;
    SDL_LockSurface(s);
    const std::uint8_t* p =
        static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch + x * 4;
    std::memcpy(out.data(), p, 4);
    SDL_UnlockSurface(s);
    return out;
}

}  // namespace kestrune::ui::kit
