// The one message type of the window. Every press, toggle, typed text, task
// result, timer tick and window event reaches the state only as one of these
// plain structs, handed to update_app. They are declared in one fixed order
// (a message's place in MessageTypes is its number) and are all copyable by
// value, since a view hands each widget its own copy.
//
// Results bound to an account carry `account_epoch`: the epoch current when
// their task started. The dispatcher drops one whose epoch is no longer the
// state's (update.cpp), so a late answer for the previous account never
// reaches the next one. Sign-in results carry the sign-in's `generation`
// instead, and a crash-log link the crash it belongs to: their handlers drop
// what an ended sign-in or an earlier crash sends.
//
// Index:
//   shared values     BackendStatus, ReleaseChannel, ReportTarget, Bytes
//   msg::             the messages, in their fixed order, grouped by who handles them
//   AppMessage        the list of messages, and the one type that holds any of them
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "microsoft_auth/device_code.hpp"
#include "records/auth_result.hpp"
#include "records/ban.hpp"
#include "records/profile.hpp"
#include "records/server_list.hpp"
#include "skin_library/skin_library.hpp"
#include "social/social_types.hpp"
#include "ui/kit/image.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// shared values

using Bytes = std::vector<std::uint8_t>;
using microsoft_auth::DeviceCodeInfo;

// Whether the maker's backend answers. While it is offline the backend tick
// comes every 8 s and the window shows only the backend-down screen.
enum class BackendStatus : std::uint8_t { Unknown = 0, Online = 1, Offline = 2 };

// The client a beta tester picked on the home page.
enum class ReleaseChannel : std::uint8_t { Release = 0, Beta = 1 };

// Why a link or a file chooser could not be shown: the program that would
// show it is missing, or it ran and failed.
enum class HelperFailure : std::uint8_t { Missing = 0, Failed = 1 };

// What a notice about a file of the launcher says (FileNotice in state.hpp).
enum class FileNoticeKind : std::uint8_t {
    SettingsUnreadable,
    AccountsUnreadable,
    SettingsNotSaved,
    AccountsNotSaved,
    SignOutNotSaved,
};

// A chat message the user reports, as the report modal keeps it.
struct ReportTarget {
    std::string reported_uuid;  // the message's sender
    std::string reported_name;  // the sender's display name
    std::string content;
    std::string message_id;

    bool operator==(const ReportTarget&) const = default;
};

// ---------------------------------------------------------------------------
// msg::

