// Sign-in and the stored accounts: the login modal, web and device-code sign-in,
// every sign-in or refresh result, switching, logging out and the avatars.
//
// The session follows the shown account: a switch, or a logout of the shown
// account, forgets the previous account's session with everything else of
// it, so that nothing (a launch, a profile call, the social connection) goes
// on as the previous account while another one is shown. PLAY then refreshes
// the shown account.
//
// Only the newest sign-in may land (begin_sign_in): a sign-in that a newer
// one, a cancel or a logout of its account ended changes nothing when it
// ends, so a late answer never brings a logged-out account back or takes the
// window from the account the user chose since.
//
// Index:
//   the login modal     LoginRequested, AddAccount, ToggleAccountManager, LoginMethodChosen,
//                       DeviceCodeReceived, CancelLogin, CopyDeviceCode
//   sign-in results     AuthCompleted, ProfileLoaded
//   switch and logout   SwitchAccount, Logout
#include "common/cmdline.hpp"
#include "microsoft_auth/device_code.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

bool has_debug_loading_flag(const std::vector<std::string>& args) {
    return has_flag(args, "--debug-loading");
}

namespace {

constexpr const char* REQUESTING_DEVICE_CODE = "Requesting device code...";
constexpr const char* WAITING_FOR_DEVICE_LOGIN = "Waiting for device login...";

std::optional<ui::kit::ImageHandle> device_code_qr(const std::string& verification_uri) {
    auto qr = microsoft_auth::make_device_code_qr(verification_uri);
    if (!qr)
        return std::nullopt;
    return ui::kit::ImageHandle::from_pixels(
        ui::kit::Pixels{static_cast<int>(qr->width), static_cast<int>(qr->height), std::move(qr->pixels)});
}

// The shown account is about to change: the previous one's connection stops
// counting now (frames already read are stale before any task runs), and
// what belonged to it goes, its session included.
void leave_shown_account(LauncherApp& app) {
    app.social_client->raise_generation();
    forget_account_state(app);
    app.session.reset();
}

}  // namespace

// ---------------------------------------------------------------------------
// the login modal

Task handle::on(LauncherApp& app, msg::LoginRequested) {
    if (app.backend_status == BackendStatus::Offline)
        return Task::none();
    app.account_modal_open = false;
    app.login_modal_open = true;
    app.status_text.clear();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AddAccount) {
    return handle::on(app, msg::LoginRequested{});
}

Task handle::on(LauncherApp& app, msg::ToggleAccountManager) {
    app.account_modal_open = !app.account_modal_open;
    if (app.account_modal_open)
        app.settings_open = app.social_open = app.servers_open = app.skins_open = false;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::LoginMethodChosen m) {
    app.login_modal_open = false;
    if (m.method == "web") {
        app.login_in_progress = true;
        app.status_text = tr(app, "opening_login");
        app.signed_in_ready = false;
        return start_web_login_task(begin_sign_in(app, std::nullopt, true));
    }
    if (m.method == "device_code") {
        app.login_in_progress = true;
        app.status_text = REQUESTING_DEVICE_CODE;
        return start_device_code_task(begin_sign_in(app, std::nullopt, true), app.services);
    }
    return Task::none();
}

// A code for a sign-in that was cancelled or replaced since opens nothing: its
// poll could no longer sign in.
Task handle::on(LauncherApp& app, msg::DeviceCodeReceived m) {
    if (m.generation != app.signin_generation)
        return Task::none();
    if (!m.result) {
        app.login_in_progress = false;
        app.status_text = tr_args(app, "login_failed", {m.result.error()});
        app.device_code.reset();
        app.device_code_qr.reset();
        return Task::none();
    }
    app.device_code_qr = device_code_qr(m.result->verification_uri);
    app.device_code = *m.result;
    app.status_text = WAITING_FOR_DEVICE_LOGIN;
    return start_device_poll_task(std::move(*m.result), m.generation, app.services);
}

// A web or device-code sign-in ends with its panel: what it still answers
// changes nothing. A refresh that runs meanwhile (the login-method modal
// opened and closed again) goes on.
Task handle::on(LauncherApp& app, msg::CancelLogin) {
    if (app.signin_from_modal)
        end_sign_in(app);
    app.login_in_progress = false;
    app.login_modal_open = false;
    app.device_code.reset();
    app.device_code_qr.reset();
    app.status_text = app.current_account ? std::string() : tr(app, "not_logged_in");
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CopyDeviceCode m) {
    return Task::perform(ui::action::WriteClipboard{std::move(m.user_code)});
}

// ---------------------------------------------------------------------------
// sign-in results

