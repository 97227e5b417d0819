// The window's one state record and what the core reaches the outside
// through. update_app is the only writer of LauncherApp; views read it on
// every frame. Which page, modal or overlay shows follows from its flags.
//
// Nothing in the core reaches a service or the desktop by itself: every job
// takes its addresses from Services, and the few direct effects a handler may
// have (file writes, autostart, kill, links, notifications, telemetry threads,
// the process table, the pending-crash file, the clock) go through AppPorts.
// Tests build both with fakes.
//
// Index:
//   AppPorts, Services     effects and addresses, real by default
//   LauncherApp            the state, in sections by what writes them
//   value functions        format_chat_time, player_name_or_default, timestamp_or_now,
//                          clone_optional_bytes, tr, tr_args
//   list operations        find_*, remove_*
//   settings page          reset_settings_buffers
//   file notices           add_file_notice, note_settings_save, note_accounts_save
//   account epoch          forget_account_state
//   sign-in generation     begin_sign_in, end_sign_in
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "account_manager/account_manager.hpp"
#include "config/settings.hpp"
#include "launch/launch.hpp"
#include "microsoft_auth/device_code.hpp"
#include "net/endpoints.hpp"
#include "platform/desktop.hpp"
#include "platform/file_dialog.hpp"
#include "records/alert.hpp"
#include "records/saved_skin.hpp"
#include "servers/recent_servers.hpp"
#include "social/reconnect_policy.hpp"
#include "social/social_client.hpp"
#include "social/social_config.hpp"
#include "social/social_types.hpp"
#include "ui/app/friend_list.hpp"
#include "ui/app/messages.hpp"
#include "ui/app/player_maps.hpp"
#include "ui/kit/image.hpp"
#include "ui/runtime/subscription.hpp"
#include "ui/runtime/timers.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// AppPorts, Services

// What pending_crash.json held when it was looked at.
enum class CrashFileState {
    Absent,
    Unreadable,  // moved aside (or, when it cannot be moved, kept)
    NotJson,     // deleted, nothing to show
    Read,        // deleted, `crash` filled
};
struct PendingCrash {
    std::string title = "Game Crash Detected";
    std::string log;
    // The game that crashed, when the report names it, and when it started
    // (seconds since the epoch): the card says which game it speaks of.
    std::optional<std::uint32_t> pid;
    std::optional<std::int64_t> started;
    // Why the report could not be kept on disk: it came from the runtime
    // folder and lives only in the window now.
    std::optional<std::string> not_kept;
    // Given when the report is read, in the order they come; the card's
    // report keeps it while a newer one holds the card, and with it its link.
    std::uint64_t id = 0;
    std::optional<std::string> link;
};
struct CrashFileRead {
    CrashFileState state = CrashFileState::Absent;
    PendingCrash crash;
};

// Reads <data folder>/pending_crash.json and deletes it when it could be read;
// what cannot be read is moved aside, so that it never holds the next report.
// Without one there, the same for the report the agent could only put in the
// runtime folder (pending_crash_fallback_path).
CrashFileRead take_pending_crash_file(const std::filesystem::path& data_dir);

// The small synchronous effects handlers may have. Each starts as the real
// one; tests replace them with recording fakes.
struct AppPorts {
    AppPorts();

    // Files the handlers write themselves; a failure comes back for the
    // window to say (note_settings_save, note_accounts_save).
    std::function<Status(const LauncherSettings&)> save_settings;
    std::function<Status(const std::vector<Account>&,
                         const std::string& active_uuid,
                         const std::optional<std::string>& access_token)>
        save_accounts;
    // A completed sign-in as one locked step of the store.
    std::function<Status(const Account&, const std::string& access_token)> store_signed_in_account;
    std::function<Status(bool)> set_start_on_boot;
    std::function<CrashFileRead(const std::filesystem::path& data_dir)> take_pending_crash;

    // The game process. kill_process kills only while the id is still the
    // game's (ids are reused).
    std::function<std::optional<std::uint32_t>()> find_running_game_pid;
    std::function<bool(std::uint32_t)> is_process_alive;
    std::function<bool(std::uint32_t)> kill_process;
    std::function<void()> trim_working_set;

