// update_app: the one place a message is dropped unhandled, then exactly one
// handler per message.
#include <type_traits>

#include "ui/app/app.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/messages_visit.hpp"

namespace kestrune {

namespace {

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

// A result bound to the account that was shown when its task started.
template <class M>
concept AccountBound = requires(const M& m) {
    m.account_epoch;
};

bool is_current_social_event(const LauncherApp& app, const SocialEvent& event) {
    if (!app.current_account || event.uuid != app.current_account->uuid)
        return false;
    return app.social_client && event.generation == social_generation(*app.social_client);
}

}  // namespace

bool is_stale(const LauncherApp& app, const AppMessage& message) {
    return visit_message(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (AccountBound<M>)
                return m.account_epoch != app.account_epoch;
            else if constexpr (std::is_same_v<M, msg::SocialEventReceived>)
                return !is_current_social_event(app, m.event);
            else
                return false;
        },
        message);
}

Task update_app(LauncherApp& app, AppMessage message) {
    // A late answer for the previous account, or an event of a superseded
    // connection: handled like Noop.
    if (is_stale(app, message))
        return Task::none();
    return visit_message(overloaded{
                             [](msg::Noop&) { return Task::none(); },
                             [&](auto& m) { return handle::on(app, std::move(m)); },
                         },
                         message);
}

void forget_account_state(LauncherApp& app) {
    ++app.account_epoch;
    app.friendships.clear();
    app.chat_messages.clear();
    app.friend_avatars.clear();
    app.player_names.clear();
    app.selected_friend.reset();
    app.older_messages_cursor.reset();
    app.has_older_messages = false;
    app.chat_newest_dropped = false;
    app.social_link = {};
    app.online_uuids.clear();
    app.unread_counts.clear();
    app.players = {};
    app.friend_error.reset();
    // Their answers are dropped now: the next friend list asks again.
    app.names_pending.clear();
    app.avatars_pending.clear();
    app.social_open = false;
    app.social_drop_count = 0;
    app.ban_info.reset();
    app.is_beta_tester = false;
    app.restricted_dismissed = false;
    // The loads and changes whose results are now dropped would have cleared these.
    app.skin_loading = false;
    app.capes_loading = false;
    app.skin_busy = false;
    app.cape_busy = false;
    // The skins page: the capes and the status lines were the old account's,
    // and so is a selection that came from its current-skin download (the
    // one selection without a file name).
    app.capes.clear();
    app.cape_previews.clear();
    app.skin_status.reset();
    app.skin_status_error = false;
    app.cape_status.reset();
    app.cape_status_error = false;
    if (!app.skin_file_name) {
        app.skin_file_bytes.reset();
        app.skin_preview.reset();
    }
    // A check or refresh on its way was made with the previous session: it
    // becomes of an earlier round, and the chain starts again for the new
    // account. A pending retry only waits, whoever is signed in: it stays,
    // and so does backend_status, so an outage stays on screen until the
    // backend answers again.
    if (app.backend_chain != BackendChainStep::Waiting) {
        app.backend_chain = BackendChainStep::Idle;
        ++app.backend_chain_round;
    }
}

std::uint64_t begin_sign_in(LauncherApp& app, std::optional<std::string> account, bool from_modal) {
    app.signin_account = std::move(account);
    app.signin_from_modal = from_modal;
    return ++app.signin_generation;
}

void end_sign_in(LauncherApp& app) {
    ++app.signin_generation;
    app.signin_account.reset();
    app.signin_from_modal = false;
}

}  // namespace kestrune
