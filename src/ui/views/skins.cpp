// The skins page: the skin tab (preview, file, fetch by player name, model,
// upload and reset), the library of saved skins as cards, and the capes of
// the signed-in profile.
//
// Index:
//   helpers        cape_display_name, status line, tab buttons
//   skin tab       preview panel, controls column
//   library tab    filter row, cards, empty form
//   capes tab      cards, unequip bar
//   view_skins
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// helpers

std::string cape_display_name(const MojangCape& cape) {
    // Falls back to "Minecraft Cape" when there is no alias or the alias is only Unicode white
    // space. The trim only decides the fallback: a usable alias is returned with its own leading
    // and trailing spaces.
    if (!cape.alias || trim_unicode_white_space(*cape.alias).empty())
        return "Minecraft Cape";
    std::string name = *cape.alias;
    // Underscores and hyphens become spaces. For example, "cherry_blossom" becomes "cherry
    // blossom", and then " Cape" is added.
    std::replace(name.begin(), name.end(), '_', ' ');
    std::replace(name.begin(), name.end(), '-', ' ');
    // The search runs on a lowered copy, so the displayed case is kept. "Founders_CAPE" becomes
    // "Founders CAPE" with no second "Cape" added.
    if (unicode_lower(name).find("cape") == std::string::npos)
        name += " Cape";
    return name;
}

