// The sign-in cards: the choice between the web sign-in window and the device
// code, then the device code with its QR image while the poll runs. The
// status, the code and the address are the service's and the handler's
// texts, drawn as received.
#include "ui/kit/assets.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/views/modal_parts.hpp"
#include "ui/views/modals.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

constexpr float CANCEL_LOGIN_WIDTH = 210;

}  // namespace

Element view_login_method_modal(const LauncherApp& app, bool light) {
    std::vector<Element> items{
        kit::text(tr(app, "login_method_title")).size(24).style(ui::primary_text_color()),
    };
    // Why the last sign-in failed, when the handler reopened the card for it.
    if (!app.status_text.empty()) {
        items.push_back(kit::vertical_space(10));
        items.push_back(kit::text(app.status_text).size(14).style(ui::secondary_text_color()).test_id("login:status"));
    }
    items.push_back(kit::vertical_space(20));
    items.push_back(parts::label_button(tr(app, "login_web"), kit::DEFAULT_TEXT_SIZE, 250)
                        .padding(10)
                        .style(ui::primary_button_style)
                        .on_press(msg::LoginMethodChosen{"web"})
                        .test_id("login:web"));
    items.push_back(kit::vertical_space(10));
    items.push_back(parts::label_button(tr(app, "login_device_code"), kit::DEFAULT_TEXT_SIZE, 250)
                        .padding(10)
                        .style(ui::primary_button_style)
                        .on_press(msg::LoginMethodChosen{"device_code"})
                        .test_id("login:device-code"));
    items.push_back(kit::vertical_space(20));
    items.push_back(parts::label_button(tr(app, "cancel"), kit::DEFAULT_TEXT_SIZE, 100)
                        .style(ui::secondary_button_style)
                        .on_press(msg::CancelLogin{})
                        .test_id("login:cancel"));
    return parts::centred(parts::modal_card(app, light, K::column(std::move(items)).center_x(), 20, "modal:login"));
}

Element view_device_code_panel(const LauncherApp& app, bool light) {
    // The root view shows this panel only while a code is pending.
    if (!app.device_code)
        return Element(kit::space());
    const DeviceCodeInfo& code = *app.device_code;

    std::vector<Element> items{
        kit::text(tr(app, "scan_qr_code")).size(20).style(ui::primary_text_color()),
        K::button(kit::text(code.verification_uri).size(16).style(ui::accent_color_style()))
            .style(ui::text_link_style)
            .on_press(msg::OpenUrl{code.verification_uri})
            .test_id("device-code:link"),
        kit::vertical_space(15),
    };
    // An address that could not be encoded has no image and no room for one.
    if (app.device_code_qr) {
        items.push_back(
            Element(kit::image(*app.device_code_qr).width(200).height(200).nearest().test_id("device-code:qr")));
        items.push_back(kit::vertical_space(15));
    }
    items.push_back(kit::text(tr(app, "enter_code")).size(20).style(ui::primary_text_color()));
    items.push_back(
        K::row(
            {
                kit::text(code.user_code).size(36).style(ui::primary_text_color()).test_id("device-code:code"),
                kit::horizontal_space(10),
                // The icon centred in the square; inverted on the light
                // theme's faint button.
                K::button(
                    K::container(kit::icon_image(ui::ICON_COPY, 18, light)).width(kit::FILL).height(kit::FILL).center())
                    .width(40)
                    .height(40)
                    .padding(5)
                    .style(ui::secondary_button_style)
                    .on_press(msg::CopyDeviceCode{code.user_code})
                    .test_id("device-code:copy"),
            })
            .center_y());
    items.push_back(kit::vertical_space(25));
    // Wide enough for the longest of its texts on one line: "Annuler la
    // connexion" needs about 180 at the default size.
    items.push_back(parts::label_button(tr(app, "cancel_login"), kit::DEFAULT_TEXT_SIZE, CANCEL_LOGIN_WIDTH)
                        .style(ui::secondary_button_style)
                        .on_press(msg::CancelLogin{})
                        .test_id("device-code:cancel"));
    return parts::centred(
        parts::modal_card(app, light, K::column(std::move(items)).center_x(), 30, "modal:device-code"));
}

}  // namespace kestrune::views