Task handle::on(LauncherApp& app, msg::AuthCompleted m) {
    if (m.generation != app.signin_generation)
        return Task::none();  // an ended sign-in: nothing shown, nothing stored
    if (app.debug_loading) {
        app.login_in_progress = true;  // the spinner keeps turning; the result is dropped
        return Task::none();
    }
    app.login_in_progress = false;
    app.device_code.reset();
    app.device_code_qr.reset();

    if (!m.result) {
        const std::string& error = m.result.error();
        std::optional<std::string> name;
        if (app.current_account)
            name = app.current_account->name;
        if (error.find("Session expired") != std::string::npos || error.find("invalid_grant") != std::string::npos) {
            app.status_text = tr_args(app, "account_disconnected", {player_name_or_default(name)});
            app.login_modal_open = true;
            app.signed_in_ready = false;
        } else {
            app.status_text = tr_args(app, "login_failed", {error});
            app.signed_in_ready = app.current_account.has_value();
        }
        return Task::none();
    }

    AuthResult& result = *m.result;
    // Another account than the one shown: what belonged to the shown one goes.
    if (!app.current_account || app.current_account->uuid != result.uuid)
        forget_account_state(app);
    app.session = result;
    Account account{result.uuid, result.name, result.refresh_token, std::nullopt};
    app.current_account = account;
    remove_accounts(app, result.uuid);
    app.accounts.push_back(account);
    const Services& services = services_of(app);
    note_accounts_save(app, services.ports.store_signed_in_account(account, result.access_token), AccountsSave::SignIn);
    services.ports.send_telemetry(result.uuid, result.access_token, app.settings, services.endpoints);
    app.signed_in_ready = true;
    app.status_text.clear();
    app.social_drop_count = 0;
    return Task::batch({
        start_avatar_task(result.uuid, result.name, app.services),
        start_ban_status_task(result.uuid, app.account_epoch, app.services),
        start_social_connect_task(app.social_client, social_event_sender(app), result.uuid, result.access_token,
                                  app.services),
    });
}

Task handle::on(LauncherApp& app, msg::ProfileLoaded m) {
    if (!m.avatar)
        return Task::none();
    auto& [uuid, png] = *m.avatar;
    if (Account* account = find_account(app, uuid))
        account->avatar = png;
    if (app.current_account && app.current_account->uuid == uuid)
        app.current_account->avatar = std::move(png);
    return Task::none();
}

// ---------------------------------------------------------------------------
// switch and logout

Task handle::on(LauncherApp& app, msg::SwitchAccount m) {
    if (app.login_in_progress)
        return Task::none();
    app.account_modal_open = false;
    const Account* chosen = find_account(app, m.uuid);
    if (!chosen)
        return Task::none();
    Account account = *chosen;
    app.current_account = account;
    note_accounts_save(app, services_of(app).ports.save_accounts(app.accounts, account.uuid, std::nullopt),
                       AccountsSave::List);
    leave_shown_account(app);
    app.signed_in_ready = false;
    app.login_in_progress = true;
    app.status_text = tr_args(app, "authenticating", {account.name});
    const std::uint64_t generation = begin_sign_in(app, account.uuid, false);
    return start_switch_auth_task(app.social_client, account.uuid, account.refresh_token, generation, app.services);
}

// Logging out of the shown account leaves the next stored one shown but not
// signed in: PLAY refreshes it. No refresh starts here. A sign-in of the
// account logged out ends here: its answer must not store it again.
// The sign-out is stored first: one that could not be stored (a full disk)
// would come back, signed in, at the next start, so nothing changes and the
// window says that it did not happen and why; a later sign-out stores it.
Task handle::on(LauncherApp& app, msg::Logout m) {
    std::vector<Account> listed = app.accounts;
    remove_accounts(app, m.uuid);
    const bool was_shown = app.current_account && app.current_account->uuid == m.uuid;
    std::optional<Account> shown = app.current_account;
    if (was_shown)
        shown = app.accounts.empty() ? std::nullopt : std::optional<Account>(app.accounts.front());
    const Status saved = services_of(app).ports.save_accounts(app.accounts, shown ? shown->uuid : "", std::nullopt);
    note_accounts_save(app, saved, AccountsSave::SignOut);
    if (!saved) {
        app.accounts = std::move(listed);
        return Task::none();
    }

    if (app.signin_account && *app.signin_account == m.uuid) {
        end_sign_in(app);
        if (app.login_in_progress) {
            app.login_in_progress = false;
            app.status_text.clear();  // "Authenticating ..." of the account now gone
        }
    }
    if (!was_shown)
        return Task::none();
    app.current_account = std::move(shown);
    if (!app.current_account) {
        app.signed_in_ready = false;
        app.status_text = tr(app, "not_logged_in");
    }
    leave_shown_account(app);
    return start_social_disconnect_task(app.social_client);
}

}  // namespace kestrune
