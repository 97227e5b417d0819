// The settings page: five tabs (General with three sections, Java, Appearance,
// Privacy, About) in a card with cancel and save, and the data-export modal
// that takes the page's place while it is open. Inputs, pick lists, the
// memory slider and the updater and layout switches show the page's edit
// buffers; the other switches show the working settings.
//
// Index:
//   pieces            tab and section buttons, rows, switches, notices
//   tabs              General, Java, Appearance, Privacy
//   export modal      view_export_data_modal
//   view_settings
#include <algorithm>
#include <array>

#include "strings/translate.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

// Builds the settings page and its data-export modal as element trees from a read-only
// LauncherApp: nothing here changes state, and every control instead sends an AppMessage or calls
// an input:: handler. SettingsView holds the app and theme flag, and its small builders (choice
// buttons, rows, toggles, notices) are put together by one builder per tab. tab_content picks the
// tab from app.settings_tab, and frame wraps the page or the modal in the same card. view_settings
// returns the modal instead of the page while export_modal_open is set, so the two never show
// together.
constexpr ui::Color GOLD = ui::rgb(0.95f, 0.75f, 0.35f);

// One accent choice: value is compared with settings.accentColor and sent in AccentChosen, label
// is drawn as is without translation, and color fills the small box.
struct Swatch {
    const char* value;
    const char* label;
    ui::Color color;
};
// The order here is the order of the buttons on the Appearance tab; an accentColor matching no
// value leaves every swatch unselected.
constexpr std::array<Swatch, 5> SWATCHES{{
    {"cyan", "Cyan", ui::rgb(0.22f, 0.65f, 0.95f)},
    {"pink", "Pink", ui::rgb(0.91f, 0.27f, 0.38f)},
    {"purple", "Purple", ui::rgb(0.6f, 0.25f, 0.95f)},
    {"emerald", "Emerald", ui::rgb(0.2f, 0.78f, 0.45f)},
    {"amber", "Amber", ui::rgb(0.95f, 0.58f, 0.15f)},
}};

// ---------------------------------------------------------------------------
// pieces

struct SettingsView {
    // Held by reference: each view function builds a SettingsView on its own stack for one render,
    // so it never outlives the app it reads.
    const LauncherApp& app;
    // Result of app_light_theme, fed to icon inversion and to the card styles in frame.
    bool light;

    // Shorthand for tr with this app, so every label follows the app's current language.
    std::string t(std::string_view key) const { return tr(app, key); }

    // An icon on a button: the accent's label ink on the accent, inverted on
    // a light theme's faint button.
    Element button_icon(ui::EmbeddedImage image, float size, bool on_accent) const {
        return icon(image, size, invert_icon(on_accent, light));
    }

    // Shared by the tab and section buttons: tab picks a 14-px icon, 8-px gap, 13-px text and 8×12
    // padding, otherwise 12, 6, 12 and 5×12. For example, with settings_tab 2, tab 2 gets the
    // primary style, the accent's label ink and an icon inverted by invert_icon(true, light), and
    // the other tabs get the secondary style.
    Element choice_button(std::uint8_t index,
                          std::uint8_t current,
                          ui::EmbeddedImage image,
                          std::string_view key,
                          bool tab,
                          AppMessage message,
                          std::string id) const {
        const bool selected = index == current;
        Element content = centred_row(
            {button_icon(image, tab ? 14 : 12, selected), hspace(tab ? 8 : 6),
             kit::text(t(key))
                 .size(tab ? 13 : 12)
                 .style(selected ? ui::fixed_text_color(ui::on_accent_color()) : ui::secondary_text_color())});
        return K::button(content)
            .padding(tab ? kit::Padding(8, 12) : kit::Padding(5, 12))
            .style(selected ? ui::primary_button_style : ui::secondary_button_style)
            .on_press(std::move(message))
            .test_id(std::move(id));
    }

    // Compared with app.settings_tab; the test id carries the index, so the Privacy tab is
    // "settings-tab-3".
    Element tab_button(std::uint8_t index, ui::EmbeddedImage image, std::string_view key) const {
        return choice_button(index, app.settings_tab, image, key, true, msg::SettingsTabSelected{index},
                             "settings-tab-" + std::to_string(index));
    }

    // Compared with app.settings_section, which only the General tab reads; test ids run from
    // "settings-section-0" to "settings-section-2".
    Element section_button(std::uint8_t index, ui::EmbeddedImage image, std::string_view key) const {
        return choice_button(index, app.settings_section, image, key, false, msg::SettingsSectionSelected{index},
                             "settings-section-" + std::to_string(index));
    }