namespace msg {

// 0-4: the home page's sign-in and play buttons, the beta warning.
struct LoginRequested {};
struct PlayPressed {};
struct PlayBetaPressed {};
struct BetaWarningContinue {};
struct BetaWarningCancel {};
// 5: every sign-in and refresh. Not bound to an account (the last success
// wins), but to its sign-in: one whose generation has ended changes nothing.
struct AuthCompleted {
    Result<AuthResult> result;
    std::uint64_t generation = 0;
};
// 6-8: moderation status.
struct BanStatusLoaded {
    Result<PlayerBanInfo> result;
    std::uint64_t account_epoch = 0;
};
struct RefreshBanStatus {};
struct ContinueFromRestricted {};
// 9-16: accounts and sign-in.
struct ToggleAccountManager {};
// A stored account's 32-pixel head, or nothing when no avatar was found.
struct ProfileLoaded {
    std::optional<std::pair<std::string, Bytes>> avatar;  // uuid, PNG
};
struct SwitchAccount {
    std::string uuid;
};
struct Logout {
    std::string uuid;
};
struct AddAccount {};
struct LoginMethodChosen {
    std::string method;  // "web" or "device_code"
};
struct DeviceCodeReceived {
    Result<DeviceCodeInfo> result;
    std::uint64_t generation = 0;  // of the sign-in that asked for it
};
struct CancelLogin {};
// 17-41: the settings page, privacy and the data export.
struct OpenSettings {};
struct GoHome {};
struct LanguageSelected {
    std::string language;
};
struct JavaPathInput {
    std::string text;
};
struct BrowseJavaPath {};
struct JavaPathPicked {
    std::optional<std::string> path;  // nothing when the dialog was cancelled
};
struct RamSliderChanged {
    double value = 0;
};
struct RamInputChanged {
    std::string text;
};
struct JvmArgsInput {
    std::string text;
};
struct AutoUpdaterToggled {
    bool on = false;
};
struct LegacyUiToggled {
    bool on = false;
};
struct TelemetryHardwareToggled {
    bool on = false;
};
struct TelemetryUsageToggled {
    bool on = false;
};
struct TelemetryModsToggled {
    bool on = false;
};
struct ExportCosmeticsToggled {
    bool on = false;
};
struct ExportSocialToggled {
    bool on = false;
};
struct ExportTelemetryToggled {
    bool on = false;
};
struct OpenExportModal {};
struct CancelExport {};
struct ExportData {};
struct ExportFinished {
    std::optional<std::string> error;  // nothing: saved, or the save was cancelled
};
struct SaveSettings {};
struct ReplayModInfoToggled {
    bool open = false;
};
struct ReplayModToggled {
    bool on = false;
};
struct TelemetryConsentWithdrawn {};
// 42-46: the update banner, the launch, closing and focusing the window.
struct UpdateCheckFinished {
    std::string version;  // the newer version
};
struct DownloadUpdate {};
struct LaunchFinished {
    Result<std::uint32_t> result;  // the game's process id
    // The save of the session with the accounts, when the launch got that far.
    std::optional<Status> session_saved = std::nullopt;
};
struct CloseRequested {};
struct WindowFocused {};
// 47-49: settings switches that save at once.
struct StartOnBootToggled {
    bool on = false;
};
struct CloseToTrayToggled {
    bool on = false;
};
struct LaunchActionChosen {
    std::string action;  // "do_nothing", "keep_in_background" or "close_launcher"
};
// 50-51: the window.
struct DragWindow {};
struct WindowIdReceived {
    std::optional<std::uint32_t> id;
};
// 52-57: policy versions, links, the device code.
struct PrivacyVersionLoaded {
    Result<std::int32_t> result;
};
struct TosVersionLoaded {
    Result<std::int32_t> result;
};
struct OpenUrl {
    std::string url;
    // Set only by the job that handed the link over: it could not be opened.
    // The page that offered the link says so; the link stays to be copied.
    std::optional<HelperFailure> failure;
};
struct CopyDeviceCode {
    std::string user_code;
};
struct AcceptPrivacy {};
struct AcceptTos {};
// 58-76: the social page, chat, reports, friends and alerts.
struct OpenSocial {};
// Dropped by the dispatcher when its connection is no longer the current one
// or it belongs to another account.
struct SocialEventReceived {
    SocialEvent event;
};
struct ChatInputChanged {
    std::string text;
};
struct SendChatMessage {};
struct LoadOlderMessages {};
struct OpenReport {
    ReportTarget target;
    // The reported message's place in the open conversation, when the
    // target's text is to be taken from it.
    std::optional<std::size_t> message_index;
};
struct CloseReport {};
struct ToggleReportContext {};
struct ReportReasonInput {
    std::string text;
};
struct SubmitReport {};
struct ReportResult {
    Result<std::string> result;  // the service's answer text, or the error
};
struct FriendNameInput {
    std::string text;
};
struct SendFriendRequest {};
struct SelectFriend {
    std::string uuid;
};
// A lookup that found nothing says so too, so that the uuid may be looked up
// again later.
struct PlayerLookedUp {
    std::string uuid;
    std::optional<std::string> name;  // nothing: no name was found
    std::uint64_t account_epoch = 0;
};
struct AvatarLoaded {
    std::string uuid;
    std::optional<Bytes> png;  // nothing: no head image came
    std::uint64_t account_epoch = 0;
};
struct AcceptFriendPressed {
    std::string friendship_id;
};
struct DeclineFriend {
    std::string uuid;
};
struct DismissAlertPressed {
    std::string alert_id;
};
// 77-79: closing a running game.
struct OpenForceClose {};
struct CancelForceClose {};
struct ConfirmForceClose {};
// 80: settings.
struct FpsCounterToggled {
    bool on = false;
};
// 81-84: backend health and the social connection's silent refresh.
// `chain` is the round of the reconnection chain that asked for the check or
// the wait (see handle_social.cpp); 0 for the backend tick, the start-up
// probe and the retry button, which belong to no round.
struct CheckBackend {
    std::uint64_t chain = 0;
};
struct BackendHealthResult {
    bool up = false;
    std::uint64_t chain = 0;
};
struct BackendTick {};
struct TokenRefreshed {
    Result<AuthResult> result;
    std::string uuid;  // the account the refresh was started for
};
// 85-90: accent, skins page entry, settings tabs.
struct AccentChosen {
    std::string accent;
};
struct OpenSkins {};
struct SkinsTabSelected {
    std::uint8_t tab = 0;
};
struct SettingsTabSelected {
    std::uint8_t tab = 0;
};
struct SettingsSectionSelected {
    std::uint8_t section = 0;
};
struct RecentServersToggled {
    bool on = false;
};
// 91-115: skins, capes and the skin library.
struct SelectSkinFile {};
struct SkinFileSelected {
    std::optional<std::string> path;  // nothing when the dialog was cancelled
    // No dialog could be shown at all, and why (the chooser's own text).
    std::optional<HelperFailure> chooser_failure;
    std::string chooser_error;
    // The chosen file as read and checked beside the dialog: a skin sheet's
    // PNG bytes, or why the file was refused (with the picture's size when
    // that was the reason).
    Bytes png;
    std::optional<SkinFileRefusal> refusal;
    int width = 0;
    int height = 0;
};
struct SkinModelChanged {
    bool slim = false;
};
struct SkinUsernameInput {
    std::string text;
};
struct FetchSkinByUsername {};
struct SkinFetched {
    Result<Bytes> result;  // PNG
};
struct CurrentSkinLoaded {
    std::optional<Bytes> png;
    std::uint64_t account_epoch = 0;
};
struct ResetSkin {};
struct SkinResetResult {
    Status result;
    std::uint64_t account_epoch = 0;
};
struct UploadSkin {};
struct SkinUploadResult {
    Status result;
    std::uint64_t account_epoch = 0;
};
struct CapesLoaded {
    Result<MojangProfile> result;
    std::uint64_t account_epoch = 0;
};
struct CapePreviewLoaded {
    std::string cape_id;
    std::optional<Bytes> png;
    std::uint64_t account_epoch = 0;
};
struct EquipCape {
    std::string cape_id;
};
struct CapeEquipResult {
    Result<std::string> result;  // the equipped cape's id
    std::uint64_t account_epoch = 0;
};
struct UnequipCape {};
struct CapeUnequipResult {
    Status result;
    std::uint64_t account_epoch = 0;
};
struct UseSavedSkin {
    std::string id;
};
struct StartRenameSavedSkin {
    std::string id;
    std::string name;
};
struct RenameInput {
    std::string text;
};
struct ConfirmRenameSavedSkin {
    std::string id;
};
struct CancelRename {};
struct DeleteSavedSkin {
    std::string id;
};
struct UploadSavedSkin {
    std::string id;
};
struct SkinLibraryFilterChanged {
    bool account_only = false;
};
// 116-127: the server browser and quick join.
struct ToggleMoreServers {};
struct ToggleServers {};
struct ServerTabSelected {
    bool recent = false;
};
struct ServersLoaded {
    Result<std::vector<VuvadServer>> result;
};
struct ServerSearchInput {
    std::string text;
};
struct RegionFilterChosen {
    std::string region;
};
struct VersionFilterChosen {
    std::string version;
};
struct GameModeFilterChosen {
    std::string mode;
};
struct NextServerPage {};
struct PrevServerPage {};
struct CopyServerAddress {
    std::string address;
};
struct QuickJoin {
    std::string address;
    bool beta = false;
};
// 128-137: timers, small preferences, the crash modal.
struct AnimationTick {};
struct ToggleSidebarCollapsed {};
struct ChannelSelected {
    ReleaseChannel channel = ReleaseChannel::Release;
};
struct ClockTick {};
struct CloseCrashModal {};
struct UploadCrashLog {};
struct CrashUploadResult {
    Result<std::string> result;  // the paste link
    std::uint64_t crash = 0;     // the crash whose log was uploaded (crash_id)
};
struct CopyCrashLogs {};
struct CopyCrashLink {};
// A task whose result needs no handling; changes nothing.
struct Noop {};

// Messages added after the fixed set, so its numbers stay.

// The end of the force-close job for the game `pid`: `stopped` once that game
// has ended.
struct ForceCloseFinished {
    std::uint32_t pid = 0;
    bool stopped = false;
};
// A skin library entry's preview, rendered off the window's thread; nothing
// when its file could not be read or made no preview.
struct SkinPreviewRendered {
    std::string id;
    std::optional<ui::kit::Pixels> pixels;
};
// The window's first frame is on the screen: what it did not wait for
// starts now.
struct FirstFrameShown {};
// The recent servers' icons, decoded off the window's thread, by address; an
// icon that was refused or does not decode is not among them.
struct RecentServerIconsDecoded {
    std::vector<std::pair<std::string, ui::kit::ImageHandle>> icons;
};
// A staff alert opened to be read whole, and closed again.
struct OpenAlert {
    std::string alert_id;
};
struct CloseAlert {};
// A library card in view wants its preview, which is not in the picture
// store (never made yet, or let go since).
struct SkinPreviewWanted {
    std::string id;
};
// The notice about a file (one found unreadable at start, a save that
// failed) was read: it goes.
struct DismissFileNotice {
    FileNoticeKind kind;
};

}  // namespace msg

