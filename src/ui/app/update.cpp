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
    app.social_open = false;
    app.backend_status = BackendStatus::Unknown;
    app.social_drop_count = 0;
    app.ban_info.reset();
    app.is_beta_tester = false;
    app.restricted_dismissed = false;
    // The loads whose results are now dropped would have cleared these.
    app.skin_loading = false;
    app.capes_loading = false;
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
    // The reconnection chain starts again for the new account; what the old
    // one still has on its way is of an earlier round.
    app.backend_chain = BackendChainStep::Idle;
    ++app.backend_chain_round;
}

}  // namespace kestrune
