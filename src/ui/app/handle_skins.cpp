// The skins page: the selected skin, uploads and resets, capes and the local
// skin library.
#include "ui/app/handlers.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::OpenSkins) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinsTabSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SelectSkinFile) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinFileSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinModelChanged) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinUsernameInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::FetchSkinByUsername) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinFetched) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CurrentSkinLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ResetSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinResetResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::UploadSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinUploadResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CapesLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CapePreviewLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::EquipCape) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CapeEquipResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::UnequipCape) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CapeUnequipResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::UseSavedSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::StartRenameSavedSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RenameInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ConfirmRenameSavedSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CancelRename) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::DeleteSavedSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::UploadSavedSkin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SkinLibraryFilterChanged) {
    return Task::none();
}

}  // namespace kestrune
