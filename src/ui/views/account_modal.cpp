// The account panel: the stored accounts with the active one marked, switch
// and logout per account, add an account and change the skin.
#include "ui/app/app_styles.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/main_road.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

// While a sign-in runs, switching and logging out wait for it (disabled).
template <class M>
std::optional<AppMessage> unless_signing_in(const LauncherApp& app, M message) {
    // While a sign-in runs this returns no message, and on_press_maybe then gives the button no
    // press action. Otherwise the message is wrapped as an AppMessage.
    if (app.login_in_progress)
        return std::nullopt;
    return AppMessage(std::move(message));
}

// On the light theme the card is white: the white account and trash icons are
// inverted there (the add icon stays white on its accent button).
Element account_row(const LauncherApp& app, const Account& account, bool light) {
    // Accounts are matched by uuid, not by name. With no current account, no row is active and
    // every row offers Switch.
    const bool active = app.current_account && app.current_account->uuid == account.uuid;
    std::vector<Element> names{kit::text(account.name)
                                   .size(16)
                                   .ellipsis()
                                   .style(ui::primary_text_color())
                                   .test_id("account-name:" + account.uuid)};
    // Only the active account gets the second line under its name.
    if (active)
        names.push_back(kit::text(tr(app, "active_account")).size(12).style(ui::accent_color_style()));
    std::vector<Element> row{avatar_or_icon(account.avatar, 32, 24, light), kit::horizontal_space(12),
                             K::column(std::move(names)).width(kit::FILL)};
    // The active account has no Switch button, but Logout is offered on every row, the active one
    // included.
    if (!active)
        row.push_back(K::button(kit::text(tr(app, "switch")).size(14))
                          .padding(kit::Padding(6, 12))
                          .style(ui::primary_button_style)
                          .on_press_maybe(unless_signing_in(app, msg::SwitchAccount{account.uuid}))
                          .test_id("account-switch:" + account.uuid));
    row.push_back(K::button(K::row({kit::icon_image(ui::ICON_TRASH, 12, light), kit::horizontal_space(6),
                                    kit::text(tr(app, "logout")).size(14)})
                                .center_y())
                      .padding(kit::Padding(6, 12))
                      .style(ui::secondary_button_style)
                      .on_press_maybe(unless_signing_in(app, msg::Logout{account.uuid}))
                      .test_id("account-logout:" + account.uuid));
    // Each row's test ids end in the account's uuid, so two stored accounts with one uuid would
    // share ids.
    return K::container(K::row(std::move(row)).spacing(8).center_y())
        .width(kit::FILL)
        .padding(15)
        .style(ui::glass_panel_style)
        .test_id("account:" + account.uuid);
}

}  // namespace

// One row per stored account, in the order `app.accounts` holds them. The legacy setting picks
// between a fixed-size modal card and a card that fills its area.
Element view_account_modal(const LauncherApp& app) {
    const bool light = app_light_theme(app);
    const bool legacy = app.settings.legacyUi;
    std::vector<Element> rows;
    rows.reserve(app.accounts.size());
    for (const auto& account : app.accounts)
        rows.push_back(account_row(app, account, light));
    // Legacy: at most 300 high, and less when the window leaves less (the
    // list fills last, so the buttons below stay in the card).
    Element list =
        K::scrollable(K::column(std::move(rows)).spacing(8).width(kit::FILL).padding(kit::Padding(0, 12, 0, 0)))
            .width(kit::FILL)
            .height(kit::FILL)
            .test_id("account:list");
    // Without the legacy setting the list has no cap and fills the card's height left over by the
    // title and buttons.
    if (legacy)
        list.max_height(300);
    // Add Account and Change Skin stay enabled during a sign-in, unlike Switch and Logout. The add
    // icon uses the dark ink for the accent button instead of following the theme.
    Element buttons = K::row({K::button(K::row({kit::icon_image(ui::ICON_ADD, 14, ui::dark_ink_on_accent()),
                                                kit::horizontal_space(6), kit::text(tr(app, "add_account"))})
                                            .center_y())
                                  .padding(kit::Padding(10, 20))
                                  .style(ui::primary_button_style)
                                  .on_press(msg::AddAccount{})
                                  .test_id("account:add"),
                              kit::horizontal_space(10),
                              K::button(K::row({kit::icon_image(ui::ICON_ACCOUNT, 14, light), kit::horizontal_space(6),
                                                kit::text(tr(app, "change_skin"))})
                                            .center_y())
                                  .padding(kit::Padding(10, 20))
                                  .style(ui::secondary_button_style)
                                  .on_press(msg::OpenSkins{})
                                  .test_id("account:change-skin")})
                          .center_y();
    // The list sits between two fixed 16-unit gaps, so only the list grows or shrinks with the
    // card's height.
    Element column =
        K::column({K::row({kit::icon_image(ui::ICON_ACCOUNT, 22, light), kit::horizontal_space(8),
                           kit::text(tr(app, "account_management")).size(24).style(ui::primary_text_color())})
                       .center_y(),
                   kit::vertical_space(16), std::move(list), kit::vertical_space(16), std::move(buttons)});
    // The legacy card is a fixed 700 by 500. Whether its style is given a shadow follows the
    // animations setting.
    if (legacy) {
        const bool shadow = app.settings.enableAnimations;
        return K::container(std::move(column))
            .width(700)
            .height(500)
            .padding(20)
            .style([shadow, light] { return ui::modal_card_style(shadow, light); })
            .test_id("modal:account");
    }
    // Without the legacy setting the card fills the area it is placed in, with slightly less
    // padding.
    return K::container(std::move(column))
        .width(kit::FILL)
        .height(kit::FILL)
        .padding(18)
        .style([light] { return ui::surface_card_style(light); })
        .test_id("modal:account");
}

}  // namespace kestrune::views