    // The desktop.
    std::function<UrlOpened(const std::string& url)> open_url;
    // The update banner's download: the updater where there is one, else the web site.
    std::function<void(bool in_app_updater, const std::optional<std::string>& version, const net::Endpoints&)>
        hand_over_update;
    // Returns at once; a sender's messages that wait together show as one.
    std::function<void(ui::ChatNotification)> show_notification;
    // The open and save dialogs; called from Blocking jobs only.
    FileChooser choose_file;

    // Queued for the telemetry thread; the send is queued only with the user's consent.
    std::function<
        void(const std::string& uuid, const std::string& token, const LauncherSettings&, const net::Endpoints&)>
        send_telemetry;
    std::function<void(const std::string& uuid, const std::string& token, const net::Endpoints&)> delete_telemetry;

    // The monotonic clock (the FPS counter).
    std::function<ui::Clock::time_point()> now;
};

// Immutable, shared by the state and every job. There is no default: whoever
// builds one names the addresses, so nothing reaches production by accident.
struct Services {
    Services(net::Endpoints endpoints, std::filesystem::path data_dir);

    net::Endpoints endpoints;
    std::filesystem::path data_dir;  // the launcher's data folder
    GameFilePins pins;               // the production digests unless set
    JavaSearch java_search;
    CompanionLocation companions = default_companion_location();
    // Timings of the social connection and the health check (tests shorten
    // them); social_config() gives them with this record's addresses.
    SocialConfig social;
    // The wait between two polls of a device-code sign-in (tests need not wait).
    microsoft_auth::PollSleep device_poll_sleep = microsoft_auth::real_poll_sleep;
    AppPorts ports;

    LaunchEnvironment launch_environment() const;
    SocialConfig social_config() const;
};
using ServicesRef = std::shared_ptr<const Services>;

// The running launcher's: net::endpoints() (KESTRUNE_ENDPOINTS or the
// defaults), the data folder, real ports.
ServicesRef production_services();

// ---------------------------------------------------------------------------
// LauncherApp

// The social event channel. Past SOCIAL_EVENTS_WAITING events, or
// SOCIAL_BYTES_WAITING bytes of frames, that the window has not handled yet
// (taken or not), a connection reads nothing more until the window has
// handled enough of them: a server that floods the connection is held back
// by the connection itself (what is not read waits in the socket) instead of
// being queued here, parsed, by the hundred thousand, or a few large frames
// by the gigabyte. One event alone always finds room, however large.
class SocialEventChannel : public ui::Channel<SocialEvent> {
  public:
    // A connection's thread: the event goes in (never refused for want of
    // room), and `when_room` says when to read the next.
    void deliver(SocialEvent event);
    void when_room(std::function<void()> resume);
    // The window's thread, for each event handled, in the order they came.
    void handled();

  private:
    bool has_room() const;

    std::mutex gate_;
    std::deque<std::size_t> waiting_;  // the bytes of each event not handled yet
    std::size_t waiting_bytes_ = 0;
    std::vector<std::function<void()>> resumes_;
};
inline constexpr std::size_t SOCIAL_EVENTS_WAITING = 1024;
inline constexpr std::size_t SOCIAL_BYTES_WAITING = 4 << 20;
// A launch's progress: written by its job as it goes (the step's text and
// the fraction of the whole launch done), read by the animation tick. The
// fraction kept is the highest reported, so the bar never goes back.
class LaunchProgress {
  public:
    void report(std::string text, double fraction);
    double fraction() const;
    std::string text() const;

  private:
    mutable std::mutex lock_;
    double fraction_ = 0;
    std::string text_;
};
using ProgressCell = std::shared_ptr<LaunchProgress>;

// Where the one reconnection chain stands: nothing pending, a delayed
// CheckBackend on its way, a health check under way (only that, or with the
// reconnect after it), or a silent token refresh under way.
enum class BackendChainStep : std::uint8_t { Idle, Waiting, Checking, Reconnecting, Refreshing };