    // [icon, 8 px, title in a fixed box, control]: 13-px titles in a 200 box
    // on the General tab, default-size titles in a 220 box elsewhere.
    Element row(ui::EmbeddedImage image, std::string_view key, Element control, bool general) const {
        Element title = kit::text(t(key)).style(ui::primary_text_color()).width(general ? 200 : 220);
        if (general)
            title.size(13);
        // The row fills the width, and the fixed title box makes the controls of stacked rows
        // start at the same x.
        return centred_row({icon(image, general ? 13 : 14, light), hspace(8), title, control}).width(kit::FILL);
    }

    // An empty label key gives a switch with no text (the FPS row uses this) rather than a
    // translation of an empty key. on_toggle is a plain function pointer, so it can capture
    // nothing and only receives the new state.
    Element toggle(std::string_view label_key, bool on, AppMessage (*on_toggle)(bool), std::string id) const {
        return K::toggler(label_key.empty() ? std::string() : t(label_key), on)
            .size(13)
            .style(ui::primary_text_color())
            .on_toggle(on_toggle)
            .style(ui::accent_toggler_style)
            .test_id(std::move(id));
    }

    // The warning glyph takes the gold text style's colour, falling back to GOLD when that style
    // carries none; the text fills the row so long notices wrap inside the box.
    Element gold_notice(std::string_view key, float glyph_size, float text_size, kit::Padding padding) const {
        return K::container(
                   centred_row({glyph(GLYPH_WARNING, glyph_size, ui::gold_text_color().color.value_or(GOLD)), hspace(8),
                                kit::text(t(key)).size(text_size).style(ui::gold_text_color()).width(kit::FILL)}))
            .padding(padding)
            .width(kit::FILL)
            .style(ui::gold_notice_style);
    }

    Element section_heading(std::string_view key) const {
        return kit::text(t(key)).size(13).style(ui::secondary_text_color());
    }

    // A text_size of 0 or less keeps the default text size, which is what every caller except the
    // ReplayMod button passes. The icon is always 12 px; callers add their own padding and style.
    Element labelled_button(ui::EmbeddedImage image,
                            float gap,
                            std::string_view key,
                            float text_size,
                            bool on_accent,
                            AppMessage message,
                            std::string id) const {
        Element label = kit::text(t(key));
        if (text_size > 0)
            label.size(text_size);
        return K::button(centred_row({button_icon(image, 12, on_accent), hspace(gap), label}))
            .on_press(std::move(message))
            .test_id(std::move(id));
    }

    // -----------------------------------------------------------------------
    // tabs