namespace {

// All three tab bodies use this height, so switching tabs does not change the page height below
// the tab buttons.
constexpr float TAB_BODY_HEIGHT = 370;
// The card containers, the capes grid's cells and the library list's cells all use this width.
// Changing it in one place without the others would clip cards or leave gaps.
constexpr float CARD_WIDTH = 220;
constexpr float CARD_GAP = 14;

// With no status, a zero-height space takes the line's place, so the row around it keeps its
// layout. The error flag only chooses the text colour.
Element status_line(const std::optional<std::string>& status, bool error, std::string id) {
    if (!status)
        return vspace(0);
    return kit::text(*status).size(13).style(ui::status_text_color(error)).test_id(std::move(id));
}

// Gives no press message. Callers attach on_press only when the action is allowed, as the fetch,
// upload, reset and equip buttons do. Tab and filter buttons pass primary for the active choice,
// to highlight it.
Element text_button(std::string label, float size, kit::Padding padding, bool primary) {
    return K::button(kit::text(std::move(label)).size(size))
        .padding(padding)
        .style(primary ? ui::primary_button_style : ui::secondary_button_style);
}

// Shows only the last path component of the chosen file. When nothing has been chosen, it shows
// the translated "no skin" text.
std::string file_label(const LauncherApp& app) {
    if (!app.skin_file_name)
        return tr(app, "no_skin_selected");
    return std::filesystem::path(*app.skin_file_name).filename().string();
}

// The cards of a tab: as many columns as the page leaves room for, up to
// three, so no card (nor its delete button) is ever cut off.
Element card_grid(std::vector<Element> cards, float height, std::string key, std::string id) {
    // Only the capes tab uses this grid. The library builds its cards through a lazy list with the
    // same cell width, gap and column range.
    return K::scrollable(K::grid(std::move(cards)).cell_width(CARD_WIDTH).spacing(CARD_GAP).columns(1, 3))
        .height(height)
        .width(kit::FILL)
        .scrollbar_width(10)
        .key(std::move(key))
        .test_id(std::move(id));
}

// ---------------------------------------------------------------------------
// skin tab

Element preview_panel(const LauncherApp& app, bool light) {
    // The order is: a loaded preview, then the "fetching" text, then the placeholder figure. A
    // preview already present therefore stays visible while a new fetch runs.
    Element content;
    if (app.skin_preview)
        content = kit::image(*app.skin_preview).width(128).height(256);
    else if (app.skin_loading)
        content = kit::text(tr(app, "fetching_skin")).size(13).style(ui::secondary_text_color());
    else
        content = K::column({icon(ui::ICON_ACCOUNT, 48, light), vspace(10),
                             kit::text(tr(app, "no_skin_selected")).size(12).style(ui::secondary_text_color())})
                      .center_x();
    // A 160 by 270 frame around the 128 by 256 image, leaving a margin on every side.
    Element frame =
        K::container(content).width(160).height(270).center().style(ui::glass_panel_style).test_id("skin-preview");
    return K::container(K::column({kit::text(tr(app, "skin_preview_title")).size(14).style(ui::primary_text_color()),
                                   vspace(10), frame})
                            .center_x())
        .width(190)
        .padding(5);
}

Element section_title(const LauncherApp& app, const char* key) {
    return kit::text(tr(app, key)).size(13).style(ui::primary_text_color());
}

// The controls column for the skin tab: file choice, fetch by player name, model choice, status,
// and then the action row.
Element skin_controls(const LauncherApp& app) {
    Element file_row = centred_row(
        {text_button(tr(app, "java_browse"), 13, kit::Padding(6, 14), true)
             .on_press(msg::SelectSkinFile{})
             .test_id("skin-browse"),
         hspace(10), kit::text(file_label(app)).size(13).style(ui::secondary_text_color()).test_id("skin-file-label")});

    // The fetch button gets its press only when no fetch is running and the name is not blank. The
    // input's submit below is attached in every case, so Enter sends the fetch message regardless
    // of these checks.
    const bool can_fetch = !app.skin_loading && !trim_unicode_white_space(app.skin_username_input).empty();
    // While a fetch runs, the label switches to the "fetching" text and the button has no press.
    Element fetch =
        text_button(tr(app, app.skin_loading ? "fetching_skin" : "fetch_skin"), 13, kit::Padding(6, 14), false)
            .test_id("skin-fetch");
    if (can_fetch)
        fetch.on_press(msg::FetchSkinByUsername{});
    Element fetch_row = centred_row({K::text_input(tr(app, "skin_username_placeholder"), app.skin_username_input)
                                         .on_input(input::skin_username)
                                         .on_submit(msg::FetchSkinByUsername{})
                                         .width(200)
                                         .size(13)
                                         .padding(kit::Padding(6, 12))
                                         .style(ui::text_input_style)
                                         .key("skin-username")
                                         .test_id("skin-username"),
                                     hspace(8), fetch});

    // Both model buttons can always be pressed. The one matching skin_slim is drawn as primary to
    // show the current model.
    Element model_row = centred_row({text_button(tr(app, "skin_model_classic"), 13, kit::Padding(6, 12), !app.skin_slim)
                                         .on_press(msg::SkinModelChanged{false})
                                         .test_id("skin-model-classic"),
                                     hspace(8),
                                     text_button(tr(app, "skin_model_slim"), 13, kit::Padding(6, 12), app.skin_slim)
                                         .on_press(msg::SkinModelChanged{true})
                                         .test_id("skin-model-slim")});

    // Upload needs a chosen file name and its bytes, and no upload or reset in progress. While
    // busy, the label switches to the uploading text.
    Element upload =
        text_button(tr(app, app.skin_busy ? "skin_uploading" : "skin_upload"), 13, kit::Padding(8, 18), true)
            .test_id("skin-upload");
    // Only while the page names a selection: the current skin shown under
    // "No PNG file selected" is not one.
    if (!app.skin_busy && app.skin_file_name && app.skin_file_bytes)
        upload.on_press(msg::UploadSkin{});
    // Reset is blocked only while a skin operation is busy.
    Element reset = text_button(tr(app, "reset_skin"), 13, kit::Padding(8, 14), false).test_id("skin-reset");
    if (!app.skin_busy)
        reset.on_press(msg::ResetSkin{});
    // The count is the size of the whole library, not of the account filter. With 12 saved skins,
    // the label reads as the library tab name followed by "(12)".
    Element library = text_button(fmt::format("{} ({})", tr(app, "tab_library"), app.saved_skins.size()), 13,
                                  kit::Padding(8, 14), false)
                          .on_press(msg::SkinsTabSelected{1})
                          .test_id("skin-library-button");

    // The flexible vertical space pushes the upload, reset and library row to the bottom of the
    // tab body.
    return K::column({section_title(app, "skin_select_file"), vspace(6), file_row, vspace(12),
                      section_title(app, "skin_steal_title"), vspace(6), fetch_row, vspace(12),
                      section_title(app, "skin_model_type"), vspace(6), model_row, vspace(10),
                      status_line(app.skin_status, app.skin_status_error, "skin-status"), kit::vertical_space(),
                      centred_row({upload, hspace(10), reset, hspace(10), library})})
        .width(kit::FILL)
        .height(kit::FILL);
}

Element skin_tab(const LauncherApp& app, bool light) {
    return K::row({preview_panel(app, light), hspace(18), skin_controls(app)}).height(TAB_BODY_HEIGHT);
}

// ---------------------------------------------------------------------------
// library tab

Element saved_skin_card(const LauncherApp& app, const SavedSkinEntry& entry) {
    // Compares the selected id with this entry's id. A selected card gets the success style and
    // the "in use" badge instead of the Use button.
    const bool selected = app.selected_saved_skin_id == entry.id;
    Element preview;
    // Asking for the pixels of a card in view requests them when they are
    // not in the picture store: only cards in view are built.
    const auto handle = app.skin_previews.find(entry.id);
    // A failed render takes precedence, then a stored handle that has pixels. A handle with no
    // pixels yet counts as pending.
    if (app.skin_previews_failed.contains(entry.id)) {
        preview = K::column({icon(ui::ICON_CLOSE, 12, app_light_theme(app)), vspace(6),
                             kit::text(tr(app, "skin_preview_unavailable"))
                                 .size(10)
                                 .text_align(kit::Align::Center)
                                 .width(kit::FILL)
                                 .style(ui::secondary_text_color())})
                      .width(64)
                      .center_x()
                      .test_id("saved-skin-no-preview:" + entry.id);
    } else if (handle != app.skin_previews.end() && handle->second.pixels()) {
        preview = kit::image(handle->second).width(LIBRARY_PREVIEW_WIDTH).height(LIBRARY_PREVIEW_HEIGHT);
    } else {
        // Until its render arrives: the figure's outline, not an empty frame.
        preview = K::container(icon(ui::ICON_ACCOUNT, 28, app_light_theme(app)))
                      .test_id("saved-skin-preview-pending:" + entry.id);
    }
    // Every preview state is drawn inside the same 72 by 98 frame, so a card keeps its size while
    // its render arrives.
    Element frame = K::container(preview).width(72).height(98).center().style(ui::inset_panel_style);

    Element name_row;
    // Only the card whose id matches rename_skin_id shows the input. Both Enter and the check
    // button confirm with that id, and cancel sends no id.
    if (app.rename_skin_id == entry.id) {
        name_row = centred_row({K::text_input(tr(app, "skin_rename_placeholder"), app.rename_input)
                                    .on_input(input::rename)
                                    .on_submit(msg::ConfirmRenameSavedSkin{entry.id})
                                    .width(110)
                                    .size(13)
                                    .padding(kit::Padding(3, 6))
                                    .style(ui::text_input_style)
                                    .key("rename-input")
                                    .test_id("rename-input"),
                                hspace(4),
                                K::button(accent_icon(ui::ICON_CHECK, 12))
                                    .padding(kit::Padding(4, 6))
                                    .style(ui::primary_button_style)
                                    .on_press(msg::ConfirmRenameSavedSkin{entry.id})
                                    .test_id("rename-confirm"),
                                hspace(2),
                                K::button(icon(ui::ICON_CLOSE, 10, app_light_theme(app)))
                                    .padding(kit::Padding(4, 6))
                                    .style(ui::secondary_button_style)
                                    .on_press(msg::CancelRename{})
                                    .test_id("rename-cancel")});
    } else {
        // One line beside the rename button: the whole name where it fits,
        // cut with "…" where it would run under the button.
        name_row =
            centred_row({kit::text(entry.name).size(13).ellipsis().style(ui::primary_text_color()).width(kit::FILL),
                         text_button(tr(app, "rename_skin"), 10, kit::Padding(2, 6), false)
                             .on_press(msg::StartRenameSavedSkin{entry.id, entry.name})
                             .test_id("saved-skin-rename:" + entry.id)});
    }

    // The model label is always shown. The owning account's name is added in brackets only when
    // the filter flag is off. The card checks the flag itself, not whether an account is signed
    // in.
    std::vector<Element> details{kit::text(tr(app, entry.is_slim ? "skin_model_slim" : "skin_model_classic"))
                                     .size(10)
                                     .style(ui::secondary_text_color())};
    if (!app.skin_library_account_only && entry.account_name) {
        details.push_back(hspace(6));
        details.push_back(
            kit::text(fmt::format("({})", *entry.account_name)).size(10).ellipsis().style(ui::secondary_text_color()));
    }

    // A selected skin shows a badge with no press. Any other skin offers Use with its id.
    Element use;
    if (selected) {
        // The badge's green tint is pale on the light theme: the white check
        // is inverted there.
        use = K::container(centred_row({icon(ui::ICON_CHECK, 11, app_light_theme(app)), hspace(4),
                                        kit::text(tr(app, "skin_in_use")).size(11).style(ui::primary_text_color())}))
                  .padding(kit::Padding(4, 8))
                  .style(ui::success_badge_style)
                  .test_id("saved-skin-in-use:" + entry.id);
    } else {
        use = text_button(tr(app, "use_skin"), 11, kit::Padding(4, 10), false)
                  .on_press(msg::UseSavedSkin{entry.id})
                  .test_id("saved-skin-use:" + entry.id);
    }
    // The horizontal space pushes the fixed-width delete button to the card's right edge, next to
    // Use and Upload.
    Element actions =
        centred_row({use, hspace(6),
                     text_button(tr(app, "upload_to_mojang"), 11, kit::Padding(4, 10), true)
                         .on_press(msg::UploadSavedSkin{entry.id})
                         .test_id("saved-skin-upload:" + entry.id),
                     kit::horizontal_space(),
                     K::button(K::container(icon(ui::ICON_TRASH, 13, app_light_theme(app))).width(kit::FILL).center_x())
                         .width(32)
                         .padding(kit::Padding(5, 0))
                         .style(ui::secondary_button_style)
                         .on_press(msg::DeleteSavedSkin{entry.id})
                         .test_id("saved-skin-delete:" + entry.id)});

    // The card height of 214 is also the library list's item estimate. The two should change
    // together, or the list's size guesses will drift.
    return K::container(
               K::column({frame, vspace(8), name_row, vspace(4), centred_row(std::move(details)), vspace(8), actions})
                   .center_x()
                   .width(kit::FILL))
        .width(CARD_WIDTH)
        .height(214)
        .padding(kit::Padding(12, 10))
        .style(selected ? ui::success_panel_style : ui::tinted_card_style)
        .test_id("saved-skin:" + entry.id);
}

// skins.json could not be read at start: where it went, or why it stays.
std::optional<std::string> library_unreadable_text(const LauncherApp& app) {
    // With no unreadable record there is no text. Otherwise, one message names the path where the
    // file was kept, and the other carries the not_kept text instead.
    const auto& file = app.skin_library_unreadable;
    if (!file)
        return std::nullopt;
    return file->kept ? tr_args(app, "skin_library_unreadable", {file->kept->string()})
                      : tr_args(app, "skin_library_unreadable_stuck", {file->not_kept});
}

Element library_unreadable_line(std::string text) {
    // The glyph needs a plain colour. It takes the gold style's colour, or white when that style
    // has none.
    const ui::Color gold = ui::gold_text_color().color.value_or(ui::WHITE);
    return centred_row({glyph(GLYPH_WARNING, 12, gold), hspace(8),
                        kit::text(std::move(text))
                            .size(12)
                            .style(ui::gold_text_color())
                            .max_lines(3)
                            .width(kit::FILL)
                            .test_id("library-unreadable")})
        .width(kit::FILL);
}

// Builds the library tab: the filter row, then one of three bodies (unreadable notice, empty state
// or card list), then the bottom row.
Element library_tab(const LauncherApp& app, bool light) {
    // The account filter applies only when the flag is set and an account is signed in. Otherwise
    // every saved skin is shown.
    const bool account_only = app.skin_library_account_only && app.current_account;
    // The list's item and key closures copy this shared pointer, so the vector lives as long as
    // they do. Its entries point into app.saved_skins, and the item closure also holds app by
    // reference. Both must stay unchanged while the list uses them.
    auto shown = std::make_shared<std::vector<const SavedSkinEntry*>>();
    for (const auto& entry : app.saved_skins)
        if (!account_only || kit::id_matches(entry, app.current_account->uuid))
            shown->push_back(&entry);

    std::vector<Element> items;
    // The title and filter row appear only with a signed-in account, since the account button
    // names that account.
    if (app.current_account) {
        items.push_back(centred_row(
            {kit::text(tr(app, "skin_library_title")).size(14).style(ui::primary_text_color()), kit::horizontal_space(),
             text_button(tr(app, "skin_filter_all"), 12, kit::Padding(4, 12), !app.skin_library_account_only)
                 .on_press(msg::SkinLibraryFilterChanged{false})
                 .test_id("library-filter-all"),
             hspace(8),
             text_button(fmt::format("{}: {}", tr(app, "skin_filter_account"),
                                     shortened_name(app.current_account->name, NAME_IN_TEXT)),
                         12, kit::Padding(4, 12), app.skin_library_account_only)
                 .on_press(msg::SkinLibraryFilterChanged{true})
                 .test_id("library-filter-account")}));
    }
    const std::optional<std::string> unreadable = library_unreadable_text(app);
    // The warning card appears only when the file could not be read and the library is empty. For
    // example, an unreadable file with 3 skins saved since then goes to the list branch with a
    // warning line. A filter that hides everything goes to the plain empty state.
    if (shown->empty() && unreadable && app.saved_skins.empty()) {
        // Not an empty library: one that could not be read, and where it went.
        items.push_back(
            K::container(
                K::column({glyph(GLYPH_WARNING, 30, ui::gold_text_color().color.value_or(ui::WHITE)), vspace(12),
                           kit::text(*unreadable)
                               .size(14)
                               .style(ui::gold_text_color())
                               .text_align(kit::Align::Center)
                               .max_lines(5)
                               .width(kit::FILL)
                               .test_id("library-unreadable"),
                           vspace(16),
                           text_button(tr(app, "tab_skin"), 13, kit::Padding(7, 18), true)
                               .on_press(msg::SkinsTabSelected{0})
                               .test_id("library-empty-button")})
                    .center_x()
                    .width(520))
                .width(kit::FILL)
                .height(275)
                .center()
                .test_id("library-empty"));
    } else if (shown->empty()) {
        // When the account filter emptied the view, the button clears the filter. Otherwise it
        // goes back to the skin tab to choose a file.
        Element button =
            app.skin_library_account_only
                ? text_button(tr(app, "skin_filter_all"), 13, kit::Padding(7, 18), true)
                      .on_press(msg::SkinLibraryFilterChanged{false})
                : text_button(tr(app, "tab_skin"), 13, kit::Padding(7, 18), true).on_press(msg::SkinsTabSelected{0});
        items.push_back(
            K::container(K::column({icon(ui::ICON_ACCOUNT, 36, light), vspace(10),
                                    kit::text(tr(app, app.skin_library_account_only ? "no_saved_skins_for_account"
                                                                                    : "no_saved_skins"))
                                        .size(14)
                                        .style(ui::secondary_text_color()),
                                    vspace(16), button.test_id("library-empty-button")})
                             .center_x())
                .width(kit::FILL)
                .height(275)
                .center()
                .test_id("library-empty"));
    } else {
        // Skins added since a library that could not be read: the grid gives
        // the line that says where the old one went its room.
        float grid_height = 275;
        // The warning line takes 44 of the 275: 275 minus 44 is 231, so the column still ends at
        // the same height.
        if (unreadable) {
            items.push_back(library_unreadable_line(*unreadable));
            grid_height = 231;
        }
        // Hundreds of saved skins: only the cards in view are built. Each
        // filter scrolls on its own (the key keeps its place): a new filter
        // starts at its first card, not at the other one's offset, which
        // would land on an unrelated card; coming back finds its place.
        const std::size_t count = shown->size();
        // Each signed-in account's filter gets its own key, different from the "all" key.
        std::string scroll_key =
            account_only ? "skin-library-scroll:account:" + app.current_account->uuid : "skin-library-scroll:all";
        // The key for each item is the hash of its skin id, so a card keeps its identity when the
        // filter or order changes its index.
        items.push_back(K::list(
                            count, [&app, shown](std::size_t i) { return saved_skin_card(app, *(*shown)[i]); },
                            [shown](std::size_t i) { return std::hash<std::string>{}((*shown)[i]->id); })
                            .cell_width(CARD_WIDTH)
                            .spacing(CARD_GAP)
                            .columns(1, 3)
                            .item_estimate(214)
                            .height(grid_height)
                            .width(kit::FILL)
                            .scrollbar_width(10)
                            .key(std::move(scroll_key))
                            .test_id("skin-library-grid"));
    }
    items.push_back(vspace(10));
    // Whichever body was shown, the bottom row offers the skin tab's file choice and the shared
    // skin status line.
    items.push_back(centred_row({text_button(tr(app, "skin_select_file"), 13, kit::Padding(7, 14), false)
                                     .on_press(msg::SkinsTabSelected{0})
                                     .test_id("library-select-file"),
                                 hspace(12), status_line(app.skin_status, app.skin_status_error, "skin-status")}));
    return K::column(std::move(items)).spacing(8).width(kit::FILL).height(TAB_BODY_HEIGHT);
}

// ---------------------------------------------------------------------------
// capes tab

Element cape_card(const LauncherApp& app, const MojangCape& cape) {
    // A cape counts as equipped only when its state is exactly "ACTIVE".
    const bool equipped = cape.state == "ACTIVE";
    Element preview;
    // With no preview yet, an empty 44 by 70 space holds the image's place, so the card does not
    // shift when the preview arrives.
    if (auto it = app.cape_previews.find(cape.id); it != app.cape_previews.end())
        preview = kit::image(it->second).width(44).height(70);
    else
        preview = kit::space(44, 70);
    Element action;
    if (equipped) {
        action =
            K::container(centred_row({icon(ui::ICON_CHECK, 12, app_light_theme(app)), hspace(6),
                                      kit::text(tr(app, "cape_equipped")).size(12).style(ui::primary_text_color())}))
                .padding(kit::Padding(6, 14))
                .style(ui::success_badge_style)
                .test_id("cape-equipped:" + cape.id);
    } else {
        // The equip button has no press while a cape request is busy. An equipped cape shows a
        // badge with no button.
        action = text_button(tr(app, "equip_cape"), 12, kit::Padding(6, 12), false).test_id("cape-equip:" + cape.id);
        if (!app.cape_busy)
            action.on_press(msg::EquipCape{cape.id});
    }
    return K::container(
               K::column({K::container(preview).width(72).height(84).center().style(ui::inset_panel_style), vspace(10),
                          kit::text(cape_display_name(cape)).size(13).style(ui::primary_text_color()), vspace(12),
                          action})
                   .center_x()
                   .width(kit::FILL))
        .width(CARD_WIDTH)
        .height(190)
        .padding(kit::Padding(14, 12))
        .style(equipped ? ui::success_panel_style : ui::tinted_card_style)
        .test_id("cape:" + cape.id);
}

Element capes_tab(const LauncherApp& app, bool light) {
    std::vector<Element> items;
    // Loading takes precedence over the capes list. When not loading and there are no capes, the
    // empty notice is shown, at the same 308 height as the grid.
    if (app.capes_loading) {
        items.push_back(K::container(kit::text(tr(app, "capes_loading")).size(14).style(ui::secondary_text_color()))
                            .width(kit::FILL)
                            .height(308)
                            .center()
                            .test_id("capes-loading"));
    } else if (app.capes.empty()) {
        items.push_back(
            K::container(K::column({icon(ui::ICON_ACCOUNT, 36, light), vspace(10),
                                    kit::text(tr(app, "no_capes_found")).size(14).style(ui::secondary_text_color())})
                             .center_x())
                .width(kit::FILL)
                .height(308)
                .center()
                .test_id("capes-empty"));
    } else {
        std::vector<Element> cards;
        for (const auto& cape : app.capes)
            cards.push_back(cape_card(app, cape));
        items.push_back(card_grid(std::move(cards), 308, "capes-scroll", "capes-grid"));
    }
    // Computed from the capes list even while loading. Unequip can be pressed only when some cape
    // is active and no request is busy.
    const bool any_equipped =
        std::any_of(app.capes.begin(), app.capes.end(), [](const MojangCape& c) { return c.state == "ACTIVE"; });
    Element unequip =
        text_button(tr(app, app.cape_busy ? "unequipping_cape" : "unequip_cape"), 13, kit::Padding(7, 14), false)
            .test_id("capes-unequip");
    if (any_equipped && !app.cape_busy)
        unequip.on_press(msg::UnequipCape{});
    items.push_back(vspace(10));
    items.push_back(
        centred_row({unequip, hspace(12), status_line(app.cape_status, app.cape_status_error, "cape-status")}));
    return K::column(std::move(items)).spacing(10).width(kit::FILL).height(TAB_BODY_HEIGHT);
}

}  // namespace

