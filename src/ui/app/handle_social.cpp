// The social page and connection (friends, chat, alerts, reports), the
// moderation status and the backend health chain.
#include "ui/app/handlers.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::BanStatusLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RefreshBanStatus) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ContinueFromRestricted) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::OpenSocial) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SocialEventReceived) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ChatInputChanged) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SendChatMessage) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LoadOlderMessages) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::OpenReport) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CloseReport) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ToggleReportContext) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ReportReasonInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SubmitReport) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ReportResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::FriendNameInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SendFriendRequest) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SelectFriend) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::PlayerLookedUp) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AvatarLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AcceptFriendPressed) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::DeclineFriend) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::DismissAlertPressed) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CheckBackend) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::BackendHealthResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::BackendTick) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TokenRefreshed) {
    return Task::none();
}

}  // namespace kestrune