    Element general_tab() const {
        // Section 1 holds the mod options, section 2 the system options, and any other value, 0 or
        // out of range, shows the launcher options.
        std::vector<Element> rows;
        if (app.settings_section == 1) {
            // The ReplayMod switch and a "learn more" button share one row; the button sends
            // ReplayModInfoToggled{true} and does not change the setting.
            Element replay = centred_row({toggle("enable_replaymod_toggle", app.settings.enableReplayMod,
                                                 input::replay_mod, "settings-replaymod"),
                                          hspace(12),
                                          labelled_button(ui::ICON_MEGAPHONE, 5, "learn_more", 12, false,
                                                          msg::ReplayModInfoToggled{true}, "settings-replaymod-info")
                                              .padding(kit::Padding(5, 10))
                                              .style(ui::secondary_button_style)});
            rows.push_back(row(ui::ICON_DOWNLOAD, "replaymod_btn", replay, true));
            rows.push_back(row(ui::ICON_SERVERS, "recent_servers",
                               toggle("recent_servers_toggle", app.settings.showRecentServers, input::recent_servers,
                                      "settings-recent-servers"),
                               true));
        } else if (app.settings_section == 2) {
            rows.push_back(row(ui::ICON_SETTINGS, "start_on_boot",
                               toggle("start_on_boot_toggle", app.settings.startOnBoot, input::start_on_boot,
                                      "settings-start-on-boot"),
                               true));
            // The updater switch shows the pending_updater edit buffer, not the working setting,
            // and its disclaimer sits under it inside the same column.
            rows.push_back(K::column({row(ui::ICON_SETTINGS, "auto_updater_title",
                                          toggle("auto_updater_toggle", app.pending_updater, input::auto_updater,
                                                 "settings-auto-updater"),
                                          true),
                                      vspace(8), gold_notice("auto_updater_disclaimer", 12, 11, kit::Padding(6, 10))})
                               .width(kit::FILL));
        } else {
            // The language list shows language_choices() with app.language_choice selected;
            // input::language handles the pick.
            rows.push_back(row(ui::ICON_SETTINGS, "language",
                               K::pick_list(language_choices(), app.language_choice, input::language)
                                   .padding(kit::Padding(5, 10))
                                   .style(ui::input_pick_list_style)
                                   .menu_style(ui::dropdown_menu_style)
                                   .key("settings-language")
                                   .test_id("settings-language"),
                               true));
            // The launch-action list works on translated labels, so the stored choice is mapped to
            // a label here, and input::launch_action gets the two labels to map a pick back.
            const std::string keep = t("launch_action_keep_in_background");
            const std::string close = t("launch_action_close_launcher");
            const std::string& chosen = app.launch_action_choice;
            // Any choice other than the two named actions shows "do nothing"; for example,
            // CloseLauncher shows close, the third option in the list.
            const std::string shown = chosen == LaunchAction::KeepInBackground ? keep
                                      : chosen == LaunchAction::CloseLauncher  ? close
                                                                               : t("launch_action_do_nothing");
            rows.push_back(
                row(ui::ICON_SETTINGS, "launch_action_title",
                    K::pick_list({t("launch_action_do_nothing"), keep, close}, shown, input::launch_action(keep, close))
                        .style(ui::input_pick_list_style)
                        .menu_style(ui::dropdown_menu_style)
                        .key("settings-launch-action")
                        .test_id("settings-launch-action"),
                    true));
            rows.push_back(row(ui::ICON_SETTINGS, "close_to_tray_title",
                               toggle("close_to_tray_toggle", app.settings.closeToTray, input::close_to_tray,
                                      "settings-close-to-tray"),
                               true));
        }
        // The three section buttons sit above the rows of whichever section is chosen.
        return K::column({K::row({section_button(0, ui::ICON_SETTINGS, "general_sub_launcher"),
                                  section_button(1, ui::ICON_SERVERS, "general_sub_mods"),
                                  section_button(2, ui::ICON_DOWNLOAD, "general_sub_system")})
                              .spacing(8),
                          vspace(14), K::column(std::move(rows)).spacing(12).width(kit::FILL)})
            .width(kit::FILL);
    }

    Element java_tab() const {
        Element java = centred_row(
            {K::text_input(t("java_default"), app.java_path_input)
                 .on_input(input::java_path)
                 .style(ui::text_input_style)
                 .key("settings-java-path")
                 .test_id("settings-java-path"),
             hspace(10),
             labelled_button(ui::ICON_HOME, 4, "browse", 0, false, msg::BrowseJavaPath{}, "settings-browse-java")
                 .style(ui::secondary_button_style)});
        // The upper bound is at least 1024, so the range is never inverted: with total_ram_mb at
        // 512 the slider runs from 1024 to 1024.
        const double max = std::max(1024.0, app.total_ram_mb);
        // The clamp needs low ≤ high, which the line above ensures. A pending 512 shows as 1024; a
        // pending 32768 on a 16384-MB machine shows as 16384, while ram_input still shows the
        // typed text.
        const double shown = std::clamp(static_cast<double>(app.pending_ram_mb), 1024.0, max);
        // The step is 1024, so dragging moves in 1024-MB steps; finer values come only from the
        // text box beside it.
        Element memory = centred_row({K::slider(1024, max, 1024, shown)
                                          .on_change(input::ram_slider)
                                          .style(ui::accent_slider_style)
                                          .key("settings-ram-slider")
                                          .test_id("settings-ram-slider"),
                                      hspace(10),
                                      K::text_input("RAM", app.ram_input)
                                          .on_input(input::ram_text)
                                          .width(80)
                                          .style(ui::text_input_style)
                                          .key("settings-ram-input")
                                          .test_id("settings-ram-input"),
                                      hspace(6), kit::text(t("mb")).style(ui::secondary_text_color())});
        Element jvm = K::text_input(t("jvm_default"), app.jvm_args_input)
                          .on_input(input::jvm_args)
                          .style(ui::text_input_style)
                          .key("settings-jvm-args")
                          .test_id("settings-jvm-args");
        // The Java rows use the non-General row form: 220-px title boxes and 14-px icons.
        return K::column({section_heading("section_java"), vspace(14), row(ui::ICON_HOME, "java_path", java, false),
                          vspace(16), row(ui::ICON_SETTINGS, "ram_label", memory, false), vspace(16),
                          row(ui::ICON_SETTINGS, "jvm_args", jvm, false), vspace(16),
                          row(ui::ICON_SETTINGS, "fps_counter",
                              toggle("", app.fps_counter_on, input::fps_counter, "settings-fps"), false)})
            .width(kit::FILL);
    }