// ---------------------------------------------------------------------------
// view_skins

Element view_skins(const LauncherApp& app) {
    // Builds the skins page: the header with its three tab buttons, then the body of the selected
    // tab, framed for the legacy or the current layout.
    const bool light = app_light_theme(app);
    std::vector<Element> header{icon(ui::ICON_ACCOUNT, 22, light), hspace(8),
                                kit::text(tr(app, "skin_management")).size(24).style(ui::primary_text_color()),
                                hspace(20)};
    // The array index is both the tab number sent by the tab button and the value compared with
    // skins_tab to highlight the active one.
    const char* tab_keys[] = {"tab_skin", "tab_library", "tab_capes"};
    for (std::uint8_t i = 0; i < 3; ++i) {
        if (i > 0)
            header.push_back(hspace(6));
        header.push_back(text_button(tr(app, tab_keys[i]), 13, kit::Padding(6, 16), app.skins_tab == i)
                             .on_press(msg::SkinsTabSelected{i})
                             .test_id("skins-tab-" + std::to_string(i)));
    }
    // Any skins_tab other than 1 or 2 shows the skin tab, so an unexpected index still draws a
    // page.
    Element body = app.skins_tab == 1   ? library_tab(app, light)
                   : app.skins_tab == 2 ? capes_tab(app, light)
                                        : skin_tab(app, light);
    Element column = K::column({centred_row(std::move(header)), vspace(14), body}).width(kit::FILL);
    // The legacy layout is a fixed 740 by 510 card with the modal style. Otherwise the page fills
    // the area with the surface style.
    if (app.settings.legacyUi) {
        // The style closure captures the animation flag and theme by value, not the app.
        return K::container(column)
            .width(740)
            .height(510)
            .padding(20)
            .style(
                [animations = app.settings.enableAnimations, light] { return ui::modal_card_style(animations, light); })
            .test_id("page:skins");
    }
    return K::container(column)
        .width(kit::FILL)
        .height(kit::FILL)
        .padding(18)
        .style([light] { return ui::surface_card_style(light); })
        .test_id("page:skins");
}

}  // namespace kestrune::views
