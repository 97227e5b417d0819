// The skins page: the selected skin, uploads and resets, capes and the local
// skin library.
//
// Index:
//   helpers     session guard, previews, library previews, library add, avatar refresh,
//               refused files
//   page        opening, tabs
//   selection   file, model, fetch by name, the current skin
//   profile     reset, upload, capes, equip, hide
//   library     use, rename, delete, upload, filter
#include <filesystem>
#include <system_error>

#include "profile/profile.hpp"
#include "skin_library/skin_library.hpp"
#include "strings/text_clusters.hpp"
#include "strings/utf8.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

namespace {

// ---------------------------------------------------------------------------
// helpers

std::string trimmed(std::string_view text) {
    return std::string(trim_unicode_white_space(text));
}

// The profile service needs the session; without it the tab says so and
// nothing is sent. The text names the shown account's player.
bool session_missing(LauncherApp& app, std::optional<std::string>& status, bool& status_error) {
    if (app.session)
        return false;
    std::optional<std::string> name;
    if (app.current_account)
        name = app.current_account->name;
    status = tr_args(app, "session_expired", {player_name_or_default(name)});
    status_error = true;
    return true;
}

void set_skin_status(LauncherApp& app, std::string text, bool error) {
    app.skin_status = std::move(text);
    app.skin_status_error = error;
}

void set_cape_status(LauncherApp& app, std::string text, bool error) {
    app.cape_status = std::move(text);
    app.cape_status_error = error;
}

// A change sent to the profile service: the busy flag and the progress line
// of its tab.
void skin_change_started(LauncherApp& app, const char* progress_key) {
    app.skin_busy = true;
    set_skin_status(app, tr(app, progress_key), false);
}
void cape_change_started(LauncherApp& app, const char* progress_key) {
    app.cape_busy = true;
    set_cape_status(app, tr(app, progress_key), false);
}

// Its answer: the busy flag goes; an error is shown inside the tab's failure
// line. True when it failed.
template <class R>
bool skin_change_failed(LauncherApp& app, const R& result) {
    app.skin_busy = false;
    if (result)
        return false;
    set_skin_status(app, tr_args(app, "skin_failed", {result.error()}), true);
    return true;
}
template <class R>
bool cape_change_failed(LauncherApp& app, const R& result) {
    app.cape_busy = false;
    if (result)
        return false;
    set_cape_status(app, tr_args(app, "cape_failed", {result.error()}), true);
    return true;
}

// The selection is one pair: the label the page shows and the bytes Upload
// sends (with their preview). Whatever replaces it replaces all of it, and
// what is refused touches none of it.
void select_skin(LauncherApp& app, std::string name, Bytes png) {
    app.skin_file_name = std::move(name);
    app.skin_file_bytes = std::move(png);
    if (auto preview = render_skin_preview(*app.skin_file_bytes, app.skin_slim))
        app.skin_preview = ui::kit::ImageHandle::from_bytes(*preview);
    else
        app.skin_preview.reset();  // never the previous skin's picture beside this one's name
}

// A picture that cannot be previewed leaves the previous preview in place.
void render_selected_preview(LauncherApp& app) {
    if (!app.skin_file_bytes)
        return;
    if (auto preview = render_skin_preview(*app.skin_file_bytes, app.skin_slim))
        app.skin_preview = ui::kit::ImageHandle::from_bytes(*preview);
}

// A library entry's preview handle. Its pixels are made only when its card
// is in view and they are not in the picture store: the card's ask comes
// back as SkinPreviewWanted, whose job reads the file off the window's
// thread. The handle itself is a few hundred bytes.
const ui::kit::ImageHandle& library_preview(LauncherApp& app, const std::string& id) {
    if (auto it = app.skin_previews.find(id); it != app.skin_previews.end())
        return it->second;
    if (!app.skin_preview_requests) {
        app.skin_preview_requests = std::make_shared<ui::Channel<std::string>>();
        app.skin_preview_stream = std::make_shared<ui::ChannelStream<AppMessage, std::string>>(
            app.skin_preview_requests,
            [](std::string wanted) -> AppMessage { return msg::SkinPreviewWanted{std::move(wanted)}; },
            []() -> AppMessage { return msg::Noop{}; });
    }
    auto handle =
        ui::kit::ImageHandle::from_request([requests = app.skin_preview_requests, id] { requests->send(id); });
    return app.skin_previews.emplace(id, std::move(handle)).first->second;
}

// The entry's preview goes to the picture store as the newest of the kept
// ones; past LIBRARY_PREVIEWS_KEPT the oldest leave the store, and their cards
// ask again when they come back into view.
void keep_library_preview(LauncherApp& app, const std::string& id, ui::kit::Pixels pixels) {
    library_preview(app, id).keep(std::move(pixels));
    auto& kept = app.skin_previews_kept;
    if (auto at = app.skin_previews_kept_at.find(id); at != app.skin_previews_kept_at.end())
        kept.splice(kept.end(), kept, at->second);
    else
        app.skin_previews_kept_at.emplace(id, kept.insert(kept.end(), id));
    while (kept.size() > LIBRARY_PREVIEWS_KEPT) {
        if (auto handle = app.skin_previews.find(kept.front()); handle != app.skin_previews.end())
            ui::kit::picture_store()->erase(handle->second.id());
        app.skin_previews_kept_at.erase(kept.front());
        kept.pop_front();
    }
}

void forget_library_preview(LauncherApp& app, const std::string& id) {
    app.skin_previews.erase(id);
    if (auto at = app.skin_previews_kept_at.find(id); at != app.skin_previews_kept_at.end()) {
        app.skin_previews_kept.erase(at->second);
        app.skin_previews_kept_at.erase(at);
    }
}

// The library is shown: every entry gets its handle, and nothing is rendered
// until a card asks.
void show_library(LauncherApp& app) {
    for (const auto& entry : app.saved_skins)
        library_preview(app, entry.id);
}

// The selected skin becomes the newest library entry, tagged with the shown
// account; an add that could not be saved says so on the page.
void add_to_library(LauncherApp& app, const std::string& name) {
    std::optional<std::string> uuid, player;
    if (app.current_account) {
        uuid = app.current_account->uuid;
        player = app.current_account->name;
    }
    auto entry = add_saved_skin(name, *app.skin_file_bytes, app.skin_slim, uuid, player);
    if (!entry) {
        set_skin_status(app, entry.error(), true);
        return;
    }
    app.selected_saved_skin_id = entry->id;
    // The bytes are at hand: its card need not read them again.
    if (auto preview = render_skin_preview_pixels(*app.skin_file_bytes, app.skin_slim))
        keep_library_preview(app, entry->id, library_card_pixels(*preview));
    app.saved_skins.insert(app.saved_skins.begin(), std::move(*entry));
}

// After an upload or a reset the head image changes: the cached one goes
// first, so the fresh one is fetched.
Task refresh_avatar(const LauncherApp& app) {
    if (!app.current_account)
        return Task::none();
    const Account& account = *app.current_account;
    if (auto cached = avatar_cache_path(services_of(app).data_dir, account.uuid)) {
        std::error_code ignored;
        std::filesystem::remove(*cached, ignored);
    }
    return start_avatar_task(account.uuid, account.name, app.services);
}

Task load_capes(LauncherApp& app) {
    app.capes_loading = true;
    return start_capes_task(app.session->access_token, app.account_epoch, app.services);
}

// A refused file's name as its line shows it: whole up to 40 characters,
// else its start and its end (the extension with it) around "…", so that a
// long name without blanks is not broken across lines mid-word.
std::string shown_file_name(const std::string& name) {
    constexpr std::size_t HEAD = 24, TAIL = 16;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < name.size(); at += next_text_cluster(name, at).length)
        starts.push_back(at);
    if (starts.size() <= HEAD + TAIL)
        return name;
    return name.substr(0, starts[HEAD]) + "\u2026" + name.substr(starts[starts.size() - TAIL]);
}