// How the social connections fared lately, and when the next may open.
struct SocialLinkState {
    // Every connection asks here before it opens: the wait after a drop,
    // doubled while connections keep ending soon after opening, and the
    // count of a minute.
    ReconnectPolicy policy;
    // The last connections counted as opened (or tried) and as ended: each
    // counts once, however many events tell of it.
    std::optional<std::uint64_t> attempted_generation;
    std::optional<std::uint64_t> dropped_generation;
    bool open = false;                 // the current connection opened and has not ended
    bool friend_list_arrived = false;  // over the current connection
    // A connection ended before its friend list came: the page says the list
    // could not be read rather than that there are no friends.
    bool friend_list_unreadable = false;
    // The latest connection could not be opened at all: the page says the
    // friends service cannot be reached (and that it is tried again), not
    // that there are no friends.
    bool unreachable = false;
};

// Who the maps keyed by players (names, heads, unread counts, presence)
// keep an entry for: what a server sends can name any number of players,
// the friend list only so many. The parties of the friend list, and a few
// others at a time (a name looked up for a request, a message from someone
// not in the list yet), the oldest of whom make room.
struct PlayerBook {
    // The uuid of every party of `friendships`, without dashes, and how many
    // friendships name it.
    std::unordered_map<std::string, std::uint32_t> in_friend_list;
    // The same for the accepted friendships alone: the players whose
    // conversation has a row of its own on the page. Only they (and the open
    // chat's player) have an unread count, so the badge never shows a count
    // the page offers no way to clear.
    std::unordered_map<std::string, std::uint32_t> friend_rows;
    // The pending requests each way and the accepted friendships of
    // `friendships`, counted as they change: a bound is kept without a walk
    // of the list.
    std::size_t incoming_requests = 0;
    std::size_t outgoing_requests = 0;
    std::size_t friends = 0;
    // Where the kept requests stand, each way, oldest first: past
    // FRIEND_REQUESTS_KEPT the oldest go. A place whose request went
    // otherwise (accepted, cancelled) is passed over.
    std::deque<FriendList::Place> incoming_order;
    std::deque<FriendList::Place> outgoing_order;
    // Pending requests past FRIEND_REQUESTS_KEPT (in either direction) that
    // went, the oldest first, since the last friend list: the page says how
    // many.
    std::uint64_t incoming_requests_not_kept = 0;
    std::uint64_t outgoing_requests_not_kept = 0;
    // Accepted friendships past FRIENDS_KEPT that were not kept since the
    // last friend list: the page says how many.
    std::uint64_t friends_not_kept = 0;
    // Friendships of a status the page does not show (neither "ACCEPTED" nor
    // "PENDING"), kept as the server sent them up to OTHER_FRIENDSHIPS_KEPT,
    // and those past it since the last friend list, which the page counts.
    std::size_t others = 0;
    std::uint64_t others_not_kept = 0;
    // The players of requests and of friendships accepted since the friend
    // list are named at a bounded rate, in the order they came: at most
    // NAME_LOOKUPS_PER_SECOND lookups in each second from
    // `name_lookups_since`; the rest wait for the clock's tick while
    // `names_due` says some may still want one.
    // Each player waits once, however many frames name them and however
    // their uuid is spelt: the queue holds the uuid without dashes, as
    // `in_friend_list` counts it, and the spelling each was last sent under,
    // which the lookup asks for and the page shows.
    std::deque<std::string> names_wanted;
    std::unordered_map<std::string, std::string> names_queued;
    ui::Clock::time_point name_lookups_since{};
    std::uint32_t name_lookups_started = 0;
    bool names_due = false;
    // Players outside the friend list with an entry, oldest first; at most
    // PLAYERS_OUTSIDE_FRIEND_LIST.
    std::deque<std::string> outside;
    // A lookup that found no name, and when the player may be asked again.
    std::unordered_map<std::string, ui::Clock::time_point> name_retry_at;
    // The heads whose pixels were handed to the picture store, oldest first,
    // and where each stands: past FRIEND_AVATARS_KEPT the oldest go, and
    // come back when shown again.
    std::list<std::string> avatars_kept;
    std::unordered_map<std::string, std::list<std::string>::iterator> avatars_kept_at;
    // Entries walked so far by the handling of friendship frames beyond the
    // friendship each names (the names wanted, where requests stand, the
    // friendships of a player who went): what a frame costs the window,
    // which must not grow with what came before it.
    std::uint64_t walk_steps = 0;
};

