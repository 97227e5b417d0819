// The window's frame: the gradient background and the title bar. The
// window has no system decorations, so this title bar is how it is moved
// and closed.
#include "ui/app/app.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"

namespace kestrune {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

constexpr char32_t GLYPH_XMARK = 0xF00D;

Element title_bar() {
    Element close = K::button(kit::icon_glyph(GLYPH_XMARK, 14, {}).style(ui::TextStyle{}).key("close-icon"))
                        .padding(kit::Padding(8, 16))
                        .style(ui::window_close_button_style)
                        .on_press(msg::CloseRequested{})
                        .test_id("close");
    Element bar =
        K::row({kit::text("Kestrune").bold().size(16).style(ui::primary_text_color()), kit::horizontal_space(), close})
            .center_y()
            .padding(kit::Padding(0, 0, 0, 14))
            .width(kit::FILL);
    // Everything but the close button drags the window.
    return K::mouse_area(K::container(bar).style([] { return ui::title_bar_style(false); }))
        .on_press(msg::DragWindow{})
        .test_id("title-bar");
}

}  // namespace

Element view(const LauncherApp&) {
    return K::container(K::column({title_bar()})).width(kit::FILL).height(kit::FILL).style([] {
        return ui::window_gradient_style(0.0f, false);
    });
}

}  // namespace kestrune
