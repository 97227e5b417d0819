// Scenes of the sign-in, policy, beta-warning, ReplayMod and crash cards.
#include <string>

#include "microsoft_auth/device_code.hpp"
#include "screens.hpp"

namespace kestrune::gallery {

namespace {

// A log long enough to scroll, with the long unbroken lines a stack trace has.
std::string sample_crash_log() {
    // The head copies a crash report's header and exception line; the trace frames are appended
    // after it so the log is long enough to scroll.
    std::string log =
        "---- Minecraft Crash Report ----\n"
        "// Ouch. That hurt :(\n\n"
        "Time: 13/12/26 21:04\n"
        "Description: Unexpected error\n\n"
        "java.lang.NullPointerException: Cannot invoke \"net.minecraft.client.render.Window.getWidth()\" "
        "because \"window\" is null\n";
    // Twenty frames, each with a different line number from 1500 to 1519; for example i = 3 gives
    // MinecraftClient.java:1503.
    for (int i = 0; i < 20; ++i)
        log +=
            "\tat net.minecraft.client.MinecraftClient.tick(MinecraftClient.java:" + std::to_string(1500 + i) + ")\n";
    return log;
}

// Shared start of every crash scene except crash-blank: it opens the card with the sample log, and
// each lambda below then sets only the fields that make its own state.
void crash_open(LauncherApp& app) {
    app.crash_modal_open = true;
    app.crash_log = sample_crash_log();
}

void device_code(LauncherApp& app) {
    // The verification URI stored here is read back on the next line to build the QR image.
    app.device_code = DeviceCodeInfo{"device", "K7QF-2MXD", "https://www.microsoft.com/link", 5};
    // When make_device_code_qr yields nothing, device_code_qr is left untouched, so the card shows
    // no QR; device-code-no-qr forces that state by resetting it afterwards.
    if (auto qr = microsoft_auth::make_device_code_qr(app.device_code->verification_uri))
        app.device_code_qr = ui::kit::ImageHandle::from_pixels(
            {static_cast<int>(qr->width), static_cast<int>(qr->height), std::move(qr->pixels)});
}

}  // namespace

// Each Scene pairs a name with a function that writes the app state it shows; scenes are returned
// in the order listed here.
std::vector<Scene> modal_scenes() {
    std::vector<Scene> scenes{
        {"crash-ready", crash_open},
        {"crash-uploading",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_uploading = true;
         }},
        {"crash-failed",
         [](LauncherApp& app) {
             crash_open(app);
             // Sets both an upload error and the copied flag on top of the open card.
             app.crash_upload_error = "HTTP 503";
             app.crash_logs_copied = true;
         }},
        {"crash-link",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_link = "https://mclo.gs/Ab3dE9x";
         }},
        {"crash-link-no-opener",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_link = "https://mclo.gs/Ab3dE9x";
             app.crash_open_error = tr(app, "crash_open_no_opener");
         }},
        {"crash-link-open-failed",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_link = "https://mclo.gs/Ab3dE9x";
             app.crash_open_error = tr(app, "crash_open_failed");
         }},
        // A second report waits behind the card: the card says whose it is.
        {"crash-two-reports",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_started = 1765746000;  // 2025-12-14 21:00 UTC
             // resize(1) adds one default-constructed entry to the waiting queue; nothing here
             // fills its fields.
             app.waiting_crashes.resize(1);
         }},
        // The data folder's disk was full: the report lives only in the window.
        {"crash-not-kept",
         [](LauncherApp& app) {
             crash_open(app);
             app.crash_not_kept =
                 "cannot write /home/steve/.kestrune/.pending_crash.json.tmp-48213-0: No space "
                 "left on device";
         }},
        {"crash-blank",
         [](LauncherApp& app) {
             // crash_open is skipped here, so the card opens with a log made only of spaces, tabs
             // and newlines.
             app.crash_modal_open = true;
             app.crash_log = "  \n\t\n ";
         }},
        {"login",
         [](LauncherApp& app) {
             app.login_modal_open = true;
             app.status_text = "Login error: authorization_declined";
         }},
        {"device-code", device_code},
        {"device-code-no-qr",
         [](LauncherApp& app) {
             device_code(app);
             // Runs after device_code, so the QR it may have made is dropped while the code itself
             // stays.
             app.device_code_qr.reset();
         }},
        {"policy-privacy", [](LauncherApp& app) { app.privacy_modal_open = true; }},
        {"policy-terms", [](LauncherApp& app) { app.tos_modal_open = true; }},
        {"beta-warning", [](LauncherApp& app) { app.beta_warning_open = true; }},
        {"replaymod", [](LauncherApp& app) { app.replaymod_info_open = true; }},
    };
    // Accent fills and accent texts: drawn in every accent.
    for (auto& scene : scenes)
        if (scene.name == "login" || scene.name == "device-code" || scene.name == "crash-link")
            scene.accents = true;
    // Only login, device-code and crash-link are marked for accents; the loop matches exact names,
    // so renaming one of those scenes drops its accent drawing.
    return scenes;
}

}  // namespace kestrune::gallery