// What the window says about a file it keeps: one found unreadable at the
// start (and where it was moved), a save that failed.
struct FileNotice {
    FileNoticeKind kind;
    // Unreadable: where the file now is, or, when it could not be moved,
    // why (`kept` false). Not saved: why the write failed.
    std::string detail;
    bool kept = true;
    // Unreadable and kept: a later save wrote what the window holds, so the
    // defaults (or the missing sign-in) the notice spoke of no longer stand.
    bool saved_since = false;

    bool operator==(const FileNotice&) const = default;
};

struct LauncherApp {
    // --- files the window tells about: shown over every page, oldest first,
    // until dismissed; a later save failure replaces the notice of its kind,
    // and a save that goes through ends it.
    std::vector<FileNotice> file_notices;

    // --- settings and the settings page
    LauncherSettings settings;
    std::string language_choice;
    std::string java_path_input;
    std::string ram_input;
    std::string jvm_args_input;
    std::string launch_action_choice;
    std::int32_t pending_ram_mb = DEFAULT_MAX_RAM;
    bool pending_beta_mode = false;
    bool pending_animations = false;
    bool pending_updater = true;
    bool pending_legacy_ui = false;
    double total_ram_mb = 2048;  // the slider's maximum
    bool settings_open = false;
    std::uint8_t settings_tab = 0;
    std::uint8_t settings_section = 0;
    bool fps_counter_on = false;
    std::uint32_t frame_count = 0;
    std::uint32_t fps_value = 0;
    ui::Clock::time_point last_frame_instant{};
    bool export_modal_open = false;
    bool export_cosmetics = true;
    bool export_social = true;
    bool export_telemetry = true;
    std::optional<std::string> export_result;
    std::int32_t latest_privacy_version = 0;
    std::int32_t latest_tos_version = 0;
    bool privacy_modal_open = false;
    bool tos_modal_open = false;
    bool replaymod_info_open = false;

    // --- accounts, session and sign-in
    std::vector<Account> accounts;
    std::optional<Account> current_account;
    std::optional<AuthResult> session;
    bool signed_in_ready = false;
    bool login_in_progress = false;
    bool login_modal_open = false;
    bool account_modal_open = false;
    std::optional<DeviceCodeInfo> device_code;
    std::optional<ui::kit::ImageHandle> device_code_qr;
    std::string status_text;
    // Raised whenever the shown account changes (forget_account_state);
    // account-bound results carry the epoch their task started under.
    std::uint64_t account_epoch = 0;
    // "--debug-loading" was on the command line: sign-ins are held back.
    bool debug_loading = false;
    // The sign-in whose results may still land. Each sign-in task carries
    // the generation it started under; a newer sign-in, cancelling one from
    // the login modal, and a logout of the account it refreshes end it, and
    // then its AuthCompleted changes nothing (begin_sign_in, end_sign_in).
    std::uint64_t signin_generation = 0;
    std::optional<std::string> signin_account;  // the stored account it refreshes, if any
    bool signin_from_modal = false;             // a web or device-code sign-in

    // --- launch, game and window
    bool launching = false;
    bool launch_busy = false;
    double launch_progress = 0;
    // What the launch does now, shown under the bar (a step's own text).
    std::string launch_step;
    // The running launch's cell, new for each launch; the animation tick
    // copies it into launch_progress and launch_step, so update_app stays the
    // only writer.
    ProgressCell launch_progress_cell;
    // status_text as a failed launch left it: the status is drawn as an
    // error while it still says this (any later status takes its place).
    std::string launch_failure_status;
    ReleaseChannel channel = ReleaseChannel::Release;
    bool beta_warning_open = false;
    bool force_close_open = false;
    // The force-close job is under way: the modal says so and takes no
    // second press.
    bool force_closing = false;
    std::optional<std::uint32_t> game_running;  // the game's process id
    bool hidden_to_tray = false;
    std::optional<std::uint32_t> window_id;
    std::optional<std::string> update_version;