// ---------------------------------------------------------------------------
// AppMessage

// The message types in their fixed order: a message's number is its place
// in this list.
template <class... M>
struct MessageList {
    static constexpr std::size_t size = sizeof...(M);
};

using MessageTypes = MessageList<msg::LoginRequested,
                                 msg::PlayPressed,
                                 msg::PlayBetaPressed,
                                 msg::BetaWarningContinue,
                                 msg::BetaWarningCancel,
                                 msg::AuthCompleted,
                                 msg::BanStatusLoaded,
                                 msg::RefreshBanStatus,
                                 msg::ContinueFromRestricted,
                                 msg::ToggleAccountManager,
                                 msg::ProfileLoaded,
                                 msg::SwitchAccount,
                                 msg::Logout,
                                 msg::AddAccount,
                                 msg::LoginMethodChosen,
                                 msg::DeviceCodeReceived,
                                 msg::CancelLogin,
                                 msg::OpenSettings,
                                 msg::GoHome,
                                 msg::LanguageSelected,
                                 msg::JavaPathInput,
                                 msg::BrowseJavaPath,
                                 msg::JavaPathPicked,
                                 msg::RamSliderChanged,
                                 msg::RamInputChanged,
                                 msg::JvmArgsInput,
                                 msg::AutoUpdaterToggled,
                                 msg::LegacyUiToggled,
                                 msg::TelemetryHardwareToggled,
                                 msg::TelemetryUsageToggled,
                                 msg::TelemetryModsToggled,
                                 msg::ExportCosmeticsToggled,
                                 msg::ExportSocialToggled,
                                 msg::ExportTelemetryToggled,
                                 msg::OpenExportModal,
                                 msg::CancelExport,
                                 msg::ExportData,
                                 msg::ExportFinished,
                                 msg::SaveSettings,
                                 msg::ReplayModInfoToggled,
                                 msg::ReplayModToggled,
                                 msg::TelemetryConsentWithdrawn,
                                 msg::UpdateCheckFinished,
                                 msg::DownloadUpdate,
                                 msg::LaunchFinished,
                                 msg::CloseRequested,
                                 msg::WindowFocused,
                                 msg::StartOnBootToggled,
                                 msg::CloseToTrayToggled,
                                 msg::LaunchActionChosen,
                                 msg::DragWindow,
                                 msg::WindowIdReceived,
                                 msg::PrivacyVersionLoaded,
                                 msg::TosVersionLoaded,
                                 msg::OpenUrl,
                                 msg::CopyDeviceCode,
                                 msg::AcceptPrivacy,
                                 msg::AcceptTos,
                                 msg::OpenSocial,
                                 msg::SocialEventReceived,
                                 msg::ChatInputChanged,
                                 msg::SendChatMessage,
                                 msg::LoadOlderMessages,
                                 msg::OpenReport,
                                 msg::CloseReport,
                                 msg::ToggleReportContext,
                                 msg::ReportReasonInput,
                                 msg::SubmitReport,
                                 msg::ReportResult,
                                 msg::FriendNameInput,
                                 msg::SendFriendRequest,
                                 msg::SelectFriend,
                                 msg::PlayerLookedUp,
                                 msg::AvatarLoaded,
                                 msg::AcceptFriendPressed,
                                 msg::DeclineFriend,
                                 msg::DismissAlertPressed,
                                 msg::OpenForceClose,
                                 msg::CancelForceClose,
                                 msg::ConfirmForceClose,
                                 msg::FpsCounterToggled,
                                 msg::CheckBackend,
                                 msg::BackendHealthResult,
                                 msg::BackendTick,
                                 msg::TokenRefreshed,
                                 msg::AccentChosen,
                                 msg::OpenSkins,
                                 msg::SkinsTabSelected,
                                 msg::SettingsTabSelected,
                                 msg::SettingsSectionSelected,
                                 msg::RecentServersToggled,
                                 msg::SelectSkinFile,
                                 msg::SkinFileSelected,
                                 msg::SkinModelChanged,
                                 msg::SkinUsernameInput,
                                 msg::FetchSkinByUsername,
                                 msg::SkinFetched,
                                 msg::CurrentSkinLoaded,
                                 msg::ResetSkin,
                                 msg::SkinResetResult,
                                 msg::UploadSkin,
                                 msg::SkinUploadResult,
                                 msg::CapesLoaded,
                                 msg::CapePreviewLoaded,
                                 msg::EquipCape,
                                 msg::CapeEquipResult,
                                 msg::UnequipCape,
                                 msg::CapeUnequipResult,
                                 msg::UseSavedSkin,
                                 msg::StartRenameSavedSkin,
                                 msg::RenameInput,
                                 msg::ConfirmRenameSavedSkin,
                                 msg::CancelRename,
                                 msg::DeleteSavedSkin,
                                 msg::UploadSavedSkin,
                                 msg::SkinLibraryFilterChanged,
                                 msg::ToggleMoreServers,
                                 msg::ToggleServers,
                                 msg::ServerTabSelected,
                                 msg::ServersLoaded,
                                 msg::ServerSearchInput,
                                 msg::RegionFilterChosen,
                                 msg::VersionFilterChosen,
                                 msg::GameModeFilterChosen,
                                 msg::NextServerPage,
                                 msg::PrevServerPage,
                                 msg::CopyServerAddress,
                                 msg::QuickJoin,
                                 msg::AnimationTick,
                                 msg::ToggleSidebarCollapsed,
                                 msg::ChannelSelected,
                                 msg::ClockTick,
                                 msg::CloseCrashModal,
                                 msg::UploadCrashLog,
                                 msg::CrashUploadResult,
                                 msg::CopyCrashLogs,
                                 msg::CopyCrashLink,
                                 msg::Noop,
                                 msg::ForceCloseFinished,
                                 msg::SkinPreviewRendered,
                                 msg::FirstFrameShown,
                                 msg::RecentServerIconsDecoded,
                                 msg::OpenAlert,
                                 msg::CloseAlert,
                                 msg::SkinPreviewWanted,
                                 msg::DismissFileNotice>;