// Why a file was refused, naming it (a chosen file by its name, a library
// entry by its own): the selection above the line may be another skin, and
// the line must not read as if that one failed. The name is filled in last,
// so a name holding "%s" takes no other value's place.
std::string refusal_text(const LauncherApp& app,
                         SkinFileRefusal refusal,
                         int width,
                         int height,
                         const std::string& name) {
    const char* key = "skin_file_not_png";
    std::optional<std::string> value;
    switch (refusal) {
        case SkinFileRefusal::NotAFile:
            key = "skin_file_not_a_file";
            break;
        case SkinFileRefusal::Unreadable:
            key = "skin_file_unreadable";
            break;
        case SkinFileRefusal::TooLarge:
            key = "skin_file_too_large";
            value = std::to_string(SKIN_FILE_LIMIT >> 20);
            break;
        case SkinFileRefusal::NotPng:
            key = "skin_file_not_png";
            break;
        case SkinFileRefusal::WrongSize:
            key = "skin_file_wrong_size";
            value = std::to_string(width) + " x " + std::to_string(height);
            break;
        case SkinFileRefusal::Damaged:
            key = "skin_file_damaged";
            break;
    }
    std::string text = tr(app, key);
    if (auto at = text.rfind("%s"); value && at != std::string::npos)
        text.replace(at, 2, *value);
    if (auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, shown_file_name(name));
    return text;
}