    // --- crash modal
    bool crash_modal_open = false;
    // Which report the modal shows (its PendingCrash::id), so that an upload
    // of another crash is never taken for this one's link.
    std::uint64_t crash_id = 0;
    // Reports read so far: the last id given.
    std::uint64_t crashes_read = 0;
    // The game the card speaks of, when its report names it.
    std::optional<std::uint32_t> crash_pid;
    std::optional<std::int64_t> crash_started;
    std::string crash_title = "Game Crash Detected";
    std::string crash_log;
    std::optional<std::string> crash_link;
    std::optional<std::string> crash_not_kept;  // PendingCrash::not_kept
    std::optional<std::string> crash_upload_error;
    // Why the link could not be opened (no opener, or it failed): shown under
    // the link, which stays to be copied.
    std::optional<std::string> crash_open_error;
    bool crash_uploading = false;
    bool crash_logs_copied = false;
    // Reports read and not closed, other than the card's, oldest first: the
    // card shows the newest that may show, and one of an earlier game waits
    // while a newer game runs. The file is gone once read, so this is their
    // only copy.
    std::vector<PendingCrash> waiting_crashes;

    // --- moderation
    std::optional<PlayerBanInfo> ban_info;
    bool is_beta_tester = false;
    bool restricted_dismissed = false;

    // --- backend and social
    BackendStatus backend_status = BackendStatus::Unknown;
    std::uint32_t social_drop_count = 0;
    // The reconnection chain and the number of its current round: a wait or
    // check of an earlier round is left alone when it comes back.
    BackendChainStep backend_chain = BackendChainStep::Idle;
    std::uint64_t backend_chain_round = 0;
    SocialClientHandle social_client = new_social_client();
    // Both ends of the social event channel: connections send into it (see
    // social_event_sender), the "social" subscription reads it through
    // social_stream, which stays the same object for the life of the window.
    std::shared_ptr<SocialEventChannel> social_events = std::make_shared<SocialEventChannel>();
    std::shared_ptr<ui::EventStream<AppMessage>> social_stream;
    bool social_open = false;
    FriendList friendships;
    std::vector<ChatMessage> chat_messages;
    std::string chat_input;
    std::string friend_name_input;
    std::optional<std::string> selected_friend;
    std::optional<std::string> older_messages_cursor;
    bool has_older_messages = false;
    // Older pages pushed the newest messages out of the conversation: the
    // next message reloads the newest page rather than leave a gap.
    bool chat_newest_dropped = false;
    // The four maps keyed by players hold only those of `players` (see
    // PlayerBook): whatever a server sends, they stay as large as the friend
    // list and a few more. Each notes the players it changed, which the
    // social page follows.
    PlayerSet online_uuids;
    PlayerMap<std::string> player_names;
    // Heads by uuid: small handles whose pixels live in the picture store.
    // A head that left the store asks for itself again when it is shown
    // (through friend_avatar_requests, read by the "friend_avatars"
    // subscription through friend_avatar_stream, both made with the first
    // head).
    std::unordered_map<std::string, ui::kit::ImageHandle> friend_avatars;
    std::shared_ptr<ui::Channel<AppMessage>> friend_avatar_requests;
    std::shared_ptr<ui::EventStream<AppMessage>> friend_avatar_stream;
    PlayerMap<std::uint64_t> unread_counts;
    PlayerBook players;
    // Name lookups and head fetches on their way, by uuid: one at a time for
    // each, however often the friend frames name it.
    std::unordered_set<std::string> names_pending;
    std::unordered_set<std::string> avatars_pending;
    std::optional<std::string> friend_error;
    SocialLinkState social_link;
    // Newest first, at most MAX_ALERTS, each content cut to ALERT_KEPT_BYTES:
    // what staff send costs a bounded amount however much of it comes.
    std::vector<GlobalAlert> alerts;
    // Alerts the cap turned away since the list was last cleared: the stack
    // says so, where it would otherwise end as if nothing more had come.
    std::size_t alerts_dropped = 0;
    // Bytes of an alert's content left out when it was cut, by alert id.
    std::unordered_map<std::string, std::size_t> alert_bytes_left_out;
    // The alert being read whole; it closes with the alert itself.
    std::optional<std::string> open_alert;
    std::optional<ReportTarget> report;  // present: the report modal is open
    std::string report_reason_input;
    bool report_full_view = false;
    bool report_submitting = false;
    std::optional<std::string> report_feedback;

