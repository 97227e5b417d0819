// Sign-in and the stored accounts: the login modal, web and device-code sign-in,
// every sign-in or refresh result, switching, logging out and the avatars.
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// sign-in results

Task handle::on(LauncherApp& app, msg::AuthCompleted m) {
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
    services.ports.store_signed_in_account(account, result.access_token);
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
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::LoginRequested) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ToggleAccountManager) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SwitchAccount) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::Logout) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AddAccount) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LoginMethodChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::DeviceCodeReceived) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CancelLogin) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CopyDeviceCode) {
    return Task::none();
}

}  // namespace kestrune
