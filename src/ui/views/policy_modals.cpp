// The policy-update card (privacy first, then terms), the beta warning and
// the ReplayMod information card. Each is centred in the page area; the
// policy card has no close button: it stays until the version is accepted.
#include "ui/kit/assets.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/views/links.hpp"
#include "ui/views/modal_parts.hpp"
#include "ui/views/modals.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

// One document's texts, link and acceptance.
struct PolicyCard {
    // The card's id, handed to modal_card together with the content.
    const char* id;
    // Translation keys of the heading, the text under it and the document button, each looked up
    // through tr.
    const char* title;
    const char* description;
    const char* document_label;
    // Site path of the full document, joined onto the service endpoints by links::site_page.
    std::string_view path;
    // The message the agree button emits; view_policy_update_modal moves it out of its local copy.
    AppMessage accept;
};

PolicyCard policy_card(const LauncherApp& app) {
    // The privacy flag decides: when it is set, the privacy card is built; when it is clear, the
    // terms card.
    if (app.privacy_modal_open)
        return {"modal:privacy",       "privacy_updated",   "privacy_updated_desc",
                "view_privacy_policy", links::PRIVACY_PATH, msg::AcceptPrivacy{}};
    // Terms card, with AcceptTos as its acceptance.
    return {"modal:terms", "tos_updated", "tos_updated_desc", "view_tos", links::TERMS_PATH, msg::AcceptTos{}};
}

// A heading of the ReplayMod card's sections and its text.
void replaymod_section(std::vector<Element>& items, const LauncherApp& app, const char* title, const char* text) {
    // Heading in size-14 primary text, a 4-unit gap, then the body in size-12 secondary text. The
    // caller puts the gaps between sections.
    items.push_back(kit::text(tr(app, title)).size(14).style(ui::primary_text_color()));
    items.push_back(kit::vertical_space(4));
    items.push_back(kit::text(tr(app, text)).size(12).style(ui::secondary_text_color()));
}

}  // namespace

Element view_policy_update_modal(const LauncherApp& app, bool light) {
    PolicyCard card = policy_card(app);
    // Built once from the configured endpoints; the document button opens it through OpenUrl.
    const std::string document = links::site_page(services_of(app).endpoints, card.path);
    // Title, description and two buttons, the document first and agree second. No close or cancel
    // button is built for this card.
    Element content = K::column({
                                    kit::text(tr(app, card.title)).size(24).style(ui::primary_text_color()),
                                    kit::vertical_space(10),
                                    kit::text(tr(app, card.description)).style(ui::primary_text_color()),
                                    kit::vertical_space(20),
                                    K::row({
                                        K::button(kit::text(tr(app, card.document_label)))
                                            .style(ui::secondary_button_style)
                                            .on_press(msg::OpenUrl{document})
                                            .test_id("policy:document"),
                                        kit::horizontal_space(10),
                                        K::button(kit::text(tr(app, "i_agree")))
                                            .style(ui::primary_button_style)
                                            .on_press(std::move(card.accept))
                                            .test_id("policy:agree"),
                                    }),
                                })
                          .center_x();
    return parts::centred(parts::modal_card(app, light, std::move(content), 20, card.id));
}

// Same shape as the policy card, but with a choice: cancel and continue are label buttons given
// the same size arguments and each emits its own message.
Element view_beta_warning_modal(const LauncherApp& app, bool light) {
    Element content = K::column({
                                    kit::text(tr(app, "beta_warning_title")).size(24).style(ui::primary_text_color()),
                                    kit::vertical_space(10),
                                    kit::text(tr(app, "beta_warning_text")).style(ui::primary_text_color()),
                                    kit::vertical_space(20),
                                    K::row({
                                        parts::label_button(tr(app, "cancel"), kit::DEFAULT_TEXT_SIZE, 100)
                                            .style(ui::secondary_button_style)
                                            .on_press(msg::BetaWarningCancel{})
                                            .test_id("beta-warning:cancel"),
                                        kit::horizontal_space(15),
                                        parts::label_button(tr(app, "continue"), kit::DEFAULT_TEXT_SIZE, 100)
                                            .style(ui::primary_button_style)
                                            .on_press(msg::BetaWarningContinue{})
                                            .test_id("beta-warning:continue"),
                                    }),
                                })
                          .center_x();
    // Wrapped in the shared modal card and centred in the page area, like the other cards here.
    return parts::centred(parts::modal_card(app, light, std::move(content), 20, "modal:beta-warning"));
}