    // --- skins and capes
    bool skins_open = false;
    std::uint8_t skins_tab = 0;
    std::optional<ui::kit::ImageHandle> skin_preview;
    std::optional<std::string> skin_file_name;
    std::optional<Bytes> skin_file_bytes;
    bool skin_slim = false;
    std::string skin_username_input;
    std::optional<std::string> skin_status;
    bool skin_status_error = false;
    bool skin_loading = false;
    bool skin_busy = false;
    std::vector<SavedSkinEntry> saved_skins;
    // Each library entry's preview, once the library was shown: a small
    // handle whose pixels live in the picture store, made off the window's
    // thread for the cards in view only, and again when a card comes back
    // into view after the store let them go.
    std::unordered_map<std::string, ui::kit::ImageHandle> skin_previews;
    // The entries whose render is under way (each is asked for once), and
    // those whose file could not be read or made no preview.
    std::unordered_set<std::string> skin_previews_rendering;
    std::unordered_set<std::string> skin_previews_failed;
    // The entries whose previews were handed to the store, oldest first,
    // and where each stands: past LIBRARY_PREVIEWS_KEPT the oldest go.
    std::list<std::string> skin_previews_kept;
    std::unordered_map<std::string, std::list<std::string>::iterator> skin_previews_kept_at;
    // A card in view whose preview is not in the store sends its entry's id
    // here; the "skin_previews" subscription reads it through
    // skin_preview_stream. Both are made when the library is first shown.
    std::shared_ptr<ui::Channel<std::string>> skin_preview_requests;
    std::shared_ptr<ui::EventStream<AppMessage>> skin_preview_stream;
    // skins.json could not be read at start: it was moved aside whole, and
    // the library tab says so (where it went, or why it stays).
    std::optional<UnreadableFile> skin_library_unreadable;
    std::optional<std::string> selected_saved_skin_id;
    std::optional<std::string> rename_skin_id;
    std::string rename_input;
    bool skin_library_account_only = false;
    std::vector<MojangCape> capes;
    std::unordered_map<std::string, ui::kit::ImageHandle> cape_previews;
    bool capes_loading = false;
    bool cape_busy = false;
    bool cape_status_error = false;
    std::optional<std::string> cape_status;

    // --- server browser and recent servers
    bool servers_open = false;
    bool recent_tab = false;
    bool servers_loading = false;
    bool show_more_servers = false;
    std::vector<VuvadServer> servers;
    std::string server_search;
    std::string region_filter = "All";
    std::string version_filter = "All";
    std::string game_mode_filter = "All";
    std::size_t server_page = 0;
    std::optional<std::string> copied_server_address;
    std::vector<RecentServer> recent_servers;
    std::unordered_map<std::string, ui::kit::ImageHandle> recent_server_icons;

    // --- animation
    float animation_angle = 0;
    float pulse_phase = 0;
    float home_opacity = 0;

    // --- outside
    ServicesRef services;  // set by build_app; a default record has none
};

// The state's services; a record made without build_app has none, which is
// a programming error (thrown, not dereferenced).
const Services& services_of(const LauncherApp& app);

// Where a social connection delivers its events: into the state's channel.
SocialEventSink social_event_sender(const LauncherApp& app);

// ---------------------------------------------------------------------------
// value functions

// An RFC 3339 instant as local "HH:MM"; nothing for nothing or a text that is
// not such an instant.
std::optional<std::string> format_chat_time(const std::optional<std::string>& utc);
// The name, or "User".
std::string player_name_or_default(const std::optional<std::string>& name);
// The text unchanged, or the current UTC time as RFC 3339 text.
std::string timestamp_or_now(const std::optional<std::string>& text);
std::optional<std::string> clone_optional_bytes(std::optional<std::string_view> text);

// A key in the settings' language; with arguments, each fills the next "%s".
std::string tr(const LauncherApp& app, std::string_view key);
std::string tr_args(const LauncherApp& app, std::string_view key, const std::vector<std::string>& args);

// Staff alerts kept at once (the newest), and the bytes of each one's
// content kept: an alert opened to be read shows that much of it.
inline constexpr std::size_t MAX_ALERTS = 32;
inline constexpr std::size_t ALERT_KEPT_BYTES = 32 * 1024;