namespace detail {
template <class T, class... M>
constexpr std::size_t index_in(MessageList<M...>) {
    constexpr bool same[] = {std::is_same_v<T, M>...};
    for (std::size_t i = 0; i < sizeof...(M); ++i) {
        if (same[i])
            return i;
    }
    return sizeof...(M);
}
}  // namespace detail

template <class T>
inline constexpr std::size_t message_index = detail::index_in<T>(MessageTypes{});

template <class T>
concept Message = message_index<T> < MessageTypes::size;

// How a message of one type is copied, moved and destroyed. AppMessage holds
// any message by these: no variant of the 146 types is ever instantiated, so
// a file that builds or inspects messages compiles like any other (a
// std::variant's special members and visits over this list cost gigabytes of
// compiler memory in every file that touched them).
struct MessageOps {
    std::size_t index;
    void (*copy)(void* to, const void* from);
    void (*move)(void* to, void* from) noexcept;
    void (*destroy)(void* message) noexcept;
};

template <class T>
inline constexpr MessageOps message_ops{
    message_index<T>,
    [](void* to, const void* from) { new (to) T(*static_cast<const T*>(from)); },
    [](void* to, void* from) noexcept { new (to) T(std::move(*static_cast<T*>(from))); },
    [](void* message) noexcept { static_cast<T*>(message)->~T(); },
};