Element view_replaymod_info_modal(const LauncherApp& app, bool light) {
    // Both links come from the same endpoints, so the project page and the source button follow
    // one configured site.
    const net::Endpoints& endpoints = services_of(app).endpoints;
    const std::string project = links::site_page(endpoints, links::REPLAYMOD_PORT_PATH);
    const std::string source = links::site_page(endpoints, links::REPLAYMOD_SOURCE_PATH);

    // The scrolling body: the overview, architecture and licence sections, 12 apart, then the
    // project link and the upstream line.
    std::vector<Element> about;
    replaymod_section(about, app, "replaymod_info_overview_title", "replaymod_info_overview_desc");
    about.push_back(kit::vertical_space(12));
    replaymod_section(about, app, "replaymod_info_arch_title", "replaymod_info_arch_desc");
    about.push_back(kit::vertical_space(12));
    replaymod_section(about, app, "replaymod_info_license_title", "replaymod_info_license_desc");
    about.push_back(kit::vertical_space(8));
    // The link shows the project URL itself as its label, beside the exit icon, which is inverted
    // in the light theme.
    about.push_back(K::button(K::row({
                                         kit::icon_image(ui::ICON_EXIT, 12, light),
                                         kit::horizontal_space(6),
                                         kit::text(project).size(12).style(ui::accent_color_style()),
                                     })
                                  .center_y())
                        .style(ui::text_link_style)
                        .on_press(msg::OpenUrl{project})
                        .test_id("replaymod:project"));
    about.push_back(kit::vertical_space(4));
    // The upstream is plain text with no press handler, unlike the project link above it.
    about.push_back(
        kit::text("Upstream: " + std::string(links::REPLAYMOD_UPSTREAM)).size(11).style(ui::secondary_text_color()));

    // The card is 520 wide. Its sections scroll inside a 320-high panel, so long translations
    // lengthen the scroll rather than the card.
    Element content =
        K::column({
                      K::row({
                                 kit::icon_image(ui::ICON_MEGAPHONE, 18, light),
                                 kit::horizontal_space(8),
                                 kit::text(tr(app, "replaymod_info_title")).size(20).style(ui::primary_text_color()),
                             })
                          .center_y(),
                      kit::vertical_space(14),
                      K::container(K::scrollable(K::column(std::move(about)).width(kit::FILL)).height(320))
                          .padding(14)
                          .width(kit::FILL)
                          .style(ui::dim_panel_style),
                      kit::vertical_space(16),
                      K::row({
                                 K::button(K::row({
                                                      kit::icon_image(ui::ICON_EXIT, 14, light),
                                                      kit::horizontal_space(6),
                                                      kit::text(tr(app, "replaymod_source_btn")),
                                                  })
                                               .center_y())
                                     .style(ui::secondary_button_style)
                                     .on_press(msg::OpenUrl{source})
                                     .test_id("replaymod:source"),
                                 kit::horizontal_space(12),
                                 parts::label_button(tr(app, "close"), kit::DEFAULT_TEXT_SIZE, 120)
                                     .style(ui::primary_button_style)
                                     .on_press(msg::ReplayModInfoToggled{false})
                                     .test_id("replaymod:close"),
                             })
                          .center_y(),
                  })
            .width(520)
            .center_x();
    // Centred in the page area like the policy and beta cards. Its close button asks to hide it by
    // emitting ReplayModInfoToggled with false.
    return parts::centred(parts::modal_card(app, light, std::move(content), 20, "modal:replaymod"));
}

}  // namespace kestrune::views