// The library entry and its file, or nothing when either is missing. The
// file is read as a chosen one is, bounded and without waiting; one that is
// no skin (kept by an older version, or put there by hand) says why on the
// status line.
std::optional<std::pair<SavedSkinEntry, Bytes>> library_skin(LauncherApp& app, const std::string& id) {
    const SavedSkinEntry* entry = find_saved_skin(app, id);
    if (!entry)
        return std::nullopt;
    SkinFile file = read_saved_skin_file(entry->filename);
    if (file.refusal) {
        set_skin_status(app, refusal_text(app, *file.refusal, file.width, file.height, entry->name), true);
        return std::nullopt;
    }
    return std::pair<SavedSkinEntry, Bytes>{*entry, std::move(file.png)};
}

void end_rename(LauncherApp& app) {
    app.rename_skin_id.reset();
    app.rename_input.clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// page

Task handle::on(LauncherApp& app, msg::OpenSkins) {
    app.skins_open = !app.skins_open;
    app.skin_status.reset();
    app.cape_status.reset();
    if (!app.skins_open)
        return Task::none();
    app.servers_open = app.settings_open = app.account_modal_open = app.social_open = false;
    app.report.reset();
    std::vector<Task> loads;
    if (!app.skin_file_bytes && app.current_account) {
        app.skin_loading = true;
        loads.push_back(start_current_skin_task(app.current_account->name, app.account_epoch, app.services));
    }
    if (app.capes.empty() && app.session)
        loads.push_back(load_capes(app));
    if (app.skins_tab == 1)
        show_library(app);
    return Task::batch(std::move(loads));
}

Task handle::on(LauncherApp& app, msg::SkinsTabSelected m) {
    app.skins_tab = m.tab;
    app.skin_status.reset();
    app.cape_status.reset();
    if (m.tab == 1)
        show_library(app);
    if (m.tab == 2 && app.capes.empty() && app.session)
        return load_capes(app);
    return Task::none();
}

// ---------------------------------------------------------------------------
// selection

Task handle::on(LauncherApp& app, msg::SelectSkinFile) {
    return start_skin_file_task(app.services);
}

// A cancelled dialog, a chooser that could not be shown and a refused file
// leave the selection as it was: the page never names one skin while Upload
// would send another. The file was read and checked by the dialog's job.
Task handle::on(LauncherApp& app, msg::SkinFileSelected m) {
    app.skin_status.reset();
    if (m.chooser_failure) {
        if (*m.chooser_failure == HelperFailure::Missing)
            set_skin_status(app, tr(app, "skin_chooser_missing"), true);
        else
            set_skin_status(app, tr_args(app, "skin_chooser_failed", {m.chooser_error}), true);
        return Task::none();
    }
    if (!m.path)
        return Task::none();
    if (m.refusal || m.png.empty()) {
        set_skin_status(app,
                        refusal_text(app, m.refusal.value_or(SkinFileRefusal::NotPng), m.width, m.height,
                                     std::filesystem::path(*m.path).filename().string()),
                        true);
        return Task::none();
    }
    select_skin(app, *m.path, std::move(m.png));
    add_to_library(app, std::filesystem::path(*m.path).stem().string());
    return Task::none();
}

// The library entry keeps its own model.
Task handle::on(LauncherApp& app, msg::SkinModelChanged m) {
    app.skin_slim = m.slim;
    render_selected_preview(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SkinUsernameInput m) {
    app.skin_username_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::FetchSkinByUsername) {
    std::string name = trimmed(app.skin_username_input);
    if (name.empty())
        return Task::none();
    app.skin_loading = true;
    set_skin_status(app, tr(app, "fetching_skin"), false);
    return start_fetch_skin_task(std::move(name), app.services);
}

// Named after the input as it is when the skin arrives.
Task handle::on(LauncherApp& app, msg::SkinFetched m) {
    app.skin_loading = false;
    if (!m.result) {
        set_skin_status(app, m.result.error(), true);
        return Task::none();
    }
    // Whatever the skin host answered is no skin until it reads as one: it
    // would become a blank library card and the upload's payload.
    if (!is_skin_image(*m.result)) {
        set_skin_status(app, tr(app, "skin_unreadable"), true);
        return Task::none();
    }
    std::string name = trimmed(app.skin_username_input);
    app.skin_status.reset();
    select_skin(app, name + ".png", std::move(*m.result));
    add_to_library(app, name);
    return Task::none();
}

// Shown only while nothing else is selected; not a library entry, and no
// selection: the page names none, so Upload stays off. Bytes that are no
// skin are not shown.
Task handle::on(LauncherApp& app, msg::CurrentSkinLoaded m) {
    app.skin_loading = false;
    if (!m.png || app.skin_file_bytes)
        return Task::none();
    if (!is_skin_image(*m.png)) {
        set_skin_status(app, tr(app, "skin_unreadable"), true);
        return Task::none();
    }
    app.skin_file_bytes = std::move(*m.png);
    render_selected_preview(app);
    return Task::none();
}

// ---------------------------------------------------------------------------
// profile

Task handle::on(LauncherApp& app, msg::ResetSkin) {
    if (session_missing(app, app.skin_status, app.skin_status_error))
        return Task::none();
    skin_change_started(app, "resetting_skin");
    return start_reset_skin_task(app.session->access_token, app.account_epoch, app.services);
}

Task handle::on(LauncherApp& app, msg::SkinResetResult m) {
    if (skin_change_failed(app, m.result))
        return Task::none();
    set_skin_status(app, tr(app, "skin_reset_success"), false);
    app.skin_file_name.reset();
    app.skin_file_bytes.reset();
    app.skin_preview.reset();
    return refresh_avatar(app);
}

// Sends exactly the skin the page names; the current skin shown while none
// is named is no selection.
Task handle::on(LauncherApp& app, msg::UploadSkin) {
    if (session_missing(app, app.skin_status, app.skin_status_error))
        return Task::none();
    if (!app.skin_file_name || !app.skin_file_bytes) {
        set_skin_status(app, tr(app, "no_skin_selected"), true);
        return Task::none();
    }
    skin_change_started(app, "skin_uploading");
    return start_upload_skin_task(app.session->access_token, *app.skin_file_bytes, app.skin_slim, app.account_epoch,
                                  app.services);
}

// The selection stays after an upload.
Task handle::on(LauncherApp& app, msg::SkinUploadResult m) {
    if (skin_change_failed(app, m.result))
        return Task::none();
    set_skin_status(app, tr(app, "skin_success"), false);
    return refresh_avatar(app);
}

Task handle::on(LauncherApp& app, msg::CapesLoaded m) {
    app.capes_loading = false;
    if (!m.result) {
        set_cape_status(app, m.result.error(), true);
        return Task::none();
    }
    app.capes = std::move(m.result->capes);
    std::vector<Task> previews;
    for (const auto& cape : app.capes)
        previews.push_back(start_cape_preview_task(cape.id, cape.url, app.account_epoch));
    return Task::batch(std::move(previews));
}

Task handle::on(LauncherApp& app, msg::CapePreviewLoaded m) {
    // The preview's few kilobytes are kept; its pixels live in the picture
    // store, decoded again when the capes tab comes back after they left.
    if (m.png)
        app.cape_previews.insert_or_assign(
            std::move(m.cape_id), ui::kit::ImageHandle::from_encoded(std::move(*m.png), imaging::PictureKind::Preview));
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::EquipCape m) {
    if (session_missing(app, app.cape_status, app.cape_status_error))
        return Task::none();
    cape_change_started(app, "equipping_cape");
    return start_equip_cape_task(app.session->access_token, std::move(m.cape_id), app.account_epoch, app.services);
}

Task handle::on(LauncherApp& app, msg::CapeEquipResult m) {
    if (cape_change_failed(app, m.result))
        return Task::none();
    set_cape_status(app, tr(app, "cape_success"), false);
    for (auto& cape : app.capes)
        cape.state = cape.id == *m.result ? "ACTIVE" : "INACTIVE";
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::UnequipCape) {
    if (session_missing(app, app.cape_status, app.cape_status_error))
        return Task::none();
    cape_change_started(app, "unequipping_cape");
    return start_hide_cape_task(app.session->access_token, app.account_epoch, app.services);
}

Task handle::on(LauncherApp& app, msg::CapeUnequipResult m) {
    if (cape_change_failed(app, m.result))
        return Task::none();
    set_cape_status(app, tr(app, "cape_success"), false);
    for (auto& cape : app.capes)
        cape.state = "INACTIVE";
    return Task::none();
}

// ---------------------------------------------------------------------------
// library

Task handle::on(LauncherApp& app, msg::UseSavedSkin m) {
    auto skin = library_skin(app, m.id);
    if (!skin)
        return Task::none();
    auto& [entry, png] = *skin;
    app.skin_slim = entry.is_slim;
    select_skin(app, entry.name, std::move(png));
    app.selected_saved_skin_id = m.id;
    app.skin_status.reset();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::StartRenameSavedSkin m) {
    app.rename_skin_id = std::move(m.id);
    app.rename_input = std::move(m.name);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::RenameInput m) {
    app.rename_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ConfirmRenameSavedSkin m) {
    std::string name = trimmed(app.rename_input);
    auto renamed = name.empty() ? Result<bool>(false) : rename_saved_skin(m.id, name);
    if (!renamed) {
        set_skin_status(app, renamed.error(), true);
    } else if (*renamed) {
        for (auto& entry : app.saved_skins) {
            if (entry.id == m.id) {
                entry.name = name;
                break;
            }
        }
    }
    end_rename(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::CancelRename) {
    end_rename(app);
    return Task::none();
}

// The selected picture stays; only its link to the entry goes. An entry
// that could not be removed from the saved library stays on the page.
Task handle::on(LauncherApp& app, msg::DeleteSavedSkin m) {
    if (auto deleted = delete_saved_skin(m.id); !deleted) {
        set_skin_status(app, deleted.error(), true);
        return Task::none();
    }
    remove_saved_skins(app, m.id);
    forget_library_preview(app, m.id);
    if (app.selected_saved_skin_id == m.id)
        app.selected_saved_skin_id.reset();
    if (app.rename_skin_id == m.id)
        end_rename(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::UploadSavedSkin m) {
    auto skin = library_skin(app, m.id);
    if (!skin)
        return Task::none();
    auto& [entry, png] = *skin;
    // The entry becomes the selection, its name with it: a later "Upload Skin"
    // sends what the label says.
    app.skin_slim = entry.is_slim;
    select_skin(app, entry.name, png);
    app.selected_saved_skin_id = m.id;
    if (session_missing(app, app.skin_status, app.skin_status_error))
        return Task::none();
    skin_change_started(app, "skin_uploading");
    return start_upload_skin_task(app.session->access_token, std::move(png), entry.is_slim, app.account_epoch,
                                  app.services);
}

Task handle::on(LauncherApp& app, msg::SkinLibraryFilterChanged m) {
    app.skin_library_account_only = m.account_only;
    return Task::none();
}

// Asked by a card in view, off the window's thread. An entry deleted
// meanwhile, one whose render is under way and one that could not be
// previewed are not rendered (again).
Task handle::on(LauncherApp& app, msg::SkinPreviewWanted m) {
    const SavedSkinEntry* entry = find_saved_skin(app, m.id);
    if (!entry || app.skin_previews_failed.contains(m.id) || !app.skin_previews_rendering.insert(m.id).second)
        return Task::none();
    return start_skin_preview_task(entry->id, entry->filename, entry->is_slim);
}

// The pixels go to the picture store, under the entry's handle; the card
// may have left the view meanwhile, and then they are the first to go. An
// entry deleted meanwhile gets nothing; one that cannot be previewed says so
// on its card instead of waiting for ever.
Task handle::on(LauncherApp& app, msg::SkinPreviewRendered m) {
    app.skin_previews_rendering.erase(m.id);
    if (!find_saved_skin(app, m.id))
        return Task::none();
    if (m.pixels)
        keep_library_preview(app, m.id, std::move(*m.pixels));
    else
        app.skin_previews_failed.insert(std::move(m.id));
    return Task::none();
}

}  // namespace kestrune