// Players outside the friend list that the maps keyed by players keep at
// once (see PlayerBook).
inline constexpr std::size_t PLAYERS_OUTSIDE_FRIEND_LIST = 64;
// Pending friend requests kept in each direction, the newest: a service
// can send any number of them, each with a new id, and every one kept costs
// a row, an entry in the maps keyed by players and a name lookup.
inline constexpr std::size_t FRIEND_REQUESTS_KEPT = 200;
// Accepted friendships kept, far above any real friend list: a service can
// send any number of them, each with a new id and a new player, and every
// one kept costs a row, entries in the maps keyed by players and a name.
inline constexpr std::size_t FRIENDS_KEPT = 10'000;
// Friendships of a status the page does not show kept, as many: nothing
// reads them but the next change of their id, and a service can send any
// number of them.
inline constexpr std::size_t OTHER_FRIENDSHIPS_KEPT = 10'000;
// Name lookups for the players of requests and of newly accepted friends
// started in a second at most: a flood of either asks a few names a second,
// not one per frame.
inline constexpr std::uint32_t NAME_LOOKUPS_PER_SECOND = 16;
// Friends' heads are kept at the largest size they are drawn (the chat's
// 32 x 32), and at most this many of them in the picture store at once, a
// megabyte: a friend list of thousands would otherwise fill the whole store
// with heads, most never shown.
inline constexpr int FRIEND_AVATAR_SIZE = 32;
inline constexpr std::size_t FRIEND_AVATARS_KEPT = 256;

// A library card's preview, made at the size the card draws it: a preview
// of the full 128 x 256 cost eight times the bytes for the same picture.
inline constexpr int LIBRARY_PREVIEW_WIDTH = 44;
inline constexpr int LIBRARY_PREVIEW_HEIGHT = 88;
// Library previews kept in the picture store at once: many screens of cards,
// about 4 MB. Scrolling through thousands of skins would otherwise fill the
// whole store with them, and keep it full for the life of the process.
inline constexpr std::size_t LIBRARY_PREVIEWS_KEPT = 256;

// ---------------------------------------------------------------------------
// list operations (texts byte for byte; a lookup takes the first match, a
// removal removes every match and keeps the order of the rest)

Account* find_account(LauncherApp& app, std::string_view uuid);
const SavedSkinEntry* find_saved_skin(const LauncherApp& app, std::string_view id);
const GlobalAlert* find_alert(const LauncherApp& app, std::string_view id);
// The newest message this user sent that the server has not confirmed yet.
ChatMessage* find_pending_chat_message(LauncherApp& app);

void remove_accounts(LauncherApp& app, std::string_view uuid);
void remove_saved_skins(LauncherApp& app, std::string_view id);
void remove_alerts(LauncherApp& app, std::string_view id);

// ---------------------------------------------------------------------------
// settings page

// Every edit buffer of the settings page as a copy of the working settings:
// how they start, and what leaving the page by its cancel or home entry does.
void reset_settings_buffers(LauncherApp& app);

// ---------------------------------------------------------------------------
// file notices

// Adds the notice; one of a failed save replaces the earlier of its kind.
void add_file_notice(LauncherApp& app, FileNotice notice);
void dismiss_file_notice(LauncherApp& app, FileNoticeKind kind);
// A save's outcome: a failure becomes the window's notice, a success ends
// the notice of an earlier failure (the file now holds what the window
// shows).
void note_settings_save(LauncherApp& app, const Status& saved);
// Which save of the accounts: the whole list (a switch, a refresh), a
// sign-in's account, or a logout's list, whose account comes back at the
// next start when it could not be stored.
enum class AccountsSave : std::uint8_t { List, SignIn, SignOut };
void note_accounts_save(LauncherApp& app, const Status& saved, AccountsSave what);

// ---------------------------------------------------------------------------
// account epoch

// The shown account changed (switch, logout, a sign-in as another account):
// raises the epoch, so that results still on their way for the previous
// account are dropped, and forgets what belonged to it. The backend's health
// is not an account's: its status and a pending retry of the reconnection
// chain stay.
void forget_account_state(LauncherApp& app);

// ---------------------------------------------------------------------------
// sign-in generation

// A sign-in starts: whatever sign-in ran before is ended. `account` is the
// stored account it refreshes (nothing for the legacy token, the web page or
// the device code, whose account is known only when it lands). Gives the
// generation its task carries.
std::uint64_t begin_sign_in(LauncherApp& app, std::optional<std::string> account, bool from_modal);
// No sign-in's result may land any more.
void end_sign_in(LauncherApp& app);

}  // namespace kestrune
