// One handler per message: update_app calls handle::on with the message, so a
// message without its overload does not compile. The overloads are grouped by
// the file that defines them; each file owns one area of the window, so work
// on one area never touches another's file.
//
// A handler only changes the state and decides the follow-up task: anything
// slow runs in that task (built in tasks.cpp), and the few direct effects go
// through the state's AppPorts.
#pragma once

#include "ui/app/app.hpp"

namespace kestrune::handle {

// handle_signin.cpp: sign-in and accounts
Task on(LauncherApp& app, msg::LoginRequested m);
Task on(LauncherApp& app, msg::AuthCompleted m);
Task on(LauncherApp& app, msg::ToggleAccountManager m);
Task on(LauncherApp& app, msg::ProfileLoaded m);
Task on(LauncherApp& app, msg::SwitchAccount m);
Task on(LauncherApp& app, msg::Logout m);
Task on(LauncherApp& app, msg::AddAccount m);
Task on(LauncherApp& app, msg::LoginMethodChosen m);
Task on(LauncherApp& app, msg::DeviceCodeReceived m);
Task on(LauncherApp& app, msg::CancelLogin m);
Task on(LauncherApp& app, msg::CopyDeviceCode m);

// handle_launch.cpp: launch (with quick join), game watch, window, timers and the crash modal
Task on(LauncherApp& app, msg::PlayPressed m);
Task on(LauncherApp& app, msg::PlayBetaPressed m);
Task on(LauncherApp& app, msg::BetaWarningContinue m);
Task on(LauncherApp& app, msg::BetaWarningCancel m);
Task on(LauncherApp& app, msg::UpdateCheckFinished m);
Task on(LauncherApp& app, msg::DownloadUpdate m);
Task on(LauncherApp& app, msg::LaunchFinished m);
Task on(LauncherApp& app, msg::CloseRequested m);
Task on(LauncherApp& app, msg::WindowFocused m);
Task on(LauncherApp& app, msg::DragWindow m);
Task on(LauncherApp& app, msg::WindowIdReceived m);
Task on(LauncherApp& app, msg::OpenUrl m);
Task on(LauncherApp& app, msg::OpenForceClose m);
Task on(LauncherApp& app, msg::CancelForceClose m);
Task on(LauncherApp& app, msg::ConfirmForceClose m);
Task on(LauncherApp& app, msg::ForceCloseFinished m);
Task on(LauncherApp& app, msg::AnimationTick m);
Task on(LauncherApp& app, msg::ClockTick m);
Task on(LauncherApp& app, msg::CloseCrashModal m);
Task on(LauncherApp& app, msg::UploadCrashLog m);
Task on(LauncherApp& app, msg::CrashUploadResult m);
Task on(LauncherApp& app, msg::CopyCrashLogs m);
Task on(LauncherApp& app, msg::CopyCrashLink m);
Task on(LauncherApp& app, msg::QuickJoin m);

// handle_social.cpp: social, moderation and backend health
Task on(LauncherApp& app, msg::BanStatusLoaded m);
Task on(LauncherApp& app, msg::RefreshBanStatus m);
Task on(LauncherApp& app, msg::ContinueFromRestricted m);
Task on(LauncherApp& app, msg::OpenSocial m);
Task on(LauncherApp& app, msg::SocialEventReceived m);
Task on(LauncherApp& app, msg::ChatInputChanged m);
Task on(LauncherApp& app, msg::SendChatMessage m);
Task on(LauncherApp& app, msg::LoadOlderMessages m);
Task on(LauncherApp& app, msg::OpenReport m);
Task on(LauncherApp& app, msg::CloseReport m);
Task on(LauncherApp& app, msg::ToggleReportContext m);
Task on(LauncherApp& app, msg::ReportReasonInput m);
Task on(LauncherApp& app, msg::SubmitReport m);
Task on(LauncherApp& app, msg::ReportResult m);
Task on(LauncherApp& app, msg::FriendNameInput m);
Task on(LauncherApp& app, msg::SendFriendRequest m);
Task on(LauncherApp& app, msg::SelectFriend m);
Task on(LauncherApp& app, msg::PlayerLookedUp m);
Task on(LauncherApp& app, msg::AvatarLoaded m);
Task on(LauncherApp& app, msg::AcceptFriendPressed m);
Task on(LauncherApp& app, msg::DeclineFriend m);
Task on(LauncherApp& app, msg::DismissAlertPressed m);
Task on(LauncherApp& app, msg::CheckBackend m);
Task on(LauncherApp& app, msg::BackendHealthResult m);
Task on(LauncherApp& app, msg::BackendTick m);
Task on(LauncherApp& app, msg::TokenRefreshed m);

// handle_settings.cpp: settings and privacy
Task on(LauncherApp& app, msg::OpenSettings m);
Task on(LauncherApp& app, msg::GoHome m);
Task on(LauncherApp& app, msg::LanguageSelected m);
Task on(LauncherApp& app, msg::JavaPathInput m);
Task on(LauncherApp& app, msg::BrowseJavaPath m);
Task on(LauncherApp& app, msg::JavaPathPicked m);
Task on(LauncherApp& app, msg::RamSliderChanged m);
Task on(LauncherApp& app, msg::RamInputChanged m);
Task on(LauncherApp& app, msg::JvmArgsInput m);
Task on(LauncherApp& app, msg::AutoUpdaterToggled m);
Task on(LauncherApp& app, msg::LegacyUiToggled m);
Task on(LauncherApp& app, msg::TelemetryHardwareToggled m);
Task on(LauncherApp& app, msg::TelemetryUsageToggled m);
Task on(LauncherApp& app, msg::TelemetryModsToggled m);
Task on(LauncherApp& app, msg::ExportCosmeticsToggled m);
Task on(LauncherApp& app, msg::ExportSocialToggled m);
Task on(LauncherApp& app, msg::ExportTelemetryToggled m);
Task on(LauncherApp& app, msg::OpenExportModal m);
Task on(LauncherApp& app, msg::CancelExport m);
Task on(LauncherApp& app, msg::ExportData m);
Task on(LauncherApp& app, msg::ExportFinished m);
Task on(LauncherApp& app, msg::SaveSettings m);
Task on(LauncherApp& app, msg::ReplayModInfoToggled m);
Task on(LauncherApp& app, msg::ReplayModToggled m);
Task on(LauncherApp& app, msg::TelemetryConsentWithdrawn m);
Task on(LauncherApp& app, msg::StartOnBootToggled m);
Task on(LauncherApp& app, msg::CloseToTrayToggled m);
Task on(LauncherApp& app, msg::LaunchActionChosen m);
Task on(LauncherApp& app, msg::PrivacyVersionLoaded m);
Task on(LauncherApp& app, msg::TosVersionLoaded m);
Task on(LauncherApp& app, msg::AcceptPrivacy m);
Task on(LauncherApp& app, msg::AcceptTos m);
Task on(LauncherApp& app, msg::FpsCounterToggled m);
Task on(LauncherApp& app, msg::AccentChosen m);
Task on(LauncherApp& app, msg::SettingsTabSelected m);
Task on(LauncherApp& app, msg::SettingsSectionSelected m);
Task on(LauncherApp& app, msg::RecentServersToggled m);
Task on(LauncherApp& app, msg::ToggleSidebarCollapsed m);
Task on(LauncherApp& app, msg::ChannelSelected m);
Task on(LauncherApp& app, msg::DismissFileNotice m);

// handle_skins.cpp: skins, capes and the skin library
Task on(LauncherApp& app, msg::OpenSkins m);
Task on(LauncherApp& app, msg::SkinsTabSelected m);
Task on(LauncherApp& app, msg::SelectSkinFile m);
Task on(LauncherApp& app, msg::SkinFileSelected m);
Task on(LauncherApp& app, msg::SkinModelChanged m);
Task on(LauncherApp& app, msg::SkinUsernameInput m);
Task on(LauncherApp& app, msg::FetchSkinByUsername m);
Task on(LauncherApp& app, msg::SkinFetched m);
Task on(LauncherApp& app, msg::CurrentSkinLoaded m);
Task on(LauncherApp& app, msg::ResetSkin m);
Task on(LauncherApp& app, msg::SkinResetResult m);
Task on(LauncherApp& app, msg::UploadSkin m);
Task on(LauncherApp& app, msg::SkinUploadResult m);
Task on(LauncherApp& app, msg::CapesLoaded m);
Task on(LauncherApp& app, msg::CapePreviewLoaded m);
Task on(LauncherApp& app, msg::EquipCape m);
Task on(LauncherApp& app, msg::CapeEquipResult m);
Task on(LauncherApp& app, msg::UnequipCape m);
Task on(LauncherApp& app, msg::CapeUnequipResult m);
Task on(LauncherApp& app, msg::UseSavedSkin m);
Task on(LauncherApp& app, msg::StartRenameSavedSkin m);
Task on(LauncherApp& app, msg::RenameInput m);
Task on(LauncherApp& app, msg::ConfirmRenameSavedSkin m);
Task on(LauncherApp& app, msg::CancelRename m);
Task on(LauncherApp& app, msg::DeleteSavedSkin m);
Task on(LauncherApp& app, msg::UploadSavedSkin m);
Task on(LauncherApp& app, msg::SkinLibraryFilterChanged m);
Task on(LauncherApp& app, msg::SkinPreviewRendered m);
Task on(LauncherApp& app, msg::SkinPreviewWanted m);

// handle_servers.cpp: the server browser (its quick join is a launch)
Task on(LauncherApp& app, msg::ToggleMoreServers m);
Task on(LauncherApp& app, msg::ToggleServers m);
Task on(LauncherApp& app, msg::ServerTabSelected m);
Task on(LauncherApp& app, msg::ServersLoaded m);
Task on(LauncherApp& app, msg::ServerSearchInput m);
Task on(LauncherApp& app, msg::RegionFilterChosen m);
Task on(LauncherApp& app, msg::VersionFilterChosen m);
Task on(LauncherApp& app, msg::GameModeFilterChosen m);
Task on(LauncherApp& app, msg::NextServerPage m);
Task on(LauncherApp& app, msg::PrevServerPage m);
Task on(LauncherApp& app, msg::CopyServerAddress m);
Task on(LauncherApp& app, msg::FirstFrameShown m);
Task on(LauncherApp& app, msg::RecentServerIconsDecoded m);
Task on(LauncherApp& app, msg::OpenAlert m);
Task on(LauncherApp& app, msg::CloseAlert m);

}  // namespace kestrune::handle

namespace kestrune {

// handle_social.cpp: what a message's notification shows at most of the
// message and of its sender's name ("…" ends what was cut).
inline constexpr std::size_t NOTIFICATION_TEXT_BYTES = 512;
inline constexpr std::size_t NOTIFICATION_NAME_BYTES = 64;

// handle_social.cpp: on the clock's tick, names for the players of kept
// friend requests and new friends that the rate of lookups left waiting.
Task ask_waiting_names(LauncherApp& app);

// handle_launch.cpp: a crash report just read (by the clock, or at start)
// joins the reports that wait; the card shows the newest that may show.
Task receive_crash_report(LauncherApp& app, PendingCrash crash);

}  // namespace kestrune