    // Selected when accentColor equals this swatch's value string; the style lambda captures the
    // colour and the flag by value, so it does not point back into the view.
    Element swatch(const Swatch& s) const {
        const bool selected = app.settings.accentColor == s.value;
        Element box = K::container(kit::space(12, 12)).width(12).height(12).style([color = s.color, selected] {
            return ui::swatch_style(color, selected);
        });
        return K::button(
                   centred_row({box, hspace(6),
                                kit::text(s.label).size(12).style(selected ? ui::fixed_text_color(ui::on_accent_color())
                                                                           : ui::primary_text_color())}))
            .padding(kit::Padding(6, 10))
            .style(selected ? ui::primary_button_style : ui::secondary_button_style)
            .on_press(msg::AccentChosen{s.value})
            .test_id(std::string("accent:") + s.value);
    }

    Element appearance_tab() const {
        std::vector<Element> swatches;
        for (const Swatch& s : SWATCHES)
            swatches.push_back(swatch(s));
        // The legacy switch shows pending_legacy_ui, while frame sizes the card from
        // settings.legacyUi, so flipping the switch changes the card only after the working
        // setting changes.
        return K::column({section_heading("section_appearance"), vspace(14),
                          row(ui::ICON_ADD, "accent_color_title", K::row(std::move(swatches)).spacing(8), false),
                          vspace(20),
                          row(ui::ICON_HOME, "legacy_ui_title",
                              toggle("legacy_ui_toggle", app.pending_legacy_ui, input::legacy_ui, "settings-legacy-ui"),
                              false),
                          vspace(8), gold_notice("legacy_ui_disclaimer", 13, 12, kit::Padding(8, 12))})
            .width(kit::FILL);
    }

    // The three telemetry switches show the working settings directly. Delete sends
    // TelemetryConsentWithdrawn, and export sends OpenExportModal, which makes view_settings show
    // the modal.
    Element privacy_tab() const {
        return K::column({section_heading("section_telemetry"), vspace(8),
                          kit::text(t("privacy_note")).size(13).style(ui::primary_text_color()), vspace(16),
                          toggle("telemetry_hardware", app.settings.telemetryHardware, input::telemetry_hardware,
                                 "settings-telemetry-hardware"),
                          vspace(10),
                          toggle("telemetry_usage", app.settings.telemetryUsage, input::telemetry_usage,
                                 "settings-telemetry-usage"),
                          vspace(10),
                          toggle("telemetry_mods", app.settings.telemetryMods, input::telemetry_mods,
                                 "settings-telemetry-mods"),
                          vspace(20),
                          centred_row({labelled_button(ui::ICON_TRASH, 6, "delete_my_data", 0, false,
                                                       msg::TelemetryConsentWithdrawn{}, "settings-delete-data")
                                           .style(ui::accent_text_button_style),
                                       hspace(15),
                                       labelled_button(ui::ICON_EXIT, 6, "export_my_data", 0, false,
                                                       msg::OpenExportModal{}, "settings-export-data")
                                           .style(ui::secondary_button_style)})})
            .width(kit::FILL);
    }

    // The cases must match the indices given to tab_button in view_settings; 4 hands off to
    // view_about, and 0 or any unknown index falls back to General.
    Element tab_content() const {
        switch (app.settings_tab) {
            case 1:
                return java_tab();
            case 2:
                return appearance_tab();
            case 3:
                return privacy_tab();
            case 4:
                return view_about(app, light);
            default:
                return general_tab();
        }
    }

    // The card both the page and the export modal sit in.
    Element frame(std::vector<Element> items, std::string id) const {
        // Legacy mode gives a fixed 740×510 card with 20-px padding and the animated modal style;
        // otherwise the card fills its parent with 18-px padding.
        const bool legacy = app.settings.legacyUi;
        Element column = K::column(std::move(items)).width(kit::FILL).height(kit::FILL);
        if (legacy) {
            return K::container(column)
                .width(740)
                .height(510)
                .padding(20)
                .style([animations = app.settings.enableAnimations, light = light] {
                    return ui::modal_card_style(animations, light);
                })
                .test_id(std::move(id));
        }
        return K::container(column)
            .width(kit::FILL)
            .height(kit::FILL)
            .padding(18)
            .style([light = light] { return ui::surface_card_style(light); })
            .test_id(std::move(id));
    }