// One message of any type, by value, with the interface of the variant it
// replaces: index(), get_if, holds_alternative, get; visit_message
// (messages_visit.hpp) for the dispatcher.
class AppMessage {
  public:
    // Room for the largest message: a larger one does not compile.
    static constexpr std::size_t STORAGE = 512;

    // Like a variant's: the first message.
    AppMessage() : AppMessage(msg::LoginRequested{}) {}
    template <class M>
    requires Message<std::remove_cvref_t<M>> AppMessage(M&& message)
        : ops_(&message_ops<std::remove_cvref_t<M>>) {  // NOLINT: converts, as into a variant
        using T = std::remove_cvref_t<M>;
        static_assert(sizeof(T) <= STORAGE, "a message outgrew AppMessage::STORAGE: raise it");
        static_assert(alignof(T) <= alignof(std::max_align_t));
        static_assert(std::is_nothrow_move_constructible_v<T>);
        new (storage_) T(std::forward<M>(message));
    }
    AppMessage(const AppMessage& other) : ops_(other.ops_) { ops_->copy(storage_, other.storage_); }
    AppMessage(AppMessage&& other) noexcept : ops_(other.ops_) { ops_->move(storage_, other.storage_); }
    AppMessage& operator=(const AppMessage& other) {
        if (this != &other) {
            AppMessage copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    AppMessage& operator=(AppMessage&& other) noexcept {
        if (this != &other) {
            ops_->destroy(storage_);
            ops_ = other.ops_;
            ops_->move(storage_, other.storage_);
        }
        return *this;
    }
    ~AppMessage() { ops_->destroy(storage_); }

    // The message's number.
    std::size_t index() const noexcept { return ops_->index; }
    // The message itself, as the type its number names.
    void* alternative() noexcept { return storage_; }
    const void* alternative() const noexcept { return storage_; }

  private:
    const MessageOps* ops_;
    alignas(std::max_align_t) unsigned char storage_[STORAGE];
};

template <Message M>
M* get_if(AppMessage* message) noexcept {
    return message && message->index() == message_index<M> ? static_cast<M*>(message->alternative()) : nullptr;
}
template <Message M>
const M* get_if(const AppMessage* message) noexcept {
    return message && message->index() == message_index<M> ? static_cast<const M*>(message->alternative()) : nullptr;
}
template <Message M>
bool holds_alternative(const AppMessage& message) noexcept {
    return message.index() == message_index<M>;
}
// The message as `M`; std::bad_variant_access when it is another one.
template <Message M>
const M& get(const AppMessage& message) {
    if (const M* m = get_if<M>(&message))
        return *m;
    throw std::bad_variant_access();
}

static_assert(MessageTypes::size == 146);
// Spot checks that the order is the fixed one: numbers are part of the contract.
static_assert(message_index<msg::AuthCompleted> == 5);
static_assert(message_index<msg::SocialEventReceived> == 59);
static_assert(message_index<msg::ToggleMoreServers> == 116);
static_assert(message_index<msg::QuickJoin> == 127);
static_assert(message_index<msg::ClockTick> == 131);
static_assert(message_index<msg::Noop> == 137);
static_assert(message_index<msg::ForceCloseFinished> == 138);
static_assert(message_index<msg::SkinPreviewRendered> == 139);
static_assert(message_index<msg::RecentServerIconsDecoded> == 141);
static_assert(message_index<msg::SkinPreviewWanted> == 144);
static_assert(message_index<msg::DismissFileNotice> == 145);

}  // namespace kestrune