    Element title_row(ui::EmbeddedImage image, std::string_view key) const {
        return centred_row(
            {icon(image, 22, light), hspace(8), kit::text(t(key)).size(24).bold().style(ui::primary_text_color())});
    }

    // primary picks both the primary button style and the on-accent icon inversion, so the two
    // always agree.
    Element footer_button(ui::EmbeddedImage image,
                          std::string_view key,
                          bool primary,
                          float horizontal,
                          AppMessage message,
                          std::string id) const {
        return labelled_button(image, 6, key, 0, primary, std::move(message), std::move(id))
            .padding(kit::Padding(8, horizontal))
            .style(primary ? ui::primary_button_style : ui::secondary_button_style);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// export modal

Element view_export_data_modal(const LauncherApp& app) {
    // The modal builds its own SettingsView because view_settings returns before building one when
    // the modal is open.
    const SettingsView v{app, app_light_theme(app)};
    // One switch per export category, each showing the app's export_* flag and spaced 14 px apart.
    std::vector<Element> options{
        v.toggle("export_cosmetics", app.export_cosmetics, input::export_cosmetics, "export-cosmetics"), vspace(14),
        v.toggle("export_social", app.export_social, input::export_social, "export-social"), vspace(14),
        v.toggle("export_telemetry", app.export_telemetry, input::export_telemetry, "export-telemetry")};
    std::vector<Element> body{
        kit::text("Select the data categories you want to export. A JSON file will be generated locally.")
            .size(14)
            .style(ui::secondary_text_color()),
        vspace(20),
        K::container(K::column(std::move(options)).padding(20).width(kit::FILL))
            .width(kit::FILL)
            .style(ui::glass_panel_style)};
    // A result message, once one is set, goes under the options in the status colour.
    if (app.export_result) {
        body.push_back(vspace(15));
        body.push_back(
            kit::text(*app.export_result).size(14).style(ui::status_text_color(true)).test_id("export-result"));
    }
    // The flexible space pushes cancel and export to the right edge; cancel sends CancelExport,
    // not GoHome.
    Element buttons = centred_row(
        {kit::horizontal_space(),
         v.footer_button(ui::ICON_CLOSE, "cancel", false, 14, msg::CancelExport{}, "export-cancel"), hspace(10),
         v.footer_button(ui::ICON_EXIT, "export_data_btn", true, 16, msg::ExportData{}, "export-submit")});
    // The body takes the room between the title and the buttons, which stay
    // at the bottom of the card.
    return v.frame({v.title_row(ui::ICON_EXIT, "export_data_title"), vspace(app.settings.legacyUi ? 20 : 16),
                    K::column(std::move(body)).width(kit::FILL).height(kit::FILL), buttons},
                   "modal:export");
}

// ---------------------------------------------------------------------------
// view_settings

Element view_settings(const LauncherApp& app) {
    // The modal replaces the whole page, tabs and footer included, while export_modal_open is set.
    if (app.export_modal_open)
        return view_export_data_modal(app);
    const SettingsView v{app, app_light_theme(app)};
    // Indices 0 to 4 here must agree with the cases in tab_content.
    Element tabs =
        K::row({v.tab_button(0, ui::ICON_SETTINGS, "tab_general"), v.tab_button(1, ui::ICON_SERVERS, "tab_java"),
                v.tab_button(2, ui::ICON_ADD, "tab_appearance"), v.tab_button(3, ui::ICON_ACCOUNT, "tab_privacy"),
                v.tab_button(4, ui::ICON_CHECK, "tab_about")})
            .spacing(8);
    // The key carries the tab index, so each tab's scroll area has its own key rather than one
    // shared by all tabs.
    Element content = K::scrollable(v.tab_content())
                          .height(kit::FILL)
                          .width(kit::FILL)
                          .key("settings-scroll-" + std::to_string(app.settings_tab));
    // Cancel sends GoHome and save sends SaveSettings; the page itself keeps no copy of the edits.
    Element footer =
        centred_row({kit::horizontal_space(),
                     v.footer_button(ui::ICON_CLOSE, "cancel", false, 14, msg::GoHome{}, "settings-cancel"), hspace(10),
                     v.footer_button(ui::ICON_CHECK, "save", true, 16, msg::SaveSettings{}, "settings-save")});
    // The legacy card uses 14-px gaps between title, tabs, content and footer, the modern one 12.
    const float gap = app.settings.legacyUi ? 14 : 12;
    return v.frame({v.title_row(ui::ICON_SETTINGS, "settings_title"), vspace(gap), tabs, vspace(gap), content,
                    vspace(gap), footer},
                   "page:settings");
}

}  // namespace kestrune::views
